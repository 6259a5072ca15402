// Phenotype bins: options, checks and messages, borders, membership.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "scan/bins.h"
#include "core/options.h"
#include "scan/settings.h"

using namespace scan;

namespace {
// A death test whose process must print exactly msg (on standard output) and exit with 1.
#define EXPECT_FATAL(statement, msg)                                                  \
    EXPECT_EXIT(                                                                      \
        {                                                                             \
            std::fflush(stdout);                                                      \
            dup2(2, 1);                                                               \
            statement;                                                                \
        },                                                                            \
        ::testing::ExitedWithCode(1), ::testing::Matcher<const std::string&>(std::string(msg)))

// The given option/value pairs, and fresh bin settings with the given method.
BinDefs setOptions(std::initializer_list<std::string> args, BinMethod withMethod = BinMethod::Exact) {
    // Replaces the whole of Switches, the option list shared by the program and every test here.
    // The options stay in force after the returned settings are gone, which is why tests clear the
    // list at their end.
    Switches.assign(args);
    BinDefs bins;
    bins.method = withMethod;
    return bins;
}

// The bin options read with space as the delimiter.
void readBins(BinDefs& bins) { readBinOptions(bins, " "); }

// Binary mode keeps "\r\n" in the text exactly as given. The stream is a temporary, destroyed at
// the end of its statement, so the file is flushed and closed before its path is returned. Reusing
// a name replaces the earlier contents.
std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Out of order on purpose, so that a test can tell whether findBins has sorted the list.
std::vector<double> oneToTen() { return {7, 3, 10, 1, 5, 9, 2, 8, 4, 6}; }

// Tests each value against each bin independently, so the sizes need not add up to the number of
// values: a value in two overlapping bins counts twice, and one in a gap counts nowhere.
std::vector<int> binSizes(const Borders& b, const std::vector<double>& values) {
    std::vector<int> sizes(b.border1.size(), 0);
    for (double x : values)
        for (size_t k = 0; k < sizes.size(); ++k) sizes[k] += inBin(b, k, x, kPhenoMissing);
    return sizes;
}

std::string report(const BinDefs& bins, Statistic statistic, XMethod xmethod) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    printCodeLines(bins, statistic, xmethod);
    printBinReport(bins);
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// The sizes are asserted before any element is read, which keeps the indexing in range. A failed
// ASSERT leaves only this helper; the calling test carries on.
void expectBorders(const Borders& got, const Borders& want, const char* what) {
    ASSERT_EQ(got.border1.size(), want.border1.size()) << what;
    ASSERT_EQ(got.border2.size(), want.border2.size()) << what;
    for (size_t k = 0; k < want.border1.size(); ++k) {
        EXPECT_DOUBLE_EQ(got.border1[k], want.border1[k]) << what << " bin " << k;
        EXPECT_DOUBLE_EQ(got.border2[k], want.border2[k]) << what << " bin " << k;
    }
}
}  // namespace

TEST(BinOptions, SourcesAndPrecedence) {
    // The blank line between the two bins must not count as a bin, as the cases below expect
    // exactly two.
    const std::string file = writeFile("bins-two.txt", "0 0.5\n\n0.5 1\n");
    // Groups tells where the bins came from: 0 automatic, 1 file, 2 command line. When several
    // sources are given, -autobins wins over -binfile, which wins over -manualbins. Bintype 1 is
    // relative and 0 absolute; an unknown type name leaves it relative. Automatic bins keep b1
    // empty, since their borders depend on the phenotype values.
    const struct {
        std::vector<std::string> args;
        int groups, testgroups, bintype;
        std::vector<double> b1;
    } kCases[] = {
        {{}, 0, 3, 1, {}},
        {{"-autobins", "5"}, 0, 5, 1, {}},
        {{"-autobins", "abc"}, 0, 0, 1, {}},
        {{"-autobins", "4", "-binfile", "no-such-file"}, 0, 4, 1, {}},  // the file is not read
        {{"-autobins", "4", "-bintype", "absolute"}, 0, 4, 1, {}},      // automatic bins are relative
        {{"-binfile", file}, 1, 2, 1, {0, 0.5}},
        {{"-binfile", file, "-manualbins", "0:1", "-bintype", "absolute"}, 1, 2, 0, {0, 0.5}},
        {{"-manualbins", "0:0.2,0.2:0.7,0.7:1"}, 2, 3, 1, {0, 0.2, 0.7}},
        {{"-manualbins", "0:0.2,0.2:1", "-bintype", "other"}, 2, 2, 1, {0, 0.2}},
        {{"-manualbins", "0:1", "-bintype", "absolute"}, 2, 1, 0, {0}},
        {{"-bintype", "absolute"}, 0, 3, 1, {}},
        {{"-autobins"}, 0, 3, 1, {}},  // a name without a value is not given
    };
    for (const auto& c : kCases) {
        // Fresh settings for each case, so no borders or counts carry over. The empty option list
        // set here is replaced on the next line, because setOptions takes an initializer list and
        // the case holds a vector.
        BinDefs bins = setOptions({});
        Switches = c.args;
        readBins(bins);
        const std::string what = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(int(bins.groups), c.groups) << what;
        EXPECT_EQ(bins.testgroups, c.testgroups) << what;
        EXPECT_EQ(int(bins.bintype), c.bintype) << what;
        EXPECT_EQ(bins.b1, c.b1) << what;
        // b1 and b2 are parallel lists, one lower and one upper border per bin.
        EXPECT_EQ(bins.b1.size(), bins.b2.size()) << what;
    }
    Switches.clear();
}

