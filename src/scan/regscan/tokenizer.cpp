// tokenizer.cpp: the regression scan's genotype lines, split into fields 64 bytes at a time,
// and its probability fields.
#include "scan/regscan/tokenizer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include "core/fatal.h"
#include "core/genotype_reading.h"
#include "core/input.h"
#include "core/numbers.h"
#include "core/probs.h"

namespace scan {

namespace {
// Bit k set where byte k of the 64 bytes at p is a blank.
inline uint64_t blankMask(const char* p) {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)))) << (16 * k);
    }
    return mask;
#else
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) mask |= uint64_t(p[k] == ' ') << k;
    return mask;
#endif
}

}  // namespace

namespace {
// The blanks of a line, in order, found 64 bytes at a time.
class BlankCursor {
public:
    // The line is [s, e); 64 bytes from every position before e must be readable.
    BlankCursor(const char* s, const char* e) : chunk_(s), end_(e) { load(); }
    // The next blank, or e when there is none left.
    const char* next() {
        while (bits_ == 0) {
            chunk_ += 64;
            if (chunk_ >= end_) return end_;
            load();
        }
        const char* q = chunk_ + unsigned(__builtin_ctzll(bits_));
        bits_ &= bits_ - 1;
        return q;
    }

private:
    void load() {
        bits_ = blankMask(chunk_);
        if (size_t(end_ - chunk_) < 64) bits_ &= (uint64_t(1) << (end_ - chunk_)) - 1;
    }
    const char* chunk_;
    const char* end_;
    uint64_t bits_ = 0;
};

// The fixed form d.ddd read step by step, from m = d * 10000 + ddd0: 1.0 if d is 1, otherwise
// 0.0, plus each decimal in turn (a missing decimal is a zero, which adds nothing).
float stepwise(int m) {
    float v = m / 10000 == 1 ? 1.0f : 0.0f;
    v = float(double(v) + (m / 1000 % 10) / 10.0);
    v = float(double(v) + (m / 100 % 10) / 100.0);
    v = float(double(v) + (m / 10 % 10) / 1000.0);
    return v;
}

// stepwise(m) for the fixed forms of 0 and 1, at value[m] (the entries between stay unused, so
// that the lookup needs no division). "0" and "1" read as the forms "0." and "1." do.
struct StepwiseTable {
    float value[20000] = {};
    StepwiseTable() {
        for (int m = 0; m < 20000; m += 10) value[m] = stepwise(m);
    }
};
const StepwiseTable kStepwise;

// Any probability field but "0", "1" and 0 or 1 with up to four decimals; m is its
// shortDecimalTenThousandths.
[[gnu::noinline]] float rareProbField(const char* p, size_t len, int m) {
    if (m >= 0 && len - 2 < 4) return stepwise(m);  // a fixed form of a digit from 2 to 9
    return parseFloat(std::string_view(p, len));
}

// The probability field of len bytes at p: the fixed forms read step by step, any other text
// whole. The usual fields, 0 or 1 with up to four decimals, take one table lookup each; the
// table is chosen by the length without a branch, as lengths mix at random.
inline float probField(const char* p, size_t len) {
    const int m = shortDecimalTenThousandths(load8(p), len);  // 10^4 times the value, or -1
    if (unsigned(m) >= 20000) return rareProbField(p, len, m);
    const float* table = len == 6 ? kProbTable.value : kStepwise.value;  // four decimals: read whole
    return table[m];
}
inline float probField(const char* s, const char* e) { return probField(s, size_t(e - s)); }

// The triplets of a line after its leading fields, for walkTriplets: P(class 1) and P(class 2)
// read by probField, P(class 0) passed over. Every triplet but the last is followed by a blank
// (else the line has too few fields: tooFew(fields) ends the run), so those are handed over whole;
// the last, which may end the line, is read with checks. countRest() counts the fields up to the
// line end.
template <class TooFew>
class LineFieldTriplets {
public:
    using Value = float;
    // The line ends at e; blanks is at the blank after its fifth field.
    LineFieldTriplets(BlankCursor& blanks, const char* e, TooFew tooFew) : blanks_(blanks), e_(e), tooFew_(tooFew) {}

