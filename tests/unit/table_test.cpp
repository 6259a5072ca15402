// Field splitting, the block line reader and the writer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/table.h"

namespace {
std::vector<std::string> fieldsOf(std::string_view line, std::string_view delim) {
    std::vector<std::string_view> f;
    split(line, delim, f);
    // split yields views into the line; they are copied into strings so that the result does not
    // depend on the caller's text.
    return {f.begin(), f.end()};
}

// Creates a new file under /tmp with this content and returns its name. The caller has to unlink
// it.
std::string tempFile(const std::string& content) {
    char name[] = "/tmp/tarven_table_testXXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
    return name;
}

std::vector<std::string> readAll(const std::string& path, size_t block) {
    LineReader in;
    EXPECT_TRUE(in.open(path));
    // The block size is set after opening and before the first line is read.
    in.setBlockSize(block);
    std::vector<std::string> lines;
    while (auto l = in.next()) lines.emplace_back(*l);
    return lines;
}
}  // namespace

TEST(Split, EmptyViewWithoutDataIsOneEmptyField) {
    // a default view has no data pointer; found by fuzz_split (memchr was handed a null pointer)
    for (std::string_view delim : {",", "::", ""}) {
        std::vector<std::string_view> f;
        split(std::string_view(), delim, f);
        ASSERT_EQ(f.size(), 1u) << delim;
        EXPECT_TRUE(f[0].empty());
    }
}

TEST(Split, KeepsEmptyFieldsAndDoesNotTrim) {
    using V = std::vector<std::string>;
    // Every delimiter separates two fields, so a line with n of them gives n + 1, also when they
    // stand together or at either end.
    EXPECT_EQ(fieldsOf("a,,b", ","), (V{"a", "", "b"}));
    EXPECT_EQ(fieldsOf(",a", ","), (V{"", "a"}));
    EXPECT_EQ(fieldsOf("a,", ","), (V{"a", ""}));
    EXPECT_EQ(fieldsOf("", ","), (V{""}));
    EXPECT_EQ(fieldsOf("a  b", " "), (V{"a", "", "b"}));
    EXPECT_EQ(fieldsOf(" a b ", " "), (V{"", "a", "b", ""}));
    EXPECT_EQ(fieldsOf("x|y", "|"), (V{"x", "y"}));
    // A delimiter of several characters matches only as a whole, not as a set of single
    // characters.
    EXPECT_EQ(fieldsOf("1bslash2bslash", "bslash"), (V{"1", "2", ""}));
    EXPECT_EQ(fieldsOf("aXYXYb", "XY"), (V{"a", "", "b"}));
    // An empty delimiter splits nothing: the whole line is one field.
    EXPECT_EQ(fieldsOf("a,b", ""), (V{"a,b"}));
}

TEST(SplitBlanks, WordsBetweenRunsOfBlanks) {
    using V = std::vector<std::string>;
    auto words = [](std::string_view line) {
        std::vector<std::string_view> w;
        splitBlanks(line, w);
        return V(w.begin(), w.end());
    };
    EXPECT_EQ(words("  a\t b "), (V{"a", "b"}));
    EXPECT_EQ(words("x  -99.99\r"), (V{"x", "-99.99"}));
    EXPECT_EQ(words("a,b\vc\fd"), (V{"a,b", "c", "d"}));
    // Unlike split, which makes one empty field of an empty line, splitBlanks finds no words at
    // all here.
    EXPECT_EQ(words(" \t "), V{});
    EXPECT_EQ(words(""), V{});
}

TEST(LineReader, LineEndsAtEveryBlockSize) {
    // A carriage return is dropped together with the feed, while blanks and empty lines are kept.
    // Blocks of one byte always part the two characters of a line end, so the reader has to join
    // them over a block boundary.
    const std::string content = "first line\r\n\nthird\r\n  \nlast without feed";
    const std::vector<std::string> want = {"first line", "", "third", "  ", "last without feed"};
    std::string path = tempFile(content);
    for (size_t block : {1, 2, 3, 5, 7, 64, 1 << 20}) EXPECT_EQ(readAll(path, block), want) << block;
    unlink(path.c_str());
}

TEST(LineReader, LongLinesAndEmptyFiles) {
    // The line of 3 MiB spans 768 blocks of 4096 bytes and still has to come back in one piece.
    std::string longLine(3 << 20, 'x');
    std::string path = tempFile(longLine + "\nshort\n");
    EXPECT_EQ(readAll(path, 4096), (std::vector<std::string>{longLine, "short"}));
    unlink(path.c_str());
    path = tempFile("");
    EXPECT_TRUE(readAll(path, 16).empty());
    unlink(path.c_str());
    path = tempFile("\r");  // a lone CR is an empty last line
    EXPECT_EQ(readAll(path, 16), (std::vector<std::string>{""}));
    unlink(path.c_str());
}

