// Identifier numbering and the pair set of the relatedness modes, against std::unordered_map/set.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "relate/idindex.h"

using namespace relate;

// Runs fixed-seed random input through the index and the pair set and through a standard container
// in step, comparing each answer at once, so a failure repeats and stops at the first wrong call.
TEST(IdIndex, NumbersInOrderOfFirstAppearanceThroughManyGrowths) {
    IdIndex ids;
    std::unordered_map<std::string, uint32_t> want;
    std::mt19937_64 gen(5);
    // short, long, empty and prefix-sharing texts; most of them repeated
    for (int i = 0; i < 200000; ++i) {
        std::string t;
        switch (gen() % 4) {
            case 0: t = std::to_string(gen() % 50000); break;
            case 1: t = "ind" + std::to_string(gen() % 50000); break;
            case 2: t = std::string(gen() % 20, 'x') + std::to_string(gen() % 100); break;
            default: t = std::string(gen() % 3, 'a'); break;
        }
        // The size is taken before the insertion, so new texts count up from 0; a repeat keeps its
        // stored number.
        auto [it, added] = want.emplace(t, uint32_t(want.size()));
        ASSERT_EQ(ids.intern(t), it->second) << '"' << t << '"' << (added ? " new" : " again");
    }
    ASSERT_EQ(ids.size(), want.size());
    for (const auto& [t, n] : want) {
        ASSERT_EQ(ids.find(t), n) << '"' << t << '"';
        ASSERT_EQ(ids.name(n), t);
    }
    // Near misses of the generated texts: numbers end at 49999 and runs of a at two.
    EXPECT_FALSE(ids.find("ind50000").has_value());
    EXPECT_FALSE(ids.find("aaa").has_value());
    EXPECT_FALSE(IdIndex().find("").has_value());
}

TEST(PairSet, ReportsRepeatsOnly) {
    PairSet set;
    std::unordered_set<uint64_t> want;
    std::mt19937_64 gen(9);
    for (int i = 0; i < 100000; ++i) {
        auto a = uint32_t(gen() % 400), b = uint32_t(gen() % 400);
        if (i % 1000 == 0) a = b = 0xfffffffeu;  // the largest identifier numbers
        // With a in the high half, (1, 2) and (2, 1) are different pairs; 160000 are possible, so
        // 100000 draws repeat many.
        bool added = want.insert(uint64_t(a) << 32 | b).second;
        ASSERT_EQ(set.insert(a, b), added) << a << ' ' << b;
    }
}
