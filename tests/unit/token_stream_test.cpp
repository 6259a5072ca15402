// Token starts found 64 bytes at a time, and the token stream over line ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/numbers.h"
#include "core/table.h"
#include "core/token_stream.h"

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Offsets of the token starts of text, byte by byte.
std::vector<uint16_t> startsByBytes(const std::string& text, bool afterSpace) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < text.size(); ++i) {
        bool before = i == 0 ? afterSpace : isSpace(text[i - 1]);
        if (!isSpace(text[i]) && before) out.push_back(uint16_t(i));
    }
    return out;
}

using Finder = size_t (*)(const char*, size_t, bool&, uint16_t*);

std::vector<uint16_t> startsFound(Finder find, const std::string& text, bool& afterSpace) {
    std::string padded = text + std::string(64, 'x');  // readable bytes after the end, not white space
    std::vector<uint16_t> out(text.size() / 2 + 64);
    out.resize(find(padded.data(), text.size(), afterSpace, out.data()));
    return out;
}

std::string tempFile(const std::string& content) {
    char name[] = "/tmp/tarven_tokens_testXXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
    return name;
}

std::vector<std::string> tokensOf(const std::string& content, size_t block) {
    std::string path = tempFile(content);
    LineReader in(path);
    in.setBlockSize(block);
    TokenStream tokens(in);
    std::vector<std::string> out;
    while (tokens.more()) {
        out.emplace_back(tokens.text(0));
        tokens.take(1);
    }
    unlink(path.c_str());
    return out;
}
}  // namespace

TEST(FindTokenStarts, AgreesWithAByteLoopOnRandomText) {
    // white space of every kind, control characters that are not white space, runs of each
    const char kBytes[] = {' ', ' ', ' ', '\t', '\v', '\f', '\r', '\n', 'a', '0', '.', '\x01', '\x1f', '\x7f', '\x80', '\xff'};
    std::mt19937 rng(7);
    for (Isa isa : {Isa::Base, Isa::Avx2}) {
        if (!useIsa(isa)) continue;
        const Finder find = findTokenStarts;
        for (int trial = 0; trial < 400; ++trial) {
            size_t n = rng() % 300;
            std::string text;
            for (size_t i = 0; i < n; ++i) text += kBytes[rng() % sizeof kBytes];
            for (bool afterSpace : {false, true}) {
                bool carry = afterSpace;
                EXPECT_EQ(startsFound(find, text, carry), startsByBytes(text, afterSpace)) << trial;
                if (!text.empty()) {
                    EXPECT_EQ(carry, isSpace(text.back()));
                }
            }
        }
    }
    useIsa(widestIsa());
}

TEST(FindTokenStarts, DenseTokensAndCarryBetweenParts) {
    // 32 one-byte tokens in every 64 bytes, more than are written before they are counted
    std::string dense;
    for (int i = 0; i < 500; ++i) dense += "1 ";
    for (Isa isa : {Isa::Base, Isa::Avx2}) {
        if (!useIsa(isa)) continue;
        const Finder find = findTokenStarts;
        bool carry = true;
        EXPECT_EQ(startsFound(find, dense, carry), startsByBytes(dense, true));
        // a token that runs over the end of one part does not start again in the next
        carry = true;
        EXPECT_EQ(startsFound(find, "ab cd", carry).size(), 2u);
        EXPECT_FALSE(carry);
        EXPECT_TRUE(startsFound(find, "ef gh", carry) == (std::vector<uint16_t>{3}));
    }
    useIsa(widestIsa());
}

TEST(TokenStream, TokensOverLineEndsAtEveryBlockSize) {
    const std::string content = "  a b\r\n\n\tc\x0b" "d\x0c" "e\r\n   \nf\x01g  h";
    const std::vector<std::string> want = {"a", "b", "c", "d", "e", "f\x01g", "h"};
    for (size_t block : {1, 2, 3, 7, 64, 1 << 20}) EXPECT_EQ(tokensOf(content, block), want) << block;
    for (const char* blank : {"", "\n\n", " \n\t\r\n", "\r\n\v\f \n"})
        EXPECT_TRUE(tokensOf(blank, 64).empty()) << '"' << blank << '"';
}

TEST(TokenStream, LongLinesInPartsAndTokensAcrossThem) {
    // tokens of 1 to 9 bytes, so that some start just before and run over a part's end
    std::string line;
    std::vector<std::string> want;
    for (int i = 0; want.size() < 12000; ++i) {
        std::string tok(size_t(1 + i % 9), char('a' + i % 26));
        want.push_back(tok);
        line += tok + (i % 5 == 0 ? "  " : " ");
    }
    want.push_back("last");
    EXPECT_GT(line.size(), 3 * TokenStream::kWindow);
    EXPECT_EQ(tokensOf(line + "\nlast", 1 << 16), want);
}

TEST(TokenStream, AvailableStartsAndRewind) {
    std::string path = tempFile("x y z\nw\n");
    LineReader in(path);
    TokenStream tokens(in);
    ASSERT_TRUE(tokens.more());
    EXPECT_EQ(tokens.available(), 3u);  // the tokens of the first line
    EXPECT_EQ(tokens.text(2), "z");
    EXPECT_EQ(tokens.base() + tokens.starts()[1], tokens.start(1));
    tokens.take(3);
    EXPECT_EQ(tokens.available(), 0u);
    ASSERT_TRUE(tokens.more());
    EXPECT_EQ(tokens.text(0), "w");
    tokens.take(1);
    EXPECT_FALSE(tokens.more());
    tokens.rewind();
    ASSERT_TRUE(tokens.more());
    EXPECT_EQ(tokens.text(0), "x");
    tokens.take(1);
    // a rewind in the middle of a line starts over too
    tokens.rewind();
    ASSERT_TRUE(tokens.more());
    EXPECT_EQ(tokens.available(), 3u);
    EXPECT_EQ(tokens.text(0), "x");
    unlink(path.c_str());
}