TEST(BinOptions, BinFileDelimiterAndLineEnds) {
    // Mixes three things the reader must cope with: a carriage return after the second number, a
    // line holding only a carriage return, and a last line with no line end. None of them may add
    // or lose a bin.
    BinDefs bins = setOptions({"-binfile", writeFile("bins-tab.txt", "0\t0.3\r\n0.3\t0.6\r\n\r\n0.6\t1")});
    readBinOptions(bins, "\t");
    EXPECT_EQ(bins.testgroups, 3);
    EXPECT_EQ(bins.b1, (std::vector<double>{0, 0.3, 0.6}));
    EXPECT_EQ(bins.b2, (std::vector<double>{0.3, 0.6, 1}));
    Switches.clear();
}

// Only the exact lower-case word selects Quick; a different capital letter is enough to fall back
// to Exact.
TEST(BinOptions, MethodCode) {
    EXPECT_EQ(methodCode("quick"), BinMethod::Quick);
    EXPECT_EQ(methodCode("exact"), BinMethod::Exact);
    EXPECT_EQ(methodCode("Quick"), BinMethod::Exact);
    EXPECT_EQ(methodCode(""), BinMethod::Exact);
}

// Whole messages are compared, so a change of wording in the program needs the same change here.
// The number in the order message counts problems, not bins: 0.5:0.6,0:0.4 has two bins but
// reports 4. Equal borders take different routes: in a file they get their own message, while
// 0.3:0.3 on the command line reaches the order check and counts as one problem. Absolute bins
// must also lie between 0 and 1.
TEST(BinOptionsDeathTest, Messages) {
    const std::string order = " problem(s) found with bin definitions.\nBins must be sequential and non-overlapping.\n\n";
    const struct {
        std::vector<std::string> args;
        const char* file;  // contents of the bin file named by "-binfile FILE", if any
        std::string msg;
    } kCases[] = {
        {{"-binfile", "no-such-file"}, nullptr, "No groupfile\nCannot open no-such-file: No such file or directory\n"},
        {{"-binfile", "FILE"}, "0.2\n", "Group file has unknown format\n"},
        {{"-binfile", "FILE"}, "0 0.5\n0.5 0.7 1\n", "Group file has unknown format\n"},
        {{"-binfile", "FILE"}, "0.5 0.5\n", "Min group border bust be smaller than max group border\n"},
        {{"-binfile", "FILE"}, "0.6 0.5\n", "Min group border bust be smaller than max group border\n"},
        {{"-binfile", "FILE"}, "0 1.5\n", "group borders must be between 0.0 and 1.0\n"},
        {{"-binfile", "FILE"}, "-0.1 0.5\n", "group borders must be between 0.0 and 1.0\n"},
        {{"-binfile", "FILE"}, "nan 0.5\n", "group borders must be between 0.0 and 1.0\n"},
        {{"-binfile", "FILE"}, "0 0.5\n0.4 1\n", "\n1" + order},
        {{"-manualbins", "0:0.5:1"}, nullptr, "Incorrect ranges defined\n"},
        {{"-manualbins", "0:0.5,"}, nullptr, "Incorrect ranges defined\n"},
        {{"-manualbins", ""}, nullptr, "Incorrect ranges defined\n"},
        {{"-manualbins", "10:20,20:30", "-bintype", "absolute"}, nullptr, "Bin borders must be between 0.0 and 1.0\n"},
        {{"-manualbins", "0:1.2"}, nullptr, "Bin borders must be between 0.0 and 1.0\n"},
        {{"-manualbins", "0:nan"}, nullptr, "Bin borders must be between 0.0 and 1.0\n"},
        {{"-manualbins", "0:inf"}, nullptr, "Bin borders must be between 0.0 and 1.0\n"},
        {{"-manualbins", "0:0.5,0.4:1"}, nullptr, "\n1" + order},
        {{"-manualbins", "0.5:0.6,0:0.4"}, nullptr, "\n4" + order},
        {{"-manualbins", "0.3:0.3"}, nullptr, "\n1" + order},
        {{"-manualbins", "0.6:0.5,0.5:0.6"}, nullptr, "\n3" + order},
        {{"-autobins", "10001"}, nullptr, std::string(kTooManyBins)},
        {{"-autobins", "99999999999"}, nullptr, std::string(kTooManyBins)},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = c.args;
        // The file is written here and not in the table because all cases share one file name;
        // written there, the last contents would serve every case.
        if (c.file)
            for (auto& a : args)
                if (a == "FILE") a = writeFile("bins-case.txt", c.file);
        BinDefs bins = setOptions({});
        Switches = args;
        // The exit happens in the death test's child process, so the loop goes on and bins in this
        // process stays unread.
        EXPECT_FATAL(readBins(bins), c.msg) << args[0] << " " << args[1];
    }
    // One bin to start with and kMaxBins more make one too many. Each 0:0 would also count as an
    // order problem, so the expected message shows that the limit is checked first.
    std::string many = "0:0";
    for (int i = 0; i < kMaxBins; ++i) many += ",0:0";
    BinDefs bins = setOptions({"-manualbins", many});
    EXPECT_FATAL(readBins(bins), kTooManyBins);
    Switches.clear();
}

