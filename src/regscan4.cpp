// regscan4.cpp: the regression scan's analyses of type 3 (mean dosage of each bin of a
// phenotype's values against the bin's number or mean value) and type 4 (each individual's
// phenotype value against its dosage).
#include "regscan4.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bins.h"
#include "core/fatal.h"
#include "regscan2.h"
#include "regscan3.h"
#include "scan_settings.h"

namespace {
inline double masked(double x, uint64_t mask) { return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & mask); }

// Type 3, per phenotype r and bin k at [r * testgroups + k]: the borders, the number of the
// phenotype's values in the bin and their sum. binOf[i * phenorows + r] is the bin that holds
// individual i's value of phenotype r, testgroups when none does. A value lies in at most one
// bin: given bins are checked to be ascending and non-overlapping, automatic ones only touch,
// and the exact method maps ascending definitions to ascending borders.
std::vector<double> minBin, maxBin, groupSumX;
std::vector<int> binSize;
std::vector<uint32_t> binOf;
std::vector<double> groupSum, binX, binY;  // per marker

// Type 4, per phenotype: sum of the usable values and their squared deviations from the mean,
// the same for every marker.
std::vector<double> sumY, sstY;
std::vector<double> sumX, sumXY, sumXX, slopes, intercepts, ssr;  // per marker, phenoStride long

template <class F>
void allocateOrStop(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
        fatal("");
    }
}
}  // namespace

void initializeAnalysis3() {
    sF.put(kRegHitHeader);
    putSummaryHeader(sF2);
    sF2.put('\t');
    for (int k = 1; k <= testgroups; ++k) {
        sF2.put("bin");
        sF2.putInt(k);
        if (k < testgroups) sF2.put('\t');
    }
    sF2.put('\n');
    progress = 0;

    const size_t stride = phenoStride, nPheno = size_t(phenorows), nInd = individual.size();
    std::vector<double> phenoList;
    for (size_t r = 0; r < nPheno; ++r) {
        phenoList.clear();
        for (size_t i = 0; i < nInd; ++i)
            if (phenoUse[i * stride + r]) phenoList.push_back(phenoMat[i * stride + r]);
        findBins3(phenoList);  // stops the run when there are fewer than 2 bins
        if (r == 0) {
            const size_t cells = nPheno * size_t(testgroups);
            allocateOrStop([&] {
                minBin.assign(cells, 0.0);
                maxBin.assign(cells, 0.0);
                groupSumX.assign(cells, 0.0);
                binSize.assign(cells, 0);
                binOf.assign(nInd * nPheno, uint32_t(testgroups));
                groupSum.assign(nPheno * (size_t(testgroups) + 1), 0.0);
                binX.assign(size_t(testgroups), 0.0);
                binY.assign(size_t(testgroups), 0.0);
            });
        }
        const size_t nBins = size_t(testgroups), base = r * nBins;
        for (size_t k = 0; k < nBins; ++k) {
            minBin[base + k] = border1[k];
            maxBin[base + k] = border2[k];
            int n = 0;
            for (double v : phenoList) n += inRange(border1[k], border2[k], v, na_value);
            binSize[base + k] = n;
        }
        for (size_t i = 0; i < nInd; ++i) {
            if (!phenoUse[i * stride + r]) continue;
            const double v = phenoMat[i * stride + r];
            for (size_t k = 0; k < nBins; ++k) {
                if (inRange(minBin[base + k], maxBin[base + k], v, na_value)) {
                    binOf[i * nPheno + r] = uint32_t(k);
                    groupSumX[base + k] += v;
                    break;
                }
            }
        }
    }
}

