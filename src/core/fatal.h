// fatal.h: the one way a run ends early.
#pragma once
#include <string_view>

// Prints msg on standard output, writes out and closes every open Writer, ends with status 1.
[[noreturn]] void fatal(std::string_view msg);

// Prints the "You need to specify '<option>'.\n\n" sentence and ends the run.
[[noreturn]] void needOption(std::string_view option);

inline constexpr std::string_view kInputNotFound = "Input file not found\n";
inline constexpr std::string_view kOutputNotOpened = "Output file not opened\n";
inline constexpr std::string_view kDefaultOutName = "output name = input name + '.out'\n";
