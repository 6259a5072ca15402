// fields.h: fields of text lines and token streams found eight bytes at a time.
//
// The scanners load 8 bytes from any position inside the text, so the text must be followed by at
// least 8 readable bytes (lines of a LineReader are, see LineReader::kPadding). The separator is
// a policy: BlankSep for lines split at single blanks (a tab is then part of a field), SpaceSep
// for token streams split at any white space.
//     const char* end = line.data() + line.size();
//     const char* q = skipField<BlankSep>(line.data(), end);   // the blank after the field, or end
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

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

// End of the field starting at p, byte by byte: for text with no readable bytes after end.
template <class Sep>
inline const char* skipFieldBytes(const char* p, const char* end) {
    while (p != end && !Sep::is(*p)) ++p;
    return p;
}

// The first 8 bytes at p as v, and len, the bytes before the first separator among them (at most
// end - p); true when the field starting at p ends there, within the word. The word-wise readers
// start with it.
template <class Sep>
inline bool firstWord(const char* p, const char* end, uint64_t& v, unsigned& len) {
    v = load8(p);
    const size_t avail = size_t(end - p);
    len = Sep::first(v);
    if (len > avail) len = unsigned(avail);
    return Sep::kExact || (len == avail) | Sep::is(p[len]);
}