void dataAnalysis3() {
    ++progress;
    const size_t nPheno = size_t(phenorows), nInd = individual.size(), nBins = size_t(testgroups);
    const size_t slots = nBins + 1;  // the last one collects the individuals in no bin
    std::fill(groupSum.begin(), groupSum.end(), 0.0);
    double* acc = groupSum.data();
    for (size_t i = 0; i < nInd; ++i) {
        const double x = individual[i];
        const uint32_t* bin = &binOf[i * nPheno];
        for (size_t r = 0; r < nPheno; ++r) acc[r * slots + bin[r]] += x;
    }

    MarkerTally tally;
    const double g = double(nBins);
    for (size_t r = 0; r < nPheno; ++r) {
        const size_t base = r * nBins;
        double sx = 0, sy = 0, sxy = 0, sxx = 0;
        for (size_t k = 0; k < nBins; ++k) {
            const int n = binSize[base + k];
            const double y = n > 0 ? acc[r * slots + k] / n : 0.0;
            const double x = xmethod == 1 ? (n > 0 ? groupSumX[base + k] / n : 0.0) : double(k + 1);
            binX[k] = x;
            binY[k] = y;
            sx += x;
            sy += y;
            sxy += x * y;
            sxx += x * x;
        }
        double slope = 0, intercept = sy / g;
        if (sx != 0) {
            slope = (g * sxy - sx * sy) / (g * sxx - sx * sx);
            intercept = (sy - sx * slope) / g;
        }
        const double a = std::fabs(slope);
        const bool isBest = tally.steepest(int(r), a);
        const bool computed = !(a < slope_lim) && nBins >= 3;
        PhenoStats s;
        if (computed) {
            const double mean = sy / g;
            double ssrBins = 0, sst = 0;
            for (size_t k = 0; k < nBins; ++k) {
                const double e = binY[k] - (slope * binX[k] + intercept);
                ssrBins += e * e;
                sst += (binY[k] - mean) * (binY[k] - mean);
            }
            s = fitStatistics(ssrBins, sst, int(nBins) - 2);
        }
        tally.record(int(r), isBest, computed, slope, s);
    }
    if (tally.summaryStart(progress)) {
        sF2.put('\t');
        for (size_t k = 0; k < nBins; ++k) {
            sF2.putInt(binSize[size_t(tally.best) * nBins + k]);
            sF2.put('\t');
        }
        sF2.put('\n');
    }
}

void initializeAnalysis4() {
    sF.put(kRegHitHeader);
    putSummaryHeader(sF2);
    sF2.put('\n');
    progress = 0;

    const size_t stride = phenoStride, nPheno = size_t(phenorows), nInd = individual.size();
    sumY.assign(nPheno, 0.0);
    sstY.assign(nPheno, 0.0);
    for (size_t r = 0; r < nPheno; ++r) {
        double sy = 0;
        for (size_t i = 0; i < nInd; ++i)
            if (phenoUse[i * stride + r]) sy += phenoMat[i * stride + r];
        const double mean = sy / phenoCount[r];
        double sst = 0;
        for (size_t i = 0; i < nInd; ++i) {
            if (!phenoUse[i * stride + r]) continue;
            const double d = phenoMat[i * stride + r] - mean;
            sst += d * d;
        }
        sumY[r] = sy;
        sstY[r] = sst;
    }
    for (auto* v : {&sumX, &sumXY, &sumXX, &slopes, &intercepts, &ssr}) v->assign(stride, 0.0);
}

void dataAnalysis4() {
    ++progress;
    const size_t stride = phenoStride, nPheno = size_t(phenorows), nInd = individual.size();
    double* sx = sumX.data();
    double* sxy = sumXY.data();
    double* sxx = sumXX.data();
    std::fill_n(sx, stride, 0.0);
    std::fill_n(sxy, stride, 0.0);
    std::fill_n(sxx, stride, 0.0);
    for (size_t i = 0; i < nInd; ++i) {
        const double x = individual[i];
        const double* y = &phenoMat[i * stride];
        const uint64_t* use = &phenoUse[i * stride];
        for (size_t r = 0; r < stride; ++r) {
            const double xm = masked(x, use[r]);
            sx[r] += xm;
            sxy[r] += xm * y[r];
            sxx[r] += xm * xm;
        }
    }
    double* b = slopes.data();
    double* c = intercepts.data();
    for (size_t r = 0; r < nPheno; ++r) {
        const double n = phenoCount[r];
        if (sx[r] == 0) {
            b[r] = 0;
            c[r] = sumY[r] / n;
        } else {
            b[r] = (n * sxy[r] - sx[r] * sumY[r]) / (n * sxx[r] - sx[r] * sx[r]);
            c[r] = (sumY[r] - sx[r] * b[r]) / n;
        }
    }
    double* res = ssr.data();
    std::fill_n(res, stride, 0.0);
    for (size_t i = 0; i < nInd; ++i) {
        const double x = individual[i];
        const double* y = &phenoMat[i * stride];
        const uint64_t* use = &phenoUse[i * stride];
        for (size_t r = 0; r < stride; ++r) {
            const double e = y[r] - (b[r] * x + c[r]);
            res[r] += masked(e * e, use[r]);
        }
    }

    MarkerTally tally;
    for (size_t r = 0; r < nPheno; ++r) {
        const double a = std::fabs(b[r]);
        const bool isBest = tally.steepest(int(r), a);
        const bool computed = !(a < slope_lim) && phenoCount[r] >= 3;
        PhenoStats s;
        if (computed) s = fitStatistics(res[r], sstY[r], phenoCount[r] - 2);
        tally.record(int(r), isBest, computed, b[r], s);
    }
    if (tally.summaryStart(progress)) sF2.put('\n');
}