// The same overlapping bins stop the program with one problem under the exact method, as the
// message cases show. Quick accepts them, and findBins then lets a value belong to both.
TEST(BinOptions, QuickMethodSkipsOrderCheck) {
    BinDefs bins = setOptions({"-manualbins", "0:0.5,0.4:1"}, BinMethod::Quick);
    readBins(bins);
    EXPECT_EQ(bins.testgroups, 2);
    bins = setOptions({"-manualbins", "0:0.5,0.5:1"});  // touching bins are sequential
    readBins(bins);
    EXPECT_EQ(bins.testgroups, 2);
    Switches.clear();
}

TEST(BinReport, Texts) {
    BinDefs bins = setOptions({});
    readBins(bins);
    EXPECT_EQ(report(bins, Statistic::P, XMethod::Integer),
              "Bintype code 1\nMethod code 1\nGroups code 0\nStatistic code 2\nXmethod code 0\n"
              "Bin ranges treated as relative to min and max\n"
              "Exact (slower) method used to assign bin borders\n"
              "Bin ranges assigned automatically\n");
    // Differs from the first report in every code except the bin type, so a swapped or fixed code
    // would show.
    bins = setOptions({"-manualbins", "0:0.5,0.5:1"}, BinMethod::Quick);
    readBins(bins);
    EXPECT_EQ(report(bins, Statistic::T, XMethod::Mean),
              "Bintype code 1\nMethod code 0\nGroups code 2\nStatistic code 1\nXmethod code 1\n"
              "Bin ranges treated as relative to min and max\n"
              "Quick (faster) method used to assign bin borders\n"
              "Bin ranges obtained from the command line\n");
    bins = setOptions({"-binfile", writeFile("bins-report.txt", "0 1\n")});
    readBins(bins);
    EXPECT_EQ(report(bins, Statistic::T, XMethod::Mean),
              "Bintype code 1\nMethod code 1\nGroups code 1\nStatistic code 1\nXmethod code 1\n"
              "Bin ranges treated as relative to min and max\n"
              "Exact (slower) method used to assign bin borders\n"
              "Bin ranges obtained from the file\n");
    // With absolute bins the report ends after the bin type text: the lines on method and source
    // are left out, although their codes are still printed.
    bins = setOptions({"-binfile", writeFile("bins-report.txt", "0 1\n"), "-bintype", "absolute"});
    readBins(bins);
    EXPECT_EQ(report(bins, Statistic::T, XMethod::Mean),
              "Bintype code 0\nMethod code 1\nGroups code 1\nStatistic code 1\nXmethod code 1\n"
              "Bin ranges treated as absolute values\n");
    Switches.clear();
}

