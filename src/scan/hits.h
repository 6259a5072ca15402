// hits.h: the hit test, slope bands, hit lines and marker-summary rule shared by the scans.
//
// Every scan computes, per marker and phenotype, a slope and the statistics R², t and p (each -1
// when not computed) and then applies the same rules, with the limits of its Settings:
//     bool pass = passesStatistic(set, r2, t, p);     // by set.statistic against set.statLim
//     if (pass && a >= set.slopeLim) { ++hits; writeHitLine(out, pheno, marker, slope, r2, t, p); }
//     if (pass) bands.add(a, set.slopeLim);
// and, for scans with one summary line per marker, summaryPasses(set, absMaxSlope, bestStatistic).
#pragma once
#include <string_view>

#include "core/table.h"
#include "scan/settings.h"

namespace scan {

// The statistic test against the statistic limit L: R² >= L (here -1 is not excluded); t >= L
// and t != -1; p <= L and p != -1.
bool passesStatistic(const Settings& set, double r2, double t, double p);

// Slope bands of the phenotypes or markers that pass the statistic test, by a = |slope| against
// the slope limit S: a < 0.25 S, else a < 0.5 S, else a >= 2 S; anything else is in no band.
struct SlopeBands {
    long long hits02 = 0, hits03 = 0, hits04 = 0;
    void add(double a, double slopeLim);
};

// "pheno\tmarker\tslope\tR2\t" then "t\t" or "NA\t" (t not above 0), then "p\n" or "NA\n"
// (p not above 0), numbers in the %g form.
// Out is a Writer, or the TextBuffer of a worker thread.
template <class Out>
void writeHitLine(Out& out, std::string_view pheno, std::string_view marker, double slope, double r2, double t,
                  double p) {
    out.put(pheno);
    out.put('\t');
    out.put(marker);
    out.put('\t');
    out.putG(slope);
    out.put('\t');
    out.putG(r2);
    out.put('\t');
    if (t > 0)
        out.putG(t);
    else
        out.put("NA");
    out.put('\t');
    if (p > 0)
        out.putG(p);
    else
        out.put("NA");
    out.put('\n');
}

// The header line of the hit tables, ending with a tab before the line feed.
inline constexpr std::string_view kHitHeader = "Pheno\tSNPID\tSlope\tR2\tt-value\tp-value\t\n";

// Whether a marker gets its summary line: absMaxSlope >= S, bestStatistic computed (not -1)
// and bestStatistic <= L for the p statistic or >= L for R² and t.
bool summaryPasses(const Settings& set, double absMaxSlope, double bestStatistic);

}  // namespace scan
