// probs.h: genotype probabilities and other short numbers read eight bytes at a time.
//
// Genotype files hold millions of short fields such as "0", "1", "0.25" or "0.9871". readProb
// reads one of them with a few word operations and a table lookup; any other text goes through
// parseFloat, so both paths give the same single-precision value. Fields are found as fields.h
// finds them, so the text must be followed by at least 8 readable bytes.
//     const char* p = line.data();
//     const char* end = p + line.size();
//     float b;
//     p = readProb<BlankSep>(p, end, b);    // p is now at the blank after the field, or at end
//     p = skipField<SpaceSep>(p, end);
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/fields.h"
#include "core/numbers.h"

// Single-precision values of "d.dddd" for d = 0, 1: value[d * 10000 + dddd], read by parseFloat.
struct ProbTable {
    float value[20000];
    ProbTable();
};
extern const ProbTable kProbTable;

// A field of len bytes whose first bytes are v (v's bytes after the field are ignored) that is one
// digit, optionally followed by a point and up to four decimals ("0", "2", "1.", "0.5", "0.9871"):
// its value times 10^4, d * 10000 + dddd; -1 for any other text. No branch depends on the digits,
// so a mix of lengths costs nothing extra.
inline int shortDecimalTenThousandths(uint64_t v, size_t len) {
    static constexpr uint64_t kKeep[7] = {0, 0xff, 0xffff, 0xffffff, 0xffffffff, 0xffffffffff, 0xffffffffffff};
    constexpr uint64_t kZero = 0x3030'3030'2e30;  // "0.0000": a digit becomes 0..9, the point 0
    // per byte, 0x80 less one more than its largest value: 9 for a digit, 0 for the point; a byte
    // above its largest value, or one of 0x80 or more, sets its top bit
    constexpr uint64_t kAbove = 0x7676'7676'7f76;
    constexpr uint64_t kTop = 0x8080'8080'8080;
    if (len - 1 > 5) return -1;
    const uint64_t d = (v ^ kZero) & kKeep[len];  // missing decimals count as zeros: "0.5" is 0.5000
    if (((d + kAbove) | d) & kTop) return -1;
    // the four decimals, first one lowest: pairs d1 * 10 + d2 and d3 * 10 + d4, then the number
    const uint32_t x = uint32_t(d >> 16);
    const uint32_t pairs = (x * 10 + (x >> 8)) & 0x00ff00ff;
    const unsigned frac = (pairs * 100 + (pairs >> 16)) & 0xffff;
    return int(unsigned(d & 0xff) * 10000 + frac);
}

// The fast path of readProb for a field of len bytes whose first bytes are v (v's bytes after the
// field are ignored): sets out and returns true for "0", "1", and 0 or 1 followed by a point and
// up to four decimals; false for any other text.
inline bool readProbFast(uint64_t v, size_t len, float& out) {
    const int m = shortDecimalTenThousandths(v, len);
    if (unsigned(m) >= 20000) return false;  // also -1: not such a text
    out = kProbTable.value[m];
    return true;
}

// Reads the field starting at p as a number (parseFloat's rule: text that is not a number reads as
// 0); returns the end of the field. The fast path takes "0", "1", and 0 or 1 followed by a point
// and one to four decimals; tenThousandths is then the value in ten-thousandths (0 ... 19999),
// -1 for any other text.
template <class Sep>
inline const char* readProbTenThousandths(const char* p, const char* end, float& out, int& tenThousandths) {
    uint64_t v;
    unsigned len;
    if (firstWord<Sep>(p, end, v, len)) {
        const int m = shortDecimalTenThousandths(v, len);
        if (unsigned(m) < 20000) {
            out = kProbTable.value[m];
            tenThousandths = m;
            return p + len;
        }
    }
    tenThousandths = -1;
    const char* q = skipField<Sep>(p, end);
    out = parseFloat(std::string_view(p, size_t(q - p)));
    return q;
}

template <class Sep>
inline const char* readProb(const char* p, const char* end, float& out) {
    int tenThousandths;
    return readProbTenThousandths<Sep>(p, end, out, tenThousandths);
}

// The field of len bytes at p, whose end the caller knows, read as readProb reads it; 8 bytes from
// p must be readable.
inline float probOfField(const char* p, size_t len) {
    float out;
    if (readProbFast(load8(p), len, out)) return out;
    return parseFloat(std::string_view(p, len));
}

// Exact powers of ten for the plain-decimal fast paths.
inline constexpr double kExactPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Reads the field starting at p as parseDouble reads it (text that is not a number reads as 0);
// returns the end of the field. Unsigned plain decimals of at most 15 digits ("0", "1.25",
// "0.978"), the usual dosage and phenotype texts, are read in the pass that finds the field's
// end: their digits are exact in a double and one division by an exact power of ten rounds once,
// to the correctly rounded value parseDouble gives too. Unlike readProb this reads byte by byte,
// so nothing after end is touched.
template <class Sep>
inline const char* readDouble(const char* p, const char* end, double& out) {
    const char* start = p;
    uint64_t m = 0;
    unsigned digits = 0, decimals = 0;
    while (p != end && unsigned(*p - '0') < 10 && digits < 16) {
        m = m * 10 + unsigned(*p++ - '0');
        ++digits;
    }
    if (p != end && *p == '.') {
        const char* first = ++p;
        while (p != end && unsigned(*p - '0') < 10 && digits < 16) {
            m = m * 10 + unsigned(*p++ - '0');
            ++digits;
        }
        decimals = unsigned(p - first);
    }
    if ((p == end || Sep::is(*p)) && digits - 1 < 15) {
        out = double(m) / kExactPow10[decimals];
        return p;
    }
    const char* q = p == end || Sep::is(*p) ? p : skipFieldBytes<Sep>(p, end);
    out = parseDouble(std::string_view(start, size_t(q - start)));
    return q;
}

// Finds the end of the field starting at p, as skipField does, and sets m to the field's
// shortDecimalTenThousandths (-1 for other text), eight bytes at a time: for callers that compare
// or tally short decimals as integers. Needs 8 readable bytes after end.
template <class Sep>
inline const char* readTenThousandths(const char* p, const char* end, int& m) {
    uint64_t v;
    unsigned len;
    const bool ends = firstWord<Sep>(p, end, v, len);
    if (!ends) {
        m = -1;
        return skipField<Sep>(p, end);
    }
    m = shortDecimalTenThousandths(v, len);
    if (m >= 0 || len < 8) return p + len;
    return skipField<Sep>(p, end);  // longer than a word
}

// Reads the field starting at p as readDouble does (parseDouble's value), eight bytes at a time: a
// field of one digit with an optional point and up to four decimals ("0", "2", "0.978", "1.9871"),
// the usual probability and dosage text, takes a few word operations and one division by 10^4,
// which rounds the exact quotient once, as parseDouble does; other text goes through readDouble.
// Like readProb it needs 8 readable bytes after end.
template <class Sep>
inline const char* readDoubleWords(const char* p, const char* end, double& out) {
    uint64_t v;
    unsigned len;
    const bool ends = firstWord<Sep>(p, end, v, len);
    if (ends) {
        const int m = shortDecimalTenThousandths(v, len);
        if (m >= 0) {
            out = double(m) / 1e4;
            return p + len;
        }
    }
    return readDouble<Sep>(p, end, out);
}
