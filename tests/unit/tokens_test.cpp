// The token walker: tokens across line ends and read blocks, and tokens read as numbers.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "core/tokens.h"

namespace {
std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // reader opens the path. Binary mode keeps \r\n and control bytes exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::vector<std::string> allTokens(TokenReader& tokens) {
    std::vector<std::string> out;
    while (auto tok = tokens.next()) out.emplace_back(*tok);
    return out;
}
}  // namespace

TEST(TokenReader, TokensRunOverLineEndsAndAnyWhiteSpace) {
    // The literal is split after \x0b and \x0c because a hex escape swallows every hex digit after
    // it, and e and f are hex digits.
    LineReader in(writeFile("tokens.txt", "  a b\t\tc\r\n\n\r\nd\x0b" "e\x0c" "f   \ng"));
    TokenReader tokens(in);
    EXPECT_EQ(allTokens(tokens), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_FALSE(tokens.next());
    tokens.rewind();
    EXPECT_EQ(*tokens.next(), "a");
}

TEST(TokenReader, LinesSpanningReadBlocks) {
    std::string text;
    // 299 is not a multiple of 7, so the text ends in a space with no newline. A full line of
    // three-digit numbers takes 28 bytes, far more than a block of 5.
    for (int i = 0; i < 300; ++i) text += std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
    LineReader in(writeFile("blocks.txt", text));
    in.setBlockSize(5);
    TokenReader tokens(in);
    const auto got = allTokens(tokens);
    // Must stop the test on a mismatch, or the loop below could index past a shorter vector.
    ASSERT_EQ(got.size(), 300u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(got[size_t(i)], std::to_string(i));
}

TEST(TokenReader, EmptyAndBlankFilesHaveNoToken) {
    for (const char* text : {"", "\n\n", " \t \r\n"}) {
        LineReader in(writeFile("blank.txt", text));
        TokenReader tokens(in);
        EXPECT_FALSE(tokens.next()) << '"' << text << '"';
    }
}

TEST(TokenReader, NextNumberReadsEveryTokenAsParseDoubleDoes) {
    // tokens of every shape near the inline path's limits: digit counts around 15, points,
    // signs, exponents, words, control and zero bytes inside a token, tokens at line ends and
    // at the end of the file
    const std::vector<std::string> fixed = {
        "0", "1", "2", "0.978", "1.", ".5", ".", "..", "1.2.3", "-0.5", "+1", "-", "1e-05", "2E3", "nan",
        "inf", "-inf", "abc", "0x10", "999999999999999", "9999999999999999", "0.00000000000001",
        "1234567.12345678", "00000000000000000001", "1\x01" "2", "\x7f", "12345678", "123456789", "1.2345678",
        "0.12345678912345678"};
    std::vector<std::string> tokens = fixed;
    // The explicit length keeps the bytes after the zero; construction from the pointer alone
    // would give just "1".
    tokens.emplace_back("1\0" "2", 3);  // a zero byte is part of a token, not its end
    tokens.emplace_back("\0", 1);
    // A fixed seed gives the same tokens on every run. The shift in next drops the low bits, which
    // repeat with short periods in such a generator.
    uint64_t state = 99;
    auto next = [&](unsigned n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return unsigned(state >> 33) % n;
    };
    const std::string alphabet = "0123456789012345678901234567890123456789..-+eEna";
    for (int i = 0; i < 20000; ++i) {
        std::string tok;
        // Lengths run from 1 to 18, on both sides of 15 digits.
        for (unsigned len = 1 + next(18); len > 0; --len) tok += alphabet[next(unsigned(alphabet.size()))];
        tokens.push_back(tok);
    }
    const char* spaces[] = {" ", "  ", "\t", "\n", "\r\n", " \n\n ", "\v", "\f"};
    std::string text;
    for (const auto& tok : tokens) text += tok + spaces[next(8)];
    text += "7.25";  // the last token ends the file
    tokens.push_back("7.25");

    // The first size holds the whole text in one block (at most about 440 kB); the second cuts
    // through most longer tokens.
    for (size_t block : {size_t(1) << 20, size_t(3)}) {
        LineReader in(writeFile("numbers.txt", text));
        in.setBlockSize(block);
        TokenReader reader(in);
        for (const auto& tok : tokens) {
            double v = -12345;
            ASSERT_TRUE(reader.nextNumber(v)) << tok;
            const double want = parseDouble(tok);
            // Comparing bits lets equal NaNs match and tells -0 from 0, which == would not.
            EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(want)) << '"' << tok << '"';
        }
        double v;
        EXPECT_FALSE(reader.nextNumber(v));
        EXPECT_FALSE(reader.next());
    }
}

TEST(TokenReader, NumbersAndTokensMix) {
    LineReader in(writeFile("mixed.txt", "rs1 0.5\n x 2"));
    TokenReader tokens(in);
    double v;
    EXPECT_EQ(*tokens.next(), "rs1");
    ASSERT_TRUE(tokens.nextNumber(v));
    EXPECT_EQ(v, 0.5);
    ASSERT_TRUE(tokens.nextNumber(v));
    // True means only that a token was there: "x" is consumed and overwrites the earlier 0.5 with
    // 0, so the next token is "2".
    EXPECT_EQ(v, 0);  // not a number
    EXPECT_EQ(*tokens.next(), "2");
    EXPECT_FALSE(tokens.nextNumber(v));
}
