// console.h: standard-output text gathered in one large block, for modes that print lines per
// test (the scans' timing lines), so a line costs a copy and not a write.
//
// Text put here reaches standard output in the order it was put and ahead of anything printed
// after the next flushConsole(); fatal() flushes it before its message. A mode that mixes it
// with std::printf calls flushConsole() before each printf.
//     consolePut("TTT:linreg done="); consolePutInt(ms); consolePut('\n');
//     flushConsole();
//     std::printf(...);
#pragma once
#include <cstddef>
#include <string_view>

void consolePut(std::string_view s);
void consolePut(char c);
void consolePutInt(long long v);

// Hands the gathered text to standard output (one fwrite); nothing when there is none.
void flushConsole();

// The descriptor of the data stream of an output named "-": standard output as the run found it.
// The dispatcher moves the console to standard error when an output is "-" and sets the copy of
// the old descriptor 1 here; until then it is 1.
void setStandardOutput(int fd);
int standardOutputFd();
