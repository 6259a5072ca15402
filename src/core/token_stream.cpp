// token_stream.cpp: token starts found 64 bytes at a time.
#include "core/token_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cpu.h"

namespace {
constexpr int kUnconditional = 16;  // starts written per 64 bytes before counting them

// Appends the offsets off + j of the set bits j of starts to out[count ...); returns the new
// count. The first kUnconditional are written without a branch on their number (out has room).
template <class Bits>
inline __attribute__((always_inline)) size_t putStarts(uint64_t starts, size_t off, uint16_t* out, size_t count) {
    const unsigned n = Bits::popcount(starts);
    uint16_t* o = out + count;
    for (int k = 0; k < kUnconditional; ++k) {
        o[k] = uint16_t(off + Bits::ctz(starts));
        starts &= starts - 1;
    }
    for (unsigned k = kUnconditional; k < n; ++k) {
        o[k] = uint16_t(off + Bits::ctz(starts));
        starts &= starts - 1;
    }
    return count + n;
}

// Bit j is set when byte p[j] is white space (tab ... carriage return become 0 ... 4 below).
inline uint64_t spaceMask64(const char* p) {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), four = _mm_set1_epi8('\r' - '\t');
    uint64_t mask = 0;
    for (int j = 0; j < 4; ++j) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
        __m128i x = _mm_sub_epi8(v, tab);
        __m128i ws = _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(_mm_min_epu8(x, four), x));
        mask |= uint64_t(uint32_t(_mm_movemask_epi8(ws))) << (16 * j);
    }
    return mask;
#else
    uint64_t mask = 0;
    for (int j = 0; j < 64; ++j) mask |= uint64_t(SpaceSep::is(p[j])) << j;
    return mask;
#endif
}

// The loop over 64-byte blocks, the last one padded with blanks. Bits gives the block's white-space
// mask (mask), the lowest set bit's index (ctz, 64 for none) and the number of set bits (popcount).
template <class Bits>
inline __attribute__((always_inline)) size_t findStarts(const char* p, size_t n, bool& afterSpace, uint16_t* out) {
    size_t count = 0;
    uint64_t carry = afterSpace;
    for (size_t off = 0; off < n; off += 64) {
        const char* q = p + off;
        char tail[64];
        if (n - off < 64) {
            std::memcpy(tail, q, n - off);
            std::memset(tail + (n - off), ' ', 64 - (n - off));
            q = tail;
        }
        uint64_t ws = Bits::mask(q);
        uint64_t starts = ~ws & ((ws << 1) | carry);
        carry = ws >> 63;
        count = putStarts<Bits>(starts, off, out, count);
    }
    if (n > 0) afterSpace = SpaceSep::is(p[n - 1]);
    return count;
}

struct PortableBits {
    static uint64_t mask(const char* p) { return spaceMask64(p); }
    static unsigned ctz(uint64_t x) { return unsigned(std::countr_zero(x)); }
    static unsigned popcount(uint64_t x) { return unsigned(std::popcount(x)); }
};


#if defined(__x86_64__)
#define TARVEN_AVX2 __attribute__((target("avx2,bmi,popcnt")))
TARVEN_AVX2 inline uint64_t spaceMask64Avx2(const char* p) {
    const __m256i blank = _mm256_set1_epi8(' '), tab = _mm256_set1_epi8('\t'), four = _mm256_set1_epi8('\r' - '\t');
    uint64_t mask = 0;
    for (int j = 0; j < 2; ++j) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * j));
        __m256i x = _mm256_sub_epi8(v, tab);
        __m256i ws = _mm256_or_si256(_mm256_cmpeq_epi8(v, blank), _mm256_cmpeq_epi8(_mm256_min_epu8(x, four), x));
        mask |= uint64_t(uint32_t(_mm256_movemask_epi8(ws))) << (32 * j);
    }
    return mask;
}

struct Avx2Bits {
    TARVEN_AVX2 static uint64_t mask(const char* p) { return spaceMask64Avx2(p); }
    TARVEN_AVX2 static unsigned ctz(uint64_t x) { return unsigned(_tzcnt_u64(x)); }
    TARVEN_AVX2 static unsigned popcount(uint64_t x) { return unsigned(_mm_popcnt_u64(x)); }
};

TARVEN_AVX2 size_t findStartsAvx2(const char* p, size_t n, bool& afterSpace, uint16_t* out) {
    return findStarts<Avx2Bits>(p, n, afterSpace, out);
}
#endif
}  // namespace

size_t findTokenStarts(const char* p, size_t n, bool& afterSpace, uint16_t* out) {
#if defined(__x86_64__)
    if (activeIsa() >= Isa::Avx2) return findStartsAvx2(p, n, afterSpace, out);
#endif
    return findStarts<PortableBits>(p, n, afterSpace, out);
}

bool TokenStream::advance() {
    for (;;) {
        if (next_ != lineEnd_) {  // the rest of a long line
            size_t n = std::min(kWindow, size_t(lineEnd_ - next_));
            base_ = next_;
            count_ = findTokenStarts(next_, n, afterSpace_, starts_.data());
            pos_ = 0;
            next_ += n;
            if (count_ > 0) return true;
            continue;
        }
        auto line = nextLine();
        if (!line) {
            pos_ = count_ = 0;
            return false;
        }
        next_ = line->data();
        lineEnd_ = next_ + line->size();
        afterSpace_ = true;  // a line end separates tokens
    }
}

std::optional<std::string_view> TokenStream::nextLine() {
    if (in_) return in_->next();
    if (lines_) return lines_->next();
    for (;;) {
        if (auto line = own_->lines.next()) return line;
        if (!blocks_->next(own_->block)) return std::nullopt;
        own_->lines = BlockLines(own_->block);
    }
}

void TokenStream::rewind() {
    in_->rewind();
    pos_ = count_ = 0;
    base_ = next_ = lineEnd_ = nullptr;
    afterSpace_ = true;
}
