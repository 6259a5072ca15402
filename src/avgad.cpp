// avgad.cpp: per-marker mean and spread of the dosage over a range of individuals. avgAD reads a
// dosage file; its twin avgGEN reads a genotype-probability file and also averages the three
// probabilities. Both run here, told apart by a small table of what differs.
#include "avgad.h"

#include <algorithm>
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
std::string inName, outName;
long long firstInd = 1, lastInd = 99999999;  // 1-based individuals, cut at the line's end
long long nLeading = 5;                      // leading columns copied unchanged

enum class Show { Full, NoStdev, OnlyValues };
Show show = Show::Full;

double dosageOf1(const double* v) { return v[0]; }
double dosageOf3(const double* v) { return v[2] + v[2] + v[1]; }

// What the twins do differently.
struct Twin {
    const char* banner;
    size_t fieldsPerInd;               // one dosage, or a triplet P0 P1 P2, each averaged
    double (*dosage)(const double*);   // of one individual's fields
    bool fullAddsMean;                 // the full output adds the dosage mean before the stdev
    bool emptyIsFatal;                 // a line without any selected individual ends the run
};
constexpr Twin kDosage{"running avgAd()\n\n", 1, dosageOf1, false, false};
constexpr Twin kTriplet{"running avgGen()\n\n", 3, dosageOf3, true, true};

void readOptions() {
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
}  // namespace

void averagePerMarker(AvgInput input) {
    const Twin& twin = input == AvgInput::Dosage ? kDosage : kTriplet;
    readOptions();
    std::fputs(twin.banner, stdout);

    Writer out;
    if (!out.open(outName)) fatal("");
    LineReader in;
    if (!in.open(inName)) fatal("");

    const size_t lead = size_t(nLeading);
    const size_t step = twin.fieldsPerInd;
    std::vector<std::string_view> f;
    std::vector<double> dosages;  // of the selected individuals of one line
    bool lineOpen = false;        // an output line waits for its line feed
    while (auto line = in.next()) {
        // the line feed goes between output lines only: the last one has none
        if (lineOpen) out.put('\n');
        lineOpen = false;
        if (line->empty()) continue;
        split(*line, " ", f);
        const size_t n = f.size();
        if (n < lead) fatalShortLine(inName, in.lineNumber(), n, lead);
        lineOpen = true;
        if (show != Show::OnlyValues) {
            for (size_t i = 0; i < lead; ++i) {
                out.put(f[i]);
                out.put(' ');
            }
        }

        // individuals firstInd ... lastInd that are complete on this line
        const size_t onLine = (n - lead) / step;
        const size_t last = lastInd < 1 ? 0 : std::min(size_t(lastInd), onLine);
        dosages.clear();
        double sums[3] = {0, 0, 0};
        for (size_t p = size_t(firstInd); p <= last; ++p) {
            const size_t i = lead + step * (p - 1);
            double v[3];
            for (size_t k = 0; k < step; ++k) {
                v[k] = parseDouble(f[i + k]);
                sums[k] += v[k];
            }
            dosages.push_back(twin.dosage(v));
        }
        if (dosages.empty() && twin.emptyIsFatal) fatal("Counter < 1\n");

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
    in.close();
    out.close();
}

void avgAd() { averagePerMarker(AvgInput::Dosage); }
