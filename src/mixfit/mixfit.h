#pragma once
#include <vector>

namespace mixfit {
// What the weight grid searches compare: the reference table and the values of one test sample.
struct Profiles {
    const std::vector<std::vector<float>>& table;  // reference values, [column][population]
    const std::vector<float>& testValues;          // values of the test sample, by column
    int cols;                                      // number of columns compared
};

// The result of a search.
struct Mixture {
    float minP;        // smallest distance found
    float P1, P2, P3;  // weights of the first, second, third population
};
}  // namespace mixfit

// Best mixture of populations one, two and three with weights in steps of `step` (thousandths,
// truncated) summing to 1. Starts from distance 9999 and weights -9; the first grid point (first
// weight ascending, then second) reaching the smallest distance wins. A step below 0.001 searches
// nothing and gives the starting values, as do population indices outside the table.
mixfit::Mixture combMatrix(const mixfit::Profiles& d, int one, int two, int three, float step);
// The same for two populations; P3 is 0.
mixfit::Mixture combMatrix2(const mixfit::Profiles& d, int one, int two, float step);
// Distance of population one alone: P1 is 1 when it is below 9999; P2 and P3 are 0.
mixfit::Mixture combMatrix1(const mixfit::Profiles& d, int one, float step);