TEST(TokenStream, SkipMovesOverLineEndsAndStopsAtTheEnd) {
    std::string path = tempFile("a b\n\nc d e\n f\ng");
    for (size_t block : {size_t(1), size_t(1) << 20}) {
        LineReader in(path);
        in.setBlockSize(block);
        TokenStream tokens(in);
        EXPECT_TRUE(tokens.skip(0));
        ASSERT_TRUE(tokens.more());
        EXPECT_EQ(tokens.text(0), "a");
        EXPECT_TRUE(tokens.skip(3));  // a, b and c
        ASSERT_TRUE(tokens.more());
        EXPECT_EQ(tokens.text(0), "d");
        EXPECT_TRUE(tokens.skip(2));  // d and e: the line is used up exactly
        ASSERT_TRUE(tokens.more());
        EXPECT_EQ(tokens.text(0), "f");
        EXPECT_TRUE(tokens.skip(2));  // the last two tokens
        EXPECT_FALSE(tokens.more());
        tokens.rewind();
        EXPECT_FALSE(tokens.skip(8));  // seven tokens only
        EXPECT_FALSE(tokens.more());
    }
    unlink(path.c_str());
}

TEST(TokenStream, NumberReadsEveryTokenAsParseDoubleDoes) {
    // tokens of every shape near the fast path's limits: digit counts around 15, points, signs,
    // exponents, words, control and zero bytes inside a token, tokens at line ends, at window
    // ends and at the end of the file
    std::vector<std::string> tokens = {
        "0", "1", "2", "0.978", "1.", ".5", ".", "..", "1.2.3", "-0.5", "+1", "-", "1e-05", "2E3", "nan",
        "inf", "-inf", "abc", "0x10", "999999999999999", "9999999999999999", "0.00000000000001",
        "1234567.12345678", "00000000000000000001", "1\x01" "2", "\x7f", "12345678", "123456789", "1.2345678",
        "0.12345678912345678"};
    tokens.emplace_back("1\0" "2", 3);  // a zero byte is part of a token, not its end
    tokens.emplace_back("\0", 1);
    uint64_t state = 99;
    auto next = [&](unsigned n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return unsigned(state >> 33) % n;
    };
    const std::string alphabet = "0123456789012345678901234567890123456789..-+eEna";
    for (int i = 0; i < 20000; ++i) {
        std::string tok;
        for (unsigned len = 1 + next(18); len > 0; --len) tok += alphabet[next(unsigned(alphabet.size()))];
        tokens.push_back(tok);
    }
    tokens.push_back("7.25");  // the last token ends the file
    const char* spaces[] = {" ", "  ", "\t", "\n", "\r\n", " \n\n ", "\v", "\f"};
    // white space of every kind, and one line of about 200000 bytes read in many windows; the
    // cache of values by span is kept over all passes, so that later ones find their values in it
    // and the many different spans push each other out of their slots
    DoubleCache cache;
    size_t cached = 0;
    for (int oneLine = 0; oneLine < 2; ++oneLine) {
        std::string text;
        for (size_t k = 0; k < tokens.size(); ++k)
            text += tokens[k] + (k + 1 == tokens.size() ? "" : oneLine ? " " : spaces[next(8)]);
        const std::string path = tempFile(text);
        for (size_t block : {size_t(1) << 20, size_t(3)}) {
            LineReader in(path);
            in.setBlockSize(block);
            TokenStream stream(in);
            for (const auto& tok : tokens) {
                ASSERT_TRUE(stream.more()) << tok;
                const double want = parseDouble(tok);
                EXPECT_EQ(std::bit_cast<uint64_t>(stream.number(0)), std::bit_cast<uint64_t>(want))
                    << '"' << tok << '"';
                if (stream.available() > 1) {
                    const size_t span = size_t(stream.starts()[1] - stream.starts()[0]);
                    const double got = cache.read(stream.start(0), span);
                    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << "cached \"" << tok << '"';
                    ++cached;
                }
                stream.take(1);
            }
            EXPECT_FALSE(stream.more());
        }
        unlink(path.c_str());
    }
    EXPECT_GT(cached, 3 * tokens.size());  // most tokens had a span
}

TEST(TokenStream, NumberOfAnyAvailableTokenAndTextBeside) {
    std::string path = tempFile("rs1 0.5\tx 2\r\n 1e3");
    LineReader in(path);
    TokenStream tokens(in);
    ASSERT_TRUE(tokens.more());
    ASSERT_EQ(tokens.available(), 4u);
    EXPECT_EQ(tokens.text(0), "rs1");
    EXPECT_EQ(tokens.number(1), 0.5);
    EXPECT_EQ(tokens.number(2), 0);  // not a number
    EXPECT_EQ(tokens.number(3), 2);  // the carriage return is no part of the line
    tokens.take(4);
    ASSERT_TRUE(tokens.more());
    EXPECT_EQ(tokens.number(0), 1000);
    unlink(path.c_str());
}
