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
    float v = -42;
    const char* end = readProb<Sep>(padded.data(), padded.data() + text.size(), v);
    length = size_t(end - padded.data());
    return v;
}

uint32_t bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
}  // namespace

TEST(ReadProb, FastFormsAndEveryOtherTextAgreeWithParseFloat) {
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
        EXPECT_EQ(bits(readOf<BlankSep>(field + c.rest, length)), bits(parseFloat(field))) << field;
        EXPECT_EQ(length, field.size()) << field;
        EXPECT_EQ(bits(readOf<SpaceSep>(field + c.rest, length)), bits(parseFloat(field))) << field;
        EXPECT_EQ(length, field.size()) << field;
    }
}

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
        const std::string bytes = field + "99999999";
        EXPECT_EQ(bits(probOfField(bytes.data(), field.size())), bits(parseFloat(field))) << '"' << field << '"';
    }
}

TEST(SkipField, SeparatorsOfEachPolicy) {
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
    EXPECT_EQ(skipField<SpaceSep>(longer.data(), longer.data() + longer.size() - 16) - longer.data(), 20);
    EXPECT_EQ(skipField<BlankSep>(longer.data(), longer.data() + 15) - longer.data(), 15);
}

namespace {
uint64_t bits(double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
}  // namespace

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
            std::vector<char> buf(all.begin(), all.end());
            const char* b = buf.data();
            const char* e = b + buf.size();
            double v = -42;
            const char* q = readDouble<SpaceSep>(b, e, v);
            EXPECT_EQ(bits(v), bits(parseDouble(field))) << '"' << field << '"' << " then " << rest;
            EXPECT_EQ(size_t(q - b), field.size()) << field;
            // at single blanks only, a tab is part of the field
            const std::string blankField = rest[0] == '\t' ? all : field;
            q = readDouble<BlankSep>(b, e, v);
            EXPECT_EQ(bits(v), bits(parseDouble(blankField))) << '"' << all << '"';
            EXPECT_EQ(size_t(q - b), blankField.size()) << all;
        }
    }
}
