// regscan3.cpp: the statistics, hit lines and marker summaries of the regression scan, and its
// analyses of type 1 (scale-matched mean absolute difference between dosage and phenotype) and
// type 2 (regression of the phenotype's class means on the three dosage classes).
#include "regscan3.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/fatal.h"
#include "df.h"
#include "regscan2.h"
#include "scan_settings.h"

// Markers analysed so far by types 2, 3 and 4, written to the MarkerID column; type 1 leaves it
// alone.
long long progress = 0;

namespace {
// x where the mask is all ones, +0 where it is 0: missing values add nothing to a sum.
inline double masked(double x, uint64_t mask) { return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & mask); }

void putHitLine(std::string_view pheno, double slope, const PhenoStats& s) {
    sF.put(pheno);
    sF.put('\t');
    sF.put(rsnumber);
    sF.put('\t');
    sF.putFixed(slope, 6);
    sF.put('\t');
    sF.putFixed(s.r2, 6);
    sF.put('\t');
    // The comparison is also false for NaN, so a t that is zero, negative or NaN prints NA; p
    // below follows the same rule.
    if (s.t > 0)
        sF.putFixed(s.t, 6);
    else
        sF.put("NA");
    sF.put('\t');
    if (s.p > 0)
        sF.putExp(s.p, 3);
    else
        sF.put("NA");
    sF.put('\n');
}

// Per-marker work space, kept between markers.
std::vector<double> factor, sums, classSum;
std::vector<int> classCount;
std::vector<unsigned char> classOf;
}  // namespace

// With d residual degrees of freedom, t is sqrt(d * r2 / (1 - r2)). For ssr 1.5, sst 26 and d 1,
// r2 is 0.942 and t about 4.04. A flat response (sst 0) counts as r2 0, and r2 of exactly 1 skips
// the division by zero; both leave t and p at their initial values.
PhenoStats fitStatistics(double ssr, double sst, int d) {
    PhenoStats s;
    double r2 = sst == 0 ? 0 : 1 - ssr / sst;
    if (r2 < 0) r2 = 0;
    s.r2 = r2;
    if (r2 < 1) {
        const double tStat = std::sqrt(double(d) / (1 - r2)) * std::sqrt(r2);
        if (tStat > 0) {
            s.t = tStat;
            s.p = pValue(tStat);
        }
    }
    return s;
}

// The strict comparison keeps the earlier phenotype on a tie and rejects a NaN slope. Call it
// before record, which takes the result as isBest.
bool MarkerTally::steepest(int r, double a) {
    if (!(a > abs_max_slope)) return false;
    abs_max_slope = a;
    best = r;
    return true;
}

void MarkerTally::record(int r, bool isBest, bool computed, double slope, const PhenoStats& s) {
    if (isBest) {
        if (computed) best_statistic = s.r2;
        if (statistic == 1)
            best_statistic = s.t;
        else if (statistic == 2)
            best_statistic = s.p;
    }
    const double a = std::fabs(slope);
    const bool pass = passesStatistic(s.r2, s.t, s.p);
    if (pass && a >= slope_lim) {
        ++hits;
        putHitLine(phenoNames[size_t(r)], slope, s);
    }
    // Slopes below slope_lim are passed to the bands too, although they write no hit line.
    if (pass) bands.add(a);
    totalhits += hits;
}

// On true the summary line is still open: the caller adds its own columns and the line feed. On
// false nothing has been written. The column order must match putSummaryHeader.
bool MarkerTally::summaryStart(long long markerNo) {
    if (!summaryPasses(abs_max_slope, best_statistic)) return false;
    sF2.put(rsnumber);
    for (long long n : {markerNo, hits, totalhits, bands.hits02, bands.hits03, bands.hits04}) {
        sF2.put('\t');
        sF2.putInt(n);
    }
    sF2.put('\t');
    sF2.putFixed(abs_max_slope, 6);
    sF2.put('\t');
    sF2.putExp(best_statistic, 3);
    sF2.put('\t');
    sF2.put(phenoNames[size_t(best)]);  // a statistic other than -1 was set by a best phenotype
    return true;
}

void putSummaryHeader(Writer& out) {
    out.put("Marker\tMarkerID\tHits\tTotHits\t<0.25*slope\t<0.5*slope\t>2*slope\tAbsMaxSlope\t");
    out.put(statisticName(statistic));
    out.put("\tBestPheno");
}

