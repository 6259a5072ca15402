// Number reading and the %g-compatible writers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/numbers.h"

namespace {
// The length returned by formatG fixes the end of the text, so nothing here depends on a
// terminating zero in buf.
std::string g(double x) {
    char buf[kNumberTextMax];
    return std::string(buf, formatG(buf, x));
}
// The reference that the writers are compared with. "%g" keeps six significant digits, so even a
// text such as -1.23457e-308 takes 13 characters and fits the buffer easily.
std::string printfG(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}
}  // namespace

// The whole text has to be a number: a blank at either end, a second sign or a trailing letter
// makes the result 0, not the value of the leading digits. Twenty nines are beyond the range of
// long long and also give 0 instead of the largest value.
TEST(ParseInt, Cases) {
    const struct {
        const char* text;
        long long want;
    } kCases[] = {{"0", 0},      {"42", 42},   {"-7", -7},  {"+7", 7},   {"2.0", 0},  {"1.5", 0}, {"abc", 0},
                  {"", 0},       {" 3", 0},    {"3 ", 0},   {"+-3", 0},  {"-", 0},    {"0x10", 0},
                  {"999999999", 999999999},    {"99999999999999999999", 0}, {"12a", 0}};
    for (const auto& c : kCases) EXPECT_EQ(parseInt(c.text), c.want) << '"' << c.text << '"';
}

// As with parseInt, text that is not wholly a number gives 0. Forms that strtod takes are refused
// too, such as a leading blank or the hexadecimal 0x1p3. The comparison is exact, so a result that
// is one rounding step off fails.
TEST(ParseDouble, Cases) {
    const struct {
        const char* text;
        double want;
    } kCases[] = {{"1.5", 1.5},   {"0.975", 0.975}, {"1e-3", 0.001}, {"1E-05", 1e-05}, {"-2.5", -2.5},
                  {"+2.5", 2.5},  {".5", 0.5},      {"5.", 5.0},     {"0.1234", 0.1234}, {"abc", 0.0},
                  {"", 0.0},      {" 1", 0.0},      {"1 ", 0.0},     {"0x1p3", 0.0},   {"1,5", 0.0},
                  {"+-1", 0.0},   {".", 0.0},       {"-", 0.0},      {"1e", 0.0},      {"1e-400", 0.0},
                  {"123456789012345678901234567890", 1.2345678901234568e29}};
    for (const auto& c : kCases) EXPECT_EQ(parseDouble(c.text), c.want) << '"' << c.text << '"';
    // Too large a value becomes infinity, while too small a one, 1e-400 in the table above,
    // becomes 0.
    EXPECT_TRUE(std::isinf(parseDouble("1e400")));
    EXPECT_TRUE(std::isinf(parseDouble("inf")));
    EXPECT_TRUE(std::isnan(parseDouble("nan")));
}

TEST(ParseDouble, ShortDecimalsAgreeWithStrtod) {
    // every decimal of up to four places in [0, 2], both with and without trailing zeros
    char buf[32];
    // Each value is written in three ways: i = 5000 gives "0.5000", "0.5" and "0.500000", which
    // must all read as the same double.
    for (int i = 0; i <= 20000; ++i) {
        for (const char* fmt : {"%.4f", "%g", "%.6f"}) {
            std::snprintf(buf, sizeof buf, fmt, i / 10000.0);
            EXPECT_EQ(parseDouble(buf), std::strtod(buf, nullptr)) << buf;
        }
    }
    // These have more digits than the sweep. The last is 2^53 + 1, which no double holds: it lies
    // halfway between two doubles and has to round to the even one, 9007199254740992.
    for (const char* t : {"123456789012345", "1234567890123456", "0.000000000000001", "-0.3", "9007199254740993"})
        EXPECT_EQ(parseDouble(t), std::strtod(t, nullptr)) << t;
}

