// settings.cpp: the codes of the scans' shared settings.
#include "scan/settings.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "core/fatal.h"
#include "scan/pvalue.h"

namespace scan {

// The comparison is exact and case-sensitive, so "R2" or "T" gives P just as an empty text does; a
// misspelt option value has to be caught before this call.
Statistic statisticCode(std::string_view text) {
    if (text == "r2") return Statistic::R2;
    if (text == "t") return Statistic::T;
    return Statistic::P;
}

XMethod xmethodCode(std::string_view text) { return text == "mean" ? XMethod::Mean : XMethod::Integer; }

// pvalue matters for Statistic::P alone; the other two names are the same whatever the p column
// holds.
std::string_view statisticName(Statistic s, PValueKind pvalue) {
    if (s == Statistic::R2) return "R2";
    if (s == Statistic::T) return "t-value";
    return pColumnName(pvalue);
}

void fatalIndividualCounts(const Settings& set, std::string_view msg, long long nPheno, long long nGeno) {
    constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"\t", "tab"}, {" ", "space"}, {",", "comma"}, {";", "semicolon"}, {":", "colon"}};
    // set.delim holds the translated text, so the loop maps it back to a readable name: a tab
    // character prints as tab, while a delimiter outside the list, such as "|", keeps its quotes
    // and prints as '|'.
    std::string delim = "'" + set.delim + "'";
    for (const auto& [text, name] : kNames)
        if (set.delim == text) delim = name;
    // msg is joined directly to "Individuals: ", so it must bring its own line feed.
    fatal(std::string(msg) + "Individuals: " + std::to_string(std::max(0LL, nPheno)) + " in " + set.phenoName + ", " +
          std::to_string(std::max(0LL, nGeno)) + " in " + set.genoName + " (fields split with -delim " + delim +
          ")\n");
}

void printMarkerScanEnd(const Settings& set, long long columns, long long rows) {
    std::printf("Genotype file contains %lld columns and %lld rows\n\n", columns, rows);
    std::fputs("Your files:\n", stdout);
    std::printf("Phenotypes taken from '%s'\n", set.phenoName.c_str());
    std::printf("Genotypes taken from '%s'\n", set.genoName.c_str());
    std::printf("Top phenotypes for each SNP are in '%s'\n", set.outName.c_str());
    std::printf("Summary statistics by the SNP are in '%s'\n\n", set.statsName.c_str());
    printRangeLines(set.markers, set.genoName);
}

}  // namespace scan
