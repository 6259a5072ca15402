// Bin-based scans: token stream, dosage markers, phenotype values, bin membership, bin-mean fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "bin_scan.h"
#include "bins.h"
#include "core/tokens.h"
#include "df.h"
#include "scan_settings.h"

namespace {
std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Scan settings for one test, restored afterwards.
struct Settings {
    Settings(double slope, int xm) {
        slope_lim = slope;
        xmethod = xm;
    }
    ~Settings() {
        slope_lim = 0;
        xmethod = 0;
        clearTable();
    }
};

// Totals of n bins with one individual each, whose dosage is y[k] and phenotype value x[k].
BinSums oneEach(const std::vector<double>& y, const std::vector<double>& x = {}) {
    BinSums s;
    s.count.assign(y.size(), 1);
    s.sum = y;
    s.sum.push_back(0);
    s.sumX = x.empty() ? std::vector<double>(y.size(), 0.0) : x;
    return s;
}
}  // namespace

TEST(ReadDosageMarker, FixedTokenCountsAcrossLines) {
    // two markers of 8 fields, the second broken over two lines; then a marker cut after one dosage
    LineReader in(writeFile("markers.ad", "1 rs1 10 A G 0 1.5 x\n1 rs2 20\nC T 2 0.25 1\n1 rs3 30 G A 2\n"));
    TokenReader tokens(in);
    std::string name;
    std::vector<double> d;
    ASSERT_EQ(readDosageMarker(tokens, 8, name, d), 3u);
    EXPECT_EQ(name, "rs1");
    EXPECT_EQ(d, (std::vector<double>{0, 1.5, 0}));  // "x" reads as 0
    ASSERT_EQ(readDosageMarker(tokens, 8, name, d), 3u);
    EXPECT_EQ(name, "rs2");
    EXPECT_EQ(d, (std::vector<double>{2, 0.25, 1}));
    ASSERT_EQ(readDosageMarker(tokens, 8, name, d), 1u);  // the file ends inside the dosages
    EXPECT_EQ(name, "rs3");
    EXPECT_EQ(d[0], 2);
    EXPECT_FALSE(readDosageMarker(tokens, 8, name, d));
}

TEST(ReadDosageMarker, NoMarkerWithoutItsFirstDosage) {
    std::string name;
    std::vector<double> d;
    for (const char* text : {"", "1", "1 rs1", "1 rs1 10 A G", "1 rs1 10 A G\n\n"}) {
        LineReader in(writeFile("cut.ad", text));
        TokenReader tokens(in);
        EXPECT_FALSE(readDosageMarker(tokens, 7, name, d)) << '"' << text << '"';
    }
    // without dosage columns a marker is its five leading tokens (at least five, also for fewer fields)
    LineReader in(writeFile("lead.ad", "1 rs1 10 A G 1 rs2 20 C"));
    TokenReader tokens(in);
    ASSERT_EQ(readDosageMarker(tokens, 3, name, d), 0u);
    EXPECT_EQ(name, "rs1");
    EXPECT_FALSE(readDosageMarker(tokens, 3, name, d));
}

TEST(ParsePhenotypeValues, MissingEmptyAndNonNumbers) {
    Missing = "NA";
    std::vector<std::string_view> fields = {"pheno", "1.5", "NA", "", "abc", "-999.999", "na"};
    std::vector<double> values, present;
    parsePhenotypeValues(fields, values, present);
    EXPECT_EQ(values, (std::vector<double>{1.5, kPhenoMissing, kPhenoMissing, 0, kPhenoMissing, 0}));
    // a value that reads as the marker itself still counts for the borders
    EXPECT_EQ(present, (std::vector<double>{1.5, 0, kPhenoMissing, 0}));
    Missing.clear();
}

TEST(PhenoBins, SumsEqualANaiveLoopOverEveryBin) {
    // ascending bins with an empty one, bins with a gap, and overlapping bins
    const std::vector<std::vector<double>> lower = {{0, 3, 3, 7}, {0, 5}, {0, 2, 4}};
    const std::vector<std::vector<double>> upper = {{3, 3, 7, 11}, {3, 11}, {6, 8, 11}};
    std::vector<double> values, dosage;
    uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 40) / double(1 << 24);
    };
    for (int i = 0; i < 200; ++i) {
        const double u = next();
        values.push_back(u < 0.05 ? kPhenoMissing : u < 0.08 ? std::nan("") : std::floor(u * 12 * 4) / 4);
        dosage.push_back(std::floor(next() * 2000) / 1000);
    }
    values.resize(190);  // the genotype file has individuals beyond the phenotype line
    for (size_t b = 0; b < lower.size(); ++b) {
        border1 = lower[b];
        border2 = upper[b];
        for (size_t nIndividuals : {size_t(200), size_t(150)}) {
            for (size_t nDosages : {nIndividuals, size_t(37)}) {
                PhenoBins bins;
                bins.build(values, nIndividuals);
                BinSums got;
                bins.sums(dosage.data(), nDosages, got);
                const size_t n = border1.size();
                std::vector<long long> count(n, 0);
                std::vector<double> sum(n, 0.0), sumX(n, 0.0);
                for (size_t i = 0; i < std::min({values.size(), nIndividuals, nDosages}); ++i)
                    for (size_t k = 0; k < n; ++k)
                        if (inBin(k, values[i], kPhenoMissing)) {
                            sum[k] += dosage[i];
                            ++count[k];
                            sumX[k] += values[i];
                        }
                ASSERT_EQ(got.count.size(), n);
                for (size_t k = 0; k < n; ++k) {
                    EXPECT_EQ(got.count[k], count[k]) << b << ' ' << k;
                    EXPECT_EQ(got.sum[k], sum[k]) << b << ' ' << k;  // same additions, same order
                    EXPECT_EQ(got.sumX[k], sumX[k]) << b << ' ' << k;
                }
            }
        }
    }
    border1.clear();
    border2.clear();
}

