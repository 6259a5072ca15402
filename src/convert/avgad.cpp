// avgad.cpp: per-marker mean and spread of the dosage over a range of individuals. avgAD reads a
// dosage file; its twin avgGEN reads a genotype-probability file and also averages the three
// probabilities. Both run here, told apart by a small table of what differs.
#include "convert/avgad.h"
#include "modes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/genotype_reading.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/probs.h"
#include "core/table.h"
#include "core/vcf.h"
#include "convert/geno_options.h"
#include "convert/joined_lines.h"

namespace convert {

namespace {
std::string inName, outName;
long long firstInd = 1, lastInd = 99999999;  // 1-based individuals, cut at the line's end
long long nLeading = 5;                      // leading columns copied unchanged

enum class Show { Full, NoStdev, OnlyValues };
Show show = Show::Full;

// What the twins do differently.
struct Twin {
    const char* banner;
    size_t fieldsPerInd;               // one dosage, or a triplet P0 P1 P2, each averaged
    bool fullAddsMean;                 // the full output adds the dosage mean before the stdev
    bool emptyIsFatal;                 // a line without any selected individual ends the run
};
constexpr Twin kDosage{"running avgAd()\n\n", 1, false, false};
constexpr Twin kTriplet{"running avgGen()\n\n", 3, true, true};

void readOptions(VcfReads reads) {
    GenoOptions o = readGenoOptions(true);
    inName = o.inName;
    outName = o.outName;
    firstInd = o.first;
    lastInd = o.last;
    nLeading = o.nLeading;
    auto s = lookupNonEmpty("-show", kShortCap);
    show = !s                  ? Show::Full
           : *s == "no-stdev"    ? Show::NoStdev
           : *s == "only-values" ? Show::OnlyValues
                                 : Show::Full;
    readVcfField(reads);
}

// Reads the dosages of the individuals firstInd ... lastInd of a line, from the field at q to
// end, in file order; adds each to sums[0] and to dosages.
void readDosages(const char* q, const char* end, double* sums, std::vector<double>& dosages) {
    const long long first = firstInd, last = lastInd;
    bool more = true;  // whether a field starts at q
    for (long long ind = 1; ind <= last && more; ++ind) {
        if (ind < first) {  // passed over unread
            q = skipField<BlankSep>(q, end);
            more = q != end;
            q += more;
            continue;
        }
        double v;
        q = readDoubleWords<BlankSep>(q, end, v);
        more = q != end;
        q += more;
        sums[0] += v;
        dosages.push_back(v);
    }
}

// The three probabilities of a triplet as parseDouble reads them.
struct DoubleReading {
    using Value = double;
    static constexpr bool kFirst = true;
    static const char* read(const char* p, const char* end, double& v) { return readDoubleWords<BlankSep>(p, end, v); }
};

// Reads the triplets of the individuals firstInd ... lastInd of a line, from the field at q to
// end, in file order; an individual the line cuts short is left out. Adds P(class k) to sums[k]
// and each individual's dosage to dosages.
void readTriplets(const char* q, const char* end, double* sums, std::vector<double>& dosages) {
    const long long first = std::max(firstInd, 1LL), last = lastInd;
    if (last < first) return;
    LineTriplets<DoubleReading> triplets(q, end, true);
    triplets.pass(size_t(first - 1));  // passed over unread
    walkTriplets(triplets, size_t(last - first + 1), [&](size_t, const Triplet<double>& t) {
        sums[0] += t.p0;
        sums[1] += t.p1;
        sums[2] += t.p2;
        dosages.push_back(t.p2 + t.p2 + t.p1);
    });
}

// Mean and population standard deviation of xs, in file order; nan for no values.
void meanAndStdev(const std::vector<double>& xs, double& mean, double& sd) {
    double sum = 0;
    for (double x : xs) sum += x;
    const double count = double(xs.size());
    mean = sum / count;
    double ss = 0;
    for (double x : xs) ss += (x - mean) * (x - mean);
    sd = std::sqrt(ss / count);
}

void averageBlock(const Twin& twin, std::vector<double>& dosages, BlockLines& lines, JoinedLines& r) {
    r.out.clear();
    TextBuffer& out = r.out;
    const size_t lead = size_t(nLeading);
    const size_t step = twin.fieldsPerInd;
    bool lineOpen = false;  // an output line of this block waits for its line feed
    while (auto line = lines.next()) {
        // the line feed goes between output lines only: the last one has none
        if (lineOpen) out.put('\n');
        lineOpen = false;
        if (line->empty()) continue;
        const char* p = line->data();
        const char* end = p + line->size();
        // the leading fields: q ends up at the end of the last one
        const char* q = p;
        for (size_t i = 0; i < lead; ++i) {
            if (i > 0) {
                if (q == end) stopShortLine(lines, inName, i, lead);
                ++q;  // the blank between fields
            }
            q = skipField<BlankSep>(q, end);
        }
        lineOpen = true;
        if (show != Show::OnlyValues) {
            // field by field, each with its own put and its blank
            const char* f = p;
            for (size_t i = 0; i < lead; ++i) {
                const char* e = skipField<BlankSep>(f, q);
                out.put(std::string_view(f, size_t(e - f)));
                out.put(' ');
                f = e + 1;
            }
        }
        // whether another field starts at q
        bool more = true;
        if (lead > 0) {
            more = q != end;
            if (more) ++q;
        }

        dosages.clear();
        double sums[3] = {0, 0, 0};
        if (more) {
            if (step == 1)
                readDosages(q, end, sums, dosages);
            else
                readTriplets(q, end, sums, dosages);
        }
        if (dosages.empty() && twin.emptyIsFatal) stopAtLine(lines, "Counter < 1\n");

        // the mean of each field of the individuals: the dosage itself, or P0, P1 and P2
        const double count = double(dosages.size());
        for (size_t k = 0; k < step; ++k) {
            if (k > 0) out.put(' ');
            out.putG(sums[k] / count);
        }
        if (show == Show::Full) {
            double mean, sd;
            meanAndStdev(dosages, mean, sd);
            if (twin.fullAddsMean) {
                out.put(' ');
                out.putG(mean);
            }
            out.put(' ');
            out.putG(sd);
        }
    }
    r.endsOpen = lineOpen;
}
}  // namespace

void averagePerMarker(AvgInput input) {
    const Twin& twin = input == AvgInput::Dosage ? kDosage : kTriplet;
    readOptions(input == AvgInput::Dosage ? VcfReads::Dosages : VcfReads::Probabilities);
    std::fputs(twin.banner, stdout);

    guardFiles({inName}, {outName});
    Writer out;
    out.openOrFail(outName, "");
    LineBlockReader in;
    in.openOrFail(inName, "");

    writeJoinedLines<std::vector<double>>(in, out, [&twin](std::vector<double>& dosages, BlockLines& lines, JoinedLines& r) {
        averageBlock(twin, dosages, lines, r);
    });
    in.close();
    out.close();
}

void avgAd() { averagePerMarker(AvgInput::Dosage); }

}  // namespace convert
