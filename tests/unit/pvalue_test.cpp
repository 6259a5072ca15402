// Exact Student-t tails against a high-precision reference, and the scans' p-value rule.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scan/pvalue.h"
#include "scan/settings.h"
#include "scan/student_t.h"

using namespace scan;

namespace {
// Rows of student_tail_reference.txt (tools/gen_student_tail.py): p below the doubles reads as 0
// or a subnormal.
struct Reference {
    double df, t, p, log10p;
    std::string text;
};

std::vector<Reference> readReference() {
    std::ifstream in(TARVEN_UNIT_DATA "/student_tail_reference.txt");
    std::vector<Reference> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string df, t, p, lp;
        fields >> df >> t >> p >> lp;
        rows.push_back({std::strtod(df.c_str(), nullptr), std::strtod(t.c_str(), nullptr),
                        std::strtod(p.c_str(), nullptr), std::strtod(lp.c_str(), nullptr), line});
    }
    return rows;
}

double relative(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

Settings rule(PValueKind kind, Statistic stat, double limit) {
    Settings set;
    set.pvalue = kind;
    set.statistic = stat;
    set.statLim = limit;
    return set;
}
}  // namespace

TEST(StudentTail, MatchesReference) {
    const std::vector<Reference> rows = readReference();
    ASSERT_GE(rows.size(), 200u);
    double worstP = 0, worstLog = 0;
    for (const Reference& r : rows) {
        const double p = studentTail(r.t, r.df);
        if (r.p >= DBL_MIN) {
            EXPECT_LE(relative(p, r.p), 1e-12) << r.text << "\n  got p " << p;
            worstP = std::max(worstP, relative(p, r.p));
        } else {
            EXPECT_LT(p, DBL_MIN) << r.text;
        }
        const double lp = studentTailLog10(r.t, r.df);
        EXPECT_TRUE(std::isfinite(lp)) << r.text;
        EXPECT_LE(relative(lp, r.log10p), 1e-12) << r.text << "\n  got log10p " << lp;
        worstLog = std::max(worstLog, relative(lp, r.log10p));
    }
    std::printf("largest relative error: p %.3g, -log10 p %.3g\n", worstP, worstLog);
}

// The switch from the library's tail to the logarithm of the continued fraction leaves no step:
// on both sides of the switch the two agree.
TEST(StudentTail, NoStepWhereTheTailLeavesTheDoubles) {
    for (double df : {1e4, 1e6, 1e8}) {
        // t with a tail of about 1e-300, found by bisection on -log10 p
        double lo = 1, hi = 100;
        for (int i = 0; i < 200; ++i) {
            const double mid = (lo + hi) / 2;
            (studentTailLog10(mid, df) < 300 ? lo : hi) = mid;
        }
        for (double t : {lo * (1 - 1e-9), lo, hi, hi * (1 + 1e-9)}) {
            const double p = studentTail(t, df);
            ASSERT_GT(p, 0) << "df " << df << " t " << t;
            EXPECT_LE(relative(-std::log10(p), studentTailLog10(t, df)), 1e-13) << "df " << df << " t " << t;
        }
    }
}

TEST(ScanPValue, TableIsTheLookupAndIgnoresTheDegreesOfFreedom) {
    const Settings set = rule(PValueKind::Table, Statistic::P, 0.05);
    StudentT table;
    df1(table);
    for (double t : {0.001, 1.0, 12.0, 12.7062, 1e9}) {
        EXPECT_EQ(scanPValue(set, table, t, 493, 0.5), pValue(table, t)) << t;
        EXPECT_EQ(scanPValue(set, table, t, 1, 0.5), pValue(table, t)) << t;
    }
    EXPECT_EQ(scanPValue(set, StudentT(), 2.0, 10, 0.5), -1);  // no table loaded
}

