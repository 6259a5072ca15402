// The word-wise field scanners and the fast probability reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "core/probs.h"

namespace {
// readProb on text followed by 16 readable bytes; returns the value and sets the field length.
template <class Sep>
float readOf(const std::string& text, size_t& length) {
    std::string padded = text + std::string(16, '7');  // bytes after the end must not be read as the field
    // A start value that none of the tested fields spells, so a reader that returns without
    // storing a result fails the comparison instead of passing by luck.
    float v = -42;
    // The end given is that of the text, not of the padding: the 16 extra bytes may be loaded by a
    // word-wise read but must affect neither the value nor the returned pointer.
    const char* end = readProb<Sep>(padded.data(), padded.data() + text.size(), v);
    length = size_t(end - padded.data());
    return v;
}

// Results are compared by bit pattern because == would reject a not-a-number result even when both
// parsers agree, and would accept -0 where 0 is due.
uint32_t bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
}  // namespace

TEST(ReadProb, FastFormsAndEveryOtherTextAgreeWithParseFloat) {
    // The forms range from plain digits and short decimals to signs, exponents, words, an empty
    // field and decimals longer than eight bytes. Whatever the form, the reader must give
    // parseFloat's result for the field alone.
    const struct {
        const char* field;  // up to the separator
        const char* rest;   // separator and what follows
    } kCases[] = {{"0", " 1"},        {"1", " 0"},         {"0.5", " x"},     {"0.9871", " "},    {"1.0000", ""},
                  {"0.25", ""},       {"0.12345", " "},    {"2", " "},        {"1.5", " "},       {"+0.5", " "},
                  {"-0.25", " "},     {"1e-3", " "},       {".5", " "},       {"0.", " "},        {"5.", ""},
                  {"0.3815579", " "}, {"abc", " "},        {"0.5x", " "},     {"nan", " "},       {"inf", " "},
                  {"", " 1"},         {"1.0000000001", ""}, {"0.9999999999", " "}};
    for (const auto& c : kCases) {
        const std::string field = c.field;
        size_t length = 0;
        // Each rest is empty or starts with a blank, so both separator policies must end the field
        // at the same place and one expected value serves for both.
        EXPECT_EQ(bits(readOf<BlankSep>(field + c.rest, length)), bits(parseFloat(field))) << field;
        EXPECT_EQ(length, field.size()) << field;
        EXPECT_EQ(bits(readOf<SpaceSep>(field + c.rest, length)), bits(parseFloat(field))) << field;
        EXPECT_EQ(length, field.size()) << field;
    }
}

// Runs from 0.0000 to 1.9999, so values above 1 are covered too: i = 10025 prints as "1.0025". The
// text always has six characters, which is the length expected below.
TEST(ReadProb, EveryFourDecimalProbability) {
    char text[16];
    for (int i = 0; i < 20000; ++i) {
        std::snprintf(text, sizeof text, "%d.%04d", i / 10000, i % 10000);
        size_t length = 0;
        EXPECT_EQ(readOf<SpaceSep>(std::string(text) + "\t", length), parseFloat(text)) << text;
        EXPECT_EQ(length, 6u);
    }
}

TEST(ProbOfField, ReadsExactlyTheGivenBytes) {
    // digits after the field must not count: "0.5" followed by "9999" is still 0.5
    const char* kFields[] = {"0",     "1",       "0.",  "1.",   "0.5",    "0.25", "0.125", "0.9871", "1.0000",
                             "0.12345", "2",     "1.5", "-0.5", "1e-05",  ".5",   "0.5x",  "abc",    "",
                             "0.013", "0.0130", "00.5", "0,5",  "0.0001", "10",   "1..",   "0.5.5"};
    for (const char* f : kFields) {
        const std::string field = f;
        // No separator follows the field, so the length passed in is the only thing that ends it.
        // A reader that looked for a separator would run on into the nines.
        const std::string bytes = field + "99999999";
        EXPECT_EQ(bits(probOfField(bytes.data(), field.size())), bits(parseFloat(field))) << '"' << field << '"';
    }
}

