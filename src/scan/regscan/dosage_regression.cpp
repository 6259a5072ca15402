// dosage_regression.cpp: the regression scan's analysis "full": per marker and phenotype, each
// individual's phenotype value regressed on its dosage.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "scan/regscan/analyses.h"
#include "scan/regscan/lanes.h"
#include "scan/regscan/statistics.h"

namespace scan {

namespace {
// Fits a least-squares line of phenotype on dosage for every marker and phenotype, in two passes
// over the individuals per batch: batchSums gathers the sums, runBatch4 solves for slope and
// intercept, and batchResiduals measures what the line leaves over. initializeAnalysis4 must come
// first, because it computes the phenotype sums that all markers share. Results go straight to the
// run's tables through runHeld4, or into a caller's text buffers through batchTextAnalysis4, which
// works in a separate scratch state and only reads the shared sums.
constexpr size_t kBatch = MarkerBatch::kSize;  // the markers are analysed in batches

// Per phenotype: sum of the usable values and their squared deviations from the mean,
// the same for every marker; and per batched marker, phenoStride each, the sums and the fit.
struct FullState : AnalysisState {
    MarkerBatch batch;
    // Filled by initializeAnalysis4 alone. A state from scratchAnalysis4 leaves them empty, so
    // runBatch4 must read them from its shared argument and not from scratch.
    std::vector<double> sumY, sstY;
    std::vector<double> sums4, slopes, intercepts, ssr;  // a worker's own, when there are several
};
void allocateScratch4(const RegscanRun& run, FullState& st);
}  // namespace

void initializeAnalysis4(RegscanRun& run) {
    if (run.set.markers.headers()) {
        putRegHitHeader(run.sF, run.set.pvalue);
        putSummaryHeader(run.sF2, run.set);
        run.sF2.put('\n');
    }
    run.progress = 0;

    auto owned = std::make_unique<FullState>();
    FullState& st = *owned;
    // Moving the pointer does not move the object, so st stays valid while the rest is filled in.
    run.state = std::move(owned);
    const std::vector<double>& phenoMat = run.phenoMat;
    const size_t stride = run.phenoStride, nPheno = size_t(run.phenorows), nInd = run.individual.size();
    st.sumY.assign(nPheno, 0.0);
    st.sstY.assign(nPheno, 0.0);
    for (size_t r = 0; r < nPheno; ++r) {
        double sy = 0;
        for (size_t i = 0; i < nInd; ++i)
            if (usable(phenoMat[i * stride + r])) sy += phenoMat[i * stride + r];
        // With no usable value the mean is not a number, but the loop below then adds nothing and
        // sst stays 0.
        const double mean = sy / run.phenoCount[r];
        double sst = 0;
        for (size_t i = 0; i < nInd; ++i) {
            if (!usable(phenoMat[i * stride + r])) continue;
            // Taking deviations from the mean in a second pass loses less precision than
            // subtracting two large sums of squares.
            const double d = phenoMat[i * stride + r] - mean;
            sst += d * d;
        }
        st.sumY[r] = sy;
        st.sstY[r] = sst;
    }
    allocateScratch4(run, st);
    allocateOrStop("", [&] { st.batch.reset(size_t(run.phenolength)); });
}

namespace {
// For the batched markers: per phenotype, Σx, Σxy and Σx² over the usable individuals, into
// sums[(3 k + 0, 1, 2) * stride + r] for marker k.
void batchSums(const RegscanRun& run, const MarkerBatch& batch, double* sums) {
    const size_t stride = run.phenoStride, nInd = size_t(run.phenolength);
    // One call covers kK markers and kW phenotypes. The blocks do not depend on batch.count, so in
    // a part-filled batch the remaining slots receive results that must not be read.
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
                // The dosage is spread over the lanes and zeroed where the phenotype is missing.
                // Σx and Σx² therefore differ between phenotypes of one marker, and each matches
                // the individuals counted for its phenotype.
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
                // The dosage is not masked here, so a lane with a missing value still gets a
                // residual from the line itself.
                const V e = v - (slope[k] * (dose[k * nInd + i] - V{}) + intercept[k]);
                // The mask has to go on the finished square; zeroing only the value or the dosage
                // would still add the intercept's share.
                acc[k] += (V)((U)(e * e) & use);
            }
        }
        for (size_t k = 0; k < kK; ++k) store(ss + (k0 + k) * stride + first, acc[k]);
    });
}

