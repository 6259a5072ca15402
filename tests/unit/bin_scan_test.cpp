// Bin-based scans: token stream, dosage markers, phenotype values, bin membership, bin-mean fit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "scan/bin_scan.h"
#include "scan/bins.h"
#include "core/numbers.h"
#include "core/token_stream.h"
#include "scan/student_t.h"
#include "scan/settings.h"

using namespace scan;

namespace {
std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A run with the slope limit and x method of a test and, unless told otherwise, the table of
// one degree of freedom.
BinScanRun runWith(double slope, XMethod xm, bool withTable = true) {
    BinScanRun run;
    run.set.slopeLim = slope;
    run.set.xmethod = xm;
    if (withTable) df1(run.table);
    return run;
}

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
    TokenStream tokens(in);
    DoubleCache numbers;
    std::string name;
    std::vector<double> d;
    ASSERT_EQ(readDosageMarker(tokens, numbers, 8, name, d), 3u);
    EXPECT_EQ(name, "rs1");
    EXPECT_EQ(d, (std::vector<double>{0, 1.5, 0}));  // "x" reads as 0
    ASSERT_EQ(readDosageMarker(tokens, numbers, 8, name, d), 3u);
    EXPECT_EQ(name, "rs2");
    EXPECT_EQ(d, (std::vector<double>{2, 0.25, 1}));
    ASSERT_EQ(readDosageMarker(tokens, numbers, 8, name, d), 1u);  // the file ends inside the dosages
    EXPECT_EQ(name, "rs3");
    EXPECT_EQ(d[0], 2);
    EXPECT_FALSE(readDosageMarker(tokens, numbers, 8, name, d));
}

TEST(ReadDosageMarker, NoMarkerWithoutItsFirstDosage) {
    std::string name;
    std::vector<double> d;
    for (const char* text : {"", "1", "1 rs1", "1 rs1 10 A G", "1 rs1 10 A G\n\n"}) {
        LineReader in(writeFile("cut.ad", text));
        TokenStream tokens(in);
        DoubleCache numbers;
        EXPECT_FALSE(readDosageMarker(tokens, numbers, 7, name, d)) << '"' << text << '"';
    }
    // without dosage columns a marker is its five leading tokens (at least five, also for fewer fields)
    LineReader in(writeFile("lead.ad", "1 rs1 10 A G 1 rs2 20 C"));
    TokenStream tokens(in);
    DoubleCache numbers;
    ASSERT_EQ(readDosageMarker(tokens, numbers, 3, name, d), 0u);
    EXPECT_EQ(name, "rs1");
    EXPECT_FALSE(readDosageMarker(tokens, numbers, 3, name, d));
}

TEST(ReadGenMarker, SinglePrecisionDosagesAndSurplusFields) {
    // 5 + 2 triplets + 2 surplus fields per marker; the second marker runs over a line end
    LineReader in(writeFile("markers.gen", "1 rs1 10 A G 0.1 0.3 0.6 0.9 0.1 0 0.98 x\n"
                                           "1 rs2 20 C T 1 0 0\n0 0 1 0.5 z\n1 rs3 30 G A 0 1 0 0 1\n"));
    TokenStream tokens(in);
    DoubleCache numbers;
    std::string name;
    std::vector<double> d;
    ASSERT_EQ(readGenMarker(tokens, numbers, 13, name, d), 2u);
    EXPECT_EQ(name, "rs1");
    EXPECT_EQ(d[0], 1.5);                    // 2 * 0.6f + 0.3f rounds to 1.5 in single precision
    EXPECT_EQ(d[1], double(0.1f));           // not the double 0.1
    EXPECT_NE(d[1], 0.1);
    ASSERT_EQ(readGenMarker(tokens, numbers, 13, name, d), 2u);  // the surplus fields were skipped
    EXPECT_EQ(name, "rs2");
    EXPECT_EQ(d, (std::vector<double>{0, 2}));
    ASSERT_EQ(readGenMarker(tokens, numbers, 13, name, d), 1u);  // the file ends inside the second triplet
    EXPECT_EQ(name, "rs3");
    EXPECT_EQ(d[0], 1);
    EXPECT_FALSE(readGenMarker(tokens, numbers, 13, name, d));
}

