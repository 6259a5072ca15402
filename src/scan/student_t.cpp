// student_t.cpp: the built-in Student-t tables (1, 2, 3, 5 and 10 degrees of freedom) and the lookup.
#include "scan/student_t.h"

#include <algorithm>
#include <cmath>

namespace scan {

namespace {
#include "scan/student_t_tables.inc"

void load(StudentT& table, const double (&tCol)[kTableRows]) {
    table.p.insert(table.p.end(), std::begin(kP), std::end(kP));
    table.t.insert(table.t.end(), std::begin(tCol), std::end(tCol));
}
}  // namespace

void df1(StudentT& table) { load(table, kT1); }
void df2(StudentT& table) { load(table, kT2); }
void df3(StudentT& table) { load(table, kT3); }
void df5(StudentT& table) { load(table, kT5); }
void df10(StudentT& table) { load(table, kT10); }

bool loadTableForBins(StudentT& table, int n) {
    if (n == 3) df1(table);
    else if (n == 4) df2(table);
    else if (n == 5) df3(table);
    else if (n == 6 || n == 7) df5(table);
    else if (n >= 8 && n <= 11) df10(table);
    else return false;
    return true;
}

double pValue(const StudentT& table, double T) {
    const std::vector<double>& p = table.p;
    const std::vector<double>& t = table.t;
    if (t.size() < kTableRows || p.size() < kTableRows || !(T > 0)) return -1;
    const size_t last = kTableRows - 1;
    if (T >= t[last]) return 0.0000000051;
    // t rises strictly from row 1, so the first row above T is an upper bound; t[1] = 0 < T
    // puts it at row 2 or later, and T < t[last] keeps it within the table.
    const size_t hi = std::upper_bound(t.begin() + 1, t.begin() + last + 1, T) - t.begin();
    const size_t lo = hi - 1;
    return p[lo] - (p[lo] - p[hi]) * (T - t[lo]) / (t[hi] - t[lo]);
}

}  // namespace scan
