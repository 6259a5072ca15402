// statistics.h: the statistics of one phenotype's fit in the regression scan, and the steps
// every analysis but the first takes with them for the current marker.
//
// Per marker, each phenotype's fit gives a slope; unless its |slope| is below the slope limit or
// the analysis's size rule fails, R², t and the p-value follow (each -1 when not computed). The
// marker's MarkerTally (hits.h) then writes the hit lines and decides on its summary line.
#pragma once
#include <string_view>

#include "scan/hits.h"
#include "scan/regscan/run.h"
#include "scan/student_t.h"

namespace scan {

// Header of the hit tables of bygeno, bypheno and full: the hit columns (hits.h) and the line
// feed, no tab before it.
void putRegHitHeader(Writer& out, PValueKind pvalue);

// Statistics of one phenotype, -1 where not computed.
struct PhenoStats {
    double r2 = -1, t = -1, p = -1;
};

// R² from the residual and total sums of squares (0 when sst is 0, never below 0), then t with d
// degrees of freedom and its p-value (scanPValue, pvalue.h, with the run's settings and table);
// t and p stay -1 when R² is 1 or more or t is not above 0.
PhenoStats fitStatistics(const RegscanRun& run, double ssr, double sst, int d);

// The tally's steps for phenotype r of the marker, its hit line in the scan's number format.
template <class Out>
inline void recordPheno(const RegscanRun& run, BatchSink<Out>& out, std::string_view marker, MarkerTally& tally,
                        size_t r, bool isBest, bool computed, double slope, const PhenoStats& s) {
    tally.record(run.set, out.hits, NumberFormat::Fixed, run.phenoNames[r], marker, isBest, computed, slope, s.r2,
                 s.t, s.p);
}

// Whether the marker (number out.progress) gets its summary line; if so writes it up to and
// including the best phenotype's name, and the analysis adds its own columns and the line end.
template <class Out>
inline bool summaryStart(const RegscanRun& run, BatchSink<Out>& out, std::string_view marker,
                         const MarkerTally& tally) {
    if (!tally.summaryPasses(run.set)) return false;
    // a statistic other than -1 was set by a best phenotype
    tally.writeSummary(out.summary, NumberFormat::Fixed, marker, out.progress, run.phenoNames[size_t(tally.best)]);
    return true;
}

}  // namespace scan
