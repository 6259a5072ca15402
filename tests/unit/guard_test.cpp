// The same-file guard: outputs that name an input or another output, in every spelling, are
// refused before anything is written; everything else passes. fatal() is turned into an exception
// here, so a refusal is observed with its message and the test process goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/input.h"
#include "core/table.h"

namespace {
struct Refused {};

// The console text of a run of f that ends with fatal(), or "passed" when it returns.
template <class F>
std::string outcome(F f) {
    setFatalHandler([] { throw Refused{}; });
    testing::internal::CaptureStdout();
    std::string result = "passed";
    try {
        f();
    } catch (const Refused&) {
        result.clear();
    }
    std::string text = testing::internal::GetCapturedStdout();
    setFatalHandler(nullptr);
    resetGuard();
    return result.empty() ? text : result;
}

class Guard : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tarven_guard_testXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        in = dir + "/in.txt";
        std::ofstream(in) << "keep me\n";
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    std::string content(const std::string& p) {
        std::ifstream f(p);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::string dir, in;
};
}  // namespace

TEST_F(Guard, OutputNamingTheInputIsRefusedInEverySpelling) {
    ASSERT_EQ(symlink("in.txt", (dir + "/link.txt").c_str()), 0);
    ASSERT_EQ(link(in.c_str(), (dir + "/hard.txt").c_str()), 0);
    mkdir((dir + "/sub").c_str(), 0700);
    for (std::string out : {in, dir + "/./in.txt", dir + "/sub/../in.txt", dir + "/link.txt", dir + "/hard.txt"}) {
        EXPECT_EQ(outcome([&] { guardFiles({in}, {out}); }),
                  "Output file " + out + " is the input file " + in + "; give the output another name\n");
    }
    EXPECT_EQ(content(in), "keep me\n");
}

TEST_F(Guard, OtherOutputsPass) {
    const std::string out = dir + "/out.txt", stats = dir + "/out.txt.stats";
    EXPECT_EQ(outcome([&] { guardFiles({in, ""}, {out, stats, ""}); }), "passed");
    std::ofstream(out) << "old output\n";  // an existing output that is no input may be replaced
    EXPECT_EQ(outcome([&] { guardFiles({in}, {out}); }), "passed");
    // devices are never the same file in this sense: writing to them destroys nothing
    EXPECT_EQ(outcome([&] { guardFiles({"/dev/null"}, {"/dev/null", "/dev/null"}); }), "passed");
    // an input that does not exist protects nothing (its open fails later, with its own message)
    EXPECT_EQ(outcome([&] { guardFiles({dir + "/none.txt"}, {dir + "/none.txt"}); }), "passed");
}

TEST_F(Guard, TwoOutputsNamingOneFileAreRefused) {
    const std::string a = dir + "/a.txt";
    // not existing yet: the names are compared with the directory resolved
    EXPECT_EQ(outcome([&] { guardFiles({in}, {a, dir + "/./a.txt"}); }),
              "Output files " + a + " and " + dir + "/./a.txt are the same file; give them different names\n");
    std::ofstream(a) << "x";
    ASSERT_EQ(symlink("a.txt", (dir + "/b.txt").c_str()), 0);
    EXPECT_NE(outcome([&] { guardFiles({in}, {dir + "/b.txt", a}); }), "passed");
}

TEST_F(Guard, WriterRefusesOpenInputsWithoutADeclaration) {
    // a mode that opens its input first is protected by Writer::open alone
    EXPECT_NE(outcome([&] {
                  LineReader r;
                  ASSERT_TRUE(r.open(in));
                  Writer w;
                  w.open(dir + "/./in.txt");
              }),
              "passed");
    EXPECT_EQ(content(in), "keep me\n");
    // closed and never declared, the file may be written again
    EXPECT_EQ(outcome([&] {
                  { LineReader r(in); }
                  Writer w;
                  ASSERT_TRUE(w.open(dir + "/out.txt"));
              }),
              "passed");
}

TEST_F(Guard, DeclaredInputsStayProtectedAfterClosing) {
    EXPECT_NE(outcome([&] {
                  guardFiles({in}, {});
                  { LineReader r(in); }
                  Writer w;
                  w.open(in);
              }),
              "passed");
    EXPECT_EQ(content(in), "keep me\n");
}

TEST_F(Guard, WriterRefusesASecondWriterOnTheSameFile) {
    const std::string out = dir + "/out.txt";
    EXPECT_EQ(outcome([&] {
                  Writer a, b;
                  ASSERT_TRUE(a.open(out));
                  b.open(dir + "/./out.txt");
              }),
              "Output files " + out + " and " + dir + "/./out.txt are the same file; give them different names\n");
    // one after the other is fine
    EXPECT_EQ(outcome([&] {
                  Writer a;
                  ASSERT_TRUE(a.open(out));
                  a.close();
                  ASSERT_TRUE(a.open(out, true));
              }),
              "passed");
}

TEST_F(Guard, OpenOrFailNamesTheFile) {
    EXPECT_EQ(outcome([&] {
                  Writer w;
                  w.openOrFail(dir + "/no/such/out.txt", "Output file not opened\n");
              }),
              "Output file not opened\nCannot open " + dir + "/no/such/out.txt for writing: No such file or directory\n");
    EXPECT_EQ(outcome([&] {
                  Writer w;
                  w.openOrFail(dir, "");
              }),
              "Cannot open " + dir + " for writing: Is a directory\n");
    EXPECT_EQ(outcome([&] {
                  Writer w;
                  w.openOrFail("", "");
              }),
              "Cannot open the output file: its name is empty\n");
}
