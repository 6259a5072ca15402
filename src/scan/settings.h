// settings.h: the settings every association scan (gwas, gwas2, gwas3, regscan1) reads from its
// options: the files, how fields are split and what a missing value is, and the limits and
// statistic of the hit test. Each scan keeps one Settings in the context of its run; the bin
// settings are in bins.h, the Student-t table in student_t.h.
#pragma once
#include <string>
#include <string_view>

#include "scan/marker_range.h"

namespace scan {

// The statistic a hit is tested by; the console's "Statistic code" prints the number.
enum class Statistic { R2 = 0, T = 1, P = 2 };
// The x of a bin in a line fit through bins: its number 1..n, or the mean phenotype value in it;
// the console's "Xmethod code" prints the number.
enum class XMethod { Integer = 0, Mean = 1 };
// What the p column holds ("-pvalue", pvalue.h): the built-in table's lookup, the exact Student-t
// tail, or -log10 of that tail.
enum class PValueKind { Table, Exact, Log10 };

struct Settings {
    std::string phenoName;   // phenotype table ("-pfile")
    std::string genoName;    // genotype file ("-gfile")
    std::string outName;     // hit table ("-out")
    std::string statsName;   // summary table, outName + ".stats"
    std::string delim;       // field delimiter after name translation
    std::string missing;     // text of a missing phenotype value
    double slopeLim = 0;     // slope limit S, never negative
    double statLim = 0;      // statistic limit L
    Statistic statistic = Statistic::P;
    XMethod xmethod = XMethod::Integer;
    MarkerRange markers;     // "-markers": the markers scanned, the whole file by default
    PValueKind pvalue = PValueKind::Table;  // "-pvalue": what the p column holds
};

// A missing phenotype value as held by gwas, gwas2 and gwas3.
inline constexpr double kPhenoMissing = -999.999;

// "-statistic": "r2" -> R2, "t" -> T, any other text -> P.
Statistic statisticCode(std::string_view text);
// "-xmethod": "mean" -> Mean, any other text ("integer") -> Integer.
XMethod xmethodCode(std::string_view text);
// Column name of a statistic in the summary headers: "R2", "t-value", "p-value" (or "log10p"
// when the p column holds -log10 p).
std::string_view statisticName(Statistic s, PValueKind pvalue);

// Ends the run on a phenotype table and a genotype file of different numbers of individuals:
// msg (the mode's own line), then "Individuals: <nPheno> in <phenoName>, <nGeno> in <genoName>
// (fields split with -delim <name>)\n", counts below 0 shown as 0. A table split with the wrong
// delimiter shows as 0 individuals.
[[noreturn]] void fatalIndividualCounts(const Settings& set, std::string_view msg, long long nPheno, long long nGeno);

// The closing console lines of the per-marker scans (gwas2, gwas3): the genotype file's columns
// and rows, the files of the run, and the range line of a run over part of the file.
void printMarkerScanEnd(const Settings& set, long long columns, long long rows);

}  // namespace scan
