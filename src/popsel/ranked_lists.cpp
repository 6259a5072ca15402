// ranked_lists.cpp: selecting the best controls of a case from its scores, and the lists of all
// cases grown block by block.
#include "popsel/ranked_lists.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "popsel/workers.h"

namespace {
// A candidate as one number that orders as the ranks do: the score's bits above (a score of 0
// or more orders by its bits, once -0 is made +0), the control's complement below, so that of
// equal scores the later control comes first. Every key is above 0, the complement of a control
// number below 2^31 having its top bit set.
uint64_t rankKey(float score, size_t control) {
    return uint64_t(std::bit_cast<uint32_t>(score + 0.0f)) << 32 | uint32_t(~uint32_t(control));
}
float keyScore(uint64_t key) { return std::bit_cast<float>(uint32_t(key >> 32)); }
int32_t keyControl(uint64_t key) { return int32_t(~uint32_t(key)); }

// Whether one of 16 scores lies in [lo, hi], four lanes at a time; not a number never does.
bool anyWithin(const float* s, float lo, float hi) {
    typedef float F4 __attribute__((vector_size(16)));
    typedef int32_t I4 __attribute__((vector_size(16)));
    F4 v[4];
    std::memcpy(v, s, sizeof v);
    I4 hit = ((v[0] <= hi) & (v[0] >= lo)) | ((v[1] <= hi) & (v[1] >= lo)) |
             ((v[2] <= hi) & (v[2] >= lo)) | ((v[3] <= hi) & (v[3] >= lo));
    uint64_t half[2];
    std::memcpy(half, &hit, sizeof half);
    return (half[0] | half[1]) != 0;
}

// Ranks the list of a case may hold beyond its first block, over all cases together.
constexpr size_t kLookaheadBytes = size_t(256) << 20;
constexpr uint64_t kNoKey = ~uint64_t(0);

// How many of the n keys of b (in increasing order, all different from key) are below key, by
// halving without branches: the taken controls come in no order, so every branch would be a
// guess.
size_t keysBelow(const uint64_t* b, size_t n, uint64_t key) {
    if (n == 0) return 0;
    size_t lo = 0;
    while (n > 1) {
        const size_t half = n / 2;
        lo += b[lo + half - 1] < key ? half : 0;
        n -= half;
    }
    return lo + (b[lo] < key ? 1 : 0);
}

// Counts the taken controls that rank after the key after and, when bounded, before the last
// of bounds (the keys of a block's ranks, in order), per gap between those keys.
void countTaken(const float* scores, size_t firstControl, size_t count, const uint8_t* available,
                uint64_t after, const std::vector<uint64_t>& bounds, bool bounded, uint32_t* gapCount,
                uint64_t* gapFirst) {
    constexpr size_t kRun = 16;
    const float floor = keyScore(after);
    const float bar = bounded ? keyScore(bounds.back()) : std::numeric_limits<float>::infinity();
    for (size_t j = 0; j < count;) {
        size_t end = std::min(count, j + kRun);
        if (end - j == kRun && !anyWithin(scores + j, floor, bar)) {
            j = end;
            continue;
        }
        for (; j < end; ++j) {
            float s = scores[j];
            if (!(s >= floor && s <= bar)) continue;
            const size_t control = firstControl + j;
            if (available[control]) continue;
            uint64_t key = rankKey(s, control);
            if (key <= after || (bounded && key > bounds.back())) continue;
            const size_t g = keysBelow(bounds.data(), bounds.size(), key);
            ++gapCount[g];
            gapFirst[g] = std::min(gapFirst[g], key);
        }
    }
}

uint64_t entryKey(const RankEntry& e) { return rankKey(e.score, size_t(uint32_t(e.control))); }
// 0 below every key: the ranks of a list not started follow no entry
uint64_t afterKey(bool started, const RankEntry& last) { return started ? entryKey(last) : 0; }
bool ranksBefore(const RankEntry& a, const RankEntry& b) { return entryKey(a) < entryKey(b); }
// Controls of the smallest range a group is scored against: a shorter task pays mostly for its start.
constexpr size_t kControlsPerTask = 32 * kScoreBlock;
}  // namespace

void RankedList::reset(size_t hits) {
    hits_ = hits;
    after_ = 0;
    floor_ = 0;
    kept_.clear();
    full_ = false;
}

