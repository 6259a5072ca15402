// hits.cpp: hit test, bands, hit lines and summary rule of the association scans.
#include "scan/hits.h"

#include "scan/pvalue.h"
#include "scan/settings.h"

bool passesStatistic(double r2, double t, double p) {
    switch (statistic) {
        case 0:
            return r2 >= stat_lim;
        case 1:
            return t >= stat_lim && t != -1;
        default:
            return pValuePasses(p);
    }
}

void SlopeBands::add(double a) {
    if (a < 0.25 * slope_lim)
        ++hits02;
    else if (a < 0.5 * slope_lim)
        ++hits03;
    else if (a >= 2 * slope_lim)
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

void putHitHeader(Writer& out) {
    out.put("Pheno\tSNPID\tSlope\tR2\tt-value\t");
    out.put(pColumnName());
    out.put("\t\n");
}

bool summaryPasses(double absMaxSlope, double bestStatistic) {
    if (absMaxSlope < slope_lim || bestStatistic == -1) return false;
    return statistic == 2 ? pValuePasses(bestStatistic) : bestStatistic >= stat_lim;
}
