// numbers.cpp: number reading and writing for every table and console line.
#include "core/numbers.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

long long parseInt(std::string_view t) {
    const char* p = t.data();
    const char* end = p + t.size();
    bool plus = p != end && *p == '+';
    if (plus) ++p;
    if (p == end || (plus && *p == '-')) return 0;
    long long v = 0;
    auto r = std::from_chars(p, end, v, 10);
    if (r.ec != std::errc() || r.ptr != end) return 0;
    return v;
}

namespace {
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Plain decimals of at most 15 digits ("0.25", "-12", "1.000"): the digits form an exact double
// and the division by an exact power of ten rounds once, so the result is correctly rounded.
bool parseShortDecimal(const char* p, const char* end, double& out) {
    bool neg = false;
    if (p != end && (*p == '-' || *p == '+')) {
        neg = *p == '-';
        ++p;
    }
    uint64_t m = 0;
    int digits = 0, frac = 0;
    const char* start = p;
    while (p != end && unsigned(*p - '0') < 10) {
        m = m * 10 + unsigned(*p - '0');
        ++digits;
        ++p;
    }
    bool intPart = p != start;
    if (p != end && *p == '.') {
        ++p;
        const char* fs = p;
        while (p != end && unsigned(*p - '0') < 10) {
            m = m * 10 + unsigned(*p - '0');
            ++digits;
            ++p;
        }
        frac = int(p - fs);
        if (!intPart && frac == 0) return false;
    } else if (!intPart) {
        return false;
    }
    if (p != end || digits > 15) return false;
    double v = double(m) / kPow10[frac];
    out = neg ? -v : v;
    return true;
}
}  // namespace

double parseDouble(std::string_view t, bool& ok) {
    const char* p = t.data();
    const char* end = p + t.size();
    double v;
    ok = true;
    if (parseShortDecimal(p, end, v)) return v;
    bool plus = p != end && *p == '+';
    if (plus) ++p;
    ok = false;
    if (p == end || (plus && *p == '-')) return 0.0;
    auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ptr != end) return 0.0;
    if (r.ec == std::errc::result_out_of_range) {
        // the nearest double: 0 for tiny magnitudes, infinity for huge ones
        std::string s(p, end);
        v = std::strtod(s.c_str(), nullptr);
    } else if (r.ec != std::errc()) {
        return 0.0;
    }
    ok = true;
    return v;
}

double parseDouble(std::string_view t) {
    bool ok;
    return parseDouble(t, ok);
}

namespace {
// nan and the infinities, written the same way by every formatter; returns nullptr for finite x
char* formatSpecial(char* out, double x) {
    if (std::isnan(x)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    if (std::isinf(x)) {
        if (x < 0) *out++ = '-';
        std::memcpy(out, "inf", 3);
        return out + 3;
    }
    return nullptr;
}
}  // namespace

char* formatG(char* out, double x) {
    if (char* e = formatSpecial(out, x)) return e;
    return std::to_chars(out, out + kNumberTextMax, x, std::chars_format::general, 6).ptr;
}

char* formatGFloat(char* out, float x) {
    struct Slot {
        uint32_t bits;
        uint8_t len;
        char text[11];  // a float at 6 digits needs at most 12 characters; longer ones bypass
    };
    constexpr unsigned kSlots = 1u << 14;
    static Slot cache[kSlots];
    static bool ready = false;
    if (!ready) {
        for (auto& s : cache) s.len = 0xff;  // no float maps to an empty slot's key by accident
        ready = true;
    }
    uint32_t bits = std::bit_cast<uint32_t>(x);
    Slot& s = cache[(bits * 2654435761u) >> 18];
    if (s.len != 0xff && s.bits == bits) {
        std::memcpy(out, s.text, sizeof s.text);
        return out + s.len;
    }
    char* e = formatG(out, double(x));
    size_t len = size_t(e - out);
    if (len <= sizeof s.text) {
        s.bits = bits;
        s.len = uint8_t(len);
        std::memcpy(s.text, out, len);
    }
    return e;
}

char* formatFixed(char* out, double x, int decimals) {
    if (char* e = formatSpecial(out, x)) return e;
    return std::to_chars(out, out + kFixedTextMax, x, std::chars_format::fixed, decimals).ptr;
}

char* formatExp(char* out, double x, int decimals) {
    if (char* e = formatSpecial(out, x)) return e;
    return std::to_chars(out, out + kNumberTextMax, x, std::chars_format::scientific, decimals).ptr;
}

char* formatInt(char* out, long long v) {
    return std::to_chars(out, out + kNumberTextMax, v).ptr;
}
