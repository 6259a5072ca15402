// Hit test, slope bands, hit lines and the marker-summary rule of the scans.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "scan/hits.h"
#include "scan/pvalue.h"
#include "scan/settings.h"

using namespace scan;

namespace {
// Sets only the three fields the hit rules are tested with; the rest of Settings keeps its
// defaults.
Settings limits(Statistic stat, double slopeLim, double statLim) {
    Settings set;
    set.statistic = stat;
    set.slopeLim = slopeLim;
    set.statLim = statLim;
    return set;
}
}  // namespace

TEST(PassesStatistic, EachStatisticAgainstItsLimit) {
    {
        const Settings l = limits(Statistic::P, 0.1, 0.05);
        // The values after the settings are R², t and p. A p equal to the limit still passes.
        EXPECT_TRUE(passesStatistic(l, 0.9, 5, 0.05));
        EXPECT_FALSE(passesStatistic(l, 0.9, 5, 0.0500001));
        // As a plain number -1 would be below the p limit of 0.05, so it passes unless it is
        // excluded explicitly.
        EXPECT_FALSE(passesStatistic(l, -1, -1, -1));  // not computed
    }
    {
        const Settings l = limits(Statistic::T, 0.1, 0.05);  // the t limit compares with t itself
        EXPECT_FALSE(passesStatistic(l, 0.9, 0.04, 0.5));
        EXPECT_TRUE(passesStatistic(l, 0.9, 0.06, 0.5));
        // With a limit of -2 a t of -1 would pass the comparison; only its meaning as not computed
        // makes it fail.
        const Settings m = limits(Statistic::T, 0.1, -2);
        EXPECT_FALSE(passesStatistic(m, -1, -1, -1));
    }
    {
        const Settings l = limits(Statistic::R2, 0.1, -1);  // R²: -1 is not excluded
        EXPECT_TRUE(passesStatistic(l, -1, -1, -1));
        const Settings m = limits(Statistic::R2, 0.1, 0.5);
        EXPECT_TRUE(passesStatistic(m, 0.5, -1, -1));
        // Only the chosen statistic counts: a large t and a tiny p do not help an R² just below
        // its limit.
        EXPECT_FALSE(passesStatistic(m, 0.49, 9, 1e-9));
    }
}

TEST(SlopeBands, BoundariesAgainstTheSlopeLimit) {
    SlopeBands b;
    // The bands are multiples of the limit 0.4: below a quarter (0.1), from there to below half
    // (0.2), and from double (0.8) upwards.
    for (double a : {0.0, 0.0999, 0.1, 0.1999, 0.2, 0.79, 0.8, 5.0}) b.add(a, 0.4);
    EXPECT_EQ(b.hits02, 2);  // below 0.1
    EXPECT_EQ(b.hits03, 2);  // 0.1 up to below 0.2
    EXPECT_EQ(b.hits04, 2);  // 0.8 and above; 0.2 and 0.79 are in no band
}

TEST(SummaryPasses, MarkersWithTheirBestStatistic) {
    {
        const Settings l = limits(Statistic::R2, 0.1, 0.05);  // R²: strong markers pass, weak ones do not
        EXPECT_TRUE(summaryPasses(l, 0.1, 0.9));
        EXPECT_FALSE(summaryPasses(l, 0.1, 0.03));
        // The slope limit is inclusive, so 0.1 passed above and 0.0999 fails despite its strong
        // R².
        EXPECT_FALSE(summaryPasses(l, 0.0999, 0.9));
        EXPECT_FALSE(summaryPasses(l, 0.5, -1));
    }
    {
        const Settings l = limits(Statistic::T, 0.1, 2);
        EXPECT_TRUE(summaryPasses(l, 0.2, 2));
        EXPECT_FALSE(summaryPasses(l, 0.2, 1.99));
    }
    {
        const Settings l = limits(Statistic::P, 0.1, 0.05);
        EXPECT_TRUE(summaryPasses(l, 0.2, 0.05));
        EXPECT_FALSE(summaryPasses(l, 0.2, 0.06));
        // The same trap as in passesStatistic: -1 is below the p limit but means that nothing was
        // computed.
        EXPECT_FALSE(summaryPasses(l, 0.2, -1));
    }
}

namespace {
// What write puts into a Writer.
template <class Write>
std::string written(Write write) {
    char name[] = "/tmp/tarven_hits_XXXXXX";
    // mkstemp creates the file and fills in the name; its descriptor is not needed, because the
    // Writer opens the file again by name.
    close(mkstemp(name));
    {
        Writer w;
        EXPECT_TRUE(w.open(name));
        write(w);
        // Closing comes before the file is read back, so that everything the Writer still buffers
        // is in it.
        w.close();
    }
    std::ifstream f(name);
    std::stringstream ss;
    ss << f.rdbuf();
    unlink(name);
    return ss.str();
}
}  // namespace

