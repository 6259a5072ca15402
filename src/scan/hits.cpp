// hits.cpp: hit test, bands, hit lines and summary rule of the association scans.
#include "scan/hits.h"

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
    return p <= set.statLim && p != -1;
}

void SlopeBands::add(double a, double slopeLim) {
    if (a < 0.25 * slopeLim)
        ++hits02;
    else if (a < 0.5 * slopeLim)
        ++hits03;
    else if (a >= 2 * slopeLim)
        ++hits04;
}

bool summaryPasses(const Settings& set, double absMaxSlope, double bestStatistic) {
    if (absMaxSlope < set.slopeLim || bestStatistic == -1) return false;
    return set.statistic == Statistic::P ? bestStatistic <= set.statLim : bestStatistic >= set.statLim;
}

}  // namespace scan
