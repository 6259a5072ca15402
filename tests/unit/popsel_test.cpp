// Matching helpers: column statistics, the ranked lists of controls grown on demand against
// full lists, the search of the additional controls, and the workers that share them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "popsel/ranked_lists.h"
#include "popsel/scores.h"
#include "popsel/workers.h"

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

namespace {
// Scores of a case x control matrix, as the lists read them.
struct MatrixScores final : ScoreSource {
    size_t nCases = 0, nControls = 0;
    std::vector<float> m;  // [case * nControls + control]
    size_t controls() const override { return nControls; }
    void score(size_t first, size_t count, size_t j0, size_t nb, float* out) const override {
        for (size_t g = 0; g < count; ++g)
            for (size_t j = 0; j < nb; ++j) out[g * kScoreBlock + j] = m[(first + g) * nControls + j0 + j];
    }
};

// The rounds' view of full lists scored at once: a case hands out the first rank after the one it
// handed out last whose control is available; the score after it is the next rank's, 0 past the
// end.
struct FullLists {
    std::vector<std::vector<RankEntry>> lists;
    std::vector<size_t> next;  // one past the rank handed out last
    FullLists(const MatrixScores& s, size_t hits) : lists(s.nCases), next(s.nCases, 0) {
        RankedList list;
        for (size_t c = 0; c < s.nCases; ++c) {
            list.reset(hits);
            list.offer(&s.m[c * s.nControls], 0, s.nControls);
            lists[c] = list.finish();
        }
    }
    long take(size_t c, const std::vector<uint8_t>& available) {
        const auto& l = lists[c];
        size_t k = next[c];
        while (k < l.size() && !available[size_t(l[k].control)]) ++k;
        if (k == l.size()) return -1;
        next[c] = k + 1;
        return long(k);
    }
    float nextScore(size_t c) const { return next[c] < lists[c].size() ? lists[c][next[c]].score : 0.0f; }
};

MatrixScores randomScores(std::mt19937& rng, size_t nCases, size_t nControls, bool hostile) {
    const float kLevels[] = {0.0f, -0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 250000.0f, -1.0f, kNan};
    MatrixScores s;
    s.nCases = nCases;
    s.nControls = nControls;
    s.m.resize(nCases * nControls);
    // few levels: many ties; hostile adds negative and not-a-number scores, never ranked
    for (float& x : s.m) x = kLevels[rng() % (hostile ? 10 : 7)];
    return s;
}

// Drives the on-demand lists and the full ones through the same rounds: cases take controls
// in a random order, other controls are taken in between, and every rank, control, score,
// following score and list length must agree.
void compareWithFullLists(std::mt19937& rng, const MatrixScores& s, size_t hits, size_t firstBlock,
                          unsigned nWorkers, size_t started) {
    Workers workers(nWorkers);
    std::vector<uint8_t> available(s.nControls, 1);
    RankedLists lists(s, s.nCases, hits, firstBlock, available, workers);
    lists.start(0, started);
    FullLists full(s, hits);
    for (int step = 0; step < 400; ++step) {
        const size_t c = rng() % s.nCases;
        if (rng() % 4 == 0) {  // another case takes a control
            available[rng() % s.nControls] = 0;
            continue;
        }
        ASSERT_EQ(lists.nextScore(c), full.nextScore(c)) << "step " << step << " case " << c;
        long k = full.take(c, available);
        const ListRank* e = lists.take(c);
        if (k < 0) {
            ASSERT_EQ(e, nullptr) << "step " << step << " case " << c;
            ASSERT_EQ(lists.length(c), full.lists[c].size());
            continue;
        }
        ASSERT_NE(e, nullptr) << "step " << step << " case " << c << " rank " << k;
        const RankEntry& want = full.lists[c][size_t(k)];
        ASSERT_EQ(e->rank, k) << "step " << step << " case " << c;
        ASSERT_EQ(e->control, want.control);
        ASSERT_EQ(std::bit_cast<uint32_t>(e->score), std::bit_cast<uint32_t>(want.score));
        ASSERT_EQ(e->nextScore, full.nextScore(c));
        available[size_t(e->control)] = 0;
    }
}
}  // namespace

