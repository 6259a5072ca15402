// bin_fits.cpp: the regression scan's analyses of type 3 (mean dosage of each bin of a
// phenotype's values against the bin's number or mean value) and type 4 (each individual's
// phenotype value against its dosage).
#include "scan/regscan/bin_fits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "scan/bins.h"
#include "core/fatal.h"
#include "scan/regscan/loader.h"
#include "scan/regscan/class_fits.h"
#include "scan/settings.h"

namespace {
MarkerBatch batch;  // types 3 and 4 analyse the markers in batches

// Type 3, per phenotype r and bin k at [r * testgroups + k]: the borders, the number of the
// phenotype's values in the bin and their sum. binOf[i * phenorows + r] is the bin that holds
// individual i's value of phenotype r, testgroups when none does. A value lies in at most one
// bin: given bins are checked to be ascending and non-overlapping, automatic ones only touch,
// and the exact method maps ascending definitions to ascending borders.
std::vector<double> minBin, maxBin, groupSumX;
std::vector<int> binSize;
std::vector<uint16_t> binOf;  // kMaxBins bins and the slot for none fit
std::vector<double> groupSum, binX, binY;  // per batch of markers; per marker

// Type 4, per phenotype: sum of the usable values and their squared deviations from the mean,
// the same for every marker.
std::vector<double> sumY, sstY;

constexpr size_t kBatch = MarkerBatch::kSize;
std::vector<double> sums4, slopes, intercepts, ssr;  // per batched marker, phenoStride each
}  // namespace

void initializeAnalysis3() {
    putRegHitHeader(sF);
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
            const size_t slots = nPheno * (size_t(testgroups) + 1);
            allocateOrStop("", [&] {
                minBin.assign(cells, 0.0);
                maxBin.assign(cells, 0.0);
                groupSumX.assign(cells, 0.0);
                binSize.assign(cells, 0);
                binOf.assign(nInd * nPheno, uint16_t(testgroups));
                groupSum.assign(MarkerBatch::kSize * slots, 0.0);
                binX.assign(size_t(testgroups), 0.0);
                binY.assign(size_t(testgroups), 0.0);
                batch.reset();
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
                    binOf[i * nPheno + r] = uint16_t(k);
                    groupSumX[base + k] += v;
                    break;
                }
            }
        }
    }
}

namespace {
// The fit and the common steps of type 3 for one marker, from the dosage sums of its bins:
// acc[(r * (testgroups + 1) + k) * step] for phenotype r and bin k.
void fitBins(const double* acc, size_t step) {
    const size_t nPheno = size_t(phenorows), nBins = size_t(testgroups), slots = nBins + 1;
    MarkerTally tally;
    const double g = double(nBins);
    for (size_t r = 0; r < nPheno; ++r) {
        const size_t base = r * nBins;
        double sx = 0, sy = 0, sxy = 0, sxx = 0;
        for (size_t k = 0; k < nBins; ++k) {
            const int n = binSize[base + k];
            const double y = n > 0 ? acc[(r * slots + k) * step] / n : 0.0;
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

// Type 3, for the batched markers: the sums of the dosages in every bin of every phenotype, the
// markers' sums of one bin side by side.
void binSums() {
    constexpr size_t kK = MarkerBatch::kSize;
    const size_t nPheno = size_t(phenorows), nInd = size_t(phenolength), slots = size_t(testgroups) + 1;
    std::fill(groupSum.begin(), groupSum.begin() + ptrdiff_t(nPheno * slots * kK), 0.0);
    double* acc = groupSum.data();
    const double* dose = batch.dose.data();
    for (size_t i = 0; i < nInd; ++i) {
        double x[kK];
        for (size_t k = 0; k < kK; ++k) x[k] = dose[k * nInd + i];
        const uint16_t* bin = &binOf[i * nPheno];
        for (size_t r = 0; r < nPheno; ++r) {
            double* cell = acc + (r * slots + bin[r]) * kK;
            for (size_t k = 0; k < kK; ++k) cell[k] += x[k];
        }
    }
}

// The batched markers of type 3, in order: one pass over binOf adds each individual's dosage
// to its bin for all of them.
void runBatch3() {
    binSums();
    for (size_t k = 0; k < batch.count; ++k) {
        ++progress;
        rsnumber = batch.names[k];
        fitBins(groupSum.data() + k, MarkerBatch::kSize);
    }
    batch.count = 0;
}
}  // namespace

void dataAnalysis3() {
    if (batch.add()) runBatch3();
}

void finishAnalysis3() {
    if (batch.count > 0) runBatch3();
}

void initializeAnalysis4() {
    putRegHitHeader(sF);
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
        const double* dose = batch.dose.data() + k0 * nInd;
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
        const double* dose = batch.dose.data() + k0 * nInd;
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
