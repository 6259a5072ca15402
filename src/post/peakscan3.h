#pragma once
#include <cstddef>
#include <vector>

namespace post {

// Vector helpers of the peak scan, exposed for the unit tests.

// Mode 1: each x > 0 becomes -log10(x), anything else 0. Any other mode gives an empty vector.
std::vector<double> vectorMath(std::vector<double> v, int mode);

// Means of win consecutive values, each stored at the middle place of its window (offset
// win / 2); the first and last win / 2 places are 0, all of them when v is shorter than win.
std::vector<double> smooth(int win, const std::vector<double>& v);

// Least-squares slope of y on the k points (x[i], y[i]); 0 when the x values sum to 0 or the
// slope is not a number (all x equal).
double linreg(const double* x, const double* y, size_t k);

// out with the slope of Pvec on Lvec over every window of win rows stored at the window's
// middle place; the other places keep out's values.
std::vector<double> derivative(int win, const std::vector<double>& Lvec, const std::vector<double>& Pvec,
                               std::vector<double> out);

// Mode 1: every value made non-negative; -1: every value made non-positive; 0: unchanged.
std::vector<double> samesign(std::vector<double> v, int mode);

// Element-wise over a's length: method 1 a + b, 2 a - b, 3 a / b (0 where b is 0), 4 a * b.
std::vector<double> twoArrays(std::vector<double> a, const std::vector<double>& b, int method);

// Index of the first largest value (the first smallest with mode <= 0); 0 for an empty vector.
size_t minmaxloc(const std::vector<double>& v, int mode);

// Index of the first largest of v[from..to]; 0 when from > to.
size_t rangeMaxLoc(const std::vector<double>& v, size_t from, size_t to);

}  // namespace post
