// class_fits.h: the per-phenotype statistics, hit lines, slope bands and marker summary shared by
// the regression scan's types 2 to 4, and the analyses of types 1 (normal) and 2 (bygeno).
//
// Per marker, each phenotype's fit gives a slope; unless its |slope| is below the slope limit or
// the type's size rule fails, R², t and the p-value follow (each -1 when not computed). A
// phenotype passing the statistic test with |slope| at the slope limit or above is a hit: one
// line in the hit table. The marker gets a summary line when its steepest phenotype passes too.
#pragma once
#include <string_view>

#include "core/table.h"
#include "scan/hits.h"
#include "scan/regscan/run.h"
#include "scan/student_t.h"

namespace scan {

// Header of the hit tables of types 2 to 4: "Pheno\tSNPID\tSlope\tR2\tt-value\tp-value\n", with
// "log10p" for "p-value" under -pvalue log10.
void putRegHitHeader(Writer& out, PValueKind pvalue);

// Statistics of one phenotype, -1 where not computed.
struct PhenoStats {
    double r2 = -1, t = -1, p = -1;
};

// R² from the residual and total sums of squares (0 when sst is 0, never below 0), then t with d
// degrees of freedom and its p-value (scanPValue, pvalue.h, with the run's settings and table);
// t and p stay -1 when R² is 1 or more or t is not above 0.
PhenoStats fitStatistics(const RegscanRun& run, double ssr, double sst, int d);

// What one marker has collected over its phenotypes.
struct MarkerTally {
    long long hits = 0, totalhits = 0;
    SlopeBands bands;
    double abs_max_slope = 0;
    double best_statistic = -1;
    int best = -1;  // phenotype with the steepest slope so far; ties keep the earlier one

    // Whether phenotype r, of slope magnitude a, is steeper than every earlier one; it then
    // becomes the best phenotype.
    bool steepest(int r, double a);
    // The rest of a phenotype's steps for the run's current marker: the best statistic, the hit
    // test and line, the bands and the running total. computed tells whether s was computed.
    void record(RegscanRun& run, int r, bool isBest, bool computed, double slope, const PhenoStats& s);
    // Whether the marker gets its summary line; if so writes its first part, up to and
    // including the tab after the best phenotype's name.
    bool summaryStart(RegscanRun& run, long long progress);
};

// "Marker\tMarkerID\tHits\tTotHits\t<0.25*slope\t<0.5*slope\t>2*slope\tAbsMaxSlope\t<statistic>\tBestPheno"
// without a line end.
void putSummaryHeader(Writer& out, const Settings& set);

// Markers are analysed in small batches: a marker's output may come after later calls, and
// the finish functions write out the rest when the genotype file ends.
void initializeAnalysis1(RegscanRun& run);  // prepares the batch; writes nothing
void dataAnalysis1(RegscanRun& run);
void finishAnalysis1(RegscanRun& run);
void initializeAnalysis2(RegscanRun& run);
void dataAnalysis2(RegscanRun& run);
void finishAnalysis2(RegscanRun& run);

}  // namespace scan
