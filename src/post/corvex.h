#pragma once
#include <vector>

namespace post {

// Sum over i of x[i] * y[(i - k) mod N] for every shift k = 0 .. N-1 (N = x.size() = y.size()),
// each sum taken in the order i = 0, 1, ..., N-1 and so equal, bit for bit, to summing x against
// y rotated k places to the right. The shifts are shared out over nThreads threads; the sums are
// the same for every count.
std::vector<double> shiftedProducts(const std::vector<double>& x, const std::vector<double>& y, unsigned nThreads = 1);

}  // namespace post