TEST(RankedLists, SameAsFullListsOnRandomScoresWithTies) {
    std::mt19937 rng(2024);
    const struct {
        size_t cases, controls, hits, firstBlock;
        unsigned workers;
        bool hostile;
    } kCases[] = {
        {5, 40, 40, 1, 1, false},        // blocks of one rank: every take may score again
        {5, 40, 40, 2, 3, true},
        {9, 300, 300, 3, 2, false},      // two case groups, speculation across them
        {9, 300, 17, 4, 1, true},        // lists shorter than the pool
        {20, 1500, 1500, 5, 8, false},   // control blocks of 1024 and a short one
        {20, 1500, 1500, 5, 8, true},
        {17, 2100, 60, 1, 3, true},
        {3, 200, 200, 500, 2, false},    // the first block holds every rank
    };
    for (const auto& t : kCases) {
        for (int trial = 0; trial < 4; ++trial) {
            MatrixScores s = randomScores(rng, t.cases, t.controls, t.hostile);
            for (size_t started : {t.cases, size_t(0), t.cases / 2}) {
                SCOPED_TRACE(testing::Message() << t.cases << "x" << t.controls << " hits " << t.hits << " first "
                                                << t.firstBlock << " workers " << t.workers << " started " << started);
                compareWithFullLists(rng, s, t.hits, t.firstBlock, t.workers, started);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(RankedLists, ControlRangesMergedAcrossWorkers) {
    // one case group over enough controls to be shared out in ranges, the same at every count
    std::mt19937 rng(77);
    MatrixScores s = randomScores(rng, 3, 70000, true);
    for (unsigned w : {1u, 2u, 4u}) {
        SCOPED_TRACE(w);
        compareWithFullLists(rng, s, 70000, 2, w, 3);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(RankedLists, HoldsABlockAheadNotTheWholeList) {
    std::mt19937 rng(5);
    MatrixScores s = randomScores(rng, 16, 5000, false);
    Workers workers(2);
    std::vector<uint8_t> available(s.nControls, 1);
    RankedLists lists(s, s.nCases, s.nControls, 8, available, workers);
    lists.start(0, s.nCases);
    EXPECT_EQ(lists.held(), 16u * 8u);
    for (int round = 0; round < 20; ++round)
        for (size_t c = 0; c < s.nCases; ++c) available[size_t(lists.take(c)->control)] = 0;
    // blocks twice the ranks reached: a few hundred per case, not the 5000 of a full list
    EXPECT_LT(lists.held(), 16u * 250u);
}

TEST(Workers, EveryTaskOnceAndErrorsReachTheCaller) {
    for (unsigned n : {1u, 2u, 5u}) {
        Workers workers(n);
        for (size_t tasks : {size_t(0), size_t(1), size_t(3), size_t(1000)}) {
            std::vector<std::atomic<int>> runs(tasks);
            workers.run(tasks, [&](size_t t, unsigned w) {
                ASSERT_LT(w, workers.size());
                ++runs[t];
            });
            for (size_t t = 0; t < tasks; ++t) ASSERT_EQ(runs[t], 1) << n << " workers, task " << t;
        }
        EXPECT_THROW(workers.run(10, [](size_t t, unsigned) { if (t == 7) throw std::bad_alloc(); }), std::bad_alloc);
        int after = 0;
        workers.run(1, [&](size_t, unsigned) { ++after; });  // still usable
        EXPECT_EQ(after, 1);
    }
}

TEST(ClosestToMeans, SameAtEveryWorkerCount) {
    // enough controls for several tasks; missing values, a column without case values (its
    // mean is not a number, so are the sums) and ties among equal rows
    std::mt19937 rng(31);
    MatchTable controls;
    controls.rows = 70000;
    const size_t nCols = 3;
    controls.values.resize(nCols * controls.rows);
    for (float& v : controls.values) v = rng() % 50 == 0 ? mis_val : float(rng() % 8);
    for (const auto& means : {std::vector<float>{3.0f, 4.0f, 2.5f}, std::vector<float>{3.0f, kNan, 2.5f}}) {
        SelectedMeans sel{{10.0f, 12.0f, 7.0f}, {3, 3, 3}};
        std::vector<uint8_t> available(controls.rows, 1);
        for (size_t j = 0; j < controls.rows; j += 3) available[j] = 0;
        // the plain search: the first of the smallest sums, a number winning over not a number
        size_t want = controls.rows;
        float best = 0;
        for (size_t j = 0; j < controls.rows; ++j) {
            if (!available[j]) continue;
            float sum = 0;
            for (size_t k = 0; k < nCols; ++k) {
                float v = controls.value(k, j);
                if (v != mis_val) sum += std::fabs(means[k] - (v + sel.total[k]) / float(sel.count[k] + 1));
            }
            if (want == controls.rows || sum < best || (std::isnan(best) && !std::isnan(sum))) {
                want = j;
                best = sum;
            }
        }
        for (unsigned n : {1u, 2u, 3u, 8u}) {
            Workers workers(n);
            EXPECT_EQ(closestToMeans(controls, means, sel, available, workers), want) << n;
        }
        std::fill(available.begin(), available.end(), 0);
        Workers workers(3);
        EXPECT_EQ(closestToMeans(controls, means, sel, available, workers), controls.rows);
    }
}
