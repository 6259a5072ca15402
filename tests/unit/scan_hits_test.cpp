// Hit test, slope bands, hit lines and the marker-summary rule of the scans.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "scan/hits.h"
#include "scan/pvalue.h"
#include "scan/settings.h"

namespace {
struct Limits {
    Limits(int stat, double s, double l) {
        statistic = stat;
        slope_lim = s;
        stat_lim = l;
    }
    ~Limits() {
        statistic = 2;
        slope_lim = 0;
        stat_lim = 0;
    }
};
}  // namespace

TEST(PassesStatistic, EachStatisticAgainstItsLimit) {
    {
        Limits l(2, 0.1, 0.05);
        EXPECT_TRUE(passesStatistic(0.9, 5, 0.05));
        EXPECT_FALSE(passesStatistic(0.9, 5, 0.0500001));
        EXPECT_FALSE(passesStatistic(-1, -1, -1));  // not computed
    }
    {
        Limits l(1, 0.1, 0.05);  // the t limit compares with t itself
        EXPECT_FALSE(passesStatistic(0.9, 0.04, 0.5));
        EXPECT_TRUE(passesStatistic(0.9, 0.06, 0.5));
        Limits m(1, 0.1, -2);
        EXPECT_FALSE(passesStatistic(-1, -1, -1));
    }
    {
        Limits l(0, 0.1, -1);  // R²: -1 is not excluded
        EXPECT_TRUE(passesStatistic(-1, -1, -1));
        Limits m(0, 0.1, 0.5);
        EXPECT_TRUE(passesStatistic(0.5, -1, -1));
        EXPECT_FALSE(passesStatistic(0.49, 9, 1e-9));
    }
}

TEST(SlopeBands, BoundariesAgainstTheSlopeLimit) {
    Limits l(2, 0.4, 0.05);
    SlopeBands b;
    for (double a : {0.0, 0.0999, 0.1, 0.1999, 0.2, 0.79, 0.8, 5.0}) b.add(a);
    EXPECT_EQ(b.hits02, 2);  // below 0.1
    EXPECT_EQ(b.hits03, 2);  // 0.1 up to below 0.2
    EXPECT_EQ(b.hits04, 2);  // 0.8 and above; 0.2 and 0.79 are in no band
}

TEST(SummaryPasses, MarkersWithTheirBestStatistic) {
    {
        Limits l(0, 0.1, 0.05);  // R²: strong markers pass, weak ones do not
        EXPECT_TRUE(summaryPasses(0.1, 0.9));
        EXPECT_FALSE(summaryPasses(0.1, 0.03));
        EXPECT_FALSE(summaryPasses(0.0999, 0.9));
        EXPECT_FALSE(summaryPasses(0.5, -1));
    }
    {
        Limits l(1, 0.1, 2);
        EXPECT_TRUE(summaryPasses(0.2, 2));
        EXPECT_FALSE(summaryPasses(0.2, 1.99));
    }
    {
        Limits l(2, 0.1, 0.05);
        EXPECT_TRUE(summaryPasses(0.2, 0.05));
        EXPECT_FALSE(summaryPasses(0.2, 0.06));
        EXPECT_FALSE(summaryPasses(0.2, -1));
    }
}

namespace {
// What the lines written by write give in a fresh file.
template <class Write>
std::string written(Write write) {
    char name[] = "/tmp/tarven_hits_XXXXXX";
    close(mkstemp(name));
    {
        Writer w;
        EXPECT_TRUE(w.open(name));
        write(w);
        w.close();
    }
    std::ifstream f(name);
    std::stringstream ss;
    ss << f.rdbuf();
    unlink(name);
    return ss.str();
}
}  // namespace

TEST(WriteHitLine, NotComputedStatisticsAreNA) {
    EXPECT_EQ(written([](Writer& w) {
                  putHitHeader(w);
                  writeHitLine(w, "bmi", "rs1", -0.1234567, 0.5, 1.5, 1.5e-05);
                  writeHitLine(w, "bmi", "rs2", 0.3, 1, -1, -1);
                  writeHitLine(w, "bmi", "rs3", 0.3, 0.99, 1e200, 0);  // an exact tail below the doubles
              }),
              "Pheno\tSNPID\tSlope\tR2\tt-value\tp-value\t\n"
              "bmi\trs1\t-0.123457\t0.5\t1.5\t1.5e-05\n"
              "bmi\trs2\t0.3\t1\tNA\tNA\n"
              "bmi\trs3\t0.3\t0.99\t1e+200\t0\n");
}

TEST(WriteHitLine, Log10Header) {
    pvalueKind = PValueKind::Log10;
    EXPECT_EQ(written([](Writer& w) {
                  putHitHeader(w);
                  writeHitLine(w, "bmi", "rs1", 0.2, 0.5, 40, 227.054835549774);
              }),
              "Pheno\tSNPID\tSlope\tR2\tt-value\tlog10p\t\n"
              "bmi\trs1\t0.2\t0.5\t40\t227.055\n");
    pvalueKind = PValueKind::Table;
}