TEST(WriteHitLine, NotComputedStatisticsAreNAInEitherFormat) {
    // The header line ends with a tab and the hit lines do not. Numbers have six significant
    // digits here, and a p of exactly 0 is a value, printed as 0; only -1 turns into NA.
    EXPECT_EQ(written([](Writer& w) {
                  putHitHeader(w, PValueKind::Table);
                  writeHitLine(w, "bmi", "rs1", -0.1234567, 0.5, 1.5, 1.5e-05);
                  writeHitLine(w, "bmi", "rs2", 0.3, 1, -1, -1);
                  writeHitLine(w, "bmi", "rs3", 0.3, 0.99, 1e200, 0);  // an exact tail below the doubles
              }),
              "Pheno\tSNPID\tSlope\tR2\tt-value\tp-value\t\n"
              "bmi\trs1\t-0.123457\t0.5\t1.5\t1.5e-05\n"
              "bmi\trs2\t0.3\t1\tNA\tNA\n"
              "bmi\trs3\t0.3\t0.99\t1e+200\t0\n");
    EXPECT_EQ(written([](Writer& w) {
                  // The fixed format gives six decimals, but p has three decimals and an exponent.
                  // kUnusedP turns p alone into NA, while t is still printed.
                  writeHitLine(w, "bmi", "rs1", -0.1234567, 0.5, 1.5, 1.5e-05, NumberFormat::Fixed);
                  writeHitLine(w, "bmi", "rs2", 0.3, 1, -1, -1, NumberFormat::Fixed);
                  writeHitLine(w, "bmi", "rs3", 0.3, 0.99, 2.5, kUnusedP, NumberFormat::Fixed);
              }),
              "bmi\trs1\t-0.123457\t0.500000\t1.500000\t1.500e-05\n"
              "bmi\trs2\t0.300000\t1.000000\tNA\tNA\n"
              "bmi\trs3\t0.300000\t0.990000\t2.500000\tNA\n");
}

TEST(WriteHitLine, Log10Headers) {
    EXPECT_EQ(written([](Writer& w) {
                  putHitHeader(w, PValueKind::Log10);
                  writeHitLine(w, "bmi", "rs1", 0.2, 0.5, 40, 227.054835549774);
              }),
              "Pheno\tSNPID\tSlope\tR2\tt-value\tlog10p\t\n"
              "bmi\trs1\t0.2\t0.5\t40\t227.055\n");
    Settings set;
    set.pvalue = PValueKind::Log10;
    // Unlike the hit header, the summary header comes without a line end, as does the summary line
    // of MarkerTally.
    EXPECT_EQ(written([&](Writer& w) { putSummaryHeader(w, set); }),
              "Marker\tMarkerID\tHits\tTotHits\t<0.25*slope\t<0.5*slope\t>2*slope\tAbsMaxSlope\tlog10p\tBestPheno");
}

// Three phenotypes of one marker: the steepest one's statistic is the best, R² only where it was
// computed; hits, bands and the running total; the summary line in either format.
TEST(MarkerTally, BestStatisticHitsAndSummary) {
    const struct {
        Statistic statistic;
        double best;  // the best statistic after the three phenotypes
    } kCases[] = {{Statistic::R2, 0.9}, {Statistic::T, -1}, {Statistic::P, -1}};
    for (const auto& c : kCases) {
        const Settings set = limits(c.statistic, 0.5, c.statistic == Statistic::P ? 0.05 : 0.1);
        MarkerTally tally;
        const std::string hits = written([&](Writer& w) {
            // steep and computed; flatter; steepest but not computed (its statistics are -1)
            tally.record(set, w, NumberFormat::General, "a", "rs", tally.steepest(0, 0.8), true, 0.8, 0.9, 3, 0.01);
            // steepest is given the absolute slope and record the signed one. 0.6 is less than the
            // 0.8 of "a", so "a" stays the best here. For R² and t this phenotype is a hit (0.2
            // against 0.1), for p it is not (0.9 against 0.05).
            tally.record(set, w, NumberFormat::General, "b", "rs", tally.steepest(1, 0.6), true, -0.6, 0.2, 0.2, 0.9);
            tally.record(set, w, NumberFormat::General, "c", "rs", tally.steepest(2, 1.2), false, 1.2, -1, -1, -1);
        });
        // The index given to steepest, here that of "c" with slope 1.2, even though its statistics
        // were not computed.
        EXPECT_EQ(tally.best, 2);
        EXPECT_EQ(tally.absMaxSlope, 1.2);
        EXPECT_EQ(tally.bestStatistic, c.best) << int(c.statistic);
        // The slope 1.2 is above the limit 0.5 in all three cases, so the statistic decides: 0.9
        // passes for R², and -1 fails for t and p.
        EXPECT_EQ(tally.summaryPasses(set), c.statistic == Statistic::R2) << int(c.statistic);
        if (c.statistic == Statistic::P) {
            EXPECT_EQ(hits, "a\trs\t0.8\t0.9\t3\t0.01\n");
            EXPECT_EQ(tally.hits, 1);
            EXPECT_EQ(tally.totalHits, 3);  // 1 after each of the three phenotypes
        }
    }
    const Settings set = limits(Statistic::R2, 0.5, 0.1);
    MarkerTally tally;
    // The returned hit line is ignored; this call only fills the tally.
    written([&](Writer& w) {
        tally.record(set, w, NumberFormat::General, "a", "rs", tally.steepest(0, 0.8), true, 0.8, 0.9, 3, 0.01);
    });
    const auto summary = [&](NumberFormat f) {
        return written([&](Writer& w) { tally.writeSummary(w, f, "rs7", 7, "a"); });
    };
    // All three bands are 0: with the limit 0.5 they lie below 0.125, from 0.125 to below 0.25,
    // and from 1 upwards, and 0.8 is in none of them.
    EXPECT_EQ(summary(NumberFormat::General), "rs7\t7\t1\t1\t0\t0\t0\t0.8\t0.9\ta");
    // Writing the summary leaves the tally unchanged, so the same counts appear again. The slope
    // gets six decimals, the best statistic three and an exponent.
    EXPECT_EQ(summary(NumberFormat::Fixed), "rs7\t7\t1\t1\t0\t0\t0\t0.800000\t9.000e-01\ta");
}
