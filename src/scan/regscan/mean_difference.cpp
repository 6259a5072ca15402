// mean_difference.cpp: the regression scan's analysis "normal": per marker and phenotype, the
// mean absolute difference between the dosages and the phenotype values scaled to the same mean.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "scan/regscan/analyses.h"
#include "scan/regscan/lanes.h"

namespace scan {

namespace {
// The markers are analysed in batches; per batched marker k and phenotype r, the scale factor
// and the sum of differences at [k * phenoStride + r].
struct NormalState : AnalysisState {
    MarkerBatch batch;
    std::vector<double> factors, sums;
};
constexpr uint64_t kAbs = ~(uint64_t(1) << 63);  // all bits but the sign

// For the batched markers: per phenotype, the sum over the usable individuals of
// |x - y factor| in single precision.
void batchDifferences(const RegscanRun& run, const MarkerBatch& batch, NormalState& st) {
    const size_t stride = run.phenoStride, nInd = size_t(run.phenolength);
    const std::vector<double>& factors = st.factors;
    std::vector<double>& sums = st.sums;
    forLaneBlocks<MarkerBatch::kSize, 8, 4, 4>(stride, [&](size_t k0, size_t first, auto shape) {
        constexpr size_t kK = decltype(shape)::first_type::value, kW = decltype(shape)::second_type::value;
        using V = typename LanesOf<kW>::D;
        using U = typename LanesOf<kW>::U;
        using F = typename LanesOf<kW>::F;
        const double* y = run.phenoMat.data() + first;
        const double* dose = batch.dose.data() + k0 * nInd;
        V f[kK], acc[kK]{};
        for (size_t k = 0; k < kK; ++k) load(f[k], &factors[(k0 + k) * stride + first]);
        for (size_t i = 0; i < nInd; ++i, y += stride) {
            V v;
            U use;
            loadValues(v, use, y);
            for (size_t k = 0; k < kK; ++k) {
                const V d = (V)((U)((dose[k * nInd + i] - V{}) - v * f[k]) & kAbs);
                const V single = __builtin_convertvector(__builtin_convertvector(d, F), V);
                acc[k] += (V)((U)single & use);
            }
        }
        for (size_t k = 0; k < kK; ++k) store(&sums[(k0 + k) * stride + first], acc[k]);
    });
}

// The batch's markers, in order: the factors and sums into scratch, the hit lines into out.
template <class Out>
void runBatch1(const RegscanRun& run, NormalState& scratch, const MarkerBatch& batch, BatchSink<Out> out) {
    const size_t stride = run.phenoStride, nPheno = size_t(run.phenorows);
    for (size_t k = 0; k < batch.count; ++k)
        for (size_t r = 0; r < nPheno; ++r) scratch.factors[k * stride + r] = batch.means[k] / run.meanPdata[r];
    batchDifferences(run, batch, scratch);
    Out& sF = out.hits;
    for (size_t k = 0; k < batch.count; ++k) {
        for (size_t r = 0; r < nPheno; ++r) {
            sF.put(run.phenoNames[r]);
            sF.put('\t');
            sF.put(batch.names[k]);
            sF.put('\t');
            sF.putFixed(run.phenoCount[r] > 0 ? scratch.sums[k * stride + r] / run.phenoCount[r] : -1.0, 6);
            sF.put('\n');
        }
    }
}

void allocateScratch1(const RegscanRun& run, NormalState& st) {
    allocateOrStop("", [&] {
        st.factors.assign(MarkerBatch::kSize * run.phenoStride, 0.0);
        st.sums.assign(MarkerBatch::kSize * run.phenoStride, 0.0);
    });
}

}  // namespace

void initializeAnalysis1(RegscanRun& run) {
    auto st = std::make_unique<NormalState>();
    allocateOrStop("", [&] { st->batch.reset(size_t(run.phenolength)); });
    allocateScratch1(run, *st);
    run.state = std::move(st);
}

void dataAnalysis1(RegscanRun& run) {
    if (stateOf<NormalState>(run).batch.add(run)) finishAnalysis1(run);
}

void finishAnalysis1(RegscanRun& run) {
    NormalState& st = stateOf<NormalState>(run);
    runBatch1(run, st, st.batch, BatchSink<Writer>{run.sF, run.sF2, run.progress});
    st.batch.count = 0;
}

std::unique_ptr<AnalysisState> scratchAnalysis1(const RegscanRun& run) {
    auto st = std::make_unique<NormalState>();
    allocateScratch1(run, *st);
    return st;
}

bool batchTextAnalysis1(const RegscanRun& run, AnalysisState& scratch, const MarkerBatch& batch, BatchText& out) {
    runBatch1(run, static_cast<NormalState&>(scratch), batch, BatchSink<TextBuffer>{out.hits, out.summary, out.progress});
    return true;
}

}  // namespace scan
