// The dosage texts of the conversion's table: the text the formatter gives the single-precision
// sum b + b + h, for probabilities read by the fast path (every b, and h across its range).
#include <gtest/gtest.h>

#include <string_view>

#include "convert/dosage_text.h"
#include "core/numbers.h"
#include "core/probs.h"

TEST(DosageTexts, SameAsTheFormattedSum) {
    long long checked = 0;
    for (int mb = 0; mb < 20000; ++mb) {
        const float b = kProbTable.value[mb];
        for (int mh = 0; mh < 20000; mh += (mh < 3 || mh > 19990) ? 1 : 97) {
            const float h = kProbTable.value[mh];
            char buf[kNumberTextMax];
            const std::string_view want(buf, size_t(formatGFloatSlow(buf, b + b + h) - buf));
            ASSERT_EQ(convert::dosageTexts().text(2 * mb + mh), want) << "b " << mb << ", h " << mh;
            ++checked;
        }
    }
    EXPECT_GT(checked, 20000 * 200);
}

TEST(ProbTenThousandths, FastPathTextsOnly) {
    const struct {
        const char* text;
        int want;  // -1: read by the general path
    } cases[] = {{"0", 0}, {"1", 10000}, {"0.5", 5000}, {"0.9871", 9871}, {"1.9999", 19999}, {"1.", 10000},
                 {"2", -1}, {"0.12345", -1}, {"1e-3", -1}, {"abc", -1}, {"-0.5", -1}};
    for (const auto& c : cases) {
        std::string line = std::string(c.text) + " next";
        line.append(16, '\0');
        float value, whole;
        int m = 0;
        const char* end = line.data() + std::strlen(c.text) + 5;
        EXPECT_EQ(readProbTenThousandths<BlankSep>(line.data(), end, value, m), line.data() + std::strlen(c.text)) << c.text;
        EXPECT_EQ(m, c.want) << c.text;
        readProb<BlankSep>(line.data(), end, whole);
        EXPECT_EQ(value, whole) << c.text;
    }
}
