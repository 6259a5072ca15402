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

// Type 4 analyses the markers in batches.
constexpr size_t kBatch = MarkerBatch::kSize;
MarkerBatch batch;
std::vector<double> sums4, slopes, intercepts, ssr;  // per batched marker, phenoStride each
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
            if (usable(phenoMat[i * stride + r])) phenoList.push_back(phenoMat[i * stride + r]);
        findBins3(phenoList);  // stops the run when there are fewer than 2 bins
        if (r == 0) {
            const size_t cells = nPheno * size_t(testgroups);
            allocateOrStop("", [&] {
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
            const double v = phenoMat[i * stride + r];
            if (!usable(v)) continue;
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
            if (usable(phenoMat[i * stride + r])) sy += phenoMat[i * stride + r];
        const double mean = sy / phenoCount[r];
        double sst = 0;
        for (size_t i = 0; i < nInd; ++i) {
            if (!usable(phenoMat[i * stride + r])) continue;
            const double d = phenoMat[i * stride + r] - mean;
            sst += d * d;
        }
        sumY[r] = sy;
        sstY[r] = sst;
    }
    allocateOrStop("", [&] {
        sums4.assign(3 * kBatch * stride, 0.0);
        for (auto* v : {&slopes, &intercepts, &ssr}) v->assign(kBatch * stride, 0.0);
        batch.reset();
    });
}

namespace {
// For the batched markers: per phenotype, Σx, Σxy and Σx² over the usable individuals, into
// sums[(3 k + 0, 1, 2) * stride + r] for marker k.
void batchSums(double* sums) {
    const size_t stride = phenoStride, nInd = size_t(phenolength);
    forLaneBlocks<kBatch, 8, 4, 4>([&](size_t k0, size_t first, auto shape) {
        constexpr size_t kK = decltype(shape)::first_type::value, kW = decltype(shape)::second_type::value;
        using V = typename LanesOf<kW>::D;
        using U = typename LanesOf<kW>::U;
        const double* y = phenoMat.data() + first;
        const float* dose = batch.dose.data() + k0 * nInd;
        V ax[kK]{}, axy[kK]{}, axx[kK]{};
        for (size_t i = 0; i < nInd; ++i, y += stride) {
            V v;
            U use;
            loadValues(v, use, y);
            for (size_t k = 0; k < kK; ++k) {
                const V x = (V)((U)(dose[k * nInd + i] - V{}) & use);
                ax[k] += x;
                axy[k] += x * v;
                axx[k] += x * x;
            }
        }
        for (size_t k = 0; k < kK; ++k) {
            store(sums + (3 * (k0 + k)) * stride + first, ax[k]);
            store(sums + (3 * (k0 + k) + 1) * stride + first, axy[k]);
            store(sums + (3 * (k0 + k) + 2) * stride + first, axx[k]);
        }
    });
}

// For the batched markers: per phenotype, Σ (y - (b x + c))² over the usable individuals, with
// b and c at [k * stride + r], into ss[k * stride + r] for marker k.
void batchResiduals(const double* b, const double* c, double* ss) {
    const size_t stride = phenoStride, nInd = size_t(phenolength);
    forLaneBlocks<kBatch, 8, 4, 4>([&](size_t k0, size_t first, auto shape) {
        constexpr size_t kK = decltype(shape)::first_type::value, kW = decltype(shape)::second_type::value;
        using V = typename LanesOf<kW>::D;
        using U = typename LanesOf<kW>::U;
        const double* y = phenoMat.data() + first;
        const float* dose = batch.dose.data() + k0 * nInd;
        V slope[kK], intercept[kK], acc[kK]{};
        for (size_t k = 0; k < kK; ++k) {
            load(slope[k], b + (k0 + k) * stride + first);
            load(intercept[k], c + (k0 + k) * stride + first);
        }
        for (size_t i = 0; i < nInd; ++i, y += stride) {
            V v;
            U use;
            loadValues(v, use, y);
            for (size_t k = 0; k < kK; ++k) {
                const V e = v - (slope[k] * (dose[k * nInd + i] - V{}) + intercept[k]);
                acc[k] += (V)((U)(e * e) & use);
            }
        }
        for (size_t k = 0; k < kK; ++k) store(ss + (k0 + k) * stride + first, acc[k]);
    });
}

// The batched markers, in order.
void runBatch4() {
    const size_t stride = phenoStride, nPheno = size_t(phenorows);
    batchSums(sums4.data());
    for (size_t k = 0; k < batch.count; ++k) {
        const double* sx = &sums4[(3 * k) * stride];
        const double* sxy = &sums4[(3 * k + 1) * stride];
        const double* sxx = &sums4[(3 * k + 2) * stride];
        double* b = &slopes[k * stride];
        double* c = &intercepts[k * stride];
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
    }
    batchResiduals(slopes.data(), intercepts.data(), ssr.data());

    for (size_t k = 0; k < batch.count; ++k) {
        ++progress;
        rsnumber = batch.names[k];
        const double* b = &slopes[k * stride];
        const double* res = &ssr[k * stride];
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
    batch.count = 0;
}
}  // namespace

void dataAnalysis4() {
    if (batch.add()) runBatch4();
}

void finishAnalysis4() {
    if (batch.count > 0) runBatch4();
}
