// bin_means.cpp: the regression scan's analysis "bypheno": per marker and phenotype, the line
// through the mean dosages of the bins of the phenotype's values, against the bin's number or
// mean phenotype value.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "scan/bins.h"
#include "scan/regscan/analyses.h"
#include "scan/regscan/statistics.h"
#include "scan/settings.h"

namespace scan {

namespace {
// Per phenotype r and bin k at [r * testgroups + k]: the borders, the number of the
// phenotype's values in the bin and their sum. binOf[i * phenorows + r] is the bin that holds
// individual i's value of phenotype r, testgroups when none does. A value lies in at most one
// bin: given bins are checked to be ascending and non-overlapping, automatic ones only touch,
// and the exact method maps ascending definitions to ascending borders.
struct ByPhenoState : AnalysisState {
    MarkerBatch batch;
    std::vector<double> minBin, maxBin, groupSumX;
    std::vector<int> binSize;
    std::vector<uint16_t> binOf;  // kMaxBins bins and the slot for none fit
    std::vector<double> groupSum, binX, binY;  // per batch of markers; per marker: a worker's own
};

void allocateScratch3(const RegscanRun& run, ByPhenoState& st) {
    const size_t testgroups = size_t(run.bins.testgroups);
    allocateOrStop("", [&] {
        st.groupSum.assign(MarkerBatch::kSize * size_t(run.phenorows) * (testgroups + 1), 0.0);
        st.binX.assign(testgroups, 0.0);
        st.binY.assign(testgroups, 0.0);
    });
}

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
            allocateOrStop("", [&] {
                st.minBin.assign(cells, 0.0);
                st.maxBin.assign(cells, 0.0);
                st.groupSumX.assign(cells, 0.0);
                st.binSize.assign(cells, 0);
                st.binOf.assign(nInd * nPheno, uint16_t(testgroups));
                st.batch.reset(size_t(run.phenolength));
            });
            allocateScratch3(run, st);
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
// The fit and the tally of one marker, from the dosage sums of its bins:
// acc[(r * (testgroups + 1) + k) * step] for phenotype r and bin k.
template <class Out>
void fitBins(const RegscanRun& run, const ByPhenoState& st, ByPhenoState& scratch, const double* acc, size_t step,
             std::string_view marker, BatchSink<Out>& out) {
    const size_t nPheno = size_t(run.phenorows), nBins = size_t(run.bins.testgroups), slots = nBins + 1;
    const bool meanX = run.set.xmethod == XMethod::Mean;
    std::vector<double>& binX = scratch.binX;
    std::vector<double>& binY = scratch.binY;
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
        const bool isBest = tally.steepest(long(r), a);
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
        recordPheno(run, out, marker, tally, r, isBest, computed, slope, s);
    }
    if (summaryStart(run, out, marker, tally)) {
        Out& sF2 = out.summary;
        sF2.put('\t');
        for (size_t k = 0; k < nBins; ++k) {
            sF2.putInt(st.binSize[size_t(tally.best) * nBins + k]);
            sF2.put('\t');
        }
        sF2.put('\n');
    }
}

// For the batched markers: the sums of the dosages in every bin of every phenotype, the
// markers' sums of one bin side by side.
void binSums(const RegscanRun& run, const ByPhenoState& st, const MarkerBatch& batch, ByPhenoState& scratch) {
    constexpr size_t kK = MarkerBatch::kSize;
    const size_t nPheno = size_t(run.phenorows), nInd = size_t(run.phenolength);
    const size_t slots = size_t(run.bins.testgroups) + 1;
    std::fill(scratch.groupSum.begin(), scratch.groupSum.begin() + ptrdiff_t(nPheno * slots * kK), 0.0);
    double* acc = scratch.groupSum.data();
    const double* dose = batch.dose.data();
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

// The batch's markers, in order: one pass over binOf adds each individual's dosage to its bin
// for all of them.
template <class Out>
void runBatch3(const RegscanRun& run, const ByPhenoState& st, ByPhenoState& scratch, const MarkerBatch& batch,
               BatchSink<Out> out) {
    binSums(run, st, batch, scratch);
    for (size_t k = 0; k < batch.count; ++k) {
        ++out.progress;
        fitBins(run, st, scratch, scratch.groupSum.data() + k, MarkerBatch::kSize, batch.names[k], out);
    }
}

void runHeld3(RegscanRun& run, ByPhenoState& st) {
    runBatch3(run, st, st, st.batch, BatchSink<Writer>{run.sF, run.sF2, run.progress});
    st.batch.count = 0;
}
}  // namespace

void dataAnalysis3(RegscanRun& run) {
    ByPhenoState& st = stateOf<ByPhenoState>(run);
    if (st.batch.add(run)) runHeld3(run, st);
}

void finishAnalysis3(RegscanRun& run) {
    ByPhenoState& st = stateOf<ByPhenoState>(run);
    if (st.batch.count > 0) runHeld3(run, st);
}

std::unique_ptr<AnalysisState> scratchAnalysis3(const RegscanRun& run) {
    auto st = std::make_unique<ByPhenoState>();
    allocateScratch3(run, *st);
    return st;
}

bool batchTextAnalysis3(const RegscanRun& run, AnalysisState& scratch, const MarkerBatch& batch, BatchText& out) {
    runBatch3(run, stateOf<ByPhenoState>(run), static_cast<ByPhenoState&>(scratch), batch,
              BatchSink<TextBuffer>{out.hits, out.summary, out.progress});
    return true;
}

}  // namespace scan
