// gentoad.cpp: genotype-probability triplets to dosages (expected count of the second allele),
// optionally rounded to hard calls, with an optional per-marker summary of the dosages.
#include "modes.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/genotype_reading.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/vcf.h"
#include "core/probs.h"
#include "convert/dosage_text.h"
#include "core/block_engine.h"
#include "core/table.h"
#include "core/threads.h"

namespace convert {

namespace {
std::string inName, outName, statsName;
long long firstLine = 1, lastLine = 999999999;  // checked, but every line is converted
long long nLeading = 5;                          // leading columns copied unchanged
long long rsLoc = 2;                             // 1-based field of the marker identifier
bool withStats = false, hardCalls = false;

void readOptions() {
    inName = requiredOption("-file");
    auto out = lookup("-out");
    outName = out ? std::string(*out) : defaultOutName(inName);
    firstLine = intOption(lookup("-beg"), 1);
    if (firstLine < 1) firstLine = 1;
    lastLine = intOption(lookup("-end"), 999999999);
    if (lastLine < firstLine) fatal("Invalid range selected: beg > end\n");
    nLeading = intOption(lookup("-last-bef-geno"), 5);
    if (nLeading < 0) nLeading = 0;
    rsLoc = intOption(lookup("-rs-loc"), 2);
    if (rsLoc < 1) fatal("Invalid rs number location selected\n");
    withStats = flagOption(lookup("-statistics"));
    hardCalls = flagOption(lookup("-to-hard-call"));
    statsName = derivedName(outName, ".stats");
    readVcfField(VcfReads::Probabilities);
}

// The hard call d + 0.5 truncated toward zero, as an integer where it is one.
void putHardCall(TextBuffer& out, float d) {
    float call = std::trunc(d + 0.5f);
    if (std::fabs(call) < 1e18f)
        out.putInt(static_cast<long long>(call));
    else
        out.putFloat(call);  // nan and values beyond any count stay visible as such
}

struct MarkerSummary {
    std::vector<float> values;
    float sum = 0;
    long long ad0 = 0, ad12 = 0, ad2 = 0, adErr = 0;

    void add(float d) {
        if (d == 0.0f)
            ++ad0;
        else if (d == 2.0f)
            ++ad2;
        else if (d > 0.0f && d < 2.0f)
            ++ad12;
        else
            ++adErr;  // below 0, above 2, or not a number
        values.push_back(d);
        sum += d;
    }

    void reset() {
        values.clear();
        sum = 0;
        ad0 = ad12 = ad2 = adErr = 0;
    }