void RankedList::reset(size_t hits, RankEntry after) {
    reset(hits);
    after_ = rankKey(after.score, size_t(uint32_t(after.control)));
    floor_ = after.score + 0.0f;
}

// Keeps the best hits of what it holds, and the rank-last of those as the bar to pass.
void RankedList::prune() {
    std::nth_element(kept_.begin(), kept_.begin() + long(hits_ - 1), kept_.end());
    kept_.resize(hits_);
    worst_ = keyScore(kept_[hits_ - 1]);
    full_ = true;
}

// Candidates gather until there are twice as many as the list keeps, then the best half stays:
// a linear selection now and then instead of a search per control. Once the list is full, a
// control comes after every kept one, so a score at most the bar ranks before the rank-last
// entry and may stay; any other is passed over. A score below the floor ranks before the entry
// the list follows, and so does one equal to it from that control on.
void RankedList::offer(const float* scores, size_t firstControl, size_t count, const uint8_t* available) {
    if (hits_ == 0) return;
    constexpr size_t kRun = 16;
    constexpr float kNoBar = std::numeric_limits<float>::infinity();
    size_t j = 0;
    while (j < count) {
        size_t end = std::min(count, j + kRun);
        // the bar only falls, so a run with nothing between the floor and it is passed over whole
        if (end - j == kRun && !anyWithin(scores + j, floor_, full_ ? worst_ : kNoBar)) {
            j = end;
            continue;
        }
        for (; j < end; ++j) {
            float s = scores[j];
            if (!(s >= floor_)) continue;  // below the floor, negative or not a number
            if (full_ && !(s <= worst_)) continue;
            const size_t control = firstControl + j;
            uint64_t key = rankKey(s, control);
            if (key <= after_ || (available && !available[control])) continue;
            kept_.push_back(key);
            if (kept_.size() >= 2 * hits_) prune();
        }
    }
}

const std::vector<RankEntry>& RankedList::finish() {
    if (kept_.size() > hits_) prune();
    std::sort(kept_.begin(), kept_.end());
    list_.resize(kept_.size());
    for (size_t m = 0; m < kept_.size(); ++m) list_[m] = {keyScore(kept_[m]), keyControl(kept_[m])};
    return list_;
}

void rankControls(const float* scores, size_t n, size_t hits, std::vector<int32_t>& ranked) {
    RankedList list;
    list.reset(hits);
    list.offer(scores, 0, n);
    ranked.clear();
    for (const auto& e : list.finish()) ranked.push_back(e.control);
}

RankedLists::RankedLists(const ScoreSource& scores, size_t cases, size_t hits, size_t firstBlock,
                         const std::vector<uint8_t>& available, Workers& workers)
    : scores_(scores), hits_(hits), available_(available), workers_(workers), lists_(cases),
      scratch_(workers.size()) {
    firstBlock_ = std::max<size_t>(1, std::min(firstBlock, hits));
    maxBlock_ = std::max(firstBlock_, kLookaheadBytes / sizeof(ListRank) / std::max<size_t>(1, cases));
    for (Scratch& s : scratch_) s.block.resize(kCaseGroup * kScoreBlock);
}

size_t RankedLists::blockFor(const CaseList& list) const {
    size_t want = list.started ? std::clamp(2 * list.stored, firstBlock_, maxBlock_) : firstBlock_;
    return std::min(want, hits_ - size_t(list.nextRank));
}

// A started list with less than half a block of ranks left to hand out.
bool RankedLists::runsShort(const CaseList& list) const {
    return list.started && !list.complete && 2 * (list.ranks.size() - list.pos) < blockFor(list);
}

void RankedLists::Gaps::reset(size_t n) {
    count.assign(n, 0);
    first.assign(n, kNoKey);
}