TEST(ScanPValue, NotComputedRulesStay) {
    StudentT table;
    df10(table);
    for (PValueKind kind : {PValueKind::Table, PValueKind::Exact, PValueKind::Log10}) {
        const Settings set = rule(kind, Statistic::P, 0.05);
        for (double t : {0.0, -1.0, -3.5, double(NAN)})
            EXPECT_EQ(scanPValue(set, table, t, 10, 0.5), -1) << int(kind) << " t " << t;
        EXPECT_FALSE(pValuePasses(set, -1));
    }
}

// Under exact and log10 only a test that can be a hit gets its tail; the others are kUnusedP,
// which no limit lets through.
TEST(ScanPValue, OnlyPossibleHitsGetTheirTail) {
    const StudentT none;
    const Settings r2 = rule(PValueKind::Exact, Statistic::R2, 0.5);
    EXPECT_TRUE(std::isnan(scanPValue(r2, none, 3.0, 5, 0.49)));
    EXPECT_EQ(scanPValue(r2, none, 3.0, 5, 0.5), studentTail(3.0, 5));
    const Settings t = rule(PValueKind::Log10, Statistic::T, 4.0);
    EXPECT_TRUE(std::isnan(scanPValue(t, none, 3.99, 5, 0.9)));
    EXPECT_EQ(scanPValue(t, none, 4.0, 5, 0.9), studentTailLog10(4.0, 5));
    // p statistic: around the limit's quantile, every test whose tail is within the limit gets
    // it, and only tests whose tail is above the limit are left out
    const struct {
        double df, limit;
    } kLimits[] = {{1, 0.05}, {3, 5e-8}, {493, 1e-12}, {1998, 1e-300}, {1e8, 0.5}};
    for (PValueKind kind : {PValueKind::Exact, PValueKind::Log10}) {
        for (const auto& c : kLimits) {
            const Settings set = rule(kind, Statistic::P, c.limit);
            double lo = 1e-3, hi = 1e6;  // the quantile, by bisection on the tail
            for (int i = 0; i < 300; ++i) {
                const double mid = std::sqrt(lo * hi);
                (studentTail(mid, c.df) > c.limit ? lo : hi) = mid;
            }
            for (double f = 1 - 1e-5; f <= 1 + 1e-5; f += 1e-7) {
                const double tv = hi * f;
                const double v = scanPValue(set, none, tv, c.df, 0);
                const bool within = studentTail(tv, c.df) <= c.limit;
                if (within) {
                    ASSERT_FALSE(std::isnan(v)) << "df " << c.df << " t " << tv;
                    EXPECT_TRUE(pValuePasses(set, v)) << "df " << c.df << " t " << tv;
                } else if (!std::isnan(v)) {
                    EXPECT_FALSE(pValuePasses(set, v)) << "df " << c.df << " t " << tv;
                }
            }
        }
    }
}

TEST(PValuePasses, Log10KeepsAPValueLimit) {
    const struct {
        double limit, log10p;
        bool pass;
    } kCases[] = {
        {0.05, -std::log10(0.05), true},  // at the limit
        {0.05, 1.3, false},               // p = 0.0501
        {0.05, 1.302, true},              // p = 0.0499
        {5e-8, 7.31, true},
        {5e-8, 7.29, false},
        {1.0, 0.0, true},                 // every p is within a limit of 1
        {0.0, 1e9, false},                // no p is 0
        {-1.0, 1e9, false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(pValuePasses(rule(PValueKind::Log10, Statistic::P, c.limit), c.log10p), c.pass)
            << c.limit << " " << c.log10p;
    EXPECT_FALSE(pValuePasses(rule(PValueKind::Log10, Statistic::P, 0.05), kUnusedP));
    EXPECT_FALSE(pValuePasses(rule(PValueKind::Exact, Statistic::P, 0.05), kUnusedP));
}

TEST(PValueNames, HeaderColumn) {
    EXPECT_EQ(pColumnName(PValueKind::Log10), "log10p");
    EXPECT_EQ(statisticName(Statistic::P, PValueKind::Log10), "log10p");
    EXPECT_EQ(statisticName(Statistic::P, PValueKind::Exact), "p-value");
    EXPECT_EQ(statisticName(Statistic::T, PValueKind::Log10), "t-value");
}
