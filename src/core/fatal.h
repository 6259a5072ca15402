// fatal.h: the one way a run ends early.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Prints msg on standard output, writes out and closes every open Writer, ends with status 1.
[[noreturn]] void fatal(std::string_view msg);

// Prints the "You need to specify '<option>'.\n\n" sentence and ends the run.
[[noreturn]] void needOption(std::string_view option);

// Ends the run on a line too short for the columns the mode needs:
// "Line <lineNo> of <path> has <nFields> fields, fewer than the <needed> needed\n".
[[noreturn]] void fatalShortLine(std::string_view path, uint64_t lineNo, size_t nFields, size_t needed);

inline constexpr std::string_view kInputNotFound = "Input file not found\n";
inline constexpr std::string_view kOutputNotOpened = "Output file not opened\n";
inline constexpr std::string_view kDefaultOutName = "output name = input name + '.out'\n";

// Checks of the modes that select individuals on genotype lines by number.
inline constexpr std::string_view kBegBelowOne = "Invalid range selected: beg < 1\n";
inline constexpr std::string_view kLeadingBelowZero = "Invalid number of leading columns selected\n";
