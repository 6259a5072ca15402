// Student-t tables and the p-value lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/numbers.h"
#include "scan/student_t.h"

using namespace scan;

namespace {
using Loader = void (*)(StudentT&);

const struct {
    int nu;
    Loader load;
} kTables[] = {{1, df1}, {2, df2}, {3, df3}, {5, df5}, {10, df10}};

// A table holding exactly what load gives it.
StudentT loadOnly(Loader load) {
    StudentT table;
    load(table);
    return table;
}

// The p of row k written as decimal text and read by strtod, independently of the tables.
double decimalP(size_t k) {
    std::string text;
    if (k == 0) return -1;
    if (k == 1) return 1.0;
    if (k <= 200) text = std::to_string(995 - 5 * int(k - 2)) + "e-3";
    else if (k <= 250) text = std::to_string(495 - 10 * int(k - 201)) + "e-5";
    else if (k <= 300) text = std::to_string(495 - 10 * int(k - 251)) + "e-7";
    else text = std::to_string(495 - 10 * int(k - 301)) + "e-9";
    return std::strtod(text.c_str(), nullptr);
}

std::string g(double x) {
    char buf[kNumberTextMax];
    return std::string(buf, formatG(buf, x));
}

// Two-sided P(|T| > t) by the finite series of the t distribution for integer nu:
// odd nu  1 - (2/pi) (theta + sin cos (1 + 2/3 cos^2 + 2*4/(3*5) cos^4 + ...)),
// even nu 1 - sin (1 + 1/2 cos^2 + 1*3/(2*4) cos^4 + ...), with theta = atan(t / sqrt(nu)).
long double closedP(int nu, long double tv) {
    const long double pi = 3.14159265358979323846264338327950288L;
    const long double th = std::atan(tv / std::sqrt((long double)nu));
    const long double s = std::sin(th), c2 = std::cos(th) * std::cos(th);
    long double term = 1, sum = 1;
    if (nu % 2 == 1) {
        for (int k = 1; k < (nu - 1) / 2; ++k) sum += term *= (2.0L * k) / (2 * k + 1) * c2;
        return 1 - 2 * (th + (nu > 1 ? s * std::cos(th) * sum : 0)) / pi;
    }
    for (int k = 1; k < nu / 2; ++k) sum += term *= (2.0L * k - 1) / (2 * k) * c2;
    return 1 - s * sum;
}
}  // namespace

TEST(DfTable, ListedValues) {
    StudentT T;
    const size_t kRows[] = {2, 191, 199, 200, 250, 300, 350};
    const struct {
        Loader load;
        double want[7];
    } kCases[] = {
        {df1, {0.007854143, 12.7062, 63.65674, 127.3213, 12732.4, 1273240, 127323954}},
        {df2, {0.007071156, 4.302653, 9.924843, 14.08905, 141.4161, 1414.213, 14142.14}},
        {df3, {0.006801818, 3.182446, 5.840909, 7.453319, 35.29792, 163.9888, 761.201}},
        {df5, {0.006585821, 2.570582, 4.032143, 4.773341, 12.89283, 32.73409, 82.36252}},
        {df10, {0.006424994, 2.228139, 3.169273, 3.581406, 6.756796, 11.33124, 18.33918}},
    };
    for (const auto& c : kCases) {
        T = loadOnly(c.load);
        for (size_t i = 0; i < 7; ++i) EXPECT_EQ(T.t[kRows[i]], c.want[i]) << "row " << kRows[i];
    }
    T = loadOnly(df1);
    EXPECT_EQ(T.t[190], 11.54609);
    // Quantiles within 1e-10 of a rounding boundary: 0.25136634999..., 1.6624954993...,
    // 42.097445059...
    T = loadOnly(df2);
    EXPECT_EQ(T.p[36], 0.825);
    EXPECT_EQ(T.t[36], 0.2513663);
    T = loadOnly(df3);
    EXPECT_EQ(T.t[162], 1.662495);
    EXPECT_EQ(T.t[271], 42.09745);
}

TEST(DfTable, PColumnAndShape) {
    StudentT T;
    for (const auto& tab : kTables) {
        T = loadOnly(tab.load);
        ASSERT_EQ(T.p.size(), kTableRows);
        ASSERT_EQ(T.t.size(), kTableRows);
        for (size_t k = 0; k < kTableRows; ++k) EXPECT_EQ(T.p[k], decimalP(k)) << "nu " << tab.nu << " row " << k;
        EXPECT_EQ(T.t[0], -1);
        EXPECT_EQ(T.t[1], 0);
        for (size_t k = 2; k < kTableRows; ++k) EXPECT_LT(T.t[k - 1], T.t[k]) << "nu " << tab.nu << " row " << k;
    }
    // block boundaries: each finer block starts half a step below the previous block's end
    EXPECT_EQ(T.p[200], 0.005);
    EXPECT_EQ(T.p[201], 0.00495);
    EXPECT_EQ(T.p[250], 0.00005);
    EXPECT_EQ(T.p[251], 0.0000495);
    EXPECT_EQ(T.p[300], 0.0000005);
    EXPECT_EQ(T.p[301], 0.000000495);
    EXPECT_EQ(T.p[350], 0.000000005);
}