    void write(TextBuffer& out, std::string_view rs) const {
        float count = float(values.size());
        float mean = sum / count;
        float lo = 9.9f, hi = -9.9f, ss = 0;
        for (float v : values) {
            if (v < lo) lo = v;
            if (v > hi) hi = v;
            ss += (v - mean) * (v - mean);
        }
        float sd = std::sqrt(ss / count);
        out.put(rs);
        for (float x : {mean, sd, sd / mean, lo, hi}) {
            out.put('\t');
            out.putFloat(x);
        }
        for (long long n : {ad0, ad12, ad2, adErr}) {
            out.put('\t');
            out.putInt(n);
        }
        out.put('\n');
    }
};

// The output of one block of lines.
struct Converted {
    TextBuffer out, stats;
    long long doseProblems = 0;
};

// Field rsLoc of the line, the marker identifier of the summary.
std::string_view markerId(std::string_view line, const BlockLines& lines) {
    const char* p = line.data();
    const char* end = p + line.size();
    for (long long i = 1; i < rsLoc; ++i) {
        p = skipField<BlankSep>(p, end);
        if (p == end) stopShortLine(lines, inName, size_t(i), size_t(rsLoc));
        ++p;
    }
    return std::string_view(p, size_t(skipField<BlankSep>(p, end) - p));
}

// The triplet at p when it is one of the certain calls "1 0 0", "0 1 0" and "0 0 1", the most
// common triplets of genotype files, followed by a blank or the end of the line: its dosage 0, 1
// or 2, read with one compare (8 bytes from p are readable); -1 for any other text.
inline int certainCall(const char* p, const char* end) {
    if (end - p < 5) return -1;
    const uint64_t v = load8(p) & 0xff'ffff'ffffull;
    const int call = v == load8("1 0 0\0\0\0") ? 0 : v == load8("0 1 0\0\0\0") ? 1 : v == load8("0 0 1\0\0\0") ? 2 : -1;
    if (call < 0 || (end - p > 5 && p[5] != ' ')) return -1;
    return call;
}

// A probability as gentoAD reads it: its single-precision value and, for a short decimal, 10^4
// times it (-1 for other text), which picks the dosage's text.
struct ProbText {
    float value;
    int m;
};
// P(class 1) and P(class 2) of a triplet; a certain call is read whole.
struct ProbReading {
    using Value = ProbText;
    static constexpr bool kFirst = false;
    static const char* read(const char* p, const char* end, ProbText& v) {
        return readProbTenThousandths<BlankSep>(p, end, v.value, v.m);
    }
    static const char* whole(const char* p, const char* end, Triplet<ProbText>& t) {
        const int call = certainCall(p, end);
        if (call < 0) return nullptr;
        t.p1 = {call == 1 ? 1.0f : 0.0f, call == 1 ? 10000 : 0};
        t.p2 = {call == 2 ? 1.0f : 0.0f, call == 2 ? 10000 : 0};
        return p + 5;
    }
};

// Converts the lines of one block; summary is the worker's own.
void convertBlock(BlockLines& lines, Converted& r, MarkerSummary& summary) {
    r.out.clear();
    r.stats.clear();
    r.doseProblems = 0;
    TextBuffer& out = r.out;
    const DosageTexts& texts = dosageTexts();
    while (auto line = lines.next()) {
        if (line->empty()) continue;
        const char* p = line->data();
        const char* end = p + line->size();
        std::string_view id = withStats ? markerId(*line, lines) : std::string_view();
        // leading columns, copied with a blank after each
        const char* q = p;
        for (long long i = 0; i < nLeading; ++i) {
            if (i > 0) {
                if (q == end) stopShortLine(lines, inName, size_t(i), size_t(nLeading));
                ++q;  // the blank between fields
            }
            q = skipField<BlankSep>(q, end);
        }
        bool more = true;  // whether another field starts at q
        if (nLeading > 0) {
            out.put(std::string_view(p, size_t(q - p)));
            out.put(' ');
            more = q != end;
            if (more) ++q;
        }
        summary.reset();
        // one value per complete triplet; one or two surplus fields at the end are ignored
        LineTriplets<ProbReading> triplets(q, end, more);
        walkTriplets(triplets, SIZE_MAX, [&](size_t i, const Triplet<ProbText>& t) {
            const float d = t.p2.value + t.p2.value + t.p1.value;
            if (i > 0) out.put(' ');
            if (hardCalls)
                putHardCall(out, d);
            else if ((t.p1.m | t.p2.m) >= 0)
                texts.put(out, 2 * t.p2.m + t.p1.m);
            else
                out.putFloat(d);
            if (withStats) summary.add(d);
        });
        out.put('\n');
        if (withStats) {
            summary.write(r.stats, id);
            r.doseProblems += summary.adErr;
        }
    }
}
}  // namespace

void genoToAd() {
    readOptions();
    std::printf("running genToAd()\n");
    guardFiles({inName}, {outName, withStats ? statsName : ""});

    LineBlockReader in;
    in.openOrFail(inName, kInputNotFound);
    Writer out;
    out.openOrFail(outName, kOutputNotOpened);
    Writer stats;
    if (withStats) {
        stats.openOrFail(statsName, "Summary file not opened\n");
        stats.put("RS\tmean\tstdev\tCV\tmin\tmax\tAD=0\tAD=1-2\tAD=2\tAD=err\n");
        std::printf("Statistical summary is provided\n");
    } else {
        std::printf("Statistical summary not provided\n");
    }

    long long doseProblems = 0;
    runLineBlocks<Converted>(
        in, threadCount(), [] { return MarkerSummary(); },
        [](MarkerSummary& summary, BlockLines& lines, Converted& r) { convertBlock(lines, r, summary); },
        [&](Converted& r) {
            out.put(r.out);
            if (withStats) stats.put(r.stats);
            doseProblems += r.doseProblems;
        });
    in.close();
    out.close();
    if (withStats) {
        stats.close();
        std::printf("dose problems: %lld\n", doseProblems);
    }
}

}  // namespace convert
