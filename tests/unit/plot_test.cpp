// Units of the plot mode: chromosome order, header recognition, the p-value bins, the thinning grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/table.h"
#include "plot/chromosomes.h"
#include "plot/results.h"
#include "plot/thinning.h"

using namespace plot;

// The 13 names yield 11 labels, because X with 23 and MT with M share an entry. Numbers are
// ordered by value, so 2 comes before 10, and a "chr" prefix is dropped from the label.
TEST(ChromTable, NaturalOrderWithAliases) {
    ChromTable t;
    for (const char* name : {"chr10", "2", "X", "Un", "1", "MT", "23", "chrY", "M", "GL000192.1", "22", "25", "01"})
        t.index(name);
    std::vector<std::string> got;
    for (uint32_t i : t.drawingOrder()) got.push_back(t.label(i));
    // 23 is X and M is MT; 25 (plink's XY) and 01 are names of their own, in text order after MT
    EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "10", "22", "X", "Y", "MT", "01", "25", "GL000192.1", "Un"}));
    EXPECT_EQ(t.index("chrX"), t.index("23"));
}

TEST(RecogniseHeader, KindsAndPColumns) {
    const struct {
        const char* header;
        bool ok;
        TableKind kind;
        // Index of the p-value column, counted from 0: in the first header p-value is the sixth
        // word, so 5.
        size_t p;
        bool log10;
    } cases[] = {
        {"Pheno\tSNPID\tSlope\tR2\tt-value\tp-value\t", true, TableKind::Scan, 5, false},
        {"Pheno\tSNPID\tSlope\tR2\tt-value\tlog10p", true, TableKind::Scan, 5, true},
        {"#CHROM\tPOS\tID\tREF\tALT\tA1\tTEST\tOBS_CT\tBETA\tSE\tT_STAT\tP\tERRCODE", true, TableKind::Plink2, 11, false},
        {"#CHROM\tPOS\tID\tREF\tALT\tA1\tTEST\tOBS_CT\tOR\tLOG(OR)_SE\tZ_STAT\tLOG10_P", true, TableKind::Plink2, 11, true},
        {"CHROM GENPOS ID ALLELE0 ALLELE1 A1FREQ N TEST BETA SE CHISQ LOG10P EXTRA", true, TableKind::Regenie, 11, true},
        {"#CHROM\tPOS\tREF\tP", false, TableKind::Plink2, 0, false},      // no ID
        {"Pheno\tSNPID\tSlope\tR2\tt-value", false, TableKind::Scan, 0, false},  // no p column
        {"SNP CHR BP P", false, TableKind::Scan, 0, false},
    };
    std::vector<std::string_view> words;
    for (const auto& c : cases) {
        // Splits at tabs and at spaces alike, as the headers use both. The words are views into
        // the header text, which outlives them here.
        splitBlanks(c.header, words);
        ResultLayout l;
        ASSERT_EQ(recogniseHeader(words, l), c.ok) << c.header;
        // For a refused header only the refusal is checked; the kind and column in its row are not
        // compared.
        if (!c.ok) continue;
        EXPECT_EQ(l.kind, c.kind) << c.header;
        EXPECT_EQ(l.p, c.p) << c.header;
        EXPECT_EQ(l.log10p, c.log10) << c.header;
    }
}

// A p of 0 has no finite logarithm and is drawn at 323.306, which is -log10 of the smallest
// positive double, and so is an infinite log10 value. A finite 400 is kept as it is, although
// 10^-400 is too small for a double.
TEST(ReadP, RangeAndSpecialValues) {
    const struct {
        const char* text;
        bool log10, ok;
        double y;
    } cases[] = {{"0.01", false, true, 2},   {"1", false, true, 0},         {"0", false, true, 323.3062153431158},
                 {"NA", false, false, 0},    {"1.5", false, false, 0},      {"-0.1", false, false, 0},
                 {"nan", false, false, 0},   {"7.5", true, true, 7.5},      {"400", true, true, 400},
                 {"-1", true, false, 0},     {"inf", true, true, 323.3062153431158}};
    for (const auto& c : cases) {
        double y = -1, p = -1;
        ASSERT_EQ(readP(c.text, c.log10, y, p), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(y, c.y, 1e-9) << c.text;
        }
    }
}

