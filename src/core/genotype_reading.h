// genotype_reading.h: the rules by which genotype text is read, and one walk over the
// probability triplets of a marker.
//
// A genotype-probability file holds, per marker, some leading fields and then a triplet per
// individual: P(class 0), P(class 1), P(class 2). Three reading rules exist; they differ on
// purpose (what ends a field, what ends a marker, how a number is read), and each mode keeps the
// rule and the number reading its outputs were made with:
//
//  (a) Blank-separated lines: one marker per line (LineBlockReader's BlockLines or a LineReader,
//      a CR before the LF belongs to the line end); fields end at a single blank, so a tab is part
//      of a field; a triplet the line cuts short is left out. Fields are found by fields.h, numbers
//      read by probs.h. The conversions: gentoAD (readProb, single precision), avgGEN
//      (readDoubleWords, double), gentoletters (readTenThousandths, short decimals compared as
//      integers); ADtogen and avgAD read dosages by the same rule. Cursor: LineTriplets.
//  (b) The white-space token stream (TokenStream, token_stream.h): a marker is a fixed number of
//      tokens that may run over line ends; tokens end at any white space. Token values are kept in
//      a SpanCache (span_cache.h), the one cache of token values. gwas and gwas2 read doubles
//      (DoubleCache, scan/bin_scan.h), gwas3 floats (its NumberCache). Cursor: StreamTriplets.
//  (c) The regression scan's line reader (GenoTokenizer, scan/regscan/tokenizer.h): fields at
//      single blanks found 64 bytes at a time, lines at line feeds, every line with the expected
//      number of fields; fixed-form decimals read stepwise (ctextToFloat). regscan1 only; its
//      cursor lives with it.
//
// walkTriplets walks the triplets of one marker over a cursor of any of these rules and hands
// each one, read by the mode's reading, to an action:
//     LineTriplets<ProbReading> cur(q, end, more);        // q: first field after the leading ones
//     walkTriplets(cur, SIZE_MAX, [&](size_t i, const Triplet<float>& t) { put(t.p1 + 2 * t.p2); });
#pragma once
#include <algorithm>
#include <cstddef>

#include "core/fields.h"
#include "core/token_stream.h"

// The probabilities of one individual; a cursor whose reading skips P(class 0) leaves p0 as T().
template <class T>
struct Triplet {
    T p0{}, p1{}, p2{};
};

// Walks triplets 0 ... n - 1 of a marker: act(i, triplet) for each in order. Returns how many were
// whole; fewer than n when the marker (the line, or the stream) ends inside triplet i, which is
// then not handed on.
//
// A cursor offers
//     using Value = ...;                        // the type of a probability as the mode reads it
//     size_t whole(size_t most);                // how many of the next triplets, at most most (>= 1),
//                                               // it can hand over without a check for the end
//     Triplet<Value> wholeTriplet(size_t r);    // the r-th of them, r = 0, 1, ... in order
//     void take(size_t run);                    // passes over the run handed over
//     bool next(Triplet<Value>& t);             // the next triplet with every check; false at the
//                                               // end of the marker inside it or before it
// The walk is the hot loop of every genotype reader: all of it inlines, so a cursor whose whole()
// is always 0 costs nothing for the batch it never has.
template <class Cursor, class Action>
inline size_t walkTriplets(Cursor& cur, size_t n, Action&& act) {
    size_t i = 0;
    while (i < n) {
        const size_t run = cur.whole(n - i);
        for (size_t r = 0; r < run; ++r) act(i + r, cur.wholeTriplet(r));
        cur.take(run);
        i += run;
        if (i == n) break;
        Triplet<typename Cursor::Value> t;
        if (!cur.next(t)) break;
        act(i++, t);
    }
    return i;
}