TEST(SkipField, SeparatorsOfEachPolicy) {
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and the e and f of "ef" would become part of it.
    const std::string text = "ab\tcd\x01" "ef gh\ri" + std::string(16, 'z');
    const char* p = text.data();
    const char* end = p + 11;  // "ab\tcd\x01ef gh"
    EXPECT_EQ(skipField<BlankSep>(p, end) - p, 8);  // a tab is part of a blank-separated field
    EXPECT_EQ(skipField<SpaceSep>(p, end) - p, 2);
    EXPECT_EQ(skipField<SpaceSep>(p + 3, end) - p, 8);  // a control character is part of a token
    EXPECT_EQ(skipField<SpaceSep>(p + 9, end) - p, 11);  // ends at end, not at the carriage return after it
    EXPECT_EQ(skipField<SpaceSep>(end, end), end);
    // fields longer than one word
    const std::string longer = "0123456789abcdefghij klm" + std::string(16, 'z');
    // The blank is at offset 20, in the third eight-byte word, so the scan has to carry on past
    // two words without a separator.
    EXPECT_EQ(skipField<SpaceSep>(longer.data(), longer.data() + longer.size() - 16) - longer.data(), 20);
    // Here the end falls inside the field, at offset 15, and the scan must stop there although the
    // blank comes only five bytes later.
    EXPECT_EQ(skipField<BlankSep>(longer.data(), longer.data() + 15) - longer.data(), 15);
}

namespace {
// The overload for double; the type of the argument picks the width, so a float result must not be
// widened before it is compared.
uint64_t bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
}  // namespace

// Unlike the readers tested with padding, readDouble is given no readable bytes past the end. The
// digit strings of 14 to 16 figures check that long inputs still round exactly as parseDouble
// does.
TEST(ReadDouble, AgreesWithParseDoubleAndStopsAtTheSeparator) {
    const char* kFields[] = {"0",       "1",          "2",        "0.978",  "1.026",   "0.5",  ".5",   "5.",  "0.",
                             ".",       "",           "-0.25",    "+1",     "1e-3",    "1E5",  "nan",  "inf", "abc",
                             "0.5x",    "00.5",       "0.1",      "0.3",    "123456789012345",   "1234567890123456",
                             "0.12345678901234",      "0.123456789012345", "0.1234567890123456", "99999999999999.9",
                             "1.5.5",   "0,5",        "-",        "1\x01"};
    for (const char* f : kFields) {
        const std::string field = f;
        for (const char* rest : {"", " 7", "\t7"}) {
            // an exact-size buffer, so a read past the end shows under the address sanitizer
            const std::string all = field + rest;
            // The vector holds no terminating zero, which a std::string would have after its last
            // character and which could hide a read one byte too far.
            std::vector<char> buf(all.begin(), all.end());
            const char* b = buf.data();
            const char* e = b + buf.size();
            double v = -42;
            const char* q = readDouble<SpaceSep>(b, e, v);
            EXPECT_EQ(bits(v), bits(parseDouble(field))) << '"' << field << '"' << " then " << rest;
            EXPECT_EQ(size_t(q - b), field.size()) << field;
            // at single blanks only, a tab is part of the field
            const std::string blankField = rest[0] == '\t' ? all : field;
            // The same buffer is read again under the other policy. For "0.5" followed by "\t7"
            // the field is now all five bytes, and the expected value is what parseDouble makes of
            // that whole text.
            q = readDouble<BlankSep>(b, e, v);
            EXPECT_EQ(bits(v), bits(parseDouble(blankField))) << '"' << all << '"';
            EXPECT_EQ(size_t(q - b), blankField.size()) << all;
        }
    }
}

namespace {
// readDoubleWords on text followed by 16 bytes of digits (they must not be read as the field);
// sets the field length.
template <class Sep>
double wordsOf(const std::string& text, size_t& length) {
    const std::string padded = text + std::string(16, '7');
    double v = -42;
    const char* end = readDoubleWords<Sep>(padded.data(), padded.data() + text.size(), v);
    length = size_t(end - padded.data());
    return v;
}

template <class Sep>
int tenThousandthsOf(const std::string& text, size_t& length) {
    const std::string padded = text + std::string(16, '7');
    // Starts at -2 because -1 is itself a result, the one for text that is not a short decimal; a
    // reader that never sets m is thus told apart from one that rejects the field.
    int m = -2;
    const char* end = readTenThousandths<Sep>(padded.data(), padded.data() + text.size(), m);
    length = size_t(end - padded.data());
    return m;
}
}  // namespace

