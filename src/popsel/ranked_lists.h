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
    // available: per control (all of them, from 0), 0 once taken, and taken controls are passed
    // over; nullptr: every one counts.
    void offer(const float* scores, size_t firstControl, size_t count, const uint8_t* available = nullptr);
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

// One rank of a case's list as the rounds read it.
struct ListRank {
    float score;
    int32_t control;
    int32_t rank;     // in the whole list, from 0
    float nextScore;  // the score of the rank after it; 0 past the end of the list
};

// The ranked lists of all cases, each at most hits long, as the rounds read them: each case
// hands out its ranks in order, passing over the ones whose control is taken. A case holds a
// block of ranks ahead; when it has handed out or passed over all of them, it is scored against
// every control again for the next block, which leaves out the controls taken by then (they
// are only counted, for the ranks) and is at least twice the size of the one before, up to a
// bound on memory. The same pass over the controls extends the other cases of the case group
// that run short, and the following groups that run short are extended on the other workers
// at the same time: in a round the cases come up in table order, and the cases of one group
// read each control block once. Ranks, scores and lengths are those of the lists scored once in
// full, at every block size, batch and thread count.
class RankedLists {
public:
    // firstBlock: the ranks every case starts with. available: per control, 0 once taken; the
    // caller changes it between calls only. Lists of cases never asked for cost nothing.
    RankedLists(const ScoreSource& scores, size_t cases, size_t hits, size_t firstBlock,
                const std::vector<uint8_t>& available, Workers& workers);

    // The first block of ranks of the cases first..first+count-1, scored case group by case
    // group on the workers.
    void start(size_t first, size_t count);
    // The next rank case c hands out: the first after the one it handed out last (the first of
    // its list before) whose control is available. nullptr when there is none; length() then
    // tells how long the list is. Valid until the next call.
    const ListRank* take(size_t c);
    // The score of the rank after the one case c handed out last (of rank 0 before), whether its
    // control is taken or not; 0 past the end of the list.
    float nextScore(size_t c);
    size_t length(size_t c) const { return lists_[c].length; }

    // Ranks held by all cases together.
    size_t held() const;

private:
    struct CaseList {
        std::vector<ListRank> ranks;  // those from pos on are not handed out yet
        size_t pos = 0;
        size_t stored = 0;      // ranks stored so far, for the size of the next block
        int32_t nextRank = 0;   // the rank after the last one stored
        RankEntry last{};       // the last one stored, which the next block follows
        float scoreAfter = 0;   // what nextScore() returns
        bool started = false;
        bool complete = false;  // no rank follows the ones held
        size_t length = 0;      // when complete: ranks of the whole list
    };
    // Cases first..first+count-1 of one case group (count at most kCaseGroup), and how many
    // ranks each is to gain (0: none).
    struct Group {
        size_t first = 0, count = 0;
        size_t want[kCaseGroup] = {};
    };
    size_t blockFor(const CaseList& list) const;  // the ranks the next block of a case holds
    bool runsShort(const CaseList& list) const;
    void extend(size_t c);  // the next block of case c, and of others running short
    void extendGroups();    // the groups of batch_, on the workers
    // Taken controls between the ranks of a block: per gap (before the first rank, after each),
    // how many rank there and the key of the first of them.
    struct Gaps {
        std::vector<uint32_t> count;
        std::vector<uint64_t> first;
        void reset(size_t n);
    };
    void store(CaseList& list, const std::vector<RankEntry>& ranks, const Gaps& gaps, size_t want);

    const ScoreSource& scores_;
    size_t hits_, firstBlock_, maxBlock_;
    const std::vector<uint8_t>& available_;
    Workers& workers_;
    std::vector<CaseList> lists_;
    struct Scratch {
        std::vector<float> block;  // kCaseGroup x kScoreBlock scores
        RankedList lists[kCaseGroup];
    };
    std::vector<Scratch> scratch_;  // one per worker
    std::vector<Group> batch_;
    // per group, control range and case: the ranks found, then the taken controls among them
    std::vector<std::vector<RankEntry>> found_;
    std::vector<Gaps> gaps_;
    std::vector<std::vector<RankEntry>> blocks_;  // per group and case: the block's ranks, merged
    std::vector<Gaps> blockGaps_;
};
