// class_fits.cpp: the statistics, hit lines and marker summaries of the regression scan, and its
// analyses of type 1 (scale-matched mean absolute difference between dosage and phenotype) and
// type 2 (regression of the phenotype's class means on the three dosage classes).
#include "scan/regscan/class_fits.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/fatal.h"
#include "scan/pvalue.h"
#include "scan/regscan/lanes.h"
#include "scan/settings.h"

namespace scan {

namespace {
// Turns batches of markers into result text. Type 1 writes one scaled difference per marker and
// phenotype; type 2 fits a line through three class means and sends slope and statistics through a
// MarkerTally to the hit and summary tables. An initialize function must run first, since it
// places the working arrays in run.state. A data function adds the current marker and calls its
// finish function when the batch reports true; finish writes the text and empties the batch.
// Within a marker, steepest precedes record for each phenotype, and summaryStart comes last
// because it reads the collected totals.
void putHitLine(Writer& sF, std::string_view pheno, std::string_view marker, double slope, const PhenoStats& s) {
    sF.put(pheno);
    sF.put('\t');
    sF.put(marker);
    sF.put('\t');
    sF.putFixed(slope, 6);
    sF.put('\t');
    sF.putFixed(s.r2, 6);
    sF.put('\t');
    // A computed t is above 0, so this test separates it from the -1 that marks a missing one. R²
    // has no such test and is printed as it stands.
    if (s.t > 0)
        sF.putFixed(s.t, 6);
    else
        sF.put("NA");
    sF.put('\t');
    // Unlike t, a p-value of exactly 0 is a result and is printed; only negative values become NA.
    if (s.p >= 0)
        sF.putExp(s.p, 3);
    else
        sF.put("NA");
    sF.put('\n');
}

// Types 1 and 2 analyse the markers in batches; per batched marker k and phenotype r:
// factor and sums at [k * phenoStride + r] (type 1), class sums and counts at
// [(6 k + c) * phenoStride + r], c = 0..2 sums and 3..5 counts of classes 0..2 (type 2).
struct NormalState : AnalysisState {
    MarkerBatch batch;
    std::vector<double> factors, sums;
};
struct ByGenoState : AnalysisState {
    MarkerBatch batch;
    std::vector<double> classSums;
    std::vector<unsigned char> classOf;  // per batched marker and individual: dosage class 0..2, or 3
};
// Clearing the top bit of a double's pattern gives its absolute value without a branch, in every
// lane at once.
constexpr uint64_t kAbs = ~(uint64_t(1) << 63);  // all bits but the sign
// kInClass[c][j]: all bits set when class c is class j (c = 3, outside the classes, is none)
constexpr uint64_t kInClass[4][3] = {{~0ull, 0, 0}, {0, ~0ull, 0}, {0, 0, ~0ull}, {0, 0, 0}};

// Type 1, for the batched markers: per phenotype, the sum over the usable individuals of
// |x - y factor| in single precision.
void batchDifferences(const RegscanRun& run, NormalState& st) {
    const size_t stride = run.phenoStride, nInd = size_t(run.phenolength);
    const MarkerBatch& batch = st.batch;
    const std::vector<double>& factors = st.factors;
    std::vector<double>& sums = st.sums;
    // Each call handles kK markers by kW phenotypes, starting at marker k0 and phenotype first, in
    // one pass over the individuals. The blocks do not depend on batch.count, so slots past the
    // count are computed from old contents and must not be read.
    forLaneBlocks<MarkerBatch::kSize, 8, 4, 4>(stride, [&](size_t k0, size_t first, auto shape) {
        constexpr size_t kK = decltype(shape)::first_type::value, kW = decltype(shape)::second_type::value;
        using V = typename LanesOf<kW>::D;
        using U = typename LanesOf<kW>::U;
        using F = typename LanesOf<kW>::F;
        const double* y = run.phenoMat.data() + first;
        const double* dose = batch.dose.data() + k0 * nInd;
        V f[kK], acc[kK]{};
        for (size_t k = 0; k < kK; ++k) load(f[k], &factors[(k0 + k) * stride + first]);
        // Phenotype values lie row by row per individual, so y advances by a whole stride, while
        // dosages lie marker by marker and are indexed by i.
        for (size_t i = 0; i < nInd; ++i, y += stride) {
            V v;
            U use;
            loadValues(v, use, y);
            for (size_t k = 0; k < kK; ++k) {
                // Subtracting a zero vector spreads the single dosage over all lanes. Each lane
                // then scales its own phenotype value by its own factor.
                const V d = (V)((U)((dose[k * nInd + i] - V{}) - v * f[k]) & kAbs);
                // The round trip through float rounds each difference to single precision before
                // it is added in double precision. Leaving it out would change the low digits of
                // the sums.
                const V single = __builtin_convertvector(__builtin_convertvector(d, F), V);
                // The mask turns the term of an unusable value into +0.0, so missing phenotypes
                // leave the sum unchanged.
                acc[k] += (V)((U)single & use);
            }
        }
        for (size_t k = 0; k < kK; ++k) store(&sums[(k0 + k) * stride + first], acc[k]);
    });
}

// Type 2, for the batched markers: per phenotype and class, the sum of the usable values and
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
            // Masking the bit pattern of 1.0 gives 1.0 in usable lanes and 0.0 in the others, so
            // counts can be added up as doubles beside the sums.
            const U one = use & std::bit_cast<uint64_t>(1.0);
            for (size_t k = 0; k < kK; ++k) {
                // The individual's class picks a row of masks in place of a branch. Class 3 picks
                // the all-zero row and adds to no class; a class value above 3 would read past the
                // table.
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
}  // namespace

PhenoStats fitStatistics(const RegscanRun& run, double ssr, double sst, int d) {
    PhenoStats s;
    // A phenotype without variation has sst 0; R² is set to 0 there to avoid the division, which
    // also leaves t and p at -1.
    double r2 = sst == 0 ? 0 : 1 - ssr / sst;
    // Rounding can leave ssr slightly above sst for a flat fit, and a negative R² would make the
    // square root below not a number.
    if (r2 < 0) r2 = 0;
    s.r2 = r2;
    if (r2 < 1) {
        // With ssr 1.5, sst 14 and d 1, R² is about 0.893 and t = sqrt(1 / 0.107) * sqrt(0.893),
        // about 2.89. The sign of the slope is not carried into t.
        const double tStat = std::sqrt(double(d) / (1 - r2)) * std::sqrt(r2);
        if (tStat > 0) {
            s.t = tStat;
            s.p = scanPValue(run.set, run.table, tStat, d, r2);
        }
    }
    return s;
}

bool MarkerTally::steepest(int r, double a) {
    // The negated test also turns away a slope that is not a number. Since the maximum starts at
    // 0, a slope of exactly 0 never becomes the best, and best stays -1 if there is no other.
    if (!(a > abs_max_slope)) return false;
    abs_max_slope = a;
    best = r;
    return true;
}

// Call once per phenotype, after steepest, whose result arrives as isBest. The statistic kept for
// the summary follows the steepest slope, not the strongest statistic.
void MarkerTally::record(RegscanRun& run, int r, bool isBest, bool computed, double slope, const PhenoStats& s) {
    const Settings& set = run.set;
    if (isBest) {
        if (computed) best_statistic = s.r2;
        // When t or p is the chosen statistic it replaces the R² just stored, even if it is -1
        // because nothing was computed.
        if (set.statistic == Statistic::T)
            best_statistic = s.t;
        else if (set.statistic == Statistic::P)
            best_statistic = s.p;
    }
    const double a = std::fabs(slope);
    const bool pass = passesStatistic(set, s.r2, s.t, s.p);
    if (pass && a >= set.slopeLim) {
        ++hits;
        putHitLine(run.sF, run.phenoNames[size_t(r)], run.rsnumber, slope, s);
    }
    // The bands take every phenotype that passes the statistic test, including slopes below the
    // limit, so this stays outside the hit test.
    if (pass) bands.add(a, set.slopeLim);
    // Adds the hits so far after every phenotype, hit or not. With hits at the first and third of
    // three phenotypes, hits ends at 2 and totalhits at 1 + 1 + 2 = 4.
    totalhits += hits;
}

// On false nothing has been written, so the caller must add its columns and the line end only on
// true. No tab follows the phenotype name; each further column brings its own.
bool MarkerTally::summaryStart(RegscanRun& run, long long markerNo) {
    if (!summaryPasses(run.set, abs_max_slope, best_statistic)) return false;
    Writer& sF2 = run.sF2;
    sF2.put(run.rsnumber);
    // The order here must match the column names in putSummaryHeader.
    for (long long n : {markerNo, hits, totalhits, bands.hits02, bands.hits03, bands.hits04}) {
        sF2.put('\t');
        sF2.putInt(n);
    }
    sF2.put('\t');
    sF2.putFixed(abs_max_slope, 6);
    sF2.put('\t');
    sF2.putExp(best_statistic, 3);
    sF2.put('\t');
    sF2.put(run.phenoNames[size_t(best)]);  // a statistic other than -1 was set by a best phenotype
    return true;
}

void putSummaryHeader(Writer& out, const Settings& set) {
    out.put("Marker\tMarkerID\tHits\tTotHits\t<0.25*slope\t<0.5*slope\t>2*slope\tAbsMaxSlope\t");
    out.put(statisticName(set.statistic, set.pvalue));
    out.put("\tBestPheno");
}

void putRegHitHeader(Writer& out, PValueKind pvalue) {
    out.put("Pheno\tSNPID\tSlope\tR2\tt-value\t");
    out.put(pColumnName(pvalue));
    out.put('\n');
}

// The arrays are sized for a full batch once and reused, with phenoStride places per marker so
// that whole lanes can be stored.
void initializeAnalysis1(RegscanRun& run) {
    auto st = std::make_unique<NormalState>();
    allocateOrStop("", [&] {
        st->batch.reset(size_t(run.phenolength));
        st->factors.assign(MarkerBatch::kSize * run.phenoStride, 0.0);
        st->sums.assign(MarkerBatch::kSize * run.phenoStride, 0.0);
    });
    run.state = std::move(st);
}

void dataAnalysis1(RegscanRun& run) {
    if (stateOf<NormalState>(run).batch.add(run)) finishAnalysis1(run);
}

void finishAnalysis1(RegscanRun& run) {
    NormalState& st = stateOf<NormalState>(run);
    MarkerBatch& batch = st.batch;
    const size_t stride = run.phenoStride, nPheno = size_t(run.phenorows);
    // The factor brings the phenotype to the marker's scale. With a marker mean of 1.2 and a
    // phenotype mean of 60 it is 0.02, so a value of 75 becomes 1.5 and differs from a dosage of 1
    // by 0.5.
    for (size_t k = 0; k < batch.count; ++k)
        for (size_t r = 0; r < nPheno; ++r) st.factors[k * stride + r] = batch.means[k] / run.meanPdata[r];
    batchDifferences(run, st);
    Writer& sF = run.sF;
    for (size_t k = 0; k < batch.count; ++k) {
        for (size_t r = 0; r < nPheno; ++r) {
            sF.put(run.phenoNames[r]);
            sF.put('\t');
            sF.put(batch.names[k]);
            sF.put('\t');
            // The sum becomes a mean over the phenotype's count; -1 marks a phenotype without
            // values, which no mean of absolute differences can equal.
            sF.putFixed(run.phenoCount[r] > 0 ? st.sums[k * stride + r] / run.phenoCount[r] : -1.0, 6);
            sF.put('\n');
        }
    }
    // Emptying the batch lets the next marker start at slot 0; without it the same markers would
    // be written again.
    batch.count = 0;
}

void initializeAnalysis2(RegscanRun& run) {
    if (run.set.markers.headers()) {
        putSummaryHeader(run.sF2, run.set);
        // putSummaryHeader leaves the line open for these columns, which finishAnalysis2 fills
        // with the three class counts.
        run.sF2.put("\tAA\tAB\tBB\n");
    }
    run.progress = 0;
    auto st = std::make_unique<ByGenoState>();
    allocateOrStop("", [&] {
        st->batch.reset(size_t(run.phenolength));
        st->classSums.assign(6 * MarkerBatch::kSize * run.phenoStride, 0.0);
        // Class 3 keeps slots not yet filled with a marker out of all sums, since batchClasses
        // also visits them.
        st->classOf.assign(MarkerBatch::kSize * size_t(run.phenolength), 3);
    });
    run.state = std::move(st);
    if (run.set.markers.headers()) putRegHitHeader(run.sF, run.set.pvalue);
}

void dataAnalysis2(RegscanRun& run) {
    if (stateOf<ByGenoState>(run).batch.add(run)) finishAnalysis2(run);
}

void finishAnalysis2(RegscanRun& run) {
    ByGenoState& st = stateOf<ByGenoState>(run);
    MarkerBatch& batch = st.batch;
    std::vector<unsigned char>& classOf = st.classOf;
    const size_t stride = run.phenoStride, nPheno = size_t(run.phenorows), nInd = size_t(run.phenolength);
    // class of an individual: its dosage + 0.5 truncated toward zero, 0 to 2, which holds
    // exactly for dosage + 0.5 in (-1, 3); 3 marks any other value (not a number included)
    for (size_t k = 0; k < batch.count; ++k) {
        for (size_t i = 0; i < nInd; ++i) {
            const double c = batch.dose[k * nInd + i] + 0.5;
            // The range test must come before the conversion, because converting an out-of-range
            // double to unsigned is undefined. Dosage 0.4 gives class 0, 1.5 gives class 2 and 2.5
            // gives 3.
            const bool inside = c > -1.0 && c < 3.0;
            classOf[k * nInd + i] = static_cast<unsigned char>(inside ? unsigned(c) : 3u);
        }
    }
    batchClasses(run, st);

    const double slopeLim = run.set.slopeLim;
    for (size_t k = 0; k < batch.count; ++k) {
        ++run.progress;
        // record and summaryStart take the marker name from run, so it must be set to the batched
        // marker before either is called.
        run.rsnumber = batch.names[k];
        const unsigned char* cls = &classOf[k * nInd];
        const double* sum = &st.classSums[6 * k * stride];
        const double* count = sum + 3 * stride;
        // an individual outside the classes stops the run at the first phenotype it has a value for
        size_t stopAt = nPheno;
        for (size_t i = 0; i < nInd; ++i) {
            if (cls[i] != 3) continue;
            // The bound shrinks with each find, so stopAt ends as the lowest such phenotype over
            // all individuals, or nPheno if there is none.
            for (size_t r = 0; r < stopAt; ++r) {
                if (usable(run.phenoMat[i * stride + r])) {
                    stopAt = r;
                    break;
                }
            }
        }
        MarkerTally tally;
        for (size_t r = 0; r < nPheno; ++r) {
            // The check sits inside the loop so that hit lines of earlier phenotypes and markers
            // are put out before the run stops.
            if (r == stopAt) fatal("gvalue error\n");
            double m[3];
            for (size_t j = 0; j < 3; ++j) {
                const double n = count[j * stride + r];
                // A class without usable values enters the fit with mean 0.
                m[j] = n > 0 ? sum[j * stride + r] / n : 0.0;
            }
            const double sy = m[0] + m[1] + m[2];
            const double sxy = m[0] + 2 * m[1] + 3 * m[2];
            // Least squares over x = 1, 2, 3, where Σx is 6 and 3 Σx² - 6² is also 6. Means 1, 2
            // and 6 give sy 9, sxy 23, slope (69 - 54) / 6 = 2.5 and intercept (9 - 15) / 3 = -2.
            const double slope = (3 * sxy - 6 * sy) / 6;
            const double intercept = (sy - 6 * slope) / 3;
            const double a = std::fabs(slope);
            const bool isBest = tally.steepest(int(r), a);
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
                // Three points less two fitted parameters leave one degree of freedom, however
                // many individuals stand behind the means.
                s = fitStatistics(run, ssr, sst, 1);
            }
            tally.record(run, int(r), isBest, computed, slope, s);
        }
        if (tally.summaryStart(run, run.progress)) {
            for (size_t j = 0; j < 3; ++j) {
                run.sF2.put('\t');
                // The counts are those of the last phenotype, whichever one was best; they are
                // whole numbers held as doubles.
                run.sF2.putInt(static_cast<long long>(count[j * stride + nPheno - 1]));
            }
            run.sF2.put('\n');
        }
    }
    batch.count = 0;
}

}  // namespace scan
