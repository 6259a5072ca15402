// console.cpp: the gathered standard-output block.
#include "core/console.h"

#include <cstdio>
#include <cstring>

#include "core/numbers.h"

namespace {
constexpr size_t kBlock = size_t(1) << 16;
char block[kBlock];
size_t used = 0;
int dataFd = 1;

// Returns where the next n bytes go, flushing first when they don't fit. n must not exceed kBlock,
// and the caller advances used itself.
char* room(size_t n) {
    if (kBlock - used < n) flushConsole();
    return block + used;
}
}  // namespace

void flushConsole() {
    if (used == 0) return;
    std::fwrite(block, 1, used, stdout);
    used = 0;
}

void consolePut(std::string_view s) {
    // Text longer than the whole block is written directly; flushing first keeps it behind the
    // text already gathered.
    if (s.size() > kBlock) {
        flushConsole();
        std::fwrite(s.data(), 1, s.size(), stdout);
        return;
    }
    std::memcpy(room(s.size()), s.data(), s.size());
    used += s.size();
}

void consolePut(char c) {
    *room(1) = c;
    ++used;
}

void consolePutInt(long long v) {
    // Reserves the longest number text, but used advances only to the end formatInt returns.
    char* p = room(kNumberTextMax);
    used = size_t(formatInt(p, v) - block);
}

void setStandardOutput(int fd) { dataFd = fd; }
int standardOutputFd() { return dataFd; }
