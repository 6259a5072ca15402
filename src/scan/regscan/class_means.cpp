// class_means.cpp: the regression scan's analysis "bygeno": per marker and phenotype, the line
// through the phenotype means of the three dosage classes.
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/fatal.h"
#include "scan/regscan/analyses.h"
#include "scan/regscan/lanes.h"
#include "scan/regscan/statistics.h"

namespace scan {

namespace {
// The markers are analysed in batches; per batched marker k and phenotype r, the class sums and
// counts at [(6 k + c) * phenoStride + r], c = 0..2 sums and 3..5 counts of classes 0..2.
struct ByGenoState : AnalysisState {
    MarkerBatch batch;
    std::vector<double> classSums;
    std::vector<unsigned char> classOf;  // per batched marker and individual: dosage class 0..2, or 3
};
// kInClass[c][j]: all bits set when class c is class j (c = 3, outside the classes, is none)
constexpr uint64_t kInClass[4][3] = {{~0ull, 0, 0}, {0, ~0ull, 0}, {0, 0, ~0ull}, {0, 0, 0}};

// For the batched markers: per phenotype and class, the sum of the usable values and
// their count.
void batchClasses(const RegscanRun& run, ByGenoState& st) {
    const size_t stride = run.phenoStride, nInd = size_t(run.phenolength);
    const std::vector<unsigned char>& classOf = st.classOf;
    std::vector<double>& classSums = st.classSums;
    forLaneBlocks<MarkerBatch::kSize, 4, 2, 2>(stride, [&](size_t k0, size_t first, auto shape) {
        constexpr size_t kK = decltype(shape)::first_type::value, kW = decltype(shape)::second_type::value;
        using V = typename LanesOf<kW>::D;
        using U = typename LanesOf<kW>::U;
        const double* y = run.phenoMat.data() + first;
        const unsigned char* cls = classOf.data() + k0 * nInd;
        V sum[kK][3]{}, count[kK][3]{};
        for (size_t i = 0; i < nInd; ++i, y += stride) {
            V v;
            U use;
            loadValues(v, use, y);
            const U one = use & std::bit_cast<uint64_t>(1.0);
            for (size_t k = 0; k < kK; ++k) {
                const uint64_t* in = kInClass[cls[k * nInd + i]];
                for (unsigned j = 0; j < 3; ++j) {
                    sum[k][j] += (V)((U)v & in[j]);
                    count[k][j] += (V)(one & in[j]);
                }
            }
        }
        for (size_t k = 0; k < kK; ++k) {
            for (unsigned j = 0; j < 3; ++j) {
                store(&classSums[(6 * (k0 + k) + j) * stride + first], sum[k][j]);
                store(&classSums[(6 * (k0 + k) + 3 + j) * stride + first], count[k][j]);
            }
        }
    });
}

void allocateScratch2(const RegscanRun& run, ByGenoState& st) {
    allocateOrStop("", [&] {
        st.classSums.assign(6 * MarkerBatch::kSize * run.phenoStride, 0.0);
        st.classOf.assign(MarkerBatch::kSize * size_t(run.phenolength), 3);
    });
}
}  // namespace

void initializeAnalysis2(RegscanRun& run) {
    if (run.set.markers.headers()) {
        putSummaryHeader(run.sF2, run.set);
        run.sF2.put("\tAA\tAB\tBB\n");
    }
    run.progress = 0;
    auto st = std::make_unique<ByGenoState>();
    allocateOrStop("", [&] { st->batch.reset(size_t(run.phenolength)); });
    allocateScratch2(run, *st);
    run.state = std::move(st);
    if (run.set.markers.headers()) putRegHitHeader(run.sF, run.set.pvalue);
}

void dataAnalysis2(RegscanRun& run) {
    if (stateOf<ByGenoState>(run).batch.add(run)) finishAnalysis2(run);
}

namespace {
// The batch's markers, in order: the classes and sums into st, the text into out; false where an
// individual outside the classes ends the run.
template <class Out>
bool runBatch2(const RegscanRun& run, ByGenoState& st, const MarkerBatch& batch, BatchSink<Out> out) {
    std::vector<unsigned char>& classOf = st.classOf;
    const size_t stride = run.phenoStride, nPheno = size_t(run.phenorows), nInd = size_t(run.phenolength);
    // class of an individual: its dosage + 0.5 truncated toward zero, 0 to 2, which holds
    // exactly for dosage + 0.5 in (-1, 3); 3 marks any other value (not a number included)
    for (size_t k = 0; k < batch.count; ++k) {
        for (size_t i = 0; i < nInd; ++i) {
            const double c = batch.dose[k * nInd + i] + 0.5;
            const bool inside = c > -1.0 && c < 3.0;
            classOf[k * nInd + i] = static_cast<unsigned char>(inside ? unsigned(c) : 3u);
        }
    }
    batchClasses(run, st);

    const double slopeLim = run.set.slopeLim;
    for (size_t k = 0; k < batch.count; ++k) {
        ++out.progress;
        const std::string& marker = batch.names[k];
        const unsigned char* cls = &classOf[k * nInd];
        const double* sum = &st.classSums[6 * k * stride];
        const double* count = sum + 3 * stride;
        // an individual outside the classes stops the run at the first phenotype it has a value for
        size_t stopAt = nPheno;
        for (size_t i = 0; i < nInd; ++i) {
            if (cls[i] != 3) continue;
            for (size_t r = 0; r < stopAt; ++r) {
                if (usable(run.phenoMat[i * stride + r])) {
                    stopAt = r;
                    break;
                }
            }
        }
        MarkerTally tally;
        for (size_t r = 0; r < nPheno; ++r) {
            if (r == stopAt) return false;
            double m[3];
            for (size_t j = 0; j < 3; ++j) {
                const double n = count[j * stride + r];
                m[j] = n > 0 ? sum[j * stride + r] / n : 0.0;
            }
            const double sy = m[0] + m[1] + m[2];
            const double sxy = m[0] + 2 * m[1] + 3 * m[2];
            const double slope = (3 * sxy - 6 * sy) / 6;
            const double intercept = (sy - 6 * slope) / 3;
            const double a = std::fabs(slope);
            const bool isBest = tally.steepest(long(r), a);
            const bool computed = !(a < slopeLim);
            PhenoStats s;
            if (computed) {
                const double mean = sy / 3;
                double ssr = 0, sst = 0;
                for (size_t j = 0; j < 3; ++j) {
                    const double e = m[j] - (slope * double(j + 1) + intercept);
                    ssr += e * e;
                    sst += (m[j] - mean) * (m[j] - mean);
                }
                s = fitStatistics(run, ssr, sst, 1);
            }
            recordPheno(run, out, marker, tally, r, isBest, computed, slope, s);
        }
        if (summaryStart(run, out, marker, tally)) {
            for (size_t j = 0; j < 3; ++j) {
                out.summary.put('\t');
                out.summary.putInt(static_cast<long long>(count[j * stride + nPheno - 1]));
            }
            out.summary.put('\n');
        }
    }
    return true;
}
}  // namespace

void finishAnalysis2(RegscanRun& run) {
    ByGenoState& st = stateOf<ByGenoState>(run);
    if (!runBatch2(run, st, st.batch, BatchSink<Writer>{run.sF, run.sF2, run.progress})) fatal("gvalue error\n");
    st.batch.count = 0;
}

std::unique_ptr<AnalysisState> scratchAnalysis2(const RegscanRun& run) {
    auto st = std::make_unique<ByGenoState>();
    allocateScratch2(run, *st);
    return st;
}

bool batchTextAnalysis2(const RegscanRun& run, AnalysisState& scratch, const MarkerBatch& batch, BatchText& out) {
    return runBatch2(run, static_cast<ByGenoState&>(scratch), batch,
                     BatchSink<TextBuffer>{out.hits, out.summary, out.progress});
}

}  // namespace scan
