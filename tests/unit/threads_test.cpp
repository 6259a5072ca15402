// The -threads value: positive decimal integers only, the affinity mask by default.
#include <gtest/gtest.h>
#include <sched.h>

#include "core/threads.h"

// Refused can be written as 0 because 0 itself is no valid count. Numbers above the maximum are
// not refused but cut to it, even those too long for any integer type.
const struct {
    const char* text;
    unsigned want;  // 0: refused
} kThreadValues[] = {
    {"1", 1},  {"8", 8},   {"0008", 8}, {"256", 256}, {"257", kMaxThreads}, {"99999999999999999999999", kMaxThreads},
    {"0", 0},  {"00", 0},  {"-1", 0},   {"+2", 0},      {"2x", 0},             {" 2", 0},
    {"2 ", 0}, {"1.5", 0}, {"", 0},     {"abc", 0},
};

TEST(ParseThreads, Values) {
    for (const auto& c : kThreadValues) {
        auto n = parseThreads(std::string_view(c.text));
        if (c.want == 0)
            EXPECT_FALSE(n.has_value()) << '"' << c.text << '"';
        else
            EXPECT_EQ(n.value_or(0), c.want) << '"' << c.text << '"';
    }
}

TEST(ParseThreads, DefaultIsTheAffinityMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process 0 is the caller itself. Comparing with its mask keeps the test valid where fewer
    // CPUs are allowed: with 2 of 8, both calls must give 2.
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(parseThreads(std::nullopt).value(), unsigned(CPU_COUNT(&set)));
    EXPECT_EQ(availableCpus(), unsigned(CPU_COUNT(&set)));
}
