// bins.h: phenotype bins of the bin-based scans (gwas, gwas2, regscan1 "bypheno").
//
// A scan divides the individuals of each phenotype into n bins by phenotype value. Bins are
// relative (pairs of fractions 0..1 applied to the phenotype's values, by quantile positions with
// the exact method or by fractions of the min..max range with the quick one) or absolute (pairs
// of phenotype values), and either given (bin file, "-manualbins") or automatic (n equal shares,
// always relative).
//
// Typical use, in this order, with the BinDefs and Borders of the scan's run:
//     bins.method = methodCode(...);     // gwas, gwas2 read "-method" with their other options;
//                                        // regscan1 never does and keeps the exact method
//     readBinOptions(bins, set.delim);   // it splits the bin file by the delimiter
//     printCodeLines(bins, set.statistic, set.xmethod); printBinReport(bins);
//     for each phenotype:
//         values = its non-missing values;
//         findBins(bins, values, borders);  // borders now hold this phenotype's n borders
//         ... inBin(borders, k, x, kPhenoMissing) for every individual x and bin k ...
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

#include "scan/settings.h"

namespace scan {

// Where the bins come from; the console's "Groups code" prints the number.
enum class BinSource { Unset = -9, Automatic = 0, File = 1, CommandLine = 2 };
// How bin definitions are read; the console's "Bintype code" prints the number.
enum class BinType { Absolute = 0, Relative = 1 };
// How relative borders are placed; the console's "Method code" prints the number.
enum class BinMethod { Quick = 0, Exact = 1 };

// The bin settings of a run.
struct BinDefs {
    BinSource groups = BinSource::Unset;
    BinType bintype = BinType::Relative;
    BinMethod method = BinMethod::Exact;
    int testgroups = 3;  // number of bins n
    // Per given bin, in bin order: lower and upper definition value, as read (bin file or
    // "-manualbins" only; empty for automatic bins).
    std::vector<double> b1, b2;
};

// Per bin, in bin order: lower and upper border for one phenotype. Bin k holds the values x with
// border1[k] < x <= border2[k].
struct Borders {
    std::vector<double> border1, border2;
};

// Most bins a run accepts; more end the run with kTooManyBins before anything is allocated.
inline constexpr int kMaxBins = 10000;
inline constexpr std::string_view kTooManyBins = "At most 10000 bins can be used\n";

// "-method": "quick" -> Quick, any other text ("exact") -> Exact.
BinMethod methodCode(std::string_view text);

// Reads "-autobins", then "-binfile" (split by delim), then "-manualbins", then "-bintype",
// with that precedence: the first given source is used, later ones are ignored silently;
// "-bintype" is read only for a bin file or "-manualbins". Without any source: three automatic
// bins. Sets groups, testgroups, bintype, b1 and b2 of bins. Given bins with the exact method
// must be ascending and non-overlapping. Every problem prints its message and ends the run:
//   "No groupfile\n", "Group file has unknown format\n",
//   "Min group border bust be smaller than max group border\n",
//   "group borders must be between 0.0 and 1.0\n", "Incorrect ranges defined\n",
//   "Bin borders must be between 0.0 and 1.0\n",
//   "\n<count> problem(s) found with bin definitions.\nBins must be sequential and non-overlapping.\n\n",
//   kTooManyBins.
// Definition values are read as numbers (other text reads as 0); "nan" and "inf" fail the 0..1
// checks. A bin count below 2 is not refused here: findBins refuses it when the first phenotype
// is binned, after the scan may have created its output files.
void readBinOptions(BinDefs& bins, std::string_view delim);

// "Bintype code ", "Method code ", "Groups code ", "Statistic code ", "Xmethod code ", each with
// its value and "\n".
void printCodeLines(const BinDefs& bins, Statistic statistic, XMethod xmethod);

// The bin report: how borders are made and where the bins come from.
void printBinReport(const BinDefs& bins);

// Rebuilds the borders (testgroups entries each) of one phenotype from its non-missing values. With
// fewer than 2 bins prints "You need to choose at least 2 bins\n" and ends the run. For relative
// bins values is left sorted ascending with any NaN removed (a NaN has no place in a bin and no
// rank); absolute bins leave it as it is. A relative exact-method phenotype without values gets
// every border 0, so every bin is empty.
void findBins(const BinDefs& bins, std::vector<double>& values, Borders& borders);

// Whether bin k of the borders holds the value x; missing is the scan's missing-value marker,
// which no bin holds. An individual belongs to every bin that holds its value.
inline bool inBin(const Borders& b, size_t k, double x, double missing) {
    return b.border1[k] < x && x <= b.border2[k] && x != missing;
}
// The same test for borders copied elsewhere (gwas2, regscan1 keep every phenotype's borders).
inline bool inRange(double lower, double upper, double x, double missing) {
    return lower < x && x <= upper && x != missing;
}

}  // namespace scan
