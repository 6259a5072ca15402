// bin_fits.cpp: the regression scan's analyses of type 3 (mean dosage of each bin of a
// phenotype's values against the bin's number or mean value) and type 4 (each individual's
// phenotype value against its dosage).
#include "scan/regscan/bin_fits.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/fatal.h"
#include "scan/bins.h"
#include "scan/regscan/class_fits.h"
#include "scan/regscan/lanes.h"
#include "scan/settings.h"

namespace scan {

namespace {
constexpr size_t kBatch = MarkerBatch::kSize;  // types 3 and 4 analyse the markers in batches

// Type 3, per phenotype r and bin k at [r * testgroups + k]: the borders, the number of the
// phenotype's values in the bin and their sum. binOf[i * phenorows + r] is the bin that holds
// individual i's value of phenotype r, testgroups when none does. A value lies in at most one
// bin: given bins are checked to be ascending and non-overlapping, automatic ones only touch,
// and the exact method maps ascending definitions to ascending borders.
struct ByPhenoState : AnalysisState {
    MarkerBatch batch;
    std::vector<double> minBin, maxBin, groupSumX;
    std::vector<int> binSize;
    std::vector<uint16_t> binOf;  // kMaxBins bins and the slot for none fit
    std::vector<double> groupSum, binX, binY;  // per batch of markers; per marker
};

// Type 4, per phenotype: sum of the usable values and their squared deviations from the mean,
// the same for every marker; and per batched marker, phenoStride each, the sums and the fit.
struct FullState : AnalysisState {
    MarkerBatch batch;
    std::vector<double> sumY, sstY;
    std::vector<double> sums4, slopes, intercepts, ssr;
};
}  // namespace

void initializeAnalysis3(RegscanRun& run) {
    Writer& sF2 = run.sF2;
    const int testgroups = run.bins.testgroups;
    if (run.set.markers.headers()) {
        putRegHitHeader(run.sF, run.set.pvalue);
        putSummaryHeader(sF2, run.set);
        sF2.put('\t');
        for (int k = 1; k <= testgroups; ++k) {
            sF2.put("bin");
            sF2.putInt(k);
            if (k < testgroups) sF2.put('\t');
        }
        sF2.put('\n');
    }
    run.progress = 0;

    auto owned = std::make_unique<ByPhenoState>();
    ByPhenoState& st = *owned;
    run.state = std::move(owned);
    const size_t stride = run.phenoStride, nPheno = size_t(run.phenorows), nInd = run.individual.size();
    std::vector<double> phenoList;
    Borders borders;
    for (size_t r = 0; r < nPheno; ++r) {
        phenoList.clear();
        for (size_t i = 0; i < nInd; ++i)
            if (usable(run.phenoMat[i * stride + r])) phenoList.push_back(run.phenoMat[i * stride + r]);
        findBins(run.bins, phenoList, borders);  // stops the run when there are fewer than 2 bins
        if (r == 0) {
            const size_t cells = nPheno * size_t(testgroups);
            const size_t slots = nPheno * (size_t(testgroups) + 1);
            allocateOrStop("", [&] {
                st.minBin.assign(cells, 0.0);
                st.maxBin.assign(cells, 0.0);
                st.groupSumX.assign(cells, 0.0);
                st.binSize.assign(cells, 0);
                st.binOf.assign(nInd * nPheno, uint16_t(testgroups));
                st.groupSum.assign(MarkerBatch::kSize * slots, 0.0);
                st.binX.assign(size_t(testgroups), 0.0);
                st.binY.assign(size_t(testgroups), 0.0);
                st.batch.reset(size_t(run.phenolength));
            });
        }
        const size_t nBins = size_t(testgroups), base = r * nBins;
        const std::vector<double>& border1 = borders.border1;
        const std::vector<double>& border2 = borders.border2;
        for (size_t k = 0; k < nBins; ++k) {
            st.minBin[base + k] = border1[k];
            st.maxBin[base + k] = border2[k];
            int n = 0;
            for (double v : phenoList) n += inRange(border1[k], border2[k], v, na_value);
            st.binSize[base + k] = n;
        }
        for (size_t i = 0; i < nInd; ++i) {
            const double v = run.phenoMat[i * stride + r];
            if (!usable(v)) continue;
            for (size_t k = 0; k < nBins; ++k) {
                if (inRange(st.minBin[base + k], st.maxBin[base + k], v, na_value)) {
                    st.binOf[i * nPheno + r] = uint16_t(k);
                    st.groupSumX[base + k] += v;
                    break;
                }
            }
        }
    }
}

namespace {
// The fit and the common steps of type 3 for one marker, from the dosage sums of its bins:
// acc[(r * (testgroups + 1) + k) * step] for phenotype r and bin k.
void fitBins(RegscanRun& run, ByPhenoState& st, const double* acc, size_t step) {
    const size_t nPheno = size_t(run.phenorows), nBins = size_t(run.bins.testgroups), slots = nBins + 1;
    const bool meanX = run.set.xmethod == XMethod::Mean;
    std::vector<double>& binX = st.binX;
    std::vector<double>& binY = st.binY;
    MarkerTally tally;
    const double g = double(nBins);
    for (size_t r = 0; r < nPheno; ++r) {
        const size_t base = r * nBins;
        double sx = 0, sy = 0, sxy = 0, sxx = 0;
        for (size_t k = 0; k < nBins; ++k) {
            const int n = st.binSize[base + k];
            const double y = n > 0 ? acc[(r * slots + k) * step] / n : 0.0;
            const double x = meanX ? (n > 0 ? st.groupSumX[base + k] / n : 0.0) : double(k + 1);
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
        const bool computed = !(a < run.set.slopeLim) && nBins >= 3;
        PhenoStats s;
        if (computed) {
            const double mean = sy / g;
            double ssrBins = 0, sst = 0;
            for (size_t k = 0; k < nBins; ++k) {
                const double e = binY[k] - (slope * binX[k] + intercept);
                ssrBins += e * e;
                sst += (binY[k] - mean) * (binY[k] - mean);
            }
            s = fitStatistics(run, ssrBins, sst, int(nBins) - 2);
        }
        tally.record(run, int(r), isBest, computed, slope, s);
    }
    if (tally.summaryStart(run, run.progress)) {
        Writer& sF2 = run.sF2;
        sF2.put('\t');
        for (size_t k = 0; k < nBins; ++k) {
            sF2.putInt(st.binSize[size_t(tally.best) * nBins + k]);
            sF2.put('\t');
        }
        sF2.put('\n');
    }
}

// Type 3, for the batched markers: the sums of the dosages in every bin of every phenotype, the
// markers' sums of one bin side by side.
void binSums(const RegscanRun& run, ByPhenoState& st) {
    constexpr size_t kK = MarkerBatch::kSize;
    const size_t nPheno = size_t(run.phenorows), nInd = size_t(run.phenolength);
    const size_t slots = size_t(run.bins.testgroups) + 1;
    std::fill(st.groupSum.begin(), st.groupSum.begin() + ptrdiff_t(nPheno * slots * kK), 0.0);
    double* acc = st.groupSum.data();
    const double* dose = st.batch.dose.data();
    for (size_t i = 0; i < nInd; ++i) {
        double x[kK];
        for (size_t k = 0; k < kK; ++k) x[k] = dose[k * nInd + i];
        const uint16_t* bin = &st.binOf[i * nPheno];
        for (size_t r = 0; r < nPheno; ++r) {
            double* cell = acc + (r * slots + bin[r]) * kK;
            for (size_t k = 0; k < kK; ++k) cell[k] += x[k];
        }
    }
}

// The batched markers of type 3, in order: one pass over binOf adds each individual's dosage
// to its bin for all of them.
void runBatch3(RegscanRun& run, ByPhenoState& st) {
    binSums(run, st);
    MarkerBatch& batch = st.batch;
    for (size_t k = 0; k < batch.count; ++k) {
        ++run.progress;
        run.rsnumber = batch.names[k];
        fitBins(run, st, st.groupSum.data() + k, MarkerBatch::kSize);
    }
    batch.count = 0;
}
}  // namespace

void dataAnalysis3(RegscanRun& run) {
    ByPhenoState& st = stateOf<ByPhenoState>(run);
    if (st.batch.add(run)) runBatch3(run, st);
}

void finishAnalysis3(RegscanRun& run) {
    ByPhenoState& st = stateOf<ByPhenoState>(run);
    if (st.batch.count > 0) runBatch3(run, st);
}

void initializeAnalysis4(RegscanRun& run) {
    if (run.set.markers.headers()) {
        putRegHitHeader(run.sF, run.set.pvalue);
        putSummaryHeader(run.sF2, run.set);
        run.sF2.put('\n');
    }
    run.progress = 0;

    auto owned = std::make_unique<FullState>();
    FullState& st = *owned;
    run.state = std::move(owned);
    const std::vector<double>& phenoMat = run.phenoMat;
    const size_t stride = run.phenoStride, nPheno = size_t(run.phenorows), nInd = run.individual.size();
    st.sumY.assign(nPheno, 0.0);
    st.sstY.assign(nPheno, 0.0);
    for (size_t r = 0; r < nPheno; ++r) {
        double sy = 0;
        for (size_t i = 0; i < nInd; ++i)
            if (usable(phenoMat[i * stride + r])) sy += phenoMat[i * stride + r];
        const double mean = sy / run.phenoCount[r];
        double sst = 0;
        for (size_t i = 0; i < nInd; ++i) {
            if (!usable(phenoMat[i * stride + r])) continue;
            const double d = phenoMat[i * stride + r] - mean;
            sst += d * d;
        }
        st.sumY[r] = sy;
        st.sstY[r] = sst;
    }
    allocateOrStop("", [&] {
        st.sums4.assign(3 * kBatch * stride, 0.0);
        for (auto* v : {&st.slopes, &st.intercepts, &st.ssr}) v->assign(kBatch * stride, 0.0);
        st.batch.reset(size_t(run.phenolength));
    });
}

namespace {
// For the batched markers: per phenotype, Σx, Σxy and Σx² over the usable individuals, into
// sums[(3 k + 0, 1, 2) * stride + r] for marker k.
void batchSums(const RegscanRun& run, const MarkerBatch& batch, double* sums) {
    const size_t stride = run.phenoStride, nInd = size_t(run.phenolength);
    forLaneBlocks<kBatch, 8, 4, 4>(stride, [&](size_t k0, size_t first, auto shape) {
        constexpr size_t kK = decltype(shape)::first_type::value, kW = decltype(shape)::second_type::value;
        using V = typename LanesOf<kW>::D;
        using U = typename LanesOf<kW>::U;
        const double* y = run.phenoMat.data() + first;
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
void batchResiduals(const RegscanRun& run, const MarkerBatch& batch, const double* b, const double* c,
                    double* ss) {
    const size_t stride = run.phenoStride, nInd = size_t(run.phenolength);
    forLaneBlocks<kBatch, 8, 4, 4>(stride, [&](size_t k0, size_t first, auto shape) {
        constexpr size_t kK = decltype(shape)::first_type::value, kW = decltype(shape)::second_type::value;
        using V = typename LanesOf<kW>::D;
        using U = typename LanesOf<kW>::U;
        const double* y = run.phenoMat.data() + first;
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
void runBatch4(RegscanRun& run, FullState& st) {
    const size_t stride = run.phenoStride, nPheno = size_t(run.phenorows);
    const MarkerBatch& batch = st.batch;
    const std::vector<int>& phenoCount = run.phenoCount;
    const std::vector<double>& sumY = st.sumY;
    batchSums(run, batch, st.sums4.data());
    for (size_t k = 0; k < batch.count; ++k) {
        const double* sx = &st.sums4[(3 * k) * stride];
        const double* sxy = &st.sums4[(3 * k + 1) * stride];
        const double* sxx = &st.sums4[(3 * k + 2) * stride];
        double* b = &st.slopes[k * stride];
        double* c = &st.intercepts[k * stride];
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
    batchResiduals(run, batch, st.slopes.data(), st.intercepts.data(), st.ssr.data());

    for (size_t k = 0; k < batch.count; ++k) {
        ++run.progress;
        run.rsnumber = batch.names[k];
        const double* b = &st.slopes[k * stride];
        const double* res = &st.ssr[k * stride];
        MarkerTally tally;
        for (size_t r = 0; r < nPheno; ++r) {
            const double a = std::fabs(b[r]);
            const bool isBest = tally.steepest(int(r), a);
            const bool computed = !(a < run.set.slopeLim) && phenoCount[r] >= 3;
            PhenoStats s;
            if (computed) s = fitStatistics(run, res[r], st.sstY[r], phenoCount[r] - 2);
            tally.record(run, int(r), isBest, computed, b[r], s);
        }
        if (tally.summaryStart(run, run.progress)) run.sF2.put('\n');
    }
    st.batch.count = 0;
}
}  // namespace

void dataAnalysis4(RegscanRun& run) {
    FullState& st = stateOf<FullState>(run);
    if (st.batch.add(run)) runBatch4(run, st);
}

void finishAnalysis4(RegscanRun& run) {
    FullState& st = stateOf<FullState>(run);
    if (st.batch.count > 0) runBatch4(run, st);
}

}  // namespace scan
