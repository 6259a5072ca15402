// class_fits.cpp: the statistics, hit lines and marker summaries of the regression scan, and its
// analyses of type 1 (scale-matched mean absolute difference between dosage and phenotype) and
// type 2 (regression of the phenotype's class means on the three dosage classes).
#include "scan/regscan/class_fits.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/fatal.h"
#include "scan/pvalue.h"
#include "scan/regscan/loader.h"
#include "scan/settings.h"

long long progress = 0;

namespace {
void putHitLine(std::string_view pheno, double slope, const PhenoStats& s) {
    sF.put(pheno);
    sF.put('\t');
    sF.put(rsnumber);
    sF.put('\t');
    sF.putFixed(slope, 6);
    sF.put('\t');
    sF.putFixed(s.r2, 6);
    sF.put('\t');
    if (s.t > 0)
        sF.putFixed(s.t, 6);
    else
        sF.put("NA");
    sF.put('\t');
    if (s.p >= 0)
        sF.putExp(s.p, 3);
    else
        sF.put("NA");
    sF.put('\n');
}

// Types 1 and 2 analyse the markers in batches; per batched marker k and phenotype r:
// factor and sums at [k * phenoStride + r] (type 1), class sums and counts at
// [(6 k + c) * phenoStride + r], c = 0..2 sums and 3..5 counts of classes 0..2 (type 2).
MarkerBatch batch;
std::vector<double> factors, sums, classSums;
std::vector<unsigned char> classOf;  // per batched marker and individual: dosage class 0..2, or 3
constexpr uint64_t kAbs = ~(uint64_t(1) << 63);  // all bits but the sign
// kInClass[c][j]: all bits set when class c is class j (c = 3, outside the classes, is none)
constexpr uint64_t kInClass[4][3] = {{~0ull, 0, 0}, {0, ~0ull, 0}, {0, 0, ~0ull}, {0, 0, 0}};

// Type 1, for the batched markers: per phenotype, the sum over the usable individuals of
// |x - y factor| in single precision.
void batchDifferences() {
    const size_t stride = phenoStride, nInd = size_t(phenolength);
    forLaneBlocks<MarkerBatch::kSize, 8, 4, 4>([&](size_t k0, size_t first, auto shape) {
        constexpr size_t kK = decltype(shape)::first_type::value, kW = decltype(shape)::second_type::value;
        using V = typename LanesOf<kW>::D;
        using U = typename LanesOf<kW>::U;
        using F = typename LanesOf<kW>::F;
        const double* y = phenoMat.data() + first;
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

// Type 2, for the batched markers: per phenotype and class, the sum of the usable values and
// their count.
void batchClasses() {
    const size_t stride = phenoStride, nInd = size_t(phenolength);
    forLaneBlocks<MarkerBatch::kSize, 4, 2, 2>([&](size_t k0, size_t first, auto shape) {
        constexpr size_t kK = decltype(shape)::first_type::value, kW = decltype(shape)::second_type::value;
        using V = typename LanesOf<kW>::D;
        using U = typename LanesOf<kW>::U;
        const double* y = phenoMat.data() + first;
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
}  // namespace

PhenoStats fitStatistics(double ssr, double sst, int d) {
    PhenoStats s;
    double r2 = sst == 0 ? 0 : 1 - ssr / sst;
    if (r2 < 0) r2 = 0;
    s.r2 = r2;
    if (r2 < 1) {
        const double tStat = std::sqrt(double(d) / (1 - r2)) * std::sqrt(r2);
        if (tStat > 0) {
            s.t = tStat;
            s.p = scanPValue(tStat, d, r2);
        }
    }
    return s;
}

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
    if (pass) bands.add(a);
    totalhits += hits;
}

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

void putRegHitHeader(Writer& out) {
    out.put("Pheno\tSNPID\tSlope\tR2\tt-value\t");
    out.put(pColumnName());
    out.put('\n');
}

void putSummaryHeader(Writer& out) {
    out.put("Marker\tMarkerID\tHits\tTotHits\t<0.25*slope\t<0.5*slope\t>2*slope\tAbsMaxSlope\t");
    out.put(statisticName(statistic));
    out.put("\tBestPheno");
}

void initializeAnalysis1() {
    allocateOrStop("", [] {
        batch.reset();
        factors.assign(MarkerBatch::kSize * phenoStride, 0.0);
        sums.assign(MarkerBatch::kSize * phenoStride, 0.0);
    });
}

void dataAnalysis1() {
    if (batch.add()) finishAnalysis1();
}

void finishAnalysis1() {
    const size_t stride = phenoStride, nPheno = size_t(phenorows);
    for (size_t k = 0; k < batch.count; ++k)
        for (size_t r = 0; r < nPheno; ++r) factors[k * stride + r] = batch.means[k] / meanPdata[r];
    batchDifferences();
    for (size_t k = 0; k < batch.count; ++k) {
        for (size_t r = 0; r < nPheno; ++r) {
            sF.put(phenoNames[r]);
            sF.put('\t');
            sF.put(batch.names[k]);
            sF.put('\t');
            sF.putFixed(phenoCount[r] > 0 ? sums[k * stride + r] / phenoCount[r] : -1.0, 6);
            sF.put('\n');
        }
    }
    batch.count = 0;
}

void initializeAnalysis2() {
    putSummaryHeader(sF2);
    sF2.put("\tAA\tAB\tBB\n");
    progress = 0;
    allocateOrStop("", [] {
        batch.reset();
        classSums.assign(6 * MarkerBatch::kSize * phenoStride, 0.0);
        classOf.assign(MarkerBatch::kSize * size_t(phenolength), 3);
    });
}

void dataAnalysis2() {
    if (batch.add()) finishAnalysis2();
}

void finishAnalysis2() {
    const size_t stride = phenoStride, nPheno = size_t(phenorows), nInd = size_t(phenolength);
    // class of an individual: its dosage + 0.5 truncated toward zero, 0 to 2, which holds
    // exactly for dosage + 0.5 in (-1, 3); 3 marks any other value (not a number included)
    for (size_t k = 0; k < batch.count; ++k) {
        for (size_t i = 0; i < nInd; ++i) {
            const double c = batch.dose[k * nInd + i] + 0.5;
            const bool inside = c > -1.0 && c < 3.0;
            classOf[k * nInd + i] = static_cast<unsigned char>(inside ? unsigned(c) : 3u);
        }
    }
    batchClasses();

    for (size_t k = 0; k < batch.count; ++k) {
        ++progress;
        rsnumber = batch.names[k];
        const unsigned char* cls = &classOf[k * nInd];
        const double* sum = &classSums[6 * k * stride];
        const double* count = sum + 3 * stride;
        // an individual outside the classes stops the run at the first phenotype it has a value for
        size_t stopAt = nPheno;
        for (size_t i = 0; i < nInd; ++i) {
            if (cls[i] != 3) continue;
            for (size_t r = 0; r < stopAt; ++r) {
                if (usable(phenoMat[i * stride + r])) {
                    stopAt = r;
                    break;
                }
            }
        }
        MarkerTally tally;
        for (size_t r = 0; r < nPheno; ++r) {
            if (r == stopAt) fatal("gvalue error\n");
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
            const bool isBest = tally.steepest(int(r), a);
            const bool computed = !(a < slope_lim);
            PhenoStats s;
            if (computed) {
                const double mean = sy / 3;
                double ssr = 0, sst = 0;
                for (size_t j = 0; j < 3; ++j) {
                    const double e = m[j] - (slope * double(j + 1) + intercept);
                    ssr += e * e;
                    sst += (m[j] - mean) * (m[j] - mean);
                }
                s = fitStatistics(ssr, sst, 1);
            }
            tally.record(int(r), isBest, computed, slope, s);
        }
        if (tally.summaryStart(progress)) {
            for (size_t j = 0; j < 3; ++j) {
                sF2.put('\t');
                sF2.putInt(static_cast<long long>(count[j * stride + nPheno - 1]));
            }
            sF2.put('\n');
        }
    }
    batch.count = 0;
}
