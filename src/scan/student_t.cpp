// student_t.cpp: the built-in Student-t tables (1, 2, 3, 5 and 10 degrees of freedom) and the lookup.
#include "scan/student_t.h"

#include <algorithm>
#include <cmath>

std::vector<double> p;
std::vector<double> t;

namespace {
#include "scan/student_t_tables.inc"

void load(const double (&tCol)[kTableRows]) {
    p.insert(p.end(), std::begin(kP), std::end(kP));
    t.insert(t.end(), std::begin(tCol), std::end(tCol));
}
}  // namespace

void df1() { load(kT1); }
void df2() { load(kT2); }
void df3() { load(kT3); }
void df5() { load(kT5); }
void df10() { load(kT10); }

bool loadTableForBins(int n) {
    if (n == 3) df1();
    else if (n == 4) df2();
    else if (n == 5) df3();
    else if (n == 6 || n == 7) df5();
    else if (n >= 8 && n <= 11) df10();
    else return false;
    return true;
}

void clearTable() {
    p.clear();
    t.clear();
}

double pValue(double T) {
    if (t.size() < kTableRows || p.size() < kTableRows || !(T > 0)) return -1;
    const size_t last = kTableRows - 1;
    if (T >= t[last]) return 0.0000000051;
    // t rises strictly from row 1, so the first row above T is an upper bound; t[1] = 0 < T
    // puts it at row 2 or later, and T < t[last] keeps it within the table.
    const size_t hi = std::upper_bound(t.begin() + 1, t.begin() + last + 1, T) - t.begin();
    const size_t lo = hi - 1;
    return p[lo] - (p[lo] - p[hi]) * (T - t[lo]) / (t[hi] - t[lo]);
}
