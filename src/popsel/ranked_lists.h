// ranked_lists.h: every case's ranked list of controls, lowest score first, computed a block of
// ranks at a time as the matching reads further down a list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class Workers;

// Controls are scored in blocks of this many: a block of every case of a group stays in cache.
inline constexpr size_t kScoreBlock = 1024;
inline constexpr size_t kCaseGroup = 8;

// Scores of cases against controls. score() writes the scores of the cases first..first+count-1
// (count at most kCaseGroup) against the controls j0..j0+nb-1 (nb at most kScoreBlock) into
// out[case * kScoreBlock + control]; it is called from several threads at once.
class ScoreSource {
public:
    virtual ~ScoreSource() = default;
    virtual size_t controls() const = 0;
    virtual void score(size_t first, size_t count, size_t j0, size_t nb, float* out) const = 0;
};

struct RankEntry {
    float score;
    int32_t control;
};

// The ranks of one list that come after a given rank: at most hits controls, lowest score first
// and, among equal scores, the later control first. Only scores of 0 or more are ranked
// (negative and not-a-number scores never are). Scores are offered in control order, in blocks
// of any size.
class RankedList {
public:
    // Ranks that follow the entry after (its score and control), or from the first with none.
    void reset(size_t hits);
    void reset(size_t hits, RankEntry after);
    void offer(const float* scores, size_t firstControl, size_t count);
    // The list in rank order; offering again needs a reset first.
    const std::vector<RankEntry>& finish();

private:
    void prune();
    size_t hits_ = 0;
    uint64_t after_ = 0;          // key of the entry the ranks follow; 0 is below every key
    float floor_ = 0;             // its score: nothing below it can follow
    bool full_ = false;           // hits entries were kept at the last pruning
    float worst_ = 0;             // then the score of the one ranked last: the bar to pass
    std::vector<uint64_t> kept_;  // candidates as sort keys, in no order until finish
    std::vector<RankEntry> list_;
};

// The whole ranked list of one array of scores.
void rankControls(const float* scores, size_t n, size_t hits, std::vector<int32_t>& ranked);

// The ranked lists of all cases, each at most hits long. A case holds the ranks from the
// lowest one still asked for up to a lookahead; asking for a rank past those held scores the
// case against every control again and keeps the next block of ranks, at least twice as many
// as it had reached (up to a bound on memory). The ranks are those of a list scored once in
// full, at every block size and thread count.
class RankedLists {
public:
    // firstBlock: the ranks every case starts with. Lists of cases never asked for cost nothing.
    RankedLists(const ScoreSource& scores, size_t cases, size_t hits, size_t firstBlock, Workers& workers);

    // The first block of ranks of the cases first..first+count-1, scored case group by case
    // group on the workers.
    void start(size_t first, size_t count);
    // Rank k of case c (from 0); nullptr when the list of c has fewer than k + 1 ranks. Valid
    // until the next call. k is never below the ranks released.
    const RankEntry* at(size_t c, size_t k);
    // The ranks of case c below k are not asked for again.
    void release(size_t c, size_t k);

    // Ranks held by all cases together (for the memory figures of the benchmarks).
    size_t held() const;

private:
    struct CaseList {
        std::vector<RankEntry> ranks;  // ranks base..base+ranks.size()-1
        size_t base = 0;
        size_t released = 0;    // ranks below it are not asked for again
        RankEntry last{};       // the rank held last, which the next block follows
        bool started = false;
        bool complete = false;  // no rank follows the ones held
    };
    void extend(size_t c, size_t k);  // at least rank k, or complete
    void store(CaseList& list, const std::vector<RankEntry>& ranks, size_t want);

    const ScoreSource& scores_;
    size_t hits_, firstBlock_, maxBlock_;
    Workers& workers_;
    std::vector<CaseList> lists_;
    struct Scratch {
        std::vector<float> block;  // kCaseGroup x kScoreBlock scores
        RankedList lists[kCaseGroup];
    };
    std::vector<Scratch> scratch_;  // one per worker
    std::vector<RankEntry> merged_;
};