TEST(ReadGenMarker, NoMarkerWithoutItsFirstTriplet) {
    std::string name;
    std::vector<double> d;
    for (const char* text : {"", "1 rs1 10 A G", "1 rs1 10 A G 0.1 0.3"}) {
        LineReader in(writeFile("cut.gen", text));
        TokenStream tokens(in);
        DoubleCache numbers;
        EXPECT_FALSE(readGenMarker(tokens, numbers, 8, name, d)) << '"' << text << '"';
    }
    // fewer than three fields after the leading five: no triplet, the fields are skipped
    LineReader in(writeFile("lead.gen", "1 rs1 10 A G 0.9 x\n1 rs2 20 C T 1 y\n"));
    TokenStream tokens(in);
    DoubleCache numbers;
    ASSERT_EQ(readGenMarker(tokens, numbers, 7, name, d), 0u);
    EXPECT_EQ(name, "rs1");
    ASSERT_EQ(readGenMarker(tokens, numbers, 7, name, d), 0u);
    EXPECT_EQ(name, "rs2");
    EXPECT_FALSE(readGenMarker(tokens, numbers, 7, name, d));
}

TEST(ReadMarkers, LongLinesAndBreaksAnywhereAgreeWithATokenSplit) {
    // markers of 3000 individuals (lines far longer than one window of the token stream), some
    // broken over several lines, white space of every kind, odd texts among the numbers; each
    // marker read as a dosage and as a probability marker against a plain split of the file
    const size_t nInd = 3000;
    const char* texts[] = {"0", "1", "0.5", "0.25", "0.9871", "1.0000", "2", "0.1", "0.3333333333333333",
                           "x", "1e-3", "-0.5", ".5", "0.00001", "123456789012345678", "nan", "1.", "0.7"};
    const char* spaces[] = {" ", " ", " ", "  ", "\t", "\r\n", "\n", "\v", "\f", " \n\n "};
    uint64_t state = 5;
    auto next = [&](unsigned n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return unsigned(state >> 33) % n;
    };
    std::vector<std::vector<std::string>> markers;
    std::string text;
    for (int m = 0; m < 6; ++m) {
        std::vector<std::string> fields = {"1", "rs" + std::to_string(m), "10", "A", "G"};
        for (size_t k = 0; k < 3 * nInd + 1; ++k) fields.emplace_back(texts[next(sizeof texts / sizeof *texts)]);
        const bool broken = m % 2 == 1;
        for (size_t k = 0; k < fields.size(); ++k)
            text += fields[k] + (k + 1 == fields.size() ? "\n" : broken ? spaces[next(10)] : " ");
        markers.push_back(fields);
    }
    const std::string path = writeFile("long.gen", text);
    const size_t fieldCount = 5 + 3 * nInd + 1;
    for (size_t block : {size_t(1) << 20, size_t(4096)}) {
        std::string name;
        std::vector<double> d;
        LineReader in(path);
        in.setBlockSize(block);
        TokenStream tokens(in);
        DoubleCache numbers;
        for (const auto& fields : markers) {
            ASSERT_EQ(readGenMarker(tokens, numbers, fieldCount, name, d), nInd);
            EXPECT_EQ(name, fields[1]);
            for (size_t i = 0; i < nInd; ++i) {
                const double want =
                    double(2 * float(parseDouble(fields[5 + 3 * i + 2])) + float(parseDouble(fields[5 + 3 * i + 1])));
                ASSERT_EQ(std::bit_cast<uint64_t>(d[i]), std::bit_cast<uint64_t>(want)) << name << ' ' << i;
            }
        }
        EXPECT_FALSE(readGenMarker(tokens, numbers, fieldCount, name, d));
        tokens.rewind();
        for (const auto& fields : markers) {
            ASSERT_EQ(readDosageMarker(tokens, numbers, fieldCount, name, d), fieldCount - 5);
            EXPECT_EQ(name, fields[1]);
            for (size_t i = 0; i < fieldCount - 5; ++i)
                ASSERT_EQ(std::bit_cast<uint64_t>(d[i]), std::bit_cast<uint64_t>(parseDouble(fields[5 + i])))
                    << name << ' ' << i;
        }
        EXPECT_FALSE(readDosageMarker(tokens, numbers, fieldCount, name, d));
    }
}

