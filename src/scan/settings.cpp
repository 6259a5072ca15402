// settings.cpp: the one definition of the scans' shared settings.
#include "scan/settings.h"

#include "scan/pvalue.h"

std::string Phenoname, Genoname, Outname, Statsname, Delim, Missing;
double slope_lim = 0;
double stat_lim = 0;
int statistic = 2;
int xmethod = 0;
int testgroups = 3;

int statisticCode(std::string_view text) {
    if (text == "r2") return 0;
    if (text == "t") return 1;
    return 2;
}

int xmethodCode(std::string_view text) { return text == "mean" ? 1 : 0; }

std::string_view statisticName(int code) {
    if (code == 0) return "R2";
    if (code == 1) return "t-value";
    return pColumnName();
}