TEST(ParseFloat, RoundsOnceAsStrtofDoes) {
    // the same texts count as numbers as for parseDouble
    for (const char* t : {"abc", "", " 1", "1 ", "0x1p3", "1,5", "+-1", ".", "-", "1e", "12a"}) {
        EXPECT_EQ(parseFloat(t), 0.0f) << '"' << t << '"';
        EXPECT_EQ(parseDouble(t), 0.0) << '"' << t << '"';
    }
    EXPECT_EQ(parseFloat("+2.5"), 2.5f);
    // 1e39 is an ordinary double but lies above the largest float, about 3.4e38, so the limit that
    // counts is that of float.
    EXPECT_TRUE(std::isinf(parseFloat("1e39")));
    EXPECT_TRUE(std::isinf(parseFloat("-inf")));
    EXPECT_TRUE(std::isnan(parseFloat("nan")));
    EXPECT_EQ(parseFloat("1e-50"), 0.0f);
    // -0 compares equal to 0, so only the sign bit can show that the minus was kept.
    EXPECT_TRUE(std::signbit(parseFloat("-0")));
    // decimals whose float differs from the float of their double: rounding twice is wrong there
    for (const char* t : {"1.00000005960464477539062500000000001", "0.500000014901161193847656250001",
                          "16777217.000000000001", "3.4028235677973366e38", "1.1754942807573643e-38",
                          "1.4012984643248171e-45", "7.0064923216240854e-46"}) {
        // Take 16777217.000000000001. Floats near it are 2 apart, and it lies just above the
        // middle of 16777216 and 16777218, so it must give 16777218. A double drops the tiny
        // excess, and the tie then left would round to the even 16777216.
        EXPECT_EQ(parseFloat(t), std::strtof(t, nullptr)) << t;
    }
    // short decimals, the exact single-precision path, over a sweep
    char buf[32];
    // For i = 123459 the texts are "1.2346", "1.2345900", "1.23459" and "-1.23459", so rounded,
    // padded, short and negative forms are all read.
    for (int i = 0; i <= 200000; i += 7) {
        for (const char* fmt : {"%.4f", "%.7f", "%g", "-%.5f"}) {
            std::snprintf(buf, sizeof buf, fmt, i / 100000.0);
            EXPECT_EQ(parseFloat(buf), std::strtof(buf, nullptr)) << buf;
        }
    }
    // Read without their point, the digits fall on both sides of 2^24 = 16777216, up to which
    // every whole number is exact as a float: 9999999 is below it and 12345678901 above.
    for (const char* t : {"9999999", "0.0000001", "1234567.8", "0.3815579", "12345678901", "99999999.5"})
        EXPECT_EQ(parseFloat(t), std::strtof(t, nullptr)) << t;
}

// The returned 0 cannot tell "0" from text, so ok carries that answer. It starts false and is true
// before "NA" is read, so both calls have to write it.
TEST(ParseDouble, OkTellsNumbersFromText) {
    bool ok = false;
    parseDouble("0.5", ok);
    EXPECT_TRUE(ok);
    parseDouble("NA", ok);
    EXPECT_FALSE(ok);
}

