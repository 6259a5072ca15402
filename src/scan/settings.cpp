// settings.cpp: the codes of the scans' shared settings.
#include "scan/settings.h"

#include "scan/pvalue.h"

namespace scan {

Statistic statisticCode(std::string_view text) {
    if (text == "r2") return Statistic::R2;
    if (text == "t") return Statistic::T;
    return Statistic::P;
}

XMethod xmethodCode(std::string_view text) { return text == "mean" ? XMethod::Mean : XMethod::Integer; }

std::string_view statisticName(Statistic s, PValueKind pvalue) {
    if (s == Statistic::R2) return "R2";
    if (s == Statistic::T) return "t-value";
    return pColumnName(pvalue);
}

}  // namespace scan
