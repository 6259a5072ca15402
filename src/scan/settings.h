// settings.h: settings shared by the association scans (gwas, gwas2, gwas3, regscan1).
//
// Each scan sets the settings it uses from its options before it opens any file; they are
// defined once, in settings.cpp. The bin settings and borders are in bins.h, the
// Student-t table in student_t.h.
#pragma once
#include <string>
#include <string_view>

extern std::string Phenoname;   // phenotype table ("-pfile")
extern std::string Genoname;    // genotype file ("-gfile")
extern std::string Outname;     // hit table ("-out")
extern std::string Statsname;   // summary table, Outname + ".stats"
extern std::string Delim;       // field delimiter after name translation
extern std::string Missing;     // text of a missing phenotype value
extern double slope_lim;        // slope limit S, never negative
extern double stat_lim;         // statistic limit L
extern int statistic;           // 0 R², 1 t-value, 2 p-value
extern int xmethod;             // x of a bin: 0 its number 1..n, 1 the mean phenotype value in it
extern int testgroups;          // number of bins n; 3 until the bin options say otherwise

// A missing phenotype value as held by gwas, gwas2 and gwas3.
inline constexpr double kPhenoMissing = -999.999;

// "-statistic": "r2" -> 0, "t" -> 1, any other text -> 2.
int statisticCode(std::string_view text);
// "-xmethod": "mean" -> 1, any other text ("integer") -> 0.
int xmethodCode(std::string_view text);
// Column name of a statistic code in the summary headers: "R2", "t-value", "p-value" (or
// "log10p" under -pvalue log10).
std::string_view statisticName(int code);
