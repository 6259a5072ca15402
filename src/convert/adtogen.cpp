// adtogen.cpp: dosages back to certain genotype triplets, each dosage rounded to the nearest
// genotype, with a file of the rounding deviations beside the output. A range of input lines can
// be chosen by line number.
#include "modes.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/vcf.h"
#include "core/probs.h"
#include "core/span_cache.h"
#include "core/block_engine.h"
#include "core/table.h"
#include "core/threads.h"
#include "convert/geno_options.h"

namespace convert {

namespace {
std::string inName, outName, statsName;
long long firstLine = 1, lastLine = 99999999;  // 1-based; every line counts, empty or not
long long nLeading = 5;                        // leading columns copied unchanged

void readOptions() {
    GenoOptions o = readGenoOptions(false);
    inName = o.inName;
    outName = o.outName;
    firstLine = o.first;
    lastLine = o.last;
    nLeading = o.nLeading;
    statsName = derivedName(outName, ".stats");
    readVcfField(VcfReads::Dosages);
}

// What a dosage text gives: the genotype its rounded value stands for, the rounding deviation and
// the deviation's text in the deviation file.
struct Conversion {
    double deviation;
    char text[16];     // the deviation as %g writes it, or "?"; then zeros (putPadded reads 16)
    uint8_t textLen;   // kUnfit: the text does not fit, the deviation is formatted when written
    uint8_t genotype;  // 0, 1 or 2; kNoGenotype for a rounded value outside 0 ... 2
};
constexpr uint8_t kNoGenotype = 3;
constexpr uint8_t kUnfit = 0xff;  // %g writes at most 13 characters, so this is a safeguard
// the triplet of each genotype, at 8-byte steps
constexpr char kTriplets[] = "1 0 0\0\0\0" "0 1 0\0\0\0" "0 0 1\0\0\0" "? ? ?";

// The conversion of the dosage field [p, end).
void convert(const char* p, const char* end, Conversion& c) {
    double d;
    readDouble<BlankSep>(p, end, d);
    // rounded in floating point: no integer conversion to overflow on huge values
    double r = std::trunc(d + 0.5);
    c.deviation = d - r;
    c.genotype = r == 0 ? 0 : r == 1 ? 1 : r == 2 ? 2 : kNoGenotype;
    std::memset(c.text, 0, sizeof c.text);
    if (c.genotype == kNoGenotype) {
        c.text[0] = '?';
        c.textLen = 1;
        return;
    }
    char buf[kNumberTextMax];
    size_t len = size_t(formatG(buf, c.deviation) - buf);
    if (len > sizeof c.text) {
        c.textLen = kUnfit;
        return;
    }
    std::memcpy(c.text, buf, len);
    c.textLen = uint8_t(len);
}

// The conversion of the dosage field [p, end), as a value.
Conversion conversionOf(const char* p, const char* end) {
    Conversion c;
    convert(p, end, c);
    return c;
}

// Conversions of recent dosage texts of 1 to 8 bytes, keyed by the text: a dosage file repeats a
// few thousand short texts, so most fields cost one lookup instead of reading the number and
// formatting its deviation. The result depends on the text alone, so a hit gives what converting
// the field again would give.
using ConversionCache = SpanCache<Conversion, conversionOf, fieldKey, 13>;

// The output of one block of lines, with the deviations of its genotypes: the total is summed in
// file order, as one pass over the file sums it, so every thread count gives the same digits.
struct Converted {
    TextBuffer out, stats;
    long long nDeviating = 0;
    std::vector<double> deviations;  // absolute, nonzero ones only (adding zero changes no sum)
};

// What a worker keeps from block to block.
struct Converter {
    ConversionCache cache;
    Conversion other;  // of a field the cache does not take
};

void convertBlock(Converter& cv, BlockLines& lines, Converted& r) {
    r.out.clear();
    r.stats.clear();
    r.nDeviating = 0;
    r.deviations.clear();
    TextBuffer& out = r.out;
    TextBuffer& stats = r.stats;
    // negative counts behave as 0: no field is a leading one
    const size_t lead = nLeading > 0 ? size_t(nLeading) : 0;
    while (auto line = lines.next()) {
        const long long lineNo = static_cast<long long>(lines.lineNumber());
        if (lineNo > lastLine) break;
        if (line->empty() || lineNo < firstLine) continue;
        const char* p = line->data();
        const char* end = p + line->size();
        // the leading fields, copied field by field
        bool atEnd = false;
        for (size_t i = 0; i < lead && !atEnd; ++i) {
            const char* e = skipField<BlankSep>(p, end);
            const std::string_view field(p, size_t(e - p));
            out.put(field);
            stats.put(field);
            atEnd = e == end;
            const char sep = atEnd ? '\n' : ' ';
            out.put(sep);
            stats.put(sep);
            p = e + 1;
        }
        if (atEnd) continue;
        // one dosage per field; p is at the start of a field
        for (;;) {
            const char* e = skipField<BlankSep>(p, end);
            const size_t len = size_t(e - p);
            const Conversion* c = &cv.other;
            if (len - 1 < 8)  // an empty field is converted on its own
                c = &cv.cache.find(p, len);
            else
                convert(p, e, cv.other);
            if (c->deviation != 0) {
                ++r.nDeviating;
                r.deviations.push_back(std::fabs(c->deviation));
            }
            out.put(std::string_view(kTriplets + 8 * c->genotype, 5));
            if (c->textLen != kUnfit)
                stats.putPadded(c->text, c->textLen);
            else
                stats.putG(c->deviation);
            const char sep = e != end ? ' ' : '\n';
            out.put(sep);
            stats.put(sep);
            if (e == end) break;
            p = e + 1;
        }
    }
}
}  // namespace

void adToGen() {
    readOptions();
    std::printf("running adToGen()\n\n");

    guardFiles({inName}, {outName, statsName});
    Writer out;
    out.openOrFail(outName, "");
    LineBlockReader in;
    in.openOrFail(inName, "");
    // the line about to be read has number lineNumber() + 1; reading stops after the last wanted
    in.numberLines(lastLine > 0 ? uint64_t(lastLine) : 0);
    Writer stats;
    stats.openOrFail(statsName, "");

    long long nDeviating = 0;
    double sumDeviation = 0;
    runLineBlocks<Converted>(
        in, threadCount(), [] { return std::make_unique<Converter>(); },
        [](std::unique_ptr<Converter>& cv, BlockLines& lines, Converted& r) { convertBlock(*cv, lines, r); },
        [&](Converted& r) {
            out.put(r.out);
            stats.put(r.stats);
            nDeviating += r.nDeviating;
            for (double d : r.deviations) sumDeviation += d;
        });

    std::printf("Genotypes that deviate: %lld\n", nDeviating);
    char buf[kNumberTextMax];
    *formatG(buf, sumDeviation) = '\0';
    std::printf("Total absolute deviation: %s\n", buf);
    in.close();
    out.close();
    stats.close();
}

}  // namespace convert
