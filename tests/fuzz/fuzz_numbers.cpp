// fuzz_numbers.cpp: parseInt, parseDouble and parseFloat against strtoll, strtod and strtof in
// the C locale, on the texts each accepts: an optional sign, then decimal digits (parseInt), or a
// decimal number with an optional point and exponent, inf, infinity or nan (parseDouble,
// parseFloat). Everything else reads as 0.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include "core/numbers.h"
#include "fuzz_util.h"

namespace {
const std::regex kInt("[+-]?[0-9]+");
const std::regex kDouble(
    "[+-]?(([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?|inf|infinity|nan|nan\\([0-9A-Za-z_]*\\))",
    std::regex::icase);

bool sameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 400) return 0;  // numbers in tables are short; long texts only slow the regex
    const std::string text(reinterpret_cast<const char*>(data), size);
    // the text in a buffer of exactly its size: a read past the end is caught
    std::unique_ptr<char[]> exact(new char[size]);
    std::memcpy(exact.get(), data, size);
    const std::string_view view(exact.get(), size);

    long long wantInt = 0;
    if (std::regex_match(text, kInt)) {
        errno = 0;
        long long v = std::strtoll(text.c_str(), nullptr, 10);
        wantInt = errno == ERANGE ? 0 : v;
    }
    if (parseInt(view) != wantInt) finding("parseInt(\"" + text + "\") differs from strtoll");

    bool accepted = std::regex_match(text, kDouble);
    double want = accepted ? std::strtod(text.c_str(), nullptr) : 0.0;
    bool ok = false;
    double got = parseDouble(view, ok);
    if (ok != accepted) finding("parseDouble(\"" + text + "\") acceptance differs");
    if (!sameDouble(got, want)) finding("parseDouble(\"" + text + "\") differs from strtod");
    if (!sameDouble(parseDouble(view), got)) finding("the two parseDouble forms differ");

    // parseFloat: the same texts, rounded once to single precision as strtof rounds them
    const float wantF = accepted ? std::strtof(text.c_str(), nullptr) : 0.0f;
    const float gotF = parseFloat(view);
    if (!sameDouble(double(gotF), double(wantF)) || std::signbit(gotF) != std::signbit(wantF))
        finding("parseFloat(\"" + text + "\") differs from strtof");
    return 0;
}
