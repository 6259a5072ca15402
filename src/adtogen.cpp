// adtogen.cpp: dosages back to certain genotype triplets, each dosage rounded to the nearest
// genotype, with a file of the rounding deviations beside the output. A range of input lines can
// be chosen by line number.
#include "adtogen.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "geno_options.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/table.h"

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
    statsName = outName + ".stats";
}

// The genotype a rounded dosage stands for, or nothing outside 0 ... 2.
const char* tripletFor(double r) {
    if (r == 0) return "1 0 0";
    if (r == 1) return "0 1 0";
    if (r == 2) return "0 0 1";
    return nullptr;
}
}  // namespace

void adToGen() {
    readOptions();
    std::printf("running adToGen()\n\n");

    Writer out;
    if (!out.open(outName)) fatal("");
    LineReader in;
    if (!in.open(inName)) fatal("");
    Writer stats;
    if (!stats.open(statsName)) fatal("");

    // negative counts behave as 0: no field is a leading one
    const size_t lead = nLeading > 0 ? size_t(nLeading) : 0;
    long long nDeviating = 0;
    double sumDeviation = 0;
    std::vector<std::string_view> f;
    // the line about to be read has number lineNumber() + 1; reading stops after the last wanted
    while (lastLine > 0 && in.lineNumber() < uint64_t(lastLine)) {
        auto line = in.next();
        if (!line) break;
        if (line->empty() || static_cast<long long>(in.lineNumber()) < firstLine) continue;
        split(*line, " ", f);
        const size_t n = f.size();
        for (size_t i = 0; i < n; ++i) {
            if (i < lead) {
                out.put(f[i]);
                stats.put(f[i]);
            } else {
                double d = parseDouble(f[i]);
                // rounded in floating point: no integer conversion to overflow on huge values
                double r = std::trunc(d + 0.5);
                double dev = d - r;
                if (dev != 0) ++nDeviating;
                sumDeviation += std::fabs(dev);
                if (const char* t = tripletFor(r)) {
                    out.put(t);
                    stats.putGCached(dev);  // a dosage file holds few distinct values
                } else {
                    out.put("? ? ?");
                    stats.put('?');
                }
            }
            char sep = i + 1 < n ? ' ' : '\n';
            out.put(sep);
            stats.put(sep);
        }
    }

    std::printf("Genotypes that deviate: %lld\n", nDeviating);
    char buf[kNumberTextMax];
    *formatG(buf, sumDeviation) = '\0';
    std::printf("Total absolute deviation: %s\n", buf);
    in.close();
    out.close();
    stats.close();
}
