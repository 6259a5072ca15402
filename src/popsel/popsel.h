// popsel.h: case-control matching, and the numeric helpers behind it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>


// The number a missing value of the matching tables is held as.
inline constexpr float mis_val = -99.99f;

// Statistics over values[0, n), skipping every value equal to mis_val.
// Mean and population standard deviation are not a number when no value is left.
float findMean(const float* values, size_t n);
float stDev(const float* values, size_t n);
// Smallest and largest value; 1000000 and -1000000 when there is no value to take.
float findMin(const float* values, size_t n);
float findMax(const float* values, size_t n);
// a / b, and 0 when b is 0.
float divFloat(float a, float b);

// The ranked list of one case: the positions of at most hits controls, lowest score first and,
// among equal scores, the later control first. Only scores of 0 or more are ranked (negative
// and not-a-number scores never are), so the list is shorter than hits when fewer qualify.
// Scores are offered in control order, in blocks of any size.
struct RankedList {
    struct Entry {
        float score;
        int32_t control;
    };
    void reset(size_t hits);
    void offer(const float* scores, size_t firstControl, size_t count);
    // The list in rank order; offering again needs a reset first.
    const std::vector<Entry>& finish();

private:
    void prune();
    size_t hits_ = 0;
    bool full_ = false;           // hits entries were kept at the last pruning
    float worst_ = 0;             // then the score of the one ranked last: the bar to pass
    std::vector<uint64_t> kept_;  // candidates as sort keys, in no order until finish
    std::vector<Entry> list_;
};

// The whole ranked list of one array of scores.
void rankControls(const float* scores, size_t n, size_t hits, std::vector<int32_t>& ranked);