    static size_t whole(size_t most) { return most - 1; }
    Triplet<float> wholeTriplet(size_t) {
        const char* q0 = blanks_.next();
        const char* q1 = blanks_.next();
        const char* q2 = blanks_.next();
        if (q2 == e_) tooFew_(fields_ + (q0 != e_) + (q1 != e_) + 1);
        fields_ += 3;
        return {0.0f, probField(q0 + 1, q1), probField(q1 + 1, q2)};
    }
    static constexpr void take(size_t) {}
    bool next(Triplet<float>& t) {
        const char* q0 = blanks_.next();
        ++fields_;
        if (q0 == e_) return ended();
        const char* q1 = blanks_.next();
        ++fields_;
        t.p1 = probField(q0 + 1, q1);
        if (q1 == e_) return ended();
        const char* q2 = blanks_.next();
        ++fields_;
        t.p2 = probField(q1 + 1, q2);
        if (q2 == e_) ended();
        return true;
    }
    // The number of fields of the line: those walked and the rest up to the line end.
    size_t countRest() {
        if (atEnd_) return fields_;
        for (;;) {
            ++fields_;
            if (blanks_.next() == e_) return fields_;
        }
    }

private:
    bool ended() {
        atEnd_ = true;
        return false;
    }
    BlankCursor& blanks_;
    const char* e_;
    TooFew tooFew_;
    size_t fields_ = 5;  // fields up to and including the last one passed
    bool atEnd_ = false;
};
}  // namespace

float ctextToFloat(const char* p, size_t len) { return probField(p, len); }

GenoTokenizer::GenoTokenizer(int nProbs, std::string fileName, MarkerFn onMarker, std::function<void()> beforeStop)
    : probs_(2 * size_t(nProbs > 0 ? nProbs / 3 : 0)),
      nTriplets_(probs_.size() / 2),
      nFields_(size_t(nProbs > 0 ? nProbs : 0) + 5),
      fileName_(std::move(fileName)),
      onMarker_(std::move(onMarker)),
      beforeStop_(std::move(beforeStop)) {}

void GenoTokenizer::stop(const std::string& msg) {
    if (holdStops_) throw GenoStop{msg};
    if (auto f = std::exchange(beforeStop_, {})) f();
    fatal(msg);
}

void GenoTokenizer::carry(const char* p, const char* end, bool pad) {
    try {
        carry_.insert(carry_.end(), p, end);
        if (pad) carry_.resize(carry_.size() + kPadding);
    } catch (const std::exception&) {
        stop("Not enough memory for line " + std::to_string(lineNo_ + 1) + " of " + fileName_ + "\n");
    }
}

void GenoTokenizer::feed(const char* p, size_t n) {
    const char* end = p + n;
    if (cut_) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
        const size_t len = carry_.size() + size_t((lf ? lf : end) - p);
        carry(p, lf ? lf : end, lf != nullptr);
        if (!lf) return;
        cut_ = false;
        line(carry_.data(), carry_.data() + len);
        carry_.clear();
        p = lf + 1;
    }
    while (p < end && !done_) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) {
            carry(p, end, false);
            cut_ = true;
            return;
        }
        line(p, lf);
        p = lf + 1;
    }
}

void GenoTokenizer::finish() {
    if (!cut_ || done_) return;
    const size_t len = carry_.size();
    carry(nullptr, nullptr, true);
    cut_ = false;
    line(carry_.data(), carry_.data() + len);
    carry_.clear();
}

void GenoTokenizer::line(const char* s, const char* e) {
    ++lineNo_;
    if (e > s && e[-1] == '\r') --e;  // a CR before the LF belongs to the line end
    if (e == s) return;                // an empty line
    if (++markerLines_ < first_) return;
    if (markerLines_ > last_) {
        done_ = true;
        return;
    }
    BlankCursor blanks(s, e);
    const char* f = s;  // start of the current field
    for (size_t k = 0; k < 5; ++k) {  // the leading fields
        const char* q = blanks.next();
        if (q == e) fieldCountError(k + 1);
        if (k == 1) marker_.assign(f, size_t(q - f));
        f = q + 1;
    }
    // the triplets, then up to two fields after them
    LineFieldTriplets triplets(blanks, e, [this](size_t fields) { fieldCountError(fields); });
    float* out = probs_.data();
    walkTriplets(triplets, nTriplets_, [out](size_t i, const Triplet<float>& t) {
        out[2 * i] = t.p1;
        out[2 * i + 1] = t.p2;
    });
    const size_t fields = triplets.countRest();
    if (fields != nFields_) fieldCountError(fields);
    onMarker_(marker_, probs_.data());
}

void GenoTokenizer::fieldCountError(size_t fields) {
    stop("Line " + std::to_string(lineNo_) + " of " + fileName_ + " has " + std::to_string(fields) + " fields, " +
          std::to_string(nFields_) + " expected\n");
}

bool feedNextBlock(InputFile& in, std::vector<char>& block, GenoTokenizer& tok) {
    size_t n = 0;
    if (!tok.done()) {
        try {
            n = in.read(block.data(), block.size() - GenoTokenizer::kPadding);
        } catch (const InputError& e) {
            tok.stop(e.what());
        }
    }
    if (n == 0) {
        tok.finish();
        return false;
    }
    tok.feed(block.data(), n);
    return true;
}

void scanGenotypes(InputFile& in, std::vector<char>& block, GenoTokenizer& tok) {
    in.deferErrors(true);
    while (feedNextBlock(in, block, tok)) {
    }
}

}  // namespace scan