void dataAnalysis1() {
    const size_t stride = phenoStride, nPheno = size_t(phenorows), nInd = individual.size();
    factor.assign(stride, 0.0);
    sums.assign(stride, 0.0);
    // Scales each phenotype to the dosage mean: with mean_ad 1 and a phenotype mean of 50 the
    // factor is 0.02, so a value of 60 compares as 1.2.
    for (size_t r = 0; r < nPheno; ++r) factor[r] = mean_ad / meanPdata[r];
    double* sum = sums.data();
    const double* f = factor.data();
    for (size_t i = 0; i < nInd; ++i) {
        const double x = individual[i];
        const double* y = &phenoMat[i * stride];
        const uint64_t* use = &phenoUse[i * stride];
        // Without the mask, a missing value, stored as 0, would add the whole dosage to the sum.
        for (size_t r = 0; r < stride; ++r) sum[r] += masked(double(float(std::fabs(x - y[r] * f[r]))), use[r]);
    }
    for (size_t r = 0; r < nPheno; ++r) {
        sF.put(phenoNames[r]);
        sF.put('\t');
        sF.put(rsnumber);
        sF.put('\t');
        // A mean of absolute differences cannot be negative, so -1 marks a phenotype without
        // usable values.
        sF.putFixed(phenoCount[r] > 0 ? sum[r] / phenoCount[r] : -1.0, 6);
        sF.put('\n');
    }
}

void initializeAnalysis2() {
    putSummaryHeader(sF2);
    sF2.put("\tAA\tAB\tBB\n");
    progress = 0;
}

void dataAnalysis2() {
    ++progress;
    const size_t stride = phenoStride, nPheno = size_t(phenorows), nInd = individual.size();
    // class k of an individual: its dosage rounded, 0 to 2; 3 marks any other value
    classSum.assign(4 * stride, 0.0);
    classCount.assign(4 * stride, 0);
    classOf.resize(nInd);
    bool outside = false;
    for (size_t i = 0; i < nInd; ++i) {
        // A dosage of 1.49 gives class 1 and 1.5 gives class 2, while 2.5 or NaN ends up in slot
        // 3.
        const double c = std::trunc(double(individual[i]) + 0.5);
        const size_t k = c == 0 ? 0 : c == 1 ? 1 : c == 2 ? 2 : 3;
        classOf[i] = static_cast<unsigned char>(k);
        outside |= k == 3;
        double* s = &classSum[k * stride];
        int* n = &classCount[k * stride];
        const double* y = &phenoMat[i * stride];
        const uint64_t* use = &phenoUse[i * stride];
        for (size_t r = 0; r < stride; ++r) {
            s[r] += y[r];  // a missing value is held as 0
            // The mask is all ones or 0, so its lowest bit counts one usable value or none.
            n[r] += int(use[r] & 1);
        }
    }
    // an individual outside the classes stops the run at the first phenotype it has a value for
    size_t stopAt = nPheno;
    if (outside) {
        for (size_t i = 0; i < nInd; ++i) {
            if (classOf[i] != 3) continue;
            // The shrinking bound leaves stopAt at the lowest such phenotype over all individuals;
            // if none is found it stays nPheno, which the loop below never reaches.
            for (size_t r = 0; r < stopAt; ++r) {
                if (phenoUse[i * stride + r]) {
                    stopAt = r;
                    break;
                }
            }
        }
    }

    MarkerTally tally;
    for (size_t r = 0; r < nPheno; ++r) {
        // Phenotypes before stopAt have already been recorded, so their hit lines precede the
        // stop.
        if (r == stopAt) fatal("gvalue error\n");
        double m[3];
        for (size_t k = 0; k < 3; ++k) {
            const int n = classCount[k * stride + r];
            m[k] = n > 0 ? classSum[k * stride + r] / n : 0.0;
        }
        const double sy = m[0] + m[1] + m[2];
        const double sxy = m[0] + 2 * m[1] + 3 * m[2];
        // Least squares over x = 1, 2, 3, where the sum of x is 6 and the denominator 3 * 14 - 36
        // is 6. Means 10, 12, 17 give sy 39, sxy 85, slope 3.5 and intercept 6.
        const double slope = (3 * sxy - 6 * sy) / 6;
        const double intercept = (sy - 6 * slope) / 3;
        const double a = std::fabs(slope);
        const bool isBest = tally.steepest(int(r), a);
        // Below slope_lim no hit line can be written, so the fit statistics are skipped.
        const bool computed = !(a < slope_lim);
        PhenoStats s;
        if (computed) {
            const double mean = sy / 3;
            double ssr = 0, sst = 0;
            for (size_t k = 0; k < 3; ++k) {
                const double e = m[k] - (slope * double(k + 1) + intercept);
                ssr += e * e;
                sst += (m[k] - mean) * (m[k] - mean);
            }
            // Three points less two fitted parameters leave one degree of freedom.
            s = fitStatistics(ssr, sst, 1);
        }
        tally.record(int(r), isBest, computed, slope, s);
    }
    if (tally.summaryStart(progress)) {
        for (size_t k = 0; k < 3; ++k) {
            sF2.put('\t');
            sF2.putInt(classCount[k * stride + nPheno - 1]);
        }
        sF2.put('\n');
    }
}
