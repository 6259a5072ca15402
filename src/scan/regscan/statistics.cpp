// statistics.cpp: R², t and p of one phenotype's fit in the regression scan.
#include "scan/regscan/statistics.h"

#include <cmath>

#include "scan/pvalue.h"

namespace scan {

PhenoStats fitStatistics(const RegscanRun& run, double ssr, double sst, int d) {
    PhenoStats s;
    double r2 = sst == 0 ? 0 : 1 - ssr / sst;
    if (r2 < 0) r2 = 0;
    s.r2 = r2;
    if (r2 < 1) {
        const double tStat = std::sqrt(double(d) / (1 - r2)) * std::sqrt(r2);
        if (tStat > 0) {
            s.t = tStat;
            s.p = scanPValue(run.set, run.table, tStat, d, r2);
        }
    }
    return s;
}

void putRegHitHeader(Writer& out, PValueKind pvalue) {
    putHitColumns(out, pvalue);
    out.put('\n');
}

}  // namespace scan
