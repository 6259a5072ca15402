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

long long parseInt(std::string_view t, bool& ok) {
    const char* p = t.data();
    const char* end = p + t.size();
    bool plus = p != end && *p == '+';
    if (plus) ++p;
    ok = false;
    if (p == end || (plus && *p == '-')) return 0;
    long long v = 0;
    auto r = std::from_chars(p, end, v, 10);
    if (r.ec != std::errc() || r.ptr != end) return 0;
    ok = true;
    return v;
}

long long parseInt(std::string_view t) {
    bool ok;
    return parseInt(t, ok);
}

namespace {
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The digits of a plain decimal ("0.25", "-12", "1.000"): sign, digits as one integer m, the
// number of digits and of decimals. False for any other text (exponents, blanks, "inf", ".").
struct PlainDecimal {
    bool neg = false;
    uint64_t m = 0;
    int digits = 0, frac = 0;
};
bool plainDecimal(const char* p, const char* end, PlainDecimal& d) {
    if (p != end && (*p == '-' || *p == '+')) {
        d.neg = *p == '-';
        ++p;
    }
    const char* start = p;
    while (p != end && unsigned(*p - '0') < 10 && d.digits < 19) {
        d.m = d.m * 10 + unsigned(*p - '0');
        ++d.digits;
        ++p;
    }
    bool intPart = p != start;
    if (p != end && *p == '.') {
        ++p;
        const char* fs = p;
        while (p != end && unsigned(*p - '0') < 10 && d.digits < 19) {
            d.m = d.m * 10 + unsigned(*p - '0');
            ++d.digits;
            ++p;
        }
        d.frac = int(p - fs);
        if (!intPart && d.frac == 0) return false;
    } else if (!intPart) {
        return false;
    }
    return p == end;  // digits beyond 19 stop the scan early, so they fail here
}

// Plain decimals of at most 15 digits: the digits form an exact double and the division by an
// exact power of ten rounds once, so the result is correctly rounded.
bool parseShortDecimal(const char* p, const char* end, double& out) {
    PlainDecimal d;
    if (!plainDecimal(p, end, d) || d.digits > 15) return false;
    double v = double(d.m) / kPow10[d.frac];
    out = d.neg ? -v : v;
    return true;
}

// The same in single precision: at most 7 digits and 10 decimals keep digits and divisor exact.
bool parseShortDecimalFloat(const char* p, const char* end, float& out) {
    PlainDecimal d;
    if (!plainDecimal(p, end, d) || d.digits > 7 || d.frac > 10) return false;
    float v = float(d.m) / float(kPow10[d.frac]);
    out = d.neg ? -v : v;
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

float parseFloat(std::string_view t) {
    const char* p = t.data();
    const char* end = p + t.size();
    float v;
    if (parseShortDecimalFloat(p, end, v)) return v;
    bool plus = p != end && *p == '+';
    if (plus) ++p;
    if (p == end || (plus && *p == '-')) return 0.0f;
    auto r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ptr != end) return 0.0f;
    if (r.ec == std::errc::result_out_of_range) {
        // the nearest float: 0 for tiny magnitudes, infinity for huge ones
        std::string s(p, end);
        v = std::strtof(s.c_str(), nullptr);
    } else if (r.ec != std::errc()) {
        return 0.0f;
    }
    return v;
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

namespace {
constexpr uint64_t kPow10Int[] = {1,          10,          100,          1000,          10000,         100000,
                                  1000000,    10000000,    100000000,    1000000000,    10000000000ull};

// %g of the positive value m / 2^s (binary exponent e2 of its leading bit) when it lies in
// [1e-5, 1e6), with integer arithmetic only: the six significant digits are m * 10^(5 - X) / 2^s
// rounded half to even, as printf rounds the exact binary value. U must hold m * 10^10.
// Returns nullptr outside that range.
template <class U>
char* formatSixDigits(char* out, U m, int s, int e2) {
    // decimal exponent X of the value rounded to six digits: start from an estimate, then correct
    int X = (e2 * 1233) >> 12;  // floor(e2 * log10(2)), never above the true exponent
    uint64_t digits = 0;
    for (int tries = 0;; ++tries) {
        if (tries == 3 || X > 5 || X < -5) return nullptr;
        U num = m * U(kPow10Int[5 - X]);
        U q = num >> s;
        U rem = num & ((U(1) << s) - 1);
        U half = U(1) << (s - 1);
        if (rem > half || (rem == half && (q & 1))) ++q;
        if (q < 100000) {
            --X;
        } else if (q >= 1000000) {
            ++X;
        } else {
            digits = uint64_t(q);
            break;
        }
    }
    char d[6];
    for (int i = 5; i >= 0; --i, digits /= 10) d[i] = char('0' + digits % 10);
    int last = 5;  // trailing zeros are not written
    while (last > 0 && d[last] == '0') --last;
    if (X < -4) {  // exponent form: d.ddddde-0N
        *out++ = d[0];
        if (last > 0) {
            *out++ = '.';
            for (int i = 1; i <= last; ++i) *out++ = d[i];
        }
        std::memcpy(out, "e-0", 3);
        out[3] = char('0' - X);
        return out + 4;
    }
    if (X < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = X; i < -1; ++i) *out++ = '0';
        for (int i = 0; i <= last; ++i) *out++ = d[i];
        return out;
    }
    for (int i = 0; i <= X; ++i) *out++ = d[i];
    if (last > X) {
        *out++ = '.';
        for (int i = X + 1; i <= last; ++i) *out++ = d[i];
    }
    return out;
}

char* formatGFloatFast(char* out, float x) {  // x > 0
    uint32_t bits = std::bit_cast<uint32_t>(x);
    int biased = int(bits >> 23);
    if (biased == 0 || biased >= 255) return nullptr;
    uint64_t m = (bits & 0x7fffffu) | 0x800000u;
    int s = 150 - biased;                 // x = m / 2^s
    if (s < 8 || s > 41) return nullptr;  // x beyond 2^16 or below about 1.5e-5
    return formatSixDigits<uint64_t>(out, m, s, biased - 127);
}

char* formatGDoubleFast(char* out, double x) {  // x > 0
    uint64_t bits = std::bit_cast<uint64_t>(x);
    int biased = int(bits >> 52);
    if (biased == 0 || biased >= 2047) return nullptr;
    unsigned __int128 m = (bits & 0xfffffffffffffull) | (uint64_t(1) << 52);
    int s = 1075 - biased;                 // x = m / 2^s
    if (s < 33 || s > 70) return nullptr;  // x beyond 2^20 or below about 8.5e-6
    return formatSixDigits<unsigned __int128>(out, m, s, biased - 1023);
}
}  // namespace

char* formatG(char* out, double x) {
    if (x == 0.0) {
        if (std::signbit(x)) *out++ = '-';
        *out = '0';
        return out + 1;
    }
    if (char* e = formatSpecial(out, x)) return e;
    char* digits = x < 0 ? out + 1 : out;
    if (char* e = formatGDoubleFast(digits, std::fabs(x))) {
        if (x < 0) *out = '-';
        return e;
    }
    return std::to_chars(out, out + kNumberTextMax, x, std::chars_format::general, 6).ptr;
}

char* formatGFloatSlow(char* out, float x) {
    uint32_t bits = std::bit_cast<uint32_t>(x);
    FloatTextSlot& slot = floatTextCache[(bits * 2654435761u) >> (32 - kFloatTextSlotBits)];
    char* start = out;
    char* end;
    if (x == 0.0f) {
        if (std::signbit(x)) *out++ = '-';
        *out = '0';
        end = out + 1;
    } else {
        if (x < 0) *out++ = '-';
        end = formatGFloatFast(out, std::fabs(x));
        if (!end) return formatG(start, double(x));  // nan, inf and far magnitudes are not cached
    }
    size_t len = size_t(end - start);
    if (len <= sizeof slot.text) {
        slot.key = bits + 1;
        slot.len = uint8_t(len);
        std::memcpy(slot.text, start, len);
    }
    return end;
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
