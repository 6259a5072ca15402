// Matching helpers: column statistics and the ranked list of controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "popsel/ranked_lists.h"
#include "popsel/scores.h"

namespace {
const float kNan = std::numeric_limits<float>::quiet_NaN();

// The ranked list built one rank at a time: of the controls not yet placed with a score of
// at least 0, the one with the lowest score, the last of equal scores. literal keeps the
// search's starting bound of 99999.9, which ranks nothing at or above it.
std::vector<int32_t> rankOneByOne(std::vector<float> s, size_t hits, bool literal) {
    std::vector<int32_t> ranked;
    for (size_t m = 0; m < hits; ++m) {
        float best = 99999.9f;
        int32_t at = -1;
        for (size_t j = 0; j < s.size(); ++j)
            if (s[j] >= 0 && (s[j] <= best || (!literal && at < 0))) {
                best = s[j];
                at = int32_t(j);
            }
        if (at < 0) break;
        ranked.push_back(at);
        s[size_t(at)] = -99;
    }
    return ranked;
}

std::vector<int32_t> rankFast(const std::vector<float>& s, size_t hits) {
    std::vector<int32_t> ranked{7, 7, 7};  // left over from an earlier case
    rankControls(s.data(), s.size(), hits, ranked);
    return ranked;
}
}  // namespace

TEST(RankControls, WorkedExample) {
    // X 0.5, Y 0.5, Z 0: Z first, then Y before X (the later of equal scores)
    EXPECT_EQ(rankFast({0.5f, 0.5f, 0.0f}, 3), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(rankFast({0.5f, 0.5f, 0.0f}, 2), (std::vector<int32_t>{2, 1}));
    EXPECT_TRUE(rankFast({0.5f}, 0).empty());
}

TEST(RankControls, SameAsOneRankAtATimeOnRandomScores) {
    std::mt19937 rng(12345);
    const float kLevels[] = {0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 2.0f, 3.75f, 99999.8f};
    for (int trial = 0; trial < 3000; ++trial) {
        size_t n = rng() % 40;
        std::vector<float> s(n);
        for (float& x : s) x = kLevels[rng() % 8];  // few levels: many ties
        size_t hits = rng() % (n + 4);
        ASSERT_EQ(rankFast(s, hits), rankOneByOne(s, hits, true)) << "trial " << trial;
    }
}

TEST(RankControls, LargeNegativeAndNanScores) {
    // scores at or above 99999.9 are ranked after the others; negative and not-a-number
    // scores never are, so the list can be shorter than asked; -0 ties with 0
    std::mt19937 rng(777);
    const float kLevels[] = {0.0f, -0.0f, 1.0f, 2.0f, 99999.9f, 250000.0f, 1e30f,
                             std::numeric_limits<float>::infinity(), -1.0f, -99.0f, kNan};
    for (int trial = 0; trial < 3000; ++trial) {
        size_t n = rng() % 30;
        std::vector<float> s(n);
        for (float& x : s) x = kLevels[rng() % 11];
        size_t hits = rng() % (n + 4);
        ASSERT_EQ(rankFast(s, hits), rankOneByOne(s, hits, false)) << "trial " << trial;
    }
    EXPECT_EQ(rankFast({kNan, -2.0f, 300000.0f, 5.0f}, 4), (std::vector<int32_t>{3, 2}));
}

TEST(RankedList, OfferedInBlocksAndReused) {
    // one list reused case after case, the scores offered in blocks of random sizes
    std::mt19937 rng(4242);
    const float kLevels[] = {0.0f, 0.5f, 1.0f, 2.0f, 250000.0f, -1.0f, kNan};
    RankedList list;
    for (int trial = 0; trial < 2000; ++trial) {
        size_t n = rng() % 60;
        std::vector<float> s(n);
        for (float& x : s) x = kLevels[rng() % 7];
        size_t hits = rng() % (n + 4);
        list.reset(hits);
        for (size_t j = 0; j < n;) {
            size_t count = std::min(n - j, size_t(rng() % 20));
            list.offer(s.data() + j, j, count);
            j += count;
        }
        std::vector<int32_t> got;
        for (const auto& e : list.finish()) {
            got.push_back(e.control);
            ASSERT_TRUE(e.score == s[size_t(e.control)]);
        }
        ASSERT_EQ(got, rankOneByOne(s, hits, false)) << "trial " << trial;
    }
}

TEST(RankControls, LongPoolShortList) {
    // the heap path against the plain search over a pool much larger than the list
    std::mt19937 rng(99);
    std::vector<float> s(5000);
    for (float& x : s) x = float(rng() % 200) / 8.0f;
    for (size_t hits : {1, 2, 10, 100, 5000, 6000})
        EXPECT_EQ(rankFast(s, hits), rankOneByOne(s, hits, true)) << hits;
}

TEST(MatchStatistics, SkipMissingValues) {
    const std::vector<float> v{2, 4, mis_val, 4, 4, 5, 5, 7, 9};
    EXPECT_FLOAT_EQ(findMean(v.data(), v.size()), 5.0f);
    EXPECT_FLOAT_EQ(stDev(v.data(), v.size()), 2.0f);  // population form
    EXPECT_EQ(findMin(v.data(), v.size()), 2.0f);
    EXPECT_EQ(findMax(v.data(), v.size()), 9.0f);
    EXPECT_FLOAT_EQ(findMean(v.data(), 2), 3.0f);  // a range of positions
}

TEST(MatchStatistics, NoValueLeft) {
    const std::vector<float> v{mis_val, mis_val};
    EXPECT_TRUE(std::isnan(findMean(v.data(), v.size())));
    EXPECT_TRUE(std::isnan(stDev(v.data(), v.size())));
    EXPECT_EQ(findMin(v.data(), v.size()), 1000000.0f);
    EXPECT_EQ(findMax(v.data(), v.size()), -1000000.0f);
    EXPECT_EQ(findMin(v.data(), 0), 1000000.0f);
}

TEST(MatchStatistics, ExtremesBeyondAMillionAndNan) {
    const std::vector<float> big{2.5e6f, 2e6f, 3e6f};
    EXPECT_EQ(findMin(big.data(), big.size()), 2e6f);
    EXPECT_EQ(findMax(big.data(), big.size()), 3e6f);
    const std::vector<float> small{-4e6f, -2e6f};
    EXPECT_EQ(findMax(small.data(), small.size()), -2e6f);
    const std::vector<float> withNan{kNan, 4, 2, kNan};
    EXPECT_EQ(findMin(withNan.data(), withNan.size()), 2.0f);
    EXPECT_EQ(findMax(withNan.data(), withNan.size()), 4.0f);
}

TEST(MatchStatistics, DivFloat) {
    EXPECT_EQ(divFloat(1.0f, 0.0f), 0.0f);
    EXPECT_EQ(divFloat(0.0f, 0.0f), 0.0f);
    EXPECT_EQ(divFloat(1.0f, 4.0f), 0.25f);
    EXPECT_EQ(divFloat(-3.0f, 2.0f), -1.5f);
}
