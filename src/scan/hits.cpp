// hits.cpp: hit test, bands, hit lines and summary rule of the association scans.
#include "scan/hits.h"

#include "scan/pvalue.h"

namespace scan {

bool passesStatistic(const Settings& set, double r2, double t, double p) {
    switch (set.statistic) {
        case Statistic::R2:
            return r2 >= set.statLim;
        case Statistic::T:
            return t >= set.statLim && t != -1;
        case Statistic::P:
            break;
    }
    return pValuePasses(set, p);
}

void SlopeBands::add(double a, double slopeLim) {
    if (a < 0.25 * slopeLim)
        ++hits02;
    else if (a < 0.5 * slopeLim)
        ++hits03;
    else if (a >= 2 * slopeLim)
        ++hits04;
}

void writeHitLine(Writer& out, std::string_view pheno, std::string_view marker, double slope, double r2,
                  double t, double p) {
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
    if (p >= 0)
        out.putG(p);
    else
        out.put("NA");
    out.put('\n');
}

bool summaryPasses(const Settings& set, double absMaxSlope, double bestStatistic) {
    if (absMaxSlope < set.slopeLim || bestStatistic == -1) return false;
    return set.statistic == Statistic::P ? pValuePasses(set, bestStatistic) : bestStatistic >= set.statLim;
}

void putHitHeader(Writer& out, PValueKind pvalue) {
    out.put("Pheno\tSNPID\tSlope\tR2\tt-value\t");
    out.put(pColumnName(pvalue));
    out.put("\t\n");
}

}  // namespace scan