TEST(DfTable, QuantilesMatchClosedForms) {
    StudentT T;
    // Each stored t is the quantile rounded to 7 significant digits (whole numbers from 1e7 on):
    // within half a unit of its last digit from the quantile, found here by bisection on the
    // closed form in long double (error far below 0.01 of that unit).
    for (const auto& tab : kTables) {
        T = loadOnly(tab.load);
        for (size_t k = 2; k < kTableRows; ++k) {
            long double lo = 0, hi = 1;
            while (closedP(tab.nu, hi) > T.p[k]) lo = hi, hi *= 2;
            for (int i = 0; i < 200; ++i) {
                const long double mid = (lo + hi) / 2;
                (closedP(tab.nu, mid) > T.p[k] ? lo : hi) = mid;
            }
            const long double exact = (lo + hi) / 2;
            const long double unit = exact >= 1e7L ? 1 : std::pow(10.0L, std::floor(std::log10(exact)) - 6);
            EXPECT_LE(std::fabs(T.t[k] - exact), 0.51L * unit) << "nu " << tab.nu << " row " << k;
        }
    }
}

TEST(DfTable, LoadersAppend) {
    StudentT T;
    df1(T);
    df10(T);
    EXPECT_EQ(T.p.size(), 2 * kTableRows);
    EXPECT_EQ(T.t.size(), 2 * kTableRows);
    EXPECT_EQ(T.t[350], 127323954);
    EXPECT_EQ(T.t[351], -1);
    EXPECT_EQ(T.t[351 + 350], 18.33918);
    const double twoTables = pValue(T, 20.0);
    T = loadOnly(df1);
    EXPECT_EQ(twoTables, pValue(T, 20.0));  // the lookup reads the first table only
}

TEST(DfTable, TableForBinCount) {
    StudentT T;
    const struct {
        int bins;
        double t191;  // identifies the table; 0 for none
    } kCases[] = {{-1, 0},        {0, 0},        {2, 0},        {3, 12.7062},  {4, 4.302653},
                  {5, 3.182446},  {6, 2.570582}, {7, 2.570582}, {8, 2.228139}, {11, 2.228139},
                  {12, 0},        {100, 0}};
    for (const auto& c : kCases) {
        T = StudentT();
        const bool loaded = loadTableForBins(T, c.bins);
        EXPECT_EQ(loaded, c.t191 != 0) << c.bins << " bins";
        if (c.t191 == 0) {
            EXPECT_TRUE(T.t.empty()) << c.bins << " bins";
        } else {
            ASSERT_EQ(T.t.size(), kTableRows) << c.bins << " bins";
            EXPECT_EQ(T.t[191], c.t191) << c.bins << " bins";
        }
    }
}

TEST(PValue, EveryKnotGivesItsRow) {
    StudentT T;
    for (const auto& tab : kTables) {
        T = loadOnly(tab.load);
        for (size_t k = 2; k < kTableRows - 1; ++k)
            EXPECT_EQ(pValue(T, T.t[k]), T.p[k]) << "nu " << tab.nu << " row " << k;
    }
}

TEST(PValue, EdgeCases) {
    StudentT T = loadOnly(df1);
    EXPECT_EQ(pValue(T, 12.7062), 0.05);
    EXPECT_EQ(g(pValue(T, 12.0)), "0.0530437");  // between rows 190 (0.055, 11.54609) and 191
    EXPECT_NEAR(pValue(T, 12.0), 0.055 - 0.005 * (12.0 - 11.54609) / (12.7062 - 11.54609), 1e-15);
    EXPECT_EQ(pValue(T, 127323954), 0.0000000051);
    EXPECT_EQ(pValue(T, 1e300), 0.0000000051);
    EXPECT_EQ(pValue(T, std::numeric_limits<double>::infinity()), 0.0000000051);
    const double below = std::nextafter(127323954.0, 0.0);
    EXPECT_GE(pValue(T, below), 5e-9);
    EXPECT_LT(pValue(T, below), 1.5e-8);
    EXPECT_NEAR(pValue(T, (T.t[349] + T.t[350]) / 2), 1e-8, 1e-20);
    // below t[2]: between rows 1 (1.0, 0) and 2 (0.995, 0.007854143)
    EXPECT_NEAR(pValue(T, 0.001), 1.0 - 0.005 * 0.001 / 0.007854143, 1e-15);
    EXPECT_EQ(pValue(T, 1e-300), 1.0);  // 1 - 6e-301 rounds to 1
    // not a statistic the table can convert
    EXPECT_EQ(pValue(T, std::nan("")), -1);
    EXPECT_EQ(pValue(T, 0.0), -1);
    EXPECT_EQ(pValue(T, -3.0), -1);

    T = loadOnly(df10);
    EXPECT_EQ(pValue(T, 100), 0.0000000051);
    EXPECT_EQ(pValue(T, 18.33918), 0.0000000051);

    EXPECT_EQ(pValue(StudentT(), 2.0), -1);  // no table loaded
}
