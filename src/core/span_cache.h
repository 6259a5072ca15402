// span_cache.h: values of short tokens found by their bytes.
//
// Genotype files repeat few texts ("0", "1", "0.978", ...), so nearly every value read from them
// is one table lookup. A token is given as its span: its bytes and the white space after it, up to
// the next token's start (for the k-th untaken token of a TokenStream, k + 1 < available(),
// starts()[k + 1] - starts()[k] bytes from start(k)). A value is worked out by Parse the first
// time its span is seen in its slot; equal spans hold equal tokens, so a value found is always
// the token's own. Spans longer than 8 bytes are parsed every time. The fields of blank-separated
// lines can be kept by their bytes alone (fieldKey).
//     SpanCache<double, spanDouble> cache;
//     double x = cache.read(tokens.start(0), size_t(tokens.starts()[1] - tokens.starts()[0]));
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/probs.h"

// The low n bytes of a word, at kLowBytes[n].
inline constexpr uint64_t kLowBytes[9] = {0,          0xff,           0xffff,           0xffffff,
                                          0xffffffff, 0xffffffffffull, 0xffffffffffffull, 0xffffffffffffffull,
                                          ~0ull};
// The cache key of a token span of 1 to 8 bytes (the token and the white space after it, 8 bytes
// from p readable): its bytes, and below 8 bytes also their number, in the top byte they leave
// free. An 8-byte span ends with white space there, never a number from 1 to 7, so keys of
// different spans differ and no key is 0.
inline uint64_t spanKey(const char* p, size_t n) {
    static constexpr uint64_t kTag[9] = {0,          1ull << 56, 2ull << 56, 3ull << 56, 4ull << 56,
                                         5ull << 56, 6ull << 56, 7ull << 56, 0};
    return (load8(p) & kLowBytes[n]) | kTag[n];
}
// The cache key of a field of 1 to 8 bytes of a blank-separated line (8 bytes from p readable): its
// bytes, each with the bits of a blank flipped, and zeros after them. A field holds no blank, so
// its last byte's key byte is never 0: keys of different fields differ and no key is 0.
inline uint64_t fieldKey(const char* p, size_t n) {
    return (load8(p) ^ 0x2020202020202020ull) & kLowBytes[n];
}
// The slot of a key in a table of 2^bits slots.
inline size_t spanSlot(uint64_t key, unsigned bits) { return size_t((key * 0x9e3779b97f4a7c15ull) >> (64 - bits)); }

// Parse(p, end) is the value of the token at p, which ends at white space or at end. Key gives the
// key of a span (spanKey), or of a field of a blank-separated line (fieldKey, the span then being
// the field alone); the table has 2^Bits slots.
template <class T, T (*Parse)(const char* p, const char* end), uint64_t (*Key)(const char*, size_t) = spanKey,
          unsigned Bits = 14>
class SpanCache {
    struct Slot {
        uint64_t key = 0;  // 0: empty, as no span has that key (see spanKey, fieldKey)
        T value{};
    };
    static constexpr unsigned kBits = Bits;

public:
    using Value = T;
    SpanCache() : slots_(size_t(1) << kBits) {}
    // The value of the token at p, which ends at white space or at end, as the cache gives it.
    static T parse(const char* p, const char* end) { return Parse(p, end); }

    struct Pair {
        T b, c;
    };
    // The lookups of a hot loop: a copy of the table's address, which no store in the loop can
    // change (a byte store could, as far as the compiler knows, hit a member of the cache).
    class Lookup {
    public:
        explicit Lookup(Slot* slots) : slots_(slots) {}
        // The token of the span [p, p + n), n >= 1; 8 bytes from p must be readable.
        T read(const char* p, size_t n) const {
            if (n <= 8) {
                const uint64_t k = Key(p, n);
                const Slot& s = slot(slots_, k);
                if (s.key == k) return s.value;
            }
            return readSlow(slots_, p, n);  // out of line: the common path keeps its registers
        }
        // The tokens of the spans [pb, pb + nb) and [pc, pc + nc), nb, nc >= 1.
        Pair read(const char* pb, size_t nb, const char* pc, size_t nc) const {
            if (nb <= 8 && nc <= 8) {
                const uint64_t kb = Key(pb, nb), kc = Key(pc, nc);
                const Slot& sb = slot(slots_, kb);
                const Slot& sc = slot(slots_, kc);
                if (sb.key == kb && sc.key == kc) return {sb.value, sc.value};
            }
            return readSlowPair(slots_, pb, nb, pc, nc);
        }

    private:
        Slot* slots_;
    };
    Lookup lookup() { return Lookup(slots_.data()); }

    // The token of the span [p, p + n), n >= 1; 8 bytes from p must be readable.
    T read(const char* p, size_t n) {
        if (n <= 8) {
            const uint64_t k = Key(p, n);
            const Slot& s = slots_[spanSlot(k, kBits)];
            if (s.key == k) return s.value;
        }
        return readMiss(p, n);  // out of line: the common path keeps its registers
    }
    // The value of the span [p, p + n), 1 <= n <= 8, in place: for a T too large to copy. Valid
    // until the next read.
    const T& find(const char* p, size_t n) {
        const uint64_t k = Key(p, n);
        Slot& s = slots_[spanSlot(k, kBits)];
        if (s.key != k) {
            s.key = k;
            s.value = Parse(p, p + n);
        }
        return s.value;
    }

private:
    static Slot& slot(Slot* slots, uint64_t key) { return slots[spanSlot(key, kBits)]; }
    static T readOne(Slot* slots, const char* p, size_t n) {
        if (n > 8) return Parse(p, p + n);
        const uint64_t k = Key(p, n);
        Slot& s = slot(slots, k);
        if (s.key != k) {
            s.key = k;
            s.value = Parse(p, p + n);
        }
        return s.value;
    }
    [[gnu::noinline]] static T readSlow(Slot* slots, const char* p, size_t n) { return readOne(slots, p, n); }
    [[gnu::noinline]] T readMiss(const char* p, size_t n) { return readOne(slots_.data(), p, n); }
    [[gnu::noinline]] static Pair readSlowPair(Slot* slots, const char* pb, size_t nb, const char* pc, size_t nc) {
        const T b = readOne(slots, pb, nb);  // before c may take the same slot
        return {b, readOne(slots, pc, nc)};
    }

    std::vector<Slot> slots_;
};

// A token read as parseDouble reads it (text that is not a number reads as 0).
inline double spanDouble(const char* p, const char* end) {
    double v;
    readDouble<SpaceSep>(p, end, v);  // the span holds the token and white space only
    return v;
}
// A token read as parseFloat reads it.
inline float spanFloat(const char* p, const char* end) {
    return parseFloat(std::string_view(p, size_t(skipField<SpaceSep>(p, end) - p)));
}

// Values of tokens read as parseDouble reads them.
using DoubleCache = SpanCache<double, spanDouble>;
