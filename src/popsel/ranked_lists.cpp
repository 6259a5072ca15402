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
// Below this many controls a case is scored again on one thread: the others would only wait.
constexpr size_t kControlsPerTask = 8 * kScoreBlock;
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
void RankedList::offer(const float* scores, size_t firstControl, size_t count) {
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
            uint64_t key = rankKey(s, firstControl + j);
            if (key <= after_) continue;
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
                         Workers& workers)
    : scores_(scores), hits_(hits), workers_(workers), lists_(cases), scratch_(workers.size()) {
    firstBlock_ = std::max<size_t>(1, std::min(firstBlock, hits));
    maxBlock_ = std::max(firstBlock_, kLookaheadBytes / sizeof(RankEntry) / std::max<size_t>(1, cases));
    for (Scratch& s : scratch_) s.block.resize(kCaseGroup * kScoreBlock);
}

void RankedLists::store(CaseList& list, const std::vector<RankEntry>& ranks, size_t want) {
    list.ranks.insert(list.ranks.end(), ranks.begin(), ranks.end());
    if (!ranks.empty()) list.last = ranks.back();
    list.started = true;
    if (ranks.size() < want || list.base + list.ranks.size() >= hits_) {
        list.complete = true;
        list.ranks.shrink_to_fit();
    }
}

void RankedLists::start(size_t first, size_t count) {
    const size_t nControls = scores_.controls();
    const size_t nGroups = (count + kCaseGroup - 1) / kCaseGroup;
    workers_.run(nGroups, [&](size_t g, unsigned w) {
        Scratch& s = scratch_[w];
        const size_t c0 = first + g * kCaseGroup;
        const size_t n = std::min(kCaseGroup, first + count - c0);
        for (size_t i = 0; i < n; ++i) s.lists[i].reset(firstBlock_);
        for (size_t j0 = 0; j0 < nControls; j0 += kScoreBlock) {
            const size_t nb = std::min(kScoreBlock, nControls - j0);
            scores_.score(c0, n, j0, nb, s.block.data());
            for (size_t i = 0; i < n; ++i) s.lists[i].offer(&s.block[i * kScoreBlock], j0, nb);
        }
        for (size_t i = 0; i < n; ++i) store(lists_[c0 + i], s.lists[i].finish(), firstBlock_);
    });
}

// Scores the case once more against every control, the controls shared out in ranges, and
// keeps the ranks after the last one it held: the best of each range, merged.
void RankedLists::extend(size_t c, size_t k) {
    CaseList& list = lists_[c];
    const size_t end = list.base + list.ranks.size();
    size_t want = list.started ? std::clamp(end, firstBlock_, maxBlock_) : firstBlock_;
    want = std::min(std::max(want, k + 1 - end), hits_ - end);
    if (list.released > list.base) {
        const size_t drop = std::min(list.released, end) - list.base;
        list.ranks.erase(list.ranks.begin(), list.ranks.begin() + long(drop));
        list.base += drop;
    }

    const size_t nControls = scores_.controls();
    const size_t nBlocks = (nControls + kScoreBlock - 1) / kScoreBlock;
    const size_t nTasks = std::clamp<size_t>(nControls / kControlsPerTask, 1, workers_.size());
    std::vector<std::vector<RankEntry>> found(nTasks);
    workers_.run(nTasks, [&](size_t t, unsigned w) {
        Scratch& s = scratch_[w];
        RankedList& ranked = s.lists[0];
        if (list.started)
            ranked.reset(want, list.last);
        else
            ranked.reset(want);
        for (size_t b = nBlocks * t / nTasks; b < nBlocks * (t + 1) / nTasks; ++b) {
            const size_t j0 = b * kScoreBlock, nb = std::min(kScoreBlock, nControls - j0);
            scores_.score(c, 1, j0, nb, s.block.data());
            ranked.offer(s.block.data(), j0, nb);
        }
        found[t] = ranked.finish();
    });
    if (nTasks == 1) {
        store(list, found[0], want);
        return;
    }
    merged_.clear();
    for (const auto& f : found) merged_.insert(merged_.end(), f.begin(), f.end());
    auto key = [](const RankEntry& e) { return rankKey(e.score, size_t(uint32_t(e.control))); };
    std::sort(merged_.begin(), merged_.end(), [&](const RankEntry& a, const RankEntry& b) { return key(a) < key(b); });
    if (merged_.size() > want) merged_.resize(want);
    store(list, merged_, want);
}

const RankEntry* RankedLists::at(size_t c, size_t k) {
    CaseList& list = lists_[c];
    while (k >= list.base + list.ranks.size()) {
        if (list.complete) return nullptr;
        extend(c, k);
    }
    return &list.ranks[k - list.base];
}

void RankedLists::release(size_t c, size_t k) {
    CaseList& list = lists_[c];
    list.released = std::max(list.released, k);
}

size_t RankedLists::held() const {
    size_t n = 0;
    for (const CaseList& list : lists_) n += list.ranks.size();
    return n;
}