TEST(FitBinMeans, MeansOnALineGiveR2OneAndNoT) {
    Settings s(0.1, 0);
    df1();
    const BinFit fit = fitBinMeans(oneEach({3, 5, 7}));  // y = 2x + 1
    EXPECT_EQ(fit.slope, 2);
    EXPECT_EQ(fit.r2, 1);
    EXPECT_EQ(fit.t, -1);
    EXPECT_EQ(fit.p, -1);
}

TEST(FitBinMeans, HandComputedThreeBins) {
    // means 0, 1, 1 at x = 1, 2, 3: slope 1/2, SSr 1/6, SSt 2/3, R² 3/4, t = sqrt(3); with one
    // degree of freedom P(|T| > sqrt(3)) = 1 - 2 atan(sqrt(3)) / pi = 1/3
    Settings s(0.1, 0);
    df1();
    const BinFit fit = fitBinMeans(oneEach({0, 1, 1}));
    EXPECT_EQ(fit.slope, 0.5);
    EXPECT_NEAR(fit.r2, 0.75, 1e-15);
    EXPECT_NEAR(fit.t, std::sqrt(3.0), 1e-14);
    EXPECT_NEAR(fit.p, 1.0 / 3.0, 1e-4);  // linear interpolation in the table
}

TEST(FitBinMeans, MeanXAndEmptyBins) {
    Settings s(0, 1);
    df1();
    // bins at mean phenotype 10, 20, 40 with dosage means 1, 2, 4: a line of slope 0.1 through 0
    BinSums sums = oneEach({1, 2, 4}, {10, 20, 40});
    sums.count = {2, 2, 2};
    sums.sum = {2, 4, 8, 0};
    sums.sumX = {20, 40, 80};
    BinFit fit = fitBinMeans(sums);
    EXPECT_NEAR(fit.slope, 0.1, 1e-16);
    EXPECT_NEAR(fit.r2, 1, 1e-15);
    // an empty bin takes part with x and y 0: points (0, 0), (20, 2), (40, 4) again on a line
    sums.count = {0, 2, 2};
    fit = fitBinMeans(sums);
    EXPECT_NEAR(fit.slope, 0.1, 1e-16);
    // with integer x the empty first bin is the point (1, 0)
    xmethod = 0;
    fit = fitBinMeans(sums);
    EXPECT_EQ(fit.slope, 2);  // (0, 2, 4) at x = 1, 2, 3
}

TEST(FitBinMeans, NotComputedBelowTheSlopeLimitOrWithTwoBins) {
    Settings s(0.5, 0);
    df1();
    BinFit fit = fitBinMeans(oneEach({1, 1, 1}));  // equal means: slope 0
    EXPECT_EQ(fit.slope, 0);
    EXPECT_EQ(fit.r2, -1);
    fit = fitBinMeans(oneEach({0, 0.5, 1}));  // slope exactly at the limit is computed
    EXPECT_EQ(fit.slope, 0.5);
    EXPECT_EQ(fit.r2, 1);
    fit = fitBinMeans(oneEach({0, 0.2, 0.9}));  // slope 0.45 < 0.5
    EXPECT_NEAR(fit.slope, 0.45, 1e-15);
    EXPECT_EQ(fit.r2, -1);
    EXPECT_EQ(fit.t, -1);
    EXPECT_EQ(fit.p, -1);
    fit = fitBinMeans(oneEach({0, 1}));  // two bins: a slope, never a statistic
    EXPECT_EQ(fit.slope, 1);
    EXPECT_EQ(fit.r2, -1);
    fit = fitBinMeans(oneEach({0, std::nan(""), 1}));  // a slope that is not a number counts as below
    EXPECT_TRUE(std::isnan(fit.slope));
    EXPECT_EQ(fit.r2, -1);
}

TEST(FitBinMeans, EqualMeansWithoutSlopeLimitGiveR2Zero) {
    Settings s(0, 0);
    df1();
    const BinFit fit = fitBinMeans(oneEach({1, 1, 1}));
    EXPECT_EQ(fit.slope, 0);
    EXPECT_EQ(fit.r2, 0);  // no spread at all
    EXPECT_EQ(fit.t, -1);  // t = 0 is not above 0
    EXPECT_EQ(fit.p, -1);
}

TEST(FitBinMeans, NoTableGivesNoPValue) {
    Settings s(0, 0);
    std::vector<double> y;
    for (int k = 0; k < 12; ++k) y.push_back(k % 3 + 0.1 * k);
    const BinFit fit = fitBinMeans(oneEach(y));
    EXPECT_GT(fit.t, 0);
    EXPECT_EQ(fit.p, -1);
}
