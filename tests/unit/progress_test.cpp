// The progress line: its text, its throttle, and that a disabled meter writes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/progress.h"

namespace {
const struct {
    const char* name;
    uint64_t done, total;
    unsigned pass;
    uint64_t passBytes;
    double seconds;
    const char* want;
} kTexts[] = {
    // 1.2e9 bytes in 8 s: 150 MB/s; 3.3e9 bytes left take 22 s; 1.2 / 4.5 is 26.7%
    {"big.gen.gz", 1200000000, 4500000000, 1, 1200000000, 8.0, "big.gen.gz: 1.20 GB of 4.50 GB (26%), 150 MB/s, 0:22 left"},
    // a later pass: 50 MB in 10 s is 5 MB/s; 39.9e9 bytes left take 7980 s
    {"g.gen", 100000000, 40000000000, 3, 50000000, 10.0, "g.gen, pass 3: 100.0 MB of 40.00 GB (0%), 5.0 MB/s, 2:13:00 left"},
    // a pipe: no total, no time left
    {"stdin", 5500000, 0, 1, 5500000, 3.0, "stdin: 5.5 MB, 1.8 MB/s"},
    {"a", 0, 1000, 1, 0, 0.0, "a: 0.0 MB of 0.0 MB (0%)"},
    // a file that grew while it was read shows as complete
    {"grown", 2000, 1000, 1, 2000, 1.0, "grown: 0.0 MB of 0.0 MB (100%), 0.0 MB/s, 0:00 left"},
};

std::string drawnText(std::FILE* sink) {
    std::fflush(sink);
    std::rewind(sink);
    std::string all;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, sink)) all.append(buf, n);
    return all;
}

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

using std::chrono::milliseconds;
}  // namespace

TEST(ProgressText, Cases) {
    for (const auto& c : kTexts)
        EXPECT_EQ(progressText(c.name, c.done, c.total, c.pass, c.passBytes, c.seconds), c.want) << c.name;
}

TEST(ProgressMeter, DrawsAfterASecondThenAFewTimesPerSecond) {
    std::FILE* sink = std::tmpfile();
    ProgressMeter meter(true, sink);
    auto t0 = ProgressMeter::Clock::now();
    int reader = 0;
    auto at = [&](int ms, uint64_t done) { meter.update(&reader, "/data/run/big.gen", done, 1000000, 1, t0 + milliseconds(ms)); };
    at(0, 0);
    at(500, 100000);
    at(999, 200000);
    EXPECT_EQ(drawnText(sink), "");  // short runs show nothing
    at(1000, 300000);
    EXPECT_TRUE(meter.drawn());
    at(1100, 310000);
    at(1249, 320000);
    at(1250, 400000);
    std::string text = drawnText(sink);
    EXPECT_EQ(count(text, "\r"), 2u) << text;
    EXPECT_EQ(text.substr(0, 16), "\rbig.gen: 0.3 MB");  // the base name only
    EXPECT_NE(text.find("(40%)"), std::string::npos) << text;
    meter.clear(&reader + 1);  // another reader's end leaves the line
    EXPECT_TRUE(meter.drawn());
    meter.clear(&reader);
    EXPECT_FALSE(meter.drawn());
    EXPECT_EQ(drawnText(sink).substr(text.size()), "\r\033[K");
    meter.clear();  // nothing drawn: nothing written
    EXPECT_EQ(drawnText(sink).size(), text.size() + 4);
    std::fclose(sink);
}

TEST(ProgressMeter, ANewPassWaitsAQuarterSecondANewFileASecond) {
    std::FILE* sink = std::tmpfile();
    ProgressMeter meter(true, sink);
    auto t0 = ProgressMeter::Clock::now();
    int first = 0, second = 0;
    meter.update(&first, "a.gen", 0, 1000, 1, t0);
    meter.update(&first, "a.gen", 900, 1000, 1, t0 + milliseconds(1500));
    meter.update(&first, "a.gen", 10, 1000, 2, t0 + milliseconds(1600));   // rewound
    meter.update(&first, "a.gen", 100, 1000, 2, t0 + milliseconds(1800));  // too soon in the pass
    size_t before = drawnText(sink).size();
    meter.update(&first, "a.gen", 200, 1000, 2, t0 + milliseconds(1850));
    std::string text = drawnText(sink).substr(before);
    EXPECT_EQ(text.substr(0, 22), "\ra.gen, pass 2: 0.0 MB") << text;
    meter.update(&second, "b.gen", 0, 1000, 1, t0 + milliseconds(2000));
    before = drawnText(sink).size();
    meter.update(&second, "b.gen", 500, 1000, 1, t0 + milliseconds(2900));
    EXPECT_EQ(drawnText(sink).size(), before);
    meter.update(&second, "b.gen", 600, 1000, 1, t0 + milliseconds(3000));
    EXPECT_NE(drawnText(sink).find("\rb.gen: "), std::string::npos);
    std::fclose(sink);
}

TEST(ProgressMeter, DisabledMeterWritesNothing) {
    std::FILE* sink = std::tmpfile();
    ProgressMeter meter(false, sink);
    auto t0 = ProgressMeter::Clock::now();
    int reader = 0;
    for (int ms = 0; ms <= 5000; ms += 100) meter.update(&reader, "x", uint64_t(ms), 5000, 1, t0 + milliseconds(ms));
    meter.clear();
    EXPECT_EQ(drawnText(sink), "");
    EXPECT_FALSE(meter.drawn());
    std::fclose(sink);
}
