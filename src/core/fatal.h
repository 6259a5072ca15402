// fatal.h: the one way a run ends early.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Prints msg on standard output, runs what atFatal registered (the Writers write out and close
// their files), ends with status 1.
[[noreturn]] void fatal(std::string_view msg);

// Registers f to run when fatal() ends a run, after the message: a unit that holds output of the
// run (such as the open Writers) registers its flush once, so that nothing written is lost.
void atFatal(void (*f)());

// For drivers that run modes many times inside one process (fuzz targets): called by fatal() in
// place of exit(1), after the message and the Writers. It must not return: it throws or jumps.
// nullptr (the initial setting) restores exit(1).
void setFatalHandler(void (*handler)());

// Opens /dev/null on standard input, output or error where one is closed, so that no file of the
// run takes its number and receives console text; a closed standard output then makes the run
// fail at its end (finishStdout). Called first thing by the dispatcher.
void guardProcess();

// The end of a run whose mode let an allocation failure escape (a line of gigabytes without a
// line feed, a table beyond the memory): "Out of memory\n" and status 1, not an abort. The
// dispatcher calls it for std::bad_alloc and std::length_error; modes with a message of their own
// for such a failure catch it first.
[[noreturn]] void fatalOutOfMemory();

// The exit status of a run that reached its end: 0, or 1 after "Error writing standard output:
// <reason>\n" on standard error when the console text could not be written (a full disk, a
// closed descriptor), so that lost messages never pass for success.
int finishStdout();

// Prints the "You need to specify '<option>'.\n\n" sentence and ends the run.
[[noreturn]] void needOption(std::string_view option);

// Ends the run on a line too short for the columns the mode needs:
// "Line <lineNo> of <path> has <nFields> fields, fewer than the <needed> needed\n".
[[noreturn]] void fatalShortLine(std::string_view path, uint64_t lineNo, size_t nFields, size_t needed);
std::string shortLineText(std::string_view path, uint64_t lineNo, size_t nFields, size_t needed);

inline constexpr std::string_view kInputNotFound = "Input file not found\n";
inline constexpr std::string_view kOutputNotOpened = "Output file not opened\n";
