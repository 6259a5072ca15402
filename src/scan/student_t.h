// student_t.h: Student-t tables and the two-sided p-value lookup shared by the association scans.
//
// A scan loads one table before it opens its input files and converts every t statistic to a
// p-value by linear search and linear interpolation in it; nothing is computed numerically at
// run time. Each loaded table has 351 rows: row 0 is the marker row (-1, -1), row 1 is (1, 0),
// rows 2 to 350 hold the grid 0.995 ... 0.005 (step 0.005), 0.00495 ... 0.00005 (step 0.0001),
// 0.0000495 ... 0.0000005 (step 1e-6), 0.000000495 ... 0.000000005 (step 1e-8) with the matching
// two-sided quantiles, 7 significant digits, strictly increasing from row 1 on.
//
// Typical use by a bin-based scan, whose run owns the table:
//     if (!loadTableForBins(run.table, bins.testgroups)) set.statistic = Statistic::R2;
//     ... p = tr > 0 ? pValue(run.table, tr) : -1; ...
#pragma once
#include <cstddef>
#include <vector>

namespace scan {

// A loaded table: p[i] is the two-sided p-value of row i, t[i] its quantile. Empty until loaded.
struct StudentT {
    std::vector<double> p;
    std::vector<double> t;
};

inline constexpr size_t kTableRows = 351;

// Each appends its 351 rows to the table without emptying it first (load at most one per run).
void df1(StudentT& table);
void df2(StudentT& table);
void df3(StudentT& table);
void df5(StudentT& table);
void df10(StudentT& table);

// Loads the table that fits n bins: 3 -> df1, 4 -> df2, 5 -> df3, 6 or 7 -> df5, 8 to 11 -> df10.
// Returns false and loads nothing for any other n; the scans then set the statistic to R².
bool loadTableForBins(StudentT& table, int n);

// Two-sided p-value of the t statistic T in table:
//   T >= t[350]                 -> 5.1e-09 (not the last row's 5e-09)
//   0 < T < t[350]              -> interpolation between the rows lo = i - 1 and hi = i around the
//                                  first row i with t[i] > T (so T = t[k] gives exactly p[k])
//   T <= 0, T not a number,
//   or no table loaded          -> -1, the scans' "not computed" value (they print it as "NA").
// Reads only the first 351 rows; allocation-free.
double pValue(const StudentT& table, double T);

}  // namespace scan
