// The triplet walk over the cursors of blank-separated lines and of the token stream: where each
// triplet starts and ends, a marker cut inside a triplet, fields after the last one; the key of a
// cached field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/genotype_reading.h"
#include "core/span_cache.h"
#include "core/token_stream.h"

namespace {
// Each field as its text, so that a test sees exactly where a field was taken to start and end.
template <bool First>
struct TextReading {
    using Value = std::string_view;
    static constexpr bool kFirst = First;
    static const char* read(const char* p, const char* end, std::string_view& v) {
        const char* e = skipField<BlankSep>(p, end);
        v = std::string_view(p, size_t(e - p));
        return e;
    }
};

// The triplets walked on line from its first field, each as "p0|p1|p2"; passed triplets are
// passed over first, at most n are walked.
template <bool First>
std::vector<std::string> lineTriplets(const std::string& line, size_t passed = 0, size_t n = SIZE_MAX) {
    const std::string padded = line + std::string(8, 'x');  // readable bytes after the end, not blanks
    LineTriplets<TextReading<First>> cur(padded.data(), padded.data() + line.size(), true);
    cur.pass(passed);
    std::vector<std::string> seen;
    size_t expect = 0;
    const size_t whole = walkTriplets(cur, n, [&](size_t i, const Triplet<std::string_view>& t) {
        EXPECT_EQ(i, expect++);
        seen.push_back(std::string(t.p0) + "|" + std::string(t.p1) + "|" + std::string(t.p2));
    });
    EXPECT_EQ(whole, seen.size());
    return seen;
}

using Texts = std::vector<std::string>;
}  // namespace

TEST(LineTriplets, TripletBoundariesCutsAndSurplusFields) {
    const struct {
        const char* line;
        Texts want;
    } cases[] = {
        {"a b c d e f", {"a|b|c", "d|e|f"}},
        {"a b c d", {"a|b|c"}},                // cut after the first field of a triplet
        {"a b c d e", {"a|b|c"}},              // and after the second
        {"a b", {}},
        {"", {}},                              // one empty field: no triplet
        {"a b c ", {"a|b|c"}},                 // the empty field after a final blank starts a triplet it cuts
        {"a b ", {"a|b|"}},                    // an empty last field completes one
        {"a  c", {"a||c"}},                    // an empty field inside
        {"0.5\tx y z", {"0.5\tx|y|z"}},        // a tab is part of a field
        {"aaaaaaaaaaaa b cccccccccc d", {"aaaaaaaaaaaa|b|cccccccccc"}},
    };
    for (const auto& c : cases) EXPECT_EQ(lineTriplets<true>(c.line), c.want) << '"' << c.line << '"';
}

TEST(LineTriplets, UnreadFirstProbabilityPassingAndALimit) {
    EXPECT_EQ(lineTriplets<false>("a b c d e f"), (Texts{"|b|c", "|e|f"}));
    EXPECT_EQ(lineTriplets<true>("a b c d e f g h i", 1), (Texts{"d|e|f", "g|h|i"}));
    EXPECT_EQ(lineTriplets<true>("a b c d e f g h i", 2, 5), (Texts{"g|h|i"}));
    EXPECT_EQ(lineTriplets<true>("a b c d e f g h i", 0, 2), (Texts{"a|b|c", "d|e|f"}));
    EXPECT_EQ(lineTriplets<true>("a b c d e", 1), Texts{});  // passing ends inside the second
    EXPECT_EQ(lineTriplets<true>("a b c", 5), Texts{});
    EXPECT_EQ(lineTriplets<true>("a b c", 0, 0), Texts{});
}

namespace {
std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}
}  // namespace

// A marker of 3 triplets and a surplus field, cut after each of its tokens and laid out with line
// ends at every place: the walk stops at the triplet the stream ends in, tells how much of it was
// there, and leaves the tokens after the last triplet untaken.
TEST(StreamTriplets, CutsInsideATripletAndSurplusTokensOverLineEnds) {
    const std::vector<std::string> tokens = {"0", "0.5", "0.25", "1", "0.125", "2", "x", "0.75", "nan", "7"};
    for (size_t kept = 0; kept <= tokens.size(); ++kept) {
        for (size_t breakAt = 0; breakAt <= kept; ++breakAt) {
            std::string text;
            for (size_t k = 0; k < kept; ++k) text += tokens[k] + (k + 1 == breakAt ? " \r\n\n" : " ");
            LineReader in(writeFile("triplets.gen", text));
            TokenStream stream(in);
            DoubleCache cache;
            StreamTriplets<DoubleCache> cur(stream, cache);
            std::vector<double> seen;
            const size_t whole = walkTriplets(cur, 3, [&](size_t i, const Triplet<double>& t) {
                EXPECT_EQ(i, seen.size() / 3);
                seen.insert(seen.end(), {t.p0, t.p1, t.p2});
            });
            const std::string where = "kept " + std::to_string(kept) + " break " + std::to_string(breakAt);
            ASSERT_EQ(whole, std::min<size_t>(kept / 3, 3)) << where;
            if (whole < 3) {
                EXPECT_EQ(cur.cut(), kept % 3) << where;
            }
            const double want[3][2] = {{0.5, 0.25}, {0.125, 2}, {0.75, 0}};  // the nan is told apart below
            for (size_t i = 0; i < whole; ++i) {
                EXPECT_EQ(seen[3 * i], 0.0) << where;  // P(class 0), "x" included, is not read
                EXPECT_EQ(seen[3 * i + 1], want[i][0]) << where;
                if (i < 2) {
                    EXPECT_EQ(seen[3 * i + 2], want[i][1]) << where;
                }
            }
            if (whole == 3) {
                EXPECT_TRUE(std::isnan(seen[8])) << where;
                EXPECT_EQ(stream.more(), kept == tokens.size()) << where;
                if (stream.more()) {
                    EXPECT_EQ(stream.text(0), "7") << where;
                }
            }
        }
    }
}

// The cache of blank-separated fields keys a field by its bytes alone: fields of different
// lengths or bytes, control and zero bytes included, never share a key, and no key is the mark of
// an empty slot.
TEST(FieldKey, DistinctAndNonZeroForFieldsOfOneToEightBytes) {
    const char alphabet[] = {'\0', '\x01', '\x07', '\t', '0', 'a', '\xff', '\x20' ^ '\xff'};
    std::vector<std::string> fields;
    for (size_t len = 1; len <= 4; ++len) {
        std::vector<size_t> digit(len, 0);
        for (;;) {
            std::string f;
            for (size_t d : digit) f += alphabet[d];
            fields.push_back(f);
            for (char c : alphabet) fields.push_back(f + std::string(8 - len, c));  // and 8-byte ones
            size_t k = 0;
            while (k < len && ++digit[k] == sizeof alphabet) digit[k++] = 0;
            if (k == len) break;
        }
    }
    std::sort(fields.begin(), fields.end());
    fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
    std::vector<uint64_t> keys;
    for (const std::string& f : fields) {
        const std::string padded = f + std::string(8, ' ');  // what follows a field is no part of its key
        keys.push_back(fieldKey(padded.data(), f.size()));
        EXPECT_NE(keys.back(), 0u);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}
