// fuzz_format.cpp: the number formatters against snprintf. Eight bytes give a double, the next
// one the decimals (0 to 20) of the fixed and exponent forms, four more a float; missing bytes
// are 0.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/numbers.h"
#include "fuzz_util.h"

namespace {
std::string printed(const char* fmt, double x, int decimals = -1) {
    if (std::isnan(x)) return "nan";  // the formatters write nan without a sign
    char buf[512];
    int n = decimals < 0 ? snprintf(buf, sizeof buf, fmt, x) : snprintf(buf, sizeof buf, fmt, decimals, x);
    return std::string(buf, size_t(n));
}

// Formats into a buffer of exactly the documented room, so writing past it is caught.
template <class F>
std::string formatted(size_t room, F f) {
    std::unique_ptr<char[]> buf(new char[room]);
    char* end = f(buf.get());
    if (end < buf.get() || end > buf.get() + room) finding("formatter ran past its room");
    return std::string(buf.get(), end);
}

void expect(const std::string& got, const std::string& want, const char* what) {
    if (got != want) finding(std::string(what) + ": got \"" + got + "\", printf gives \"" + want + "\"");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t bytes[13] = {};
    std::memcpy(bytes, data, std::min(size, sizeof bytes));
    double x;
    std::memcpy(&x, bytes, 8);
    const int decimals = bytes[8] % 21;
    float f;
    std::memcpy(&f, bytes + 9, 4);

    expect(formatted(kNumberTextMax, [&](char* p) { return formatG(p, x); }), printed("%g", x), "formatG");
    expect(formatted(kFixedTextMax, [&](char* p) { return formatFixed(p, x, decimals); }), printed("%.*f", x, decimals),
           "formatFixed");
    expect(formatted(kNumberTextMax, [&](char* p) { return formatExp(p, x, decimals); }), printed("%.*e", x, decimals),
           "formatExp");
    expect(formatted(kNumberTextMax, [&](char* p) { return formatGFloat(p, f); }), printed("%g", double(f)),
           "formatGFloat");
    expect(formatted(kNumberTextMax, [&](char* p) { return formatGFloat(p, f); }), printed("%g", double(f)),
           "formatGFloat again");
    long long v;
    std::memcpy(&v, bytes, 8);
    char want[32];
    snprintf(want, sizeof want, "%lld", v);
    expect(formatted(kNumberTextMax, [&](char* p) { return formatInt(p, v); }), want, "formatInt");
    return 0;
}
