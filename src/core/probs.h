// probs.h: genotype probabilities read eight bytes at a time.
//
// Genotype files hold millions of short fields such as "0", "1", "0.25" or "0.9871". readProb
// reads one of them with a few word operations and a table lookup; any other text goes through
// parseFloat, so both paths give the same single-precision value. The scanners load 8 bytes
// from any position inside the text, so the text must be followed by at least 8 readable bytes
// (lines of a LineReader are, see LineReader::kPadding).
//
// The separator is a policy: BlankSep for lines split at single blanks (a tab is then part of a
// field), SpaceSep for token streams split at any white space.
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

#include "core/numbers.h"

inline uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Fields end at a blank.
struct BlankSep {
    static bool is(char c) { return c == ' '; }
    // Index of the first blank among the 8 bytes of v (first byte lowest), 8 when there is none.
    static unsigned first(uint64_t v) {
        uint64_t x = v ^ 0x2020202020202020ull;
        uint64_t t = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
        return t ? unsigned(__builtin_ctzll(t)) >> 3 : 8;
    }
    static constexpr bool kExact = true;  // first() finds separators only
};

// Tokens end at white space: blank, tab, line feed, vertical tab, form feed, carriage return.
struct SpaceSep {
    static bool is(char c) { return c == ' ' || unsigned(c - '\t') <= unsigned('\r' - '\t'); }
    // Index of the first byte at or below the blank, 8 when there is none: every separator is
    // such a byte, but so are the other control characters, which is() tells apart.
    static unsigned first(uint64_t v) {
        uint64_t t = (v - 0x2121212121212121ull) & ~v & 0x8080808080808080ull;
        return t ? unsigned(__builtin_ctzll(t)) >> 3 : 8;
    }
    static constexpr bool kExact = false;
};

// End of the field starting at p: the first separator at or after p, or end.
template <class Sep>
inline const char* skipField(const char* p, const char* end) {
    for (;;) {
        size_t avail = size_t(end - p);
        unsigned len = Sep::first(load8(p));
        if (len >= avail) return end;
        p += len;
        if (len < 8) {
            if (Sep::kExact || Sep::is(*p)) return p;
            ++p;  // a control character inside the field
        }
    }
}

// Single-precision values of "d.dddd" for d = 0, 1: value[d * 10000 + dddd], read by parseFloat.
struct ProbTable {
    float value[20000];
    ProbTable();
};
extern const ProbTable kProbTable;

// Reads the field starting at p as a number (parseFloat's rule: text that is not a number reads as
// 0); returns the end of the field. The fast path takes "0", "1", and 0 or 1 followed by a point
// and one to four decimals.
template <class Sep>
inline const char* readProb(const char* p, const char* end, float& out) {
    // Decimal bytes kept for each field length: "d" has none, "d.d" to "d.dddd" one to four.
    static constexpr uint32_t kDecimalMask[9] = {0, 0, 0, 0xff, 0xffff, 0xffffff, 0xffffffff, 0, 0};
    uint64_t v = load8(p);
    size_t avail = size_t(end - p);
    unsigned len = Sep::first(v);
    if (len > avail) len = unsigned(avail);
    unsigned whole = unsigned(v & 0xff) - '0';
    uint32_t mask = kDecimalMask[len];
    // missing decimals count as trailing zeros: "0.5" reads as 0.5000
    uint32_t w = uint32_t(v >> 16) & mask;
    // one well-predicted branch: the tests are combined without short-circuits
    bool point = (len == 1) | ((mask != 0) & (((v >> 8) & 0xff) == '.'));
    bool digits = ((w & (0xf0f0f0f0u & mask)) == (0x30303030u & mask)) &
                  (((w + (0x06060606u & mask)) & (0xf0f0f0f0u & mask)) == (0x30303030u & mask));
    bool ends = Sep::kExact || (len == avail) | Sep::is(p[len]);
    if ((whole <= 1) & point & digits & ends) {
        uint32_t dg = w - (0x30303030u & mask);
        dg = (dg * 10 + (dg >> 8)) & 0x00ff00ffu;  // two 2-digit numbers
        unsigned frac = ((dg & 0xffff) * 100 + (dg >> 16)) & 0xffff;
        out = kProbTable.value[whole * 10000 + frac];
        return p + len;
    }
    const char* q = skipField<Sep>(p, end);
    out = parseFloat(std::string_view(p, size_t(q - p)));
    return q;
}