// The batch's markers, in order: the sums and fits into scratch, the text into out.
template <class Out>
void runBatch4(const RegscanRun& run, const FullState& shared, FullState& scratch, const MarkerBatch& batch,
               BatchSink<Out> out) {
    const size_t stride = run.phenoStride, nPheno = size_t(run.phenorows);
    const std::vector<int>& phenoCount = run.phenoCount;
    const std::vector<double>& sumY = shared.sumY;
    // The sums must be complete before the fit, and all fits before batchResiduals, since each
    // step reads the arrays the one before it filled.
    batchSums(run, batch, scratch.sums4.data());
    for (size_t k = 0; k < batch.count; ++k) {
        const double* sx = &scratch.sums4[(3 * k) * stride];
        const double* sxy = &scratch.sums4[(3 * k + 1) * stride];
        const double* sxx = &scratch.sums4[(3 * k + 2) * stride];
        double* b = &scratch.slopes[k * stride];
        double* c = &scratch.intercepts[k * stride];
        for (size_t r = 0; r < nPheno; ++r) {
            const double n = phenoCount[r];
            // If all usable dosages are 0, the slope's denominator is 0 too; the fit is then a
            // flat line through the phenotype mean.
            if (sx[r] == 0) {
                b[r] = 0;
                c[r] = sumY[r] / n;
            } else {
                // For dosages 0, 1, 2 and values 1, 2, 6, the sums are Σx 3, Σy 9, Σxy 14 and Σx²
                // 5. The slope is (42 - 27) / (15 - 9) = 2.5 and the intercept (9 - 7.5) / 3 =
                // 0.5.
                b[r] = (n * sxy[r] - sx[r] * sumY[r]) / (n * sxx[r] - sx[r] * sx[r]);
                c[r] = (sumY[r] - sx[r] * b[r]) / n;
            }
        }
    }
    batchResiduals(run, batch, scratch.slopes.data(), scratch.intercepts.data(), scratch.ssr.data());

    for (size_t k = 0; k < batch.count; ++k) {
        // Counts every marker, with or without output, so marker numbers in the summary follow the
        // input order.
        ++out.progress;
        const std::string& marker = batch.names[k];
        const double* b = &scratch.slopes[k * stride];
        const double* res = &scratch.ssr[k * stride];
        MarkerTally tally;
        for (size_t r = 0; r < nPheno; ++r) {
            const double a = std::fabs(b[r]);
            // Runs before the size rule, so a phenotype with too few values can still set the
            // marker's largest slope.
            const bool isBest = tally.steepest(long(r), a);
            // Three values are the fewest that leave a degree of freedom after two fitted
            // parameters. The negated comparison also lets through a slope that is not a number.
            const bool computed = !(a < run.set.slopeLim) && phenoCount[r] >= 3;
            PhenoStats s;
            // The residuals 0.5, -1 and 0.5 of the example above give ssr 1.5 against sst 14, so
            // R² is about 0.893 with 3 - 2 = 1 degree of freedom.
            if (computed) s = fitStatistics(run, res[r], shared.sstY[r], phenoCount[r] - 2);
            recordPheno(run, out, marker, tally, r, isBest, computed, b[r], s);
        }
        if (summaryStart(run, out, marker, tally)) out.summary.put('\n');
    }
}

void runHeld4(RegscanRun& run, FullState& st) {
    // The run's own state serves as both shared and scratch. This works because runBatch4 only
    // reads sumY and sstY and writes to other arrays.
    runBatch4(run, st, st, st.batch, BatchSink<Writer>{run.sF, run.sF2, run.progress});
    st.batch.count = 0;
}

// The sums and fits of a batch.
void allocateScratch4(const RegscanRun& run, FullState& st) {
    const size_t stride = run.phenoStride;
    allocateOrStop("", [&] {
        // Three rows per marker, for Σx, Σxy and Σx²; the other arrays need one row each. Rows are
        // phenoStride long because the kernels store whole lanes.
        st.sums4.assign(3 * kBatch * stride, 0.0);
        for (auto* v : {&st.slopes, &st.intercepts, &st.ssr}) v->assign(kBatch * stride, 0.0);
    });
}
}  // namespace

void dataAnalysis4(RegscanRun& run) {
    FullState& st = stateOf<FullState>(run);
    if (st.batch.add(run)) runHeld4(run, st);
}

void finishAnalysis4(RegscanRun& run) {
    FullState& st = stateOf<FullState>(run);
    // Reached with an empty batch when the last marker has just completed one; the passes over the
    // individuals are then skipped.
    if (st.batch.count > 0) runHeld4(run, st);
}

// The batch in this state is left without storage, because batchTextAnalysis4 is handed the
// markers separately.
std::unique_ptr<AnalysisState> scratchAnalysis4(const RegscanRun& run) {
    auto st = std::make_unique<FullState>();
    allocateScratch4(run, *st);
    return st;
}

// Needs the state set up by initializeAnalysis4 in run, and a scratch made by scratchAnalysis4, as
// the cast is unchecked. Calls running at the same time each need their own scratch and out.
bool batchTextAnalysis4(const RegscanRun& run, AnalysisState& scratch, const MarkerBatch& batch, BatchText& out) {
    runBatch4(run, stateOf<FullState>(run), static_cast<FullState&>(scratch), batch,
              BatchSink<TextBuffer>{out.hits, out.summary, out.progress});
    // No dosage value ends the run in this analysis, so the result is always true.
    return true;
}

}  // namespace scan
