// hits.h: the hit test, slope bands, hit lines and marker-summary rule shared by the scans, and
// the per-marker tally of the scans that test each marker against every phenotype (gwas2, gwas3,
// regscan1) with its summary line.
//
// Every scan computes, per marker and phenotype, a slope and the statistics R², t and p (each -1
// when not computed) and then applies the same rules, with the limits of its Settings:
//     bool pass = passesStatistic(set, r2, t, p);     // by set.statistic against set.statLim
//     if (pass && a >= set.slopeLim) { ++hits; writeHitLine(out, pheno, marker, slope, r2, t, p); }
//     if (pass) bands.add(a, set.slopeLim);
// and, for scans with one summary line per marker, summaryPasses(set, absMaxSlope, bestStatistic).
// A scan with a summary line per marker keeps these steps in a MarkerTally:
//     MarkerTally tally;
//     for each phenotype r: fit; bool isBest = tally.steepest(r, |slope|);
//                           tally.record(set, hitsOut, format, pheno, marker, isBest, computed, fit);
//     if (tally.summaryPasses(set)) { tally.writeSummary(statsOut, format, ...); /* own columns */ }
#pragma once
#include <string_view>
#include <utility>
#include <vector>

#include "core/table.h"
#include "core/text_buffer.h"
#include "scan/settings.h"

namespace scan {

// The statistic test against the statistic limit L: R² >= L (here -1 is not excluded); t >= L
// and t != -1; for p the test of pValuePasses (pvalue.h): p <= L and p != -1, or the same
// limit on -log10 p.
bool passesStatistic(const Settings& set, double r2, double t, double p);

// Slope bands of the phenotypes or markers that pass the statistic test, by a = |slope| against
// the slope limit S: a < 0.25 S, else a < 0.5 S, else a >= 2 S; anything else is in no band.
struct SlopeBands {
    long long hits02 = 0, hits03 = 0, hits04 = 0;
    void add(double a, double slopeLim);
};

// How a scan writes the numbers of its hit and summary lines: all in the %g form, or slopes, R²
// and t as %.6f with p-values (and the best statistic) as %.3e.
enum class NumberFormat { General, Fixed };

// "pheno\tmarker\tslope\tR2\t" then "t\t" or "NA\t" (t not above 0), then "p\n" or "NA\n"
// (p below 0 or not a number; an exact tail below the doubles is 0), numbers in the given format.
// Out is a Writer, or the TextBuffer of a worker thread (so for the other templates here).
template <class Out>
void writeHitLine(Out& out, std::string_view pheno, std::string_view marker, double slope, double r2, double t,
                  double p, NumberFormat format = NumberFormat::General);

// The columns of the hit tables' header line without what ends it:
// "Pheno\tSNPID\tSlope\tR2\tt-value\tp-value", with "log10p" for "p-value" under -pvalue log10.
void putHitColumns(Writer& out, PValueKind pvalue);
// The header line of the bin and class scans' hit tables: the columns, then a tab and the line feed.
void putHitHeader(Writer& out, PValueKind pvalue);

// Whether a marker gets its summary line: absMaxSlope >= S, bestStatistic computed (not -1)
// and bestStatistic passing pValuePasses for the p statistic or >= L for R² and t.
bool summaryPasses(const Settings& set, double absMaxSlope, double bestStatistic);

// What one marker has collected over its phenotypes.
struct MarkerTally {
    long long hits = 0, totalHits = 0;
    SlopeBands bands;
    double absMaxSlope = 0;
    double bestStatistic = -1;
    long best = -1;  // phenotype with the steepest slope so far; ties keep the earlier one

    // Whether phenotype r, of slope magnitude a, is steeper than every earlier one; it then
    // becomes the best phenotype.
    bool steepest(long r, double a) {
        if (!(a > absMaxSlope)) return false;
        absMaxSlope = a;
        best = r;
        return true;
    }
    // The rest of a phenotype's steps: the best statistic (of the best phenotype: R² when it was
    // computed, t or p in any case), the hit test and hit line, the bands and the running total
    // of hits. computed tells whether the statistics were worked out.
    template <class Out>
    void record(const Settings& set, Out& hitsOut, NumberFormat format, std::string_view pheno,
                std::string_view marker, bool isBest, bool computed, double slope, double r2, double t, double p);
    bool summaryPasses(const Settings& set) const { return scan::summaryPasses(set, absMaxSlope, bestStatistic); }
    // The summary line up to and including the best phenotype's name, without what follows it:
    // marker, markerNo, hits, total hits, the three bands, the largest |slope| and the best
    // statistic, tab-separated.
    template <class Out>
    void writeSummary(Out& out, NumberFormat format, std::string_view marker, long long markerNo,
                      std::string_view bestPheno) const;
    // What writeSummary puts between the marker number and the best phenotype's name, the tabs
    // before and after included.
    template <class Out>
    void writeSummaryMiddle(Out& out, NumberFormat format) const;
};

// Summary lines made on a worker thread, before the number of its block's first marker is known:
// each keeps a place for its marker number, filled in when the block is written in file order.
struct NumberedLines {
    TextBuffer text;
    std::vector<std::pair<size_t, long long>> holes;  // offset in text, marker of the block (0-based)

    void clear() {
        text.clear();
        holes.clear();
    }
    // A place, at the end of the text, for the number of marker j of the block.
    void hole(long long j) { holes.push_back({text.size(), j}); }
    // The lines with the block's markers numbered from before + 1.
    void writeTo(Writer& out, long long before) const;
};

// "Marker\tMarkerID\tHits\tTotHits\t<0.25*slope\t<0.5*slope\t>2*slope\tAbsMaxSlope\t<statistic>\tBestPheno"
// without a line end: the columns of MarkerTally::writeSummary.
void putSummaryHeader(Writer& out, const Settings& set);

}  // namespace scan