TEST(ReadDoubleWords, AgreesWithParseDoubleOnEveryShape) {
    const char* kFields[] = {"0",      "1",        "2",        "9",        "0.978",     "1.026",   "0.5",
                             "2.5",    "9.9999",   "1.",       "0.",       ".5",        "5.",      ".",
                             "",       "-0.25",    "-0",       "+1",       "1e-3",      "1E5",     "nan",
                             "inf",    "abc",      "0.5x",     "00.5",     "10",        "0.12345", "1.000000",
                             "0,5",    "1..",      "0.5.5",    "12345678", "1.234567",  "0.1234567890123456",
                             "1e400",  "1\x01",    "\xff",     "0.1",      "0.3",       "1.99999", "3.0000"};
    for (const char* f : kFields) {
        const std::string field = f;
        // A carriage return is tried as well as a tab: both end a field under SpaceSep, while
        // under BlankSep they belong to it and change what has to be parsed.
        for (const char* rest : {"", " 1", "\t1", "\r"}) {
            const std::string all = field + rest;
            size_t length = 0;
            // at single blanks only, a tab or carriage return is part of the field
            const std::string blankField = rest[0] == '\t' || rest[0] == '\r' ? all : field;
            EXPECT_EQ(bits(wordsOf<BlankSep>(all, length)), bits(parseDouble(blankField))) << '"' << all << '"';
            EXPECT_EQ(length, blankField.size()) << '"' << all << '"';
            EXPECT_EQ(bits(wordsOf<SpaceSep>(all, length)), bits(parseDouble(field))) << '"' << all << '"';
            EXPECT_EQ(length, field.size()) << '"' << all << '"';
        }
    }
}

TEST(ReadDoubleWords, EveryShortDecimalAndItsTenThousandths) {
    // one digit, then nothing, a point, or a point and one to four decimals
    char text[16];
    for (int digit = 0; digit < 10; ++digit) {
        // -1 stands for the digit alone and 0 for the digit with a bare point. In both cases scale
        // stays 1, so the inner loop runs once, with frac 0.
        for (int decimals = -1; decimals <= 4; ++decimals) {
            int scale = 1;
            for (int k = 0; k < decimals; ++k) scale *= 10;
            for (int frac = 0; frac < scale || (decimals <= 0 && frac == 0); ++frac) {
                if (decimals < 0)
                    std::snprintf(text, sizeof text, "%d", digit);
                else if (decimals == 0)
                    std::snprintf(text, sizeof text, "%d.", digit);
                else
                    std::snprintf(text, sizeof text, "%d.%0*d", digit, decimals, frac);
                const std::string t = text;
                size_t length = 0;
                ASSERT_EQ(bits(wordsOf<BlankSep>(t + " 9", length)), bits(parseDouble(t))) << t;
                ASSERT_EQ(length, t.size());
                const int m = tenThousandthsOf<SpaceSep>(t + "\n", length);
                // The fraction is scaled up to four decimals. For digit 2, three decimals and frac
                // 45 the text is "2.045", scale is 1000, and m must be 20000 + 45 * 10 = 20450.
                ASSERT_EQ(m, digit * 10000 + frac * (10000 / scale)) << t;
                ASSERT_EQ(length, t.size());
            }
        }
    }
}

TEST(ReadTenThousandths, OtherTextIsMinusOneAndEndsWhereSkipFieldEnds) {
    // None of these is one digit with an optional point and up to four decimals, and none becomes
    // so when cut at a blank or tab: "a b" is cut to "a", and "0.12345" has one decimal too many.
    const char* kFields[] = {"",        "-0",     "+1",        "10",       "0.12345",   "1.5x",    ".5",
                             "nan",     "1e-3",   "12345678",  "0.123456", "123456789", "a b",     "1\x01" "5",
                             "0.5\x01", "1,5",    "00.5",      "0.1234567890abc"};
    for (const char* f : kFields) {
        const std::string all = f;
        for (const char* rest : {"", " 1", "\t1"}) {
            const std::string text = all + rest;
            const std::string padded = text + std::string(16, '7');
            const char* b = padded.data();
            const char* e = b + text.size();
            for (int sep = 0; sep < 2; ++sep) {
                int m = -2;
                const char* got = sep ? readTenThousandths<SpaceSep>(b, e, m) : readTenThousandths<BlankSep>(b, e, m);
                // skipField serves as the reference for the end, so a caller can go on to the next
                // field after a rejected one just as after an accepted one.
                const char* want = sep ? skipField<SpaceSep>(b, e) : skipField<BlankSep>(b, e);
                EXPECT_EQ(got, want) << '"' << text << '"' << " separator policy " << sep;
                const std::string field(b, size_t(want - b));
                EXPECT_EQ(m, -1) << '"' << field << '"';
            }
        }
    }
}