// Quantiles read from the bins stay within a bin's width of the exact order statistics.
TEST(PValueCollector, QuantilesNearExact) {
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<double> ps;
    // The power pushes values towards 0. About 1 in 2000 falls below 1e-5, so both the exactly
    // kept values and the bins are put to use.
    for (int i = 0; i < 200001; ++i) ps.push_back(std::pow(u(rng), 1.5));
    ps.push_back(0);
    ps.push_back(1);
    PValueCollector c(1e-5);
    for (double p : ps) c.add(p);
    // Sorted only after all values were added, so the collector gets them unordered while ps[r]
    // becomes the exact value of rank r, counted from 0.
    std::sort(ps.begin(), ps.end());
    ASSERT_EQ(c.count(), ps.size());
    for (uint64_t r : {0ul, 1ul, 5ul, 1000ul, 100000ul, 100001ul, 200001ul, 200002ul}) {
        double want = ps[r], got = c.quantile(r);
        if (want < 1e-5) {
            EXPECT_EQ(got, want) << r;  // kept exactly
        } else {
            // The allowance is relative to the value, so small p-values are held to the same
            // number of digits as large ones.
            EXPECT_NEAR(got, want, 3.1e-5 * want) << r;
        }
    }
    EXPECT_NEAR(c.median(), 0.5 * (ps[100000] + ps[100001]), 3.1e-5 * ps[100000]);
    uint64_t n = 0;
    double last = -1;
    c.forEach([&](uint64_t r, double p) {
        EXPECT_EQ(r, n++);
        // Values come in rising order, apart from a tiny allowance for rounding.
        EXPECT_GE(p, last - 1e-9);
        EXPECT_LE(p, 1.0);
        last = p;
    });
    EXPECT_EQ(n, ps.size());
}

// Thinned points are bounded by the grid whatever the input size; points above the line all stay.
TEST(ManhattanThinner, BoundedBelowLineAllAbove) {
    const uint32_t columns = 100, rows = 50;
    ManhattanThinner t(5.0, columns, rows);
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> u(0, 1);
    std::set<std::pair<uint32_t, int64_t>> added;
    int above = 0;
    for (int i = 0; i < 300000; ++i) {
        uint32_t chrom = uint32_t(i % 3);
        // The third chromosome has positions only from 1000000000 upwards, to show that a span
        // starts at the first position added and not at 0.
        int64_t pos = int64_t(u(rng) * 5e7) + (i % 3 == 2 ? 1000000000 : 0);  // one far from 0
        // Every 997th point is placed on or above the line at 5. The others rarely get there, but
        // can, so above is counted from y and not from i. Adding 1e-300 keeps the logarithm finite
        // should the generator return 0.
        double y = i % 997 == 0 ? 5 + 10 * u(rng) : -std::log10(u(rng) + 1e-300) * 0.7;
        if (y >= 5) ++above;
        added.insert({chrom, pos});
        // Every point is added with a name, yet only those on or above the line may come back with
        // one, which is how the two kinds are told apart below.
        t.add(chrom, pos, y, "rs" + std::to_string(i));
    }
    std::vector<GenomePoint> kept = t.points();
    size_t keptAbove = 0;
    for (const GenomePoint& p : kept) {
        EXPECT_TRUE(added.count({p.chrom, p.pos})) << "a kept point is one that was added";
        keptAbove += p.name != kNoName;
        if (p.name == kNoName) {
            EXPECT_LT(p.y, 5);
        }
    }
    EXPECT_EQ(keptAbove, size_t(above));
    // The limit is 2 * 100 * 50 = 10000 points, although nearly 300000 were added below the line.
    EXPECT_LE(kept.size() - keptAbove, size_t(2 * columns * rows));
    EXPECT_GT(kept.size() - keptAbove, size_t(columns));  // thinning keeps the picture filled
    int64_t lo, hi;
    // lo and hi have no starting values, so the test must stop here if span finds nothing.
    ASSERT_TRUE(t.span(2, lo, hi));
    EXPECT_GE(lo, 1000000000);
}
