// Vector helpers of the peak scan.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "post/peakscan3.h"

using namespace post;

using V = std::vector<double>;

TEST(VectorMath, MinusLog10OfPositiveValuesOnly) {
    V s = vectorMath({0.001, 1e-300, 10, 0, -0.5, std::nan("")}, 1);
    ASSERT_EQ(s.size(), 6u);
    EXPECT_DOUBLE_EQ(s[0], 3);
    EXPECT_DOUBLE_EQ(s[1], 300);
    EXPECT_DOUBLE_EQ(s[2], -1);  // a p-value above 1 gives a negative value
    EXPECT_EQ(s[3], 0);
    EXPECT_EQ(s[4], 0);
    EXPECT_EQ(s[5], 0);
    EXPECT_TRUE(vectorMath({0.5}, 2).empty());
}

TEST(Smooth, MeansAtWindowMiddlesEdgesZero) {
    EXPECT_EQ(smooth(3, {3, 6, 9, 12}), (V{0, 6, 9, 0}));
    EXPECT_EQ(smooth(5, {5, 5, 10, 10, 20, 0, 5}), (V{0, 0, 10, 9, 9, 0, 0}));
    EXPECT_EQ(smooth(5, {1, 2, 3, 4}), (V{0, 0, 0, 0}));  // shorter than the window
    EXPECT_EQ(smooth(3, {}), V{});
}

TEST(Linreg, SlopeOfPointsOnALine) {
    const double x[] = {1, 2, 4, 7, 8}, y[] = {3, 5, 9, 15, 17};  // y = 2x + 1
    EXPECT_DOUBLE_EQ(linreg(x, y, 5), 2);
    const double yDown[] = {-1, -2, -4, -7, -8};
    EXPECT_DOUBLE_EQ(linreg(x, yDown, 5), -1);
}

TEST(Linreg, KeepsItsDigitsAtChromosomePositions) {
    // sum(x^2) near 1e17 leaves k * sum(x^2) - sum(x)^2 a few units of rounding from its
    // true value when formed directly; markers 10 bp apart make that a wrong third digit
    for (double start : {1.5e8, 2.4e8}) {
        for (double step : {10.0, 1000.0}) {
            double x[5], y[5];
            for (int i = 0; i < 5; ++i) {
                x[i] = start + step * i;
                y[i] = 3 + 0.25 * i;
            }
            EXPECT_NEAR(linreg(x, y, 5), 0.25 / step, 1e-12 / step) << start << " " << step;
        }
    }
}

TEST(Linreg, ZeroWhereTheSlopeIsUndefinedOrTheXSumIsZero) {
    const double same[] = {500, 500, 500}, y[] = {1, 2, 3};
    EXPECT_EQ(linreg(same, y, 3), 0);
    const double symmetric[] = {-1, 0, 1};  // a real slope of 1, but the x values sum to 0
    EXPECT_EQ(linreg(symmetric, y, 3), 0);
    EXPECT_EQ(linreg(y, y, 0), 0);
}

TEST(Derivative, SlopesAtWindowMiddlesOtherPlacesKept) {
    V pos = {0, 10, 20, 30, 40, 50, 60};
    V s = {0, 1, 2, 3, 4, 6, 8};
    V out = derivative(5, pos, s, V(7, 9.0));
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[1], 9);
    EXPECT_DOUBLE_EQ(out[2], 0.1);
    EXPECT_DOUBLE_EQ(out[3], 0.12);  // x 10..50 against 1, 2, 3, 4, 6
    EXPECT_DOUBLE_EQ(out[4], 0.15);  // x 20..60 against 2, 3, 4, 6, 8
    EXPECT_EQ(out[5], 9);
    EXPECT_EQ(out[6], 9);
    EXPECT_EQ(derivative(5, {1, 2, 3, 4}, {1, 2, 3, 4}, V(4, 0.0)), V(4, 0.0));
}

TEST(Samesign, Modes) {
    V v = {-2, 0, 3};
    EXPECT_EQ(samesign(v, 1), (V{2, 0, 3}));
    EXPECT_EQ(samesign(v, -1), (V{-2, 0, -3}));
    EXPECT_EQ(samesign(v, 0), v);
}

TEST(TwoArrays, Methods) {
    V a = {6, 4, 1}, b = {3, 0, 2};
    EXPECT_EQ(twoArrays(a, b, 1), (V{9, 4, 3}));
    EXPECT_EQ(twoArrays(a, b, 2), (V{3, 4, -1}));
    EXPECT_EQ(twoArrays(a, b, 3), (V{2, 0, 0.5}));
    EXPECT_EQ(twoArrays(a, b, 4), (V{18, 0, 2}));
    EXPECT_EQ(twoArrays(a, {2}, 4), (V{12, 4, 1}));  // never past b's end
}

TEST(MinMaxLoc, FirstExtremeWins) {
    EXPECT_EQ(minmaxloc({1, 5, 2, 5}, 1), 1u);
    EXPECT_EQ(minmaxloc({1, 5, -2, -2}, 0), 2u);
    EXPECT_EQ(minmaxloc({1, 5, -2, -2}, -1), 2u);
    EXPECT_EQ(minmaxloc({}, 1), 0u);
}

TEST(RangeMaxLoc, FirstLargestInsideTheRange) {
    V v = {9, 1, 4, 4, 2, 9};
    EXPECT_EQ(rangeMaxLoc(v, 1, 4), 2u);
    EXPECT_EQ(rangeMaxLoc(v, 3, 3), 3u);
    EXPECT_EQ(rangeMaxLoc(v, 4, 2), 0u);
    EXPECT_EQ(rangeMaxLoc(v, 4, 99), 5u);  // an end past the vector stops at its last value
}