// A bin holds values above its lower border up to and including its upper one. Relative bins
// therefore widen the outer borders by 1, to 0 and 11, or the smallest value would be lost. Exact
// borders go by rank: three bins of ten values give a chunk of 3.33, positions 2.83 and 6.17, so
// indices 2 and 6, values 3 and 7. Quick borders split the range evenly: 1 + 9/3 = 4 and 1 + 18/3
// = 7.
TEST(FindBins, OneToTen) {
    const struct {
        std::vector<std::string> args;
        int method;
        Borders want;
        std::vector<int> sizes;
    } kCases[] = {
        {{}, 1, {{0, 3, 7}, {3, 7, 11}}, {3, 4, 3}},
        {{}, 0, {{0, 4, 7}, {4, 7, 11}}, {4, 3, 3}},
        // indices 0/2, 2/6, 6/9
        {{"-manualbins", "0:0.33,0.33:0.66,0.66:1"}, 1, {{0, 3, 7}, {3, 7, 11}}, {3, 4, 3}},
        // fractions of the range 1..10
        {{"-manualbins", "0:0.33,0.33:0.66,0.66:1"}, 0, {{0, 3.97, 6.94}, {3.97, 6.94, 11}}, {3, 3, 4}},
        {{"-autobins", "2"}, 1, {{0, 5}, {5, 11}}, {5, 5}},
        {{"-autobins", "4"}, 1, {{0, 3, 5, 8}, {3, 5, 8, 11}}, {3, 2, 3, 2}},
        {{"-autobins", "4"}, 0, {{0, 3.25, 5.5, 7.75}, {3.25, 5.5, 7.75, 11}}, {3, 2, 2, 3}},
        // overlapping quick bins count a value in both
        {{"-manualbins", "0:0.5,0.4:1"}, 0, {{0, 4.6}, {5.5, 11}}, {5, 6}},
        // gaps between given bins hold nothing
        {{"-manualbins", "0:0.2,0.6:1"}, 1, {{0, 6}, {2, 11}}, {2, 4}},
        // absolute bins are copied as given: 0 lies in no bin, the widening is not applied
        {{"-manualbins", "0:0.5,0.5:1", "-bintype", "absolute"}, 1, {{0, 0.5}, {0.5, 1}}, {0, 1}},
    };
    // Reused for cases with two, three and four bins, so findBins must resize it and leave no
    // border of an earlier case behind.
    Borders b;
    for (const auto& c : kCases) {
        BinDefs bins = setOptions({}, BinMethod(c.method));
        Switches = c.args;
        readBins(bins);
        std::vector<double> values = oneToTen();
        findBins(bins, values, b);
        const std::string what = (c.args.empty() ? "auto" : c.args[1]) + (c.method ? " exact" : " quick");
        expectBorders(b, c.want, what.c_str());
        EXPECT_EQ(binSizes(b, oneToTen()), c.sizes) << what;
        // The argument count stands in for the bin type: only the absolute case has more than two
        // arguments.
        if (c.args.size() < 3) {  // relative bins sort the list
            EXPECT_EQ(values, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << what;
        }
    }
    // b still holds the borders of the last case in the table, so the absolute case has to stay
    // last.
    std::vector<double> absolute = {0, 0.5, 1};
    EXPECT_EQ(binSizes(b, absolute), (std::vector<int>{1, 1}));  // 0.5 is in the first bin only
    Switches.clear();
}

// With more bins than values, neighbouring borders coincide and the bins between them are empty.
// Values 1 and 2 in five bins give a chunk of 0.4; the first three inner borders fall on index 0
// and the fourth, at 1.1, on index 1. Quick without values starts from a minimum of 9e15 and a
// maximum of -9e15: the inner border is 9e15 - 1.8e16 / 2 = 0, and the outer ones are still
// widened by 1.
TEST(FindBins, TiesAndSmallLists) {
    const struct {
        std::vector<double> values;
        int bins, method;
        Borders want;
        std::vector<int> sizes;
    } kCases[] = {
        // ties at a border all go to the lower bin, leaving the middle bin empty
        {{1, 1, 1, 1, 1, 1, 1, 1, 2, 3}, 3, 1, {{0, 1, 1}, {1, 1, 4}}, {8, 0, 2}},
        {{2, 2, 2, 2}, 3, 0, {{1, 2, 2}, {2, 2, 3}}, {4, 0, 0}},
        // chunk 1.5: the first inner border is at position 1.5 - 0.5 = 1 exactly
        {{30, 10, 20}, 2, 1, {{9, 20}, {20, 31}}, {2, 1}},
        {{5}, 3, 1, {{4, 5, 5}, {5, 5, 6}}, {1, 0, 0}},
        {{2, 1}, 5, 1, {{0, 1, 1, 1, 2}, {1, 1, 1, 2, 3}}, {1, 0, 0, 1, 0}},
        // NaN takes no rank and no bin
        {{std::nan(""), 3, 1, 2}, 3, 1, {{0, 1, 2}, {1, 2, 4}}, {1, 1, 1}},
        {{std::nan(""), 3, 1, 2}, 2, 0, {{0, 2}, {2, 4}}, {2, 1}},
        // a phenotype without values: exact gives empty bins; quick keeps its start values
        {{}, 3, 1, {{0, 0, 0}, {0, 0, 0}}, {}},
        {{std::nan("")}, 2, 1, {{0, 0}, {0, 0}}, {}},
        {{}, 2, 0, {{9e15 - 1, 0}, {0, -9e15 + 1}}, {}},
    };
    Borders b;
    for (const auto& c : kCases) {
        BinDefs bins = setOptions({"-autobins", std::to_string(c.bins)}, BinMethod(c.method));
        readBins(bins);
        // findBins changes the list it is given, so it gets a copy; the membership count below
        // needs the original, NaN included.
        std::vector<double> values = c.values;
        findBins(bins, values, b);
        const std::string what = std::to_string(c.values.size()) + " values, " + std::to_string(c.bins) + " bins";
        expectBorders(b, c.want, what.c_str());
        // Cases without expected sizes check the borders only.
        if (!c.sizes.empty()) {
            EXPECT_EQ(binSizes(b, c.values), c.sizes) << what;
        }
        // Also shows that NaN has left the list, as any comparison with it would fail. Lists of
        // fewer than two values have no pair to compare.
        for (size_t i = 1; i < values.size(); ++i) EXPECT_LE(values[i - 1], values[i]) << what;
    }
    // given exact bins on an empty phenotype
    BinDefs bins = setOptions({"-manualbins", "0:0.5,0.5:1"});
    readBins(bins);
    std::vector<double> none;
    findBins(bins, none, b);
    expectBorders(b, {{0, 0}, {0, 0}}, "given, no values");
    Switches.clear();
}

// The marker is the lowest of six values and takes rank 0. With a chunk of 2 the inner borders are
// at positions 1.5 and 3.5, so indices 1 and 3, values 1 and 3. Were it left out, five values
// would put the first inner border at 2.
TEST(FindBins, MissingMarkerCountsForBordersOnly) {
    BinDefs bins = setOptions({});
    readBins(bins);
    std::vector<double> values = {kPhenoMissing, 1, 2, 3, 4, 5};
    Borders b;
    findBins(bins, values, b);
    expectBorders(b, {{kPhenoMissing - 1, 1, 3}, {1, 3, 6}}, "missing marker");
    // The marker lies within the first bin's borders, so only the separate test for it keeps it
    // out.
    for (size_t k = 0; k < 3; ++k) EXPECT_FALSE(inBin(b, k, kPhenoMissing, kPhenoMissing));
    EXPECT_TRUE(inBin(b, 0, 1, kPhenoMissing));
    EXPECT_TRUE(inBin(b, 1, 3, kPhenoMissing));
    EXPECT_FALSE(inBin(b, 1, 1, kPhenoMissing));  // lower border excluded
    EXPECT_TRUE(inRange(0, 1, 1, -99.99));
    // -99.99 is inside the range and is refused only because it equals the marker passed last.
    EXPECT_FALSE(inRange(-100, 1, -99.99, -99.99));
    EXPECT_FALSE(inRange(0, 1, std::nan(""), -99.99));
}

// readBins accepts these counts, and text that is no number becomes 0 bins; the lower limit is
// enforced only in findBins. That is why reading stays outside the death test.
TEST(FindBinsDeathTest, FewerThanTwoBins) {
    Borders b;
    for (const char* n : {"1", "0", "-4", "abc"}) {
        BinDefs bins = setOptions({"-autobins", n});
        readBins(bins);
        std::vector<double> values = oneToTen();
        EXPECT_FATAL(findBins(bins, values, b), "You need to choose at least 2 bins\n") << n;
    }
    // A single bin given by hand falls under the same limit, even though it covers the whole
    // range.
    BinDefs bins = setOptions({"-manualbins", "0:1"});
    readBins(bins);
    std::vector<double> values = oneToTen();
    EXPECT_FATAL(findBins(bins, values, b), "You need to choose at least 2 bins\n");
    Switches.clear();
}