TEST(LineReader, RewindAndLineNumbers) {
    std::string path = tempFile("a\nb\n");
    LineReader in;
    ASSERT_TRUE(in.open(path));
    in.next();
    in.next();
    EXPECT_EQ(in.lineNumber(), 2u);
    // At the end next returns nothing, and it does so again until rewind, which also starts the
    // line count afresh.
    EXPECT_FALSE(in.next());
    in.rewind();
    EXPECT_EQ(in.next().value(), "a");
    EXPECT_EQ(in.lineNumber(), 1u);
    unlink(path.c_str());
}

TEST(LineReader, RefusesMissingFilesAndDirectories) {
    LineReader in;
    EXPECT_FALSE(in.open("/nonexistent/file"));
    // On Linux a directory can be opened for reading and fails only when it is read, so the reader
    // has to recognise it in open.
    EXPECT_FALSE(in.open("/tmp"));
    EXPECT_FALSE(in.open(""));
}

TEST(Writer, WritesNumbersAndLargeTexts) {
    // The file already has content, so the comparison below also shows that open empties it.
    std::string path = tempFile("old content that must go");
    {
        Writer w;
        ASSERT_TRUE(w.open(path));
        w.put("x\t");
        w.putG(0.5);
        w.put(' ');
        // A float is printed with its own short digits: as a double, 1.1f would be about
        // 1.10000002.
        w.putFloat(1.1f);
        w.put(' ');
        w.putInt(-12);
        w.put(' ');
        w.putFixed(1.5, 6);
        w.put(' ');
        w.putExp(0.00012345, 3);
        w.put('\n');
        w.put(std::string(3 << 20, 'y'));
        w.close();
    }
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_EQ(ss.str(), "x\t0.5 1.1 -12 1.500000 1.234e-04\n" + std::string(3 << 20, 'y'));
    unlink(path.c_str());
}

TEST(Writer, PutPaddedWritesWhatPutWritesCutIntoTheSameBlocks) {
    // texts with the 16 readable bytes putPadded needs; enough of them to fill the buffer a few
    // times: a gzip output's bytes depend on where the buffer is cut
    const char kTexts[3][32] = {"AA", " A,G", "0123456789abcdef"};
    const size_t kLen[3] = {2, 4, 16};
    std::string plain = tempFile(""), padded = tempFile("");
    std::string plainGz = plain + ".gz", paddedGz = padded + ".gz";
    std::string want;
    for (size_t i = 0; i < 300000; ++i) want.append(kTexts[i % 3], kLen[i % 3]);
    {
        Writer a, b, c, d;
        // The names ending in .gz give compressed output. Each pair gets the same sequence of
        // puts, a and c through put, b and d through putPadded. The writers are closed by the end
        // of this block, before the files are read.
        ASSERT_TRUE(a.open(plain) && b.open(padded) && c.open(plainGz) && d.open(paddedGz));
        for (size_t i = 0; i < 300000; ++i) {
            const std::string_view t(kTexts[i % 3], kLen[i % 3]);
            a.put(t);
            c.put(t);
            b.putPadded(t.data(), t.size());
            d.putPadded(t.data(), t.size());
            if (i % 7 == 0) {  // other puts between, so the buffer's free room takes every value
                c.put('\n');
                d.put('\n');
                a.put('\n');
                b.put('\n');
            }
        }
    }
    auto bytes = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    };
    EXPECT_EQ(bytes(padded), bytes(plain));
    // 100000 rounds of 2 + 4 + 16 bytes make 2200000, and the 42858 line feeds bring it to
    // 2242858, above the 2097152 required here.
    EXPECT_GT(bytes(plain).size(), size_t(2) << 20);  // the buffer is cut twice
    EXPECT_EQ(bytes(paddedGz), bytes(plainGz));
    for (const std::string& p : {plain, padded, plainGz, paddedGz}) unlink(p.c_str());
}

TEST(WriterDeathTest, FullDiskEndsTheRunWithStatusOne) {
    // The block runs in a child process. Every write to /dev/full fails for lack of space, and the
    // short text may fail only at close. Status 3 would mean that the device could not be opened,
    // 0 that the failure went unnoticed.
    EXPECT_EXIT(
        {
            Writer w;
            if (!w.open("/dev/full")) std::exit(3);
            w.put("data\n");
            w.close();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
}

TEST(Writer, RefusesMissingDirectories) {
    Writer w;
    EXPECT_FALSE(w.open("/nonexistent/dir/out.txt"));
    EXPECT_FALSE(w.open(""));
}
