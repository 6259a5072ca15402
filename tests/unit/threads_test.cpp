// The -threads value: positive decimal integers only, the affinity mask by default.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/threads.h"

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
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(parseThreads(std::nullopt).value(), unsigned(CPU_COUNT(&set)));
    EXPECT_EQ(availableCpus(), unsigned(CPU_COUNT(&set)));
}

TEST(ParallelFor, EveryIndexOnceAtAnyCount) {
    for (size_t n : {0, 1, 5, 1000})
        for (unsigned threads : {1u, 2u, 7u}) {
            std::vector<int> calls(n, 0);
            parallelFor(n, threads, [&](size_t i) { ++calls[i]; });
            EXPECT_EQ(std::count(calls.begin(), calls.end(), 1), std::ptrdiff_t(n)) << n << " " << threads;
        }
}

TEST(ParallelFor, LowestFailingIndexIsRethrown) {
    for (unsigned threads : {1u, 4u}) {
        try {
            parallelFor(100, threads, [](size_t i) {
                if (i % 30 == 17) throw std::runtime_error(std::to_string(i));
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "17") << threads;
        }
    }
}