// ranks: the next available ones in rank order, one more than want when the list goes on (that
// one is not kept: it only tells the score after the last one kept); gaps: the taken controls
// among them (gap g before ranks[g], the last gap after the last one).
void RankedLists::store(CaseList& list, const std::vector<RankEntry>& ranks, const Gaps& gaps, size_t want) {
    list.ranks.erase(list.ranks.begin(), list.ranks.begin() + long(list.pos));
    list.pos = 0;
    const bool goesOn = ranks.size() > want;
    const size_t nKept = goesOn ? want : ranks.size();
    // the score of the first control of gap g, or of the rank after it, or 0 at the end
    auto scoreFrom = [&](size_t g) {
        if (gaps.count[g]) return keyScore(gaps.first[g]);
        return g < ranks.size() ? ranks[g].score : 0.0f;
    };
    if (!list.started) list.scoreAfter = scoreFrom(0);
    size_t rank = size_t(list.nextRank);
    bool capped = false;
    for (size_t i = 0; i < nKept; ++i) {
        rank += gaps.count[i];
        if (rank >= hits_) {
            capped = true;
            break;
        }
        const float next = rank + 1 < hits_ ? scoreFrom(i + 1) : 0.0f;
        list.ranks.push_back({ranks[i].score, ranks[i].control, int32_t(rank), next});
        list.last = ranks[i];
        ++rank;
    }
    list.stored += nKept;
    list.started = true;
    if (!goesOn && !capped) rank += gaps.count[nKept];  // taken controls after the last rank
    list.nextRank = int32_t(std::min(rank, hits_));
    if (capped || !goesOn || rank >= hits_) {
        list.complete = true;
        list.length = std::min(rank, hits_);
        list.ranks.shrink_to_fit();
    }
}

// Every group of the batch is scored against the controls, shared out in ranges when there are
// fewer groups than workers. A first pass finds each case's best available controls of every
// range after its last rank, merged into its block; when controls are taken already, a second
// pass counts the taken ones between the ranks of the block.
void RankedLists::extendGroups() {
    const size_t nControls = scores_.controls();
    const size_t nBlocks = (nControls + kScoreBlock - 1) / kScoreBlock;
    const size_t nGroups = batch_.size();
    const size_t nRanges = std::clamp<size_t>(
        std::min(workers_.size() / nGroups, nControls / kControlsPerTask), 1, workers_.size());
    const uint8_t* available = available_.data();
    const bool anyTaken = std::find(available_.begin(), available_.end(), 0) != available_.end();
    found_.resize(nGroups * nRanges * kCaseGroup);
    // the control blocks of task t, which scores one group against one range
    auto scoreRange = [&](size_t t, unsigned w, auto&& use) {
        const Group& g = batch_[t / nRanges];
        const size_t r = t % nRanges;
        Scratch& s = scratch_[w];
        for (size_t b = nBlocks * r / nRanges; b < nBlocks * (r + 1) / nRanges; ++b) {
            const size_t j0 = b * kScoreBlock, nb = std::min(kScoreBlock, nControls - j0);
            scores_.score(g.first, g.count, j0, nb, s.block.data());
            for (size_t i = 0; i < g.count; ++i)
                if (g.want[i]) use(i, &s.block[i * kScoreBlock], j0, nb);
        }
    };
    workers_.run(nGroups * nRanges, [&](size_t t, unsigned w) {
        const Group& g = batch_[t / nRanges];
        RankedList* lists = scratch_[w].lists;
        for (size_t i = 0; i < g.count; ++i) {
            const CaseList& list = lists_[g.first + i];
            // one rank more than the block: the score after its last rank
            if (list.started)
                lists[i].reset(g.want[i] + 1, list.last);
            else
                lists[i].reset(g.want[i] + 1);
        }
        scoreRange(t, w, [&](size_t i, const float* sc, size_t j0, size_t nb) { lists[i].offer(sc, j0, nb, available); });
        for (size_t i = 0; i < g.count; ++i)
            if (g.want[i]) found_[t * kCaseGroup + i] = lists[i].finish();
    });

    blocks_.resize(nGroups * kCaseGroup);
    blockGaps_.resize(nGroups * kCaseGroup);
    for (size_t gi = 0; gi < nGroups; ++gi) {
        const Group& g = batch_[gi];
        for (size_t i = 0; i < g.count; ++i) {
            const size_t want = g.want[i], at = gi * kCaseGroup + i;
            if (!want) continue;
            std::vector<RankEntry>& block = blocks_[at];
            block.clear();
            for (size_t r = 0; r < nRanges; ++r) {
                const auto& f = found_[(gi * nRanges + r) * kCaseGroup + i];
                block.insert(block.end(), f.begin(), f.end());
            }
            if (nRanges > 1) std::sort(block.begin(), block.end(), ranksBefore);
            if (block.size() > want + 1) block.resize(want + 1);
            blockGaps_[at].reset(block.size() + 1);
        }
    }

    if (anyTaken) {
        std::vector<std::vector<uint64_t>> bounds(nGroups * kCaseGroup);
        for (size_t at = 0; at < bounds.size(); ++at)
            for (const RankEntry& e : blocks_[at]) bounds[at].push_back(entryKey(e));
        gaps_.resize(nGroups * nRanges * kCaseGroup);
        workers_.run(nGroups * nRanges, [&](size_t t, unsigned w) {
            const size_t gi = t / nRanges;
            const Group& g = batch_[gi];
            for (size_t i = 0; i < g.count; ++i)
                if (g.want[i]) gaps_[t * kCaseGroup + i].reset(blocks_[gi * kCaseGroup + i].size() + 1);
            scoreRange(t, w, [&](size_t i, const float* sc, size_t j0, size_t nb) {
                const size_t at = gi * kCaseGroup + i;
                const CaseList& list = lists_[g.first + i];
                Gaps& gaps = gaps_[t * kCaseGroup + i];
                countTaken(sc, j0, nb, available, afterKey(list.started, list.last), bounds[at],
                           blocks_[at].size() > g.want[i], gaps.count.data(), gaps.first.data());
            });
        });
            for (size_t t = 0; t < nGroups * nRanges; ++t) {
            const size_t gi = t / nRanges;
            const Group& g = batch_[gi];
            for (size_t i = 0; i < g.count; ++i) {
                if (!g.want[i]) continue;
                Gaps& sum = blockGaps_[gi * kCaseGroup + i];
                const Gaps& part = gaps_[t * kCaseGroup + i];
                for (size_t k = 0; k < sum.count.size(); ++k) {
                    sum.count[k] += part.count[k];
                    sum.first[k] = std::min(sum.first[k], part.first[k]);
                }
            }
        }
    }
    for (size_t gi = 0; gi < nGroups; ++gi) {
        const Group& g = batch_[gi];
        for (size_t i = 0; i < g.count; ++i)
            if (g.want[i]) store(lists_[g.first + i], blocks_[gi * kCaseGroup + i], blockGaps_[gi * kCaseGroup + i], g.want[i]);
    }
}