// Rule (a): the triplets of a blank-separated line, from the field at q to end (at least 8 bytes
// after end readable); more tells whether a field starts at q. Reading gives
//     using Value = ...;
//     static constexpr bool kFirst;                                         // whether P(class 0) is read
//     static const char* read(const char* p, const char* end, Value& v);    // returns the field's end
// and may give
//     static const char* whole(const char* p, const char* end, Triplet<Value>& t);
// which reads a whole triplet of a form it knows at one go, returning its end, or nullptr.
template <class Reading>
class LineTriplets {
public:
    using Value = typename Reading::Value;
    LineTriplets(const char* q, const char* end, bool more) : q_(q), end_(end), more_(more) {}

    static constexpr size_t whole(size_t) { return 0; }  // the ends of fields are found one by one
    Triplet<Value> wholeTriplet(size_t) const { return {}; }
    static constexpr void take(size_t) {}
    bool next(Triplet<Value>& t) {
        if (!more_) return false;
        if constexpr (requires(Triplet<Value>& x) { Reading::whole(q_, end_, x); }) {
            if (const char* e = Reading::whole(q_, end_, t)) {  // a common triplet at one go
                more_ = e != end_;
                q_ = e + 1;
                return true;
            }
        }
        const char* e0;
        if constexpr (Reading::kFirst)
            e0 = Reading::read(q_, end_, t.p0);
        else
            e0 = skipField<BlankSep>(q_, end_);
        if (e0 == end_) return more_ = false;
        const char* e1 = Reading::read(e0 + 1, end_, t.p1);
        if (e1 == end_) return more_ = false;
        const char* e2 = Reading::read(e1 + 1, end_, t.p2);
        more_ = e2 != end_;
        q_ = e2 + 1;  // used only when more_
        return true;
    }
    // Passes over n triplets unread, or over the rest of the line when it ends first.
    void pass(size_t n) {
        for (size_t k = 0; k < 3 * n && more_; ++k) step(skipField<BlankSep>(q_, end_));
    }

private:
    void step(const char* e) {  // to the field after the one ending at e, if there is one
        more_ = e != end_;
        q_ = e + more_;
    }
    const char* q_;
    const char* end_;
    bool more_;
};

// Rule (b): the triplets of a marker in a token stream, from its current token, with values read
// through cache (a SpanCache); P(class 0) is passed over unread. Triplets that lie whole in the
// tokens found so far, with the start of a token after them, are read from local copies of the
// starts, their values two lookups at a time; a triplet across a line or window end is read token
// by token, each value as the cache would give it.
template <class Cache>
class StreamTriplets {
public:
    using Value = typename Cache::Value;
    StreamTriplets(TokenStream& in, Cache& cache) : in_(in), numbers_(cache.lookup()) {}

    size_t whole(size_t most) {
        const size_t avail = in_.available();
        starts_ = in_.starts();
        base_ = in_.base();
        return std::min(avail > 0 ? (avail - 1) / 3 : 0, most);
    }
    Triplet<Value> wholeTriplet(size_t r) const {
        const uint16_t* t = starts_ + 3 * r;
        const typename Cache::Pair v = numbers_.read(base_ + t[1], size_t(t[2] - t[1]), base_ + t[2], size_t(t[3] - t[2]));
        return {Value(), v.b, v.c};
    }
    void take(size_t run) { in_.take(3 * run); }
    bool next(Triplet<Value>& t) {
        Value* v[3] = {nullptr, &t.p1, &t.p2};
        for (cut_ = 0; cut_ < 3; ++cut_) {
            if (!in_.more()) return false;
            if (v[cut_]) *v[cut_] = Cache::parse(in_.start(0), in_.lineEnd());
            in_.take(1);
        }
        cut_ = 0;
        return true;
    }
    // Fields of the triplet inside which the stream ended (0 to 2), after next() gave false.
    size_t cut() const { return cut_; }

private:
    TokenStream& in_;
    typename Cache::Lookup numbers_;
    const uint16_t* starts_ = nullptr;
    const char* base_ = nullptr;
    size_t cut_ = 0;
};
