// -markers values and skipping markers of a token stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/table.h"
#include "core/token_stream.h"
#include "scan/marker_range.h"

using scan::MarkerRange;

TEST(MarkerRange, Values) {
    struct Case {
        const char* text;
        bool ok;
        long long first, last;
    };
    const long long open = MarkerRange().last;
    const Case cases[] = {
        {"1:10", true, 1, 10},     {"5:5", true, 5, 5},   {"7:", true, 7, open},
        {"1:", true, 1, open},     {"0:10", false, 0, 0}, {"10:9", false, 0, 0},
        {"3", false, 0, 0},        {":5", false, 0, 0},   {"", false, 0, 0},
        {"-1:5", false, 0, 0},     {"1:5x", false, 0, 0}, {" 1:5", false, 0, 0},
        {"1:5:7", false, 0, 0},    {"+2:4", false, 0, 0}, {"99999999999999999999:", false, 0, 0},
    };
    for (const Case& c : cases) {
        MarkerRange r;
        EXPECT_EQ(scan::parseMarkerRange(c.text, r), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(r.given) << c.text;  // a bad value leaves the range alone
            continue;
        }
        EXPECT_TRUE(r.given);
        EXPECT_EQ(r.first, c.first) << c.text;
        EXPECT_EQ(r.last, c.last) << c.text;
        EXPECT_EQ(r.headers(), c.first == 1) << c.text;
    }
}

namespace {
// Skips the markers before first in text (markers of three tokens), then returns the tokens of
// the next marker and what the skip gave.
struct Skipped {
    size_t partial;
    long long markerNo;
    std::string next;
};
Skipped skipIn(const std::string& text, long long first) {
    char path[] = "/tmp/tarven-markers-XXXXXX";
    const int fd = mkstemp(path);
    std::FILE* f = fdopen(fd, "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    LineReader in;
    EXPECT_TRUE(in.open(path));
    TokenStream tokens(in);
    MarkerRange range;
    range.first = first;
    Skipped s{0, 0, ""};
    s.partial = scan::skipMarkers(tokens, 3, range, s.markerNo);
    if (tokens.more()) s.next = std::string(tokens.text(0));
    in.close();
    std::remove(path);
    return s;
}
}  // namespace

TEST(MarkerRange, SkipsWholeMarkersOverLineEnds) {
    // markers run over line ends and blank lines, as the token readers take them
    const std::string text = "a 1 2\nb 3\n\n4 c\n5 6 d 7 8\ne";
    struct Case {
        long long first;
        size_t partial;
        long long markerNo;
        const char* next;
    };
    const Case cases[] = {
        {1, 0, 0, "a"}, {2, 0, 1, "b"}, {4, 0, 3, "d"}, {5, 0, 4, "e"},
        {6, 1, 4, ""},  // the file ends one token into marker 5
        {9, 1, 4, ""},
    };
    for (const Case& c : cases) {
        const Skipped s = skipIn(text, c.first);
        EXPECT_EQ(s.partial, c.partial) << c.first;
        EXPECT_EQ(s.markerNo, c.markerNo) << c.first;
        EXPECT_EQ(s.next, c.next) << c.first;
    }
    const Skipped even = skipIn("a 1 2 b 3 4\n", 5);  // ends between markers
    EXPECT_EQ(even.partial, 0u);
    EXPECT_EQ(even.markerNo, 2);
}