TEST(FormatG, ExamplesAndSpecials) {
    EXPECT_EQ(g(0.5), "0.5");
    EXPECT_EQ(g(1.0), "1");
    // The exponent form starts below 0.0001 and, at the other end, once the rounded value needs
    // more than six digits before the point, as 1234567 does.
    EXPECT_EQ(g(0.0000123), "1.23e-05");
    EXPECT_EQ(g(1234567), "1.23457e+06");
    EXPECT_EQ(g(std::nan("")), "nan");
    // The sign of a NaN is dropped, whereas infinity and zero keep theirs. printf may write
    // "-nan", so NaN is tested against fixed text and left out of the sweep below.
    EXPECT_EQ(g(-std::nan("")), "nan");
    EXPECT_EQ(g(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(g(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(g(-0.0), "-0");
}

TEST(FormatG, AgreesWithPrintfOverASweep) {
    uint64_t s = 12345;
    for (int i = 0; i < 200000; ++i) {
        // Unsigned arithmetic wraps at 2^64, and with the fixed start the same values come up in
        // every run.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        double x;
        uint64_t bits = s;
        // Taking the bits as a double spreads the values over all exponents, including very small,
        // very large and negative numbers.
        std::memcpy(&x, &bits, sizeof x);
        if (std::isnan(x)) continue;
        ASSERT_EQ(g(x), printfG(x)) << bits;
        // The shift leaves 44 bits, so the signed value is never negative. The remainder gives 0
        // to 1999.999 in steps of 0.001; 1234.567 has seven digits and must be rounded to 1234.57.
        double y = double(int64_t(s >> 20) % 2000000) / 1000.0;  // short decimals as in genotype files
        ASSERT_EQ(g(y), printfG(y));
    }
}

TEST(FormatG, AgreesWithPrintfAcrossTheFastRange) {
    // random mantissas at every binary exponent from 2^-20 to 2^24, both signs
    uint64_t st = 987654321;
    for (int e = -20; e <= 24; ++e)
        for (int i = 0; i < 20000; ++i) {
            st = st * 6364136223846793005ull + 1442695040888963407ull;
            // The upper 52 bits of st become a fraction in [0, 1), so the sum is in [1, 2) and
            // ldexp moves it to [2^e, 2^(e+1)) without rounding.
            double x = std::ldexp(1.0 + double(st >> 12) * 0x1p-52, e);
            ASSERT_EQ(g(x), printfG(x)) << x;
            ASSERT_EQ(g(-x), printfG(-x)) << x;
            double shortDecimal = double(int64_t(st >> 40)) / 1e4;  // few digits, as tables hold
            ASSERT_EQ(g(shortDecimal), printfG(shortDecimal));
        }
    // exact ties round half to even; values on the edges of the fast range
    for (double x : {1.015625, 1.046875, 0.5, 2.5, 99999.5, 999999.5, 1e-5, 9.999995e-6, 0.0001, 1e6, 1048576.0,
                     0.1, 0.3, 2.0 / 3, 123456.5, 0.00001525878906250})
        EXPECT_EQ(g(x), printfG(x)) << x;
}

TEST(FormatGFloat, AgreesWithPrintfOfTheWidenedValue) {
    char buf[kNumberTextMax];
    for (int i = 0; i < 3; ++i)  // repeat so that cached entries are checked too
        for (int k = -100; k <= 2100; ++k) {
            // The second term adds a fourth decimal to most values: k = 1234 leaves remainder 2
            // and gives about 1.2342. For negative k the remainder is zero or negative, so the
            // value moves away from zero.
            float x = float(k) / 1000.0f + float(k % 7) * 1e-4f;
            // Widening a float to double is exact, so printf sees the very value that formatGFloat
            // was given.
            ASSERT_EQ(std::string(buf, formatGFloat(buf, x)), printfG(double(x))) << k;
        }
    EXPECT_EQ(std::string(buf, formatGFloat(buf, -std::nanf(""))), "nan");
    EXPECT_EQ(std::string(buf, formatGFloat(buf, -1.23456e-30f)), printfG(double(-1.23456e-30f)));
}

TEST(FormatGFloat, EveryNanPatternIsWrittenAsNan) {
    // all bits set is a NaN whose key (bits + 1) wraps to the key of an empty cache slot; found by
    // fuzz_format, it came out as an empty text
    char buf[kNumberTextMax];
    // A NaN has all exponent bits set and a mantissa that is not zero. The list takes both signs
    // with the mantissa full, with only its top bit and with only its lowest bit.
    for (uint32_t bits : {0xffffffffu, 0x7fffffffu, 0xffc00000u, 0x7fc00000u, 0x7f800001u, 0xff800001u}) {
        float x;
        std::memcpy(&x, &bits, 4);
        EXPECT_EQ(std::string(buf, formatGFloat(buf, x)), "nan") << std::hex << bits;
    }
}

// In the list of ties, 1.015625 must become 1.01562 and 1.046875 must become 1.04688, since the
// last digit kept has to be even.
TEST(FormatGFloat, AgreesWithPrintfAcrossTheFastRange) {
    // every 257th float from 1e-6 to 1e6, both signs: the integer path and its edges
    char buf[kNumberTextMax];
    uint32_t lo, hi;
    float flo = 1e-6f, fhi = 1e6f;
    std::memcpy(&lo, &flo, 4);
    std::memcpy(&hi, &fhi, 4);
    // The bit patterns of positive floats are in the same order as their values, so counting in
    // the pattern walks upwards from 1e-6 to 1e6. A step of 257 also changes the lowest byte each
    // time, so the low mantissa bits vary.
    for (uint32_t b = lo; b < hi; b += 257) {
        float x;
        std::memcpy(&x, &b, 4);
        ASSERT_EQ(std::string(buf, formatGFloat(buf, x)), printfG(double(x))) << b;
        ASSERT_EQ(std::string(buf, formatGFloat(buf, -x)), printfG(-double(x))) << b;
    }
    // exact ties round half to even, as printf does
    for (float x : {1.015625f, 1.046875f, 0.0001220703125f, 99999.5f, 0.999999523f, 9.9999995f, 1e-5f, 0.0001f})
        EXPECT_EQ(std::string(buf, formatGFloat(buf, x)), printfG(double(x))) << x;
    EXPECT_EQ(std::string(buf, formatGFloat(buf, 0.0f)), "0");
    EXPECT_EQ(std::string(buf, formatGFloat(buf, -0.0f)), "-0");
    EXPECT_EQ(std::string(buf, formatGFloat(buf, std::numeric_limits<float>::infinity())), "inf");
}

TEST(FormatFixedAndExp, AgreeWithPrintf) {
    char buf[kFixedTextMax];
    // "%f" writes 1e300 with 301 digits before the point and six after it, 308 characters in all,
    // so 64 bytes as in printfG would cut it short.
    char want[400];
    for (double x : {0.0, 0.5, -1.25, 3.14159265, 1e-7, 123456.789, 1e300}) {
        std::snprintf(want, sizeof want, "%f", x);
        EXPECT_EQ(std::string(buf, formatFixed(buf, x, 6)), want);
        std::snprintf(want, sizeof want, "%.3e", x);
        EXPECT_EQ(std::string(buf, formatExp(buf, x, 3)), want);
    }
    EXPECT_EQ(std::string(buf, formatFixed(buf, -std::nan(""), 6)), "nan");
}