TEST(ParsePhenotypeValues, MissingEmptyAndNonNumbers) {
    std::vector<std::string_view> fields = {"pheno", "1.5", "NA", "", "abc", "-999.999", "na"};
    std::vector<double> values, present;
    parsePhenotypeValues(fields, "NA", values, present);
    EXPECT_EQ(values, (std::vector<double>{1.5, kPhenoMissing, kPhenoMissing, 0, kPhenoMissing, 0}));
    // a value that reads as the marker itself still counts for the borders
    EXPECT_EQ(present, (std::vector<double>{1.5, 0, kPhenoMissing, 0}));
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
        const Borders borders{lower[b], upper[b]};
        for (size_t nIndividuals : {size_t(200), size_t(150)}) {
            for (size_t nDosages : {nIndividuals, size_t(37)}) {
                PhenoBins bins;
                bins.build(values, nIndividuals, borders);
                BinSums got;
                bins.sums(dosage.data(), nDosages, got);
                const size_t n = borders.border1.size();
                std::vector<long long> count(n, 0);
                std::vector<double> sum(n, 0.0), sumX(n, 0.0);
                for (size_t i = 0; i < std::min({values.size(), nIndividuals, nDosages}); ++i)
                    for (size_t k = 0; k < n; ++k)
                        if (inBin(borders, k, values[i], kPhenoMissing)) {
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
}

TEST(PhenoBinTable, SumsEqualANaiveLoopOverEveryBinOfEveryPhenotype) {
    // phenotypes with ascending bins (one empty), bins with a gap and overlapping bins side by
    // side, with missing values and NaN; 5 x 4 and 5 x 3 totals (the second not a multiple of four)
    const std::vector<std::vector<double>> lower = {{0, 3, 3, 7}, {0, 5, 5, 5}, {0, 2, 4, 1}, {-1, 6, 9, 9}, {0, 4, 8, 10}};
    const std::vector<std::vector<double>> upper = {{3, 3, 7, 11}, {3, 11, 11, 11}, {6, 8, 11, 12}, {6, 9, 9, 12}, {4, 8, 10, 12}};
    const size_t nIndividuals = 150;
    uint64_t state = 987654321;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 40) / double(1 << 24);
    };
    std::vector<std::vector<double>> values(lower.size());
    for (auto& v : values)
        for (size_t i = 0; i < nIndividuals + 5; ++i) {  // values beyond the individuals are ignored
            const double u = next();
            v.push_back(u < 0.05 ? kPhenoMissing : u < 0.08 ? std::nan("") : std::floor(u * 12 * 4) / 4);
        }
    std::vector<double> dosage;
    for (size_t i = 0; i < nIndividuals; ++i) dosage.push_back(std::floor(next() * 2000) / 1000);

    for (size_t nBins : {size_t(4), size_t(3)}) {
        PhenoBinTable table;
        table.reset(nIndividuals, lower.size(), nBins);
        auto bordersOf = [&](size_t r) {
            return Borders{{lower[r].begin(), lower[r].begin() + long(nBins)},
                           {upper[r].begin(), upper[r].begin() + long(nBins)}};
        };
        for (size_t r = 0; r < lower.size(); ++r) table.add(values[r], bordersOf(r));
        table.finish();
        for (size_t nDosages : {nIndividuals, size_t(37), size_t(0)}) {
            BinSums got;
            table.sums(dosage.data(), nDosages, got);
            ASSERT_EQ(got.count.size(), lower.size() * nBins);
            for (size_t r = 0; r < lower.size(); ++r) {
                const Borders borders = bordersOf(r);
                for (size_t k = 0; k < nBins; ++k) {
                    long long count = 0;
                    double sum = 0, sumX = 0;
                    for (size_t i = 0; i < nDosages; ++i)
                        if (inBin(borders, k, values[r][i], kPhenoMissing)) {
                            sum += dosage[i];
                            ++count;
                            sumX += values[r][i];
                        }
                    const size_t t = r * nBins + k;
                    EXPECT_EQ(got.count[t], count) << nBins << ' ' << nDosages << ' ' << r << ' ' << k;
                    EXPECT_EQ(got.sum[t], sum) << nBins << ' ' << nDosages << ' ' << r << ' ' << k;
                    EXPECT_EQ(got.sumX[t], sumX) << nBins << ' ' << nDosages << ' ' << r << ' ' << k;
                }
            }
        }
    }
}

TEST(FitBinMeans, AnyRunOfBinsInATableOfTotals) {
    const BinScanRun run = runWith(0.1, XMethod::Integer);
    BinSums totals = oneEach({9, 9, 0, 1, 1, 9});  // the bins 2 to 4 hold the means 0, 1, 1
    const BinFit fit = fitBinMeans(run, totals, 2, 3);
    EXPECT_EQ(fit.slope, 0.5);
    EXPECT_NEAR(fit.r2, 0.75, 1e-15);
    EXPECT_NEAR(fit.t, std::sqrt(3.0), 1e-14);
}

TEST(FitBinMeans, MeansOnALineGiveR2OneAndNoT) {
    const BinScanRun run = runWith(0.1, XMethod::Integer);
    const BinFit fit = fitBinMeans(run, oneEach({3, 5, 7}));  // y = 2x + 1
    EXPECT_EQ(fit.slope, 2);
    EXPECT_EQ(fit.r2, 1);
    EXPECT_EQ(fit.t, -1);
    EXPECT_EQ(fit.p, -1);
}

TEST(FitBinMeans, HandComputedThreeBins) {
    // means 0, 1, 1 at x = 1, 2, 3: slope 1/2, SSr 1/6, SSt 2/3, R² 3/4, t = sqrt(3); with one
    // degree of freedom P(|T| > sqrt(3)) = 1 - 2 atan(sqrt(3)) / pi = 1/3
    const BinScanRun run = runWith(0.1, XMethod::Integer);
    const BinFit fit = fitBinMeans(run, oneEach({0, 1, 1}));
    EXPECT_EQ(fit.slope, 0.5);
    EXPECT_NEAR(fit.r2, 0.75, 1e-15);
    EXPECT_NEAR(fit.t, std::sqrt(3.0), 1e-14);
    EXPECT_NEAR(fit.p, 1.0 / 3.0, 1e-4);  // linear interpolation in the table
}

TEST(FitBinMeans, MeanXAndEmptyBins) {
    BinScanRun run = runWith(0, XMethod::Mean);
    // bins at mean phenotype 10, 20, 40 with dosage means 1, 2, 4: a line of slope 0.1 through 0
    BinSums sums = oneEach({1, 2, 4}, {10, 20, 40});
    sums.count = {2, 2, 2};
    sums.sum = {2, 4, 8, 0};
    sums.sumX = {20, 40, 80};
    BinFit fit = fitBinMeans(run, sums);
    EXPECT_NEAR(fit.slope, 0.1, 1e-16);
    EXPECT_NEAR(fit.r2, 1, 1e-15);
    // an empty bin takes part with x and y 0: points (0, 0), (20, 2), (40, 4) again on a line
    sums.count = {0, 2, 2};
    fit = fitBinMeans(run, sums);
    EXPECT_NEAR(fit.slope, 0.1, 1e-16);
    // with integer x the empty first bin is the point (1, 0)
    run.set.xmethod = XMethod::Integer;
    fit = fitBinMeans(run, sums);
    EXPECT_EQ(fit.slope, 2);  // (0, 2, 4) at x = 1, 2, 3
}

TEST(FitBinMeans, NotComputedBelowTheSlopeLimitOrWithTwoBins) {
    const BinScanRun run = runWith(0.5, XMethod::Integer);
    BinFit fit = fitBinMeans(run, oneEach({1, 1, 1}));  // equal means: slope 0
    EXPECT_EQ(fit.slope, 0);
    EXPECT_EQ(fit.r2, -1);
    EXPECT_FALSE(fit.computed);
    fit = fitBinMeans(run, oneEach({0, 0.5, 1}));  // slope exactly at the limit is computed
    EXPECT_EQ(fit.slope, 0.5);
    EXPECT_EQ(fit.r2, 1);
    EXPECT_TRUE(fit.computed);  // R² 1 leaves t and p at -1
    fit = fitBinMeans(run, oneEach({0, 0.2, 0.9}));  // slope 0.45 < 0.5
    EXPECT_NEAR(fit.slope, 0.45, 1e-15);
    EXPECT_EQ(fit.r2, -1);
    EXPECT_FALSE(fit.computed);
    EXPECT_EQ(fit.t, -1);
    EXPECT_EQ(fit.p, -1);
    fit = fitBinMeans(run, oneEach({0, 1}));  // two bins: a slope, never a statistic
    EXPECT_EQ(fit.slope, 1);
    EXPECT_EQ(fit.r2, -1);
    EXPECT_FALSE(fit.computed);
    fit = fitBinMeans(run, oneEach({0, std::nan(""), 1}));  // a slope that is not a number counts as below
    EXPECT_TRUE(std::isnan(fit.slope));
    EXPECT_EQ(fit.r2, -1);
}

TEST(FitBinMeans, EqualMeansWithoutSlopeLimitGiveR2Zero) {
    const BinScanRun run = runWith(0, XMethod::Integer);
    const BinFit fit = fitBinMeans(run, oneEach({1, 1, 1}));
    EXPECT_EQ(fit.slope, 0);
    EXPECT_EQ(fit.r2, 0);  // no spread at all
    EXPECT_EQ(fit.t, -1);  // t = 0 is not above 0
    EXPECT_EQ(fit.p, -1);
}

TEST(FitBinMeans, NoTableGivesNoPValue) {
    const BinScanRun run = runWith(0, XMethod::Integer, false);
    std::vector<double> y;
    for (int k = 0; k < 12; ++k) y.push_back(k % 3 + 0.1 * k);
    const BinFit fit = fitBinMeans(run, oneEach(y));
    EXPECT_GT(fit.t, 0);
    EXPECT_EQ(fit.p, -1);
}