void RankedLists::start(size_t first, size_t count) {
    batch_.clear();
    for (size_t c0 = first; c0 < first + count; c0 += kCaseGroup) {
        Group g;
        g.first = c0;
        g.count = std::min(kCaseGroup, first + count - c0);
        for (size_t i = 0; i < g.count; ++i) g.want[i] = lists_[c0 + i].started ? 0 : firstBlock_;
        batch_.push_back(g);
    }
    if (!batch_.empty()) extendGroups();
}

// The batch: the group of case c, then the following groups (from the first after the last)
// with cases running short, as many groups as there are workers.
void RankedLists::extend(size_t c) {
    const size_t nCases = lists_.size(), nGroupsAll = (nCases + kCaseGroup - 1) / kCaseGroup;
    batch_.clear();
    for (size_t n = 0, gc = c / kCaseGroup; n < nGroupsAll && batch_.size() < workers_.size(); ++n) {
        const size_t g0 = (gc + n) % nGroupsAll * kCaseGroup, gEnd = std::min(nCases, g0 + kCaseGroup);
        size_t lo = gEnd, hi = g0;  // the cases of the group that gain ranks
        size_t want[kCaseGroup] = {};
        for (size_t d = g0; d < gEnd; ++d) {
            const CaseList& list = lists_[d];
            if (d == c || runsShort(list)) want[d - g0] = blockFor(list);
            if (!want[d - g0]) continue;
            lo = std::min(lo, d);
            hi = d + 1;
        }
        if (lo >= hi) continue;
        Group g;
        g.first = lo;
        g.count = hi - lo;
        std::copy(want + (lo - g0), want + (hi - g0), g.want);
        batch_.push_back(g);
    }
    extendGroups();
}

const ListRank* RankedLists::take(size_t c) {
    CaseList& list = lists_[c];
    if (!list.started) extend(c);
    for (;;) {
        while (list.pos < list.ranks.size()) {
            const ListRank& e = list.ranks[list.pos++];
            if (!available_[size_t(e.control)]) continue;
            list.scoreAfter = e.nextScore;
            return &e;
        }
        if (list.complete) return nullptr;
        extend(c);
    }
}

float RankedLists::nextScore(size_t c) {
    if (!lists_[c].started) extend(c);
    return lists_[c].scoreAfter;
}

size_t RankedLists::held() const {
    size_t n = 0;
    for (const CaseList& list : lists_) n += list.ranks.size() - list.pos;
    return n;
}
