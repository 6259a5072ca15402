// gentoad.cpp: genotype-probability triplets to dosages (expected count of the second allele),
// optionally rounded to hard calls, with an optional per-marker summary of the dosages.
#include "gentoad.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/table.h"

namespace {
std::string inName, outName, statsName;
long long firstLine = 1, lastLine = 999999999;  // checked, but every line is converted
long long nLeading = 5;                          // leading columns copied unchanged
long long rsLoc = 2;                             // 1-based field of the marker identifier
bool withStats = false, hardCalls = false;

// Fills the settings above in dependency order: the default output name is built from inName, and
// statsName from the final outName.
void readOptions() {
    auto file = lookup("-file");
    if (!file) needOption("-file");
    inName = *file;
    auto out = lookup("-out");
    outName = out ? std::string(*out) : defaultOutName(inName);
    firstLine = intOption(lookup("-beg"), 1);
    if (firstLine < 1) firstLine = 1;
    lastLine = intOption(lookup("-end"), 999999999);
    if (lastLine < firstLine) fatal("Invalid range selected: beg > end\n");
    nLeading = intOption(lookup("-last-bef-geno"), 5);
    // Must not stay negative, because genoToAd() casts it to size_t as a loop bound and index.
    if (nLeading < 0) nLeading = 0;
    rsLoc = intOption(lookup("-rs-loc"), 2);
    if (rsLoc < 1) fatal("Invalid rs number location selected\n");
    withStats = flagOption(lookup("-statistics"));
    hardCalls = flagOption(lookup("-to-hard-call"));
    statsName = outName + ".stats";
}

// Parses in double, then narrows, so the dose arithmetic and the summary run in single precision.
float readProb(std::string_view field) { return float(parseDouble(field)); }

// The hard call d + 0.5 truncated toward zero, as an integer where it is one.
void putHardCall(Writer& out, float d) {
    // For doses from 0 up this rounds halves upward: 1.5 becomes 2, 1.4 becomes 1. A slightly
    // negative dose such as -0.2 gives 0.
    float call = std::trunc(d + 0.5f);
    // Keeps the cast within long long's range; nan fails the comparison and so takes the other
    // branch.
    if (std::fabs(call) < 1e18f)
        out.putInt(static_cast<long long>(call));
    else
        out.putFloat(call);  // nan and values beyond any count stay visible as such
}

// Accumulates one marker's doses; the values are kept because the deviation needs the finished
// mean.
struct MarkerSummary {
    std::vector<float> values;
    float sum = 0;
    long long ad0 = 0, ad12 = 0, ad2 = 0, adErr = 0;

    void add(float d) {
        // The comparisons are exact, so a dose of 1.998 counts under ad12, not ad2.
        if (d == 0.0f)
            ++ad0;
        else if (d == 2.0f)
            ++ad2;
        else if (d > 0.0f && d < 2.0f)
            ++ad12;
        else
            ++adErr;  // below 0, above 2, or not a number
        // Doses counted in adErr are stored and summed too, so they influence the mean and
        // deviation.
        values.push_back(d);
        sum += d;
    }

    void write(Writer& out, std::string_view rs) const {
        float count = float(values.size());
        float mean = sum / count;
        // The starting bounds lie outside 0 to 2, so the first dose in that range replaces both.
        float lo = 9.9f, hi = -9.9f, ss = 0;
        for (float v : values) {
            if (v < lo) lo = v;
            if (v > hi) hi = v;
            ss += (v - mean) * (v - mean);
        }
        // Divides by the count, not count - 1: doses 0 and 2 give mean 1 and deviation 1.
        float sd = std::sqrt(ss / count);
        out.put(rs);
        // The order here and in the counts below must match the header genoToAd() writes.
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

[[noreturn]] void shortLine(uint64_t lineNo, size_t nFields, long long needed) {
    fatal("Line " + std::to_string(lineNo) + " of " + inName + " has " + std::to_string(nFields) +
          " fields, fewer than the " + std::to_string(needed) + " needed\n");
}
}  // namespace

void genoToAd() {
    readOptions();
    std::printf("running genToAd()\n");

    LineReader in;
    if (!in.open(inName)) fatal(kInputNotFound);
    Writer out;
    if (!out.open(outName)) fatal(kOutputNotOpened);
    Writer stats;
    if (withStats) {
        if (!stats.open(statsName)) fatal("Summary file not opened\n");
        stats.put("RS\tmean\tstdev\tCV\tmin\tmax\tAD=0\tAD=1-2\tAD=2\tAD=err\n");
        std::printf("Statistical summary is provided\n");
    } else {
        std::printf("Statistical summary not provided\n");
    }

    const size_t lead = size_t(nLeading);
    // The identifier column matters only for the summary: with rsLoc 7 and nLeading 5, 7 fields
    // are needed with statistics, otherwise 5.
    const long long needed = withStats && rsLoc > nLeading ? rsLoc : nLeading;
    long long doseProblems = 0;
    std::vector<std::string_view> f;
    MarkerSummary summary;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        split(*line, " ", f);
        const size_t n = f.size();
        if (n < size_t(needed)) shortLine(in.lineNumber(), n, needed);
        for (size_t i = 0; i < lead; ++i) {
            out.put(f[i]);
            out.put(' ');
        }
        // Resets sum and counts while handing the vector's storage on to the next marker; the
        // moved vector still holds the old doses, hence the clear.
        summary = MarkerSummary{std::move(summary.values)};
        summary.values.clear();
        // one value per complete triplet; one or two surplus fields at the end are ignored
        for (size_t i = lead; i + 2 < n; i += 3) {
            if (i > lead) out.put(' ');
            float h = readProb(f[i + 1]);
            float b = readProb(f[i + 2]);
            // Twice the third probability plus the second: 0.1 0.3 0.6 gives 1.5, hard call 2. The
            // first is never parsed.
            float d = b + b + h;
            if (hardCalls)
                putHardCall(out, d);
            else
                out.putFloat(d);
            // Takes the unrounded dose, so hard calls leave the statistics unchanged.
            if (withStats) summary.add(d);
        }
        out.put('\n');
        if (withStats) {
            // The index is in range because needed covers rsLoc whenever statistics are on.
            summary.write(stats, f[size_t(rsLoc) - 1]);
            doseProblems += summary.adErr;
        }
    }
    in.close();
    out.close();
    if (withStats) {
        stats.close();
        std::printf("dose problems: %lld\n", doseProblems);
    }
}
