// scores.cpp: column statistics, the scores of cases against controls, and the searches of the
// additional controls.
#include "popsel/scores.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "popsel/workers.h"

float findMean(const float* values, size_t n) {
    float sum = 0;
    long long count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (values[i] == mis_val) continue;
        sum += values[i];
        ++count;
    }
    return sum / float(count);  // 0 / 0 when nothing is left
}

float stDev(const float* values, size_t n) {
    float mean = findMean(values, n);
    float sum = 0;
    long long count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (values[i] == mis_val) continue;
        sum += (values[i] - mean) * (values[i] - mean);
        ++count;
    }
    return std::sqrt(sum / float(count));
}

float findMin(const float* values, size_t n) {
    float m = 0;
    bool found = false;
    for (size_t i = 0; i < n; ++i) {
        float v = values[i];
        // not-a-number compares false and is never taken
        if (v != mis_val && (found ? v < m : v == v)) {
            m = v;
            found = true;
        }
    }
    return found ? m : 1000000.0f;
}

float findMax(const float* values, size_t n) {
    float m = 0;
    bool found = false;
    for (size_t i = 0; i < n; ++i) {
        float v = values[i];
        if (v != mis_val && (found ? v > m : v == v)) {
            m = v;
            found = true;
        }
    }
    return found ? m : -1000000.0f;
}

float divFloat(float a, float b) { return b == 0.0f ? 0.0f : a / b; }

CaseScores::CaseScores(const MatchTable& cases, const MatchTable& controls, const MatchColumns& columns)
    : cases_(cases), controls_(controls), columns_(columns) {
    const size_t N = controls.rows, nCols = columns.size();
    key_.assign(nCols * N, 0.0f);
    present_.assign(nCols * N, 0);
    for (size_t k = 0; k < nCols; ++k) {
        float range = columns.max[k] - columns.min[k];
        for (size_t j = 0; j < N; ++j) {
            float x2 = controls.value(k, j);
            present_[k * N + j] = x2 == mis_val ? 0u : ~0u;
            key_[k * N + j] = columns.code[k] == 'C' ? std::fabs(divFloat(x2 - columns.min[k], range)) : x2;
        }
    }
}

namespace {
// What scoreBlock reads, as plain pointers for the vectorised loops.
struct ScoreInputs {
    size_t nCols, F, N;
    const char* code;
    const size_t* mustIdx;
    const float *weight, *min, *max;
    const float* caseValues;
    const int32_t *caseTexts, *controlTexts;
    const float* key;
    const uint32_t* present;
};

__attribute__((target_clones("avx2", "default")))
void scoreBlock(const ScoreInputs& in, size_t first, size_t count, size_t j0, size_t nb, float* __restrict sc) {
    const size_t F = in.F, N = in.N;
    std::fill(sc, sc + count * kScoreBlock, 0.0f);
    for (size_t k = 0; k < in.nCols; ++k) {
        const float* __restrict key = &in.key[k * N + j0];
        const uint32_t* __restrict present = &in.present[k * N + j0];
        const int32_t* __restrict t2 = in.code[k] == 'M' ? &in.controlTexts[in.mustIdx[k] * N + j0] : nullptr;
        for (size_t g = 0; g < count; ++g) {
            float* __restrict s = sc + g * kScoreBlock;
            // a missing control value adds +0, which leaves every sum as it is (none is ever -0)
            auto add = [&](size_t j, float v) {
                s[j] += std::bit_cast<float>(std::bit_cast<uint32_t>(v) & present[j]);
            };
            const size_t i = first + g;
            const float x1 = in.caseValues[k * F + i];
            switch (in.code[k]) {
            case 'C': {
                if (x1 == mis_val) break;
                const float a = std::fabs(divFloat(x1 - in.min[k], in.max[k] - in.min[k]));
                for (size_t j = 0; j < nb; ++j) add(j, std::fabs(a - key[j]));
                break;
            }
            case 'B':
                if (x1 == mis_val) break;
                for (size_t j = 0; j < nb; ++j) add(j, std::fabs(x1 - key[j]));
                break;
            case 'D':
                if (x1 == mis_val) break;
                for (size_t j = 0; j < nb; ++j) add(j, x1 == key[j] ? 0.0f : 1.0f);
                break;
            case 'M': {
                const int32_t t1 = in.caseTexts[in.mustIdx[k] * F + i];
                const float w = in.weight[k];
                for (size_t j = 0; j < nb; ++j) s[j] += t2[j] == t1 ? 0.0f : w;
                break;
            }
            }
        }
    }
}

// Replaces the best sum so far: a smaller number, or a number over one that is not. Equal sums
// keep the first, and sums of any size find a best. Taken over the parts of a list in order,
// the bests of the parts give the best of the whole.
bool betterSum(float s, float best, bool found) {
    return !found || s < best || (std::isnan(best) && !std::isnan(s));
}

// Adds to sums[j], for the n values v[j] of one column, |mean - (v[j] + total) / count|, and 0
// for a missing value (the sum stays as it is).
__attribute__((target_clones("avx2", "default")))
void addMeanDistances(const float* __restrict v, size_t n, float mean, float total, float count,
                      float* __restrict sums) {
    for (size_t j = 0; j < n; ++j) {
        float term = std::fabs(mean - (v[j] + total) / count);
        sums[j] += v[j] == mis_val ? 0.0f : term;
    }
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// The smallest of the sums[j] with available[j] that are numbers, infinity when there is none.
__attribute__((target_clones("avx2", "default")))
float leastAvailable(const float* __restrict sums, const uint8_t* __restrict available, size_t n) {
    float least = kInf;
    for (size_t j = 0; j < n; ++j) {
        float x = available[j] ? sums[j] : kInf;
        least = x < least ? x : least;  // not a number never is
    }
    return least;
}

// Below this many controls per worker the search of the additional control stays on one thread.
constexpr size_t kSumsPerTask = 32768;
}  // namespace

void CaseScores::score(size_t first, size_t count, size_t j0, size_t nb, float* out) const {
    const ScoreInputs in{columns_.size(),      cases_.rows,         controls_.rows,
                         columns_.code.data(), columns_.mustIdx.data(), columns_.weight.data(),
                         columns_.min.data(),  columns_.max.data(), cases_.values.data(),
                         cases_.texts.data(),  controls_.texts.data(), key_.data(),
                         present_.data()};
    scoreBlock(in, first, count, j0, nb, out);
}

void SelectedMeans::add(const MatchTable& controls, size_t j) {
    for (size_t k = 0; k < total.size(); ++k) {
        float v = controls.value(k, j);
        if (v == mis_val) continue;
        total[k] += v;
        ++count[k];
    }
}

size_t closestToMeans(const MatchTable& controls, const std::vector<float>& casesMean,
                      const SelectedMeans& selected, const std::vector<uint8_t>& available,
                      Workers& workers) {
    const size_t N = controls.rows, nCols = casesMean.size();
    const size_t nTasks = std::clamp<size_t>(N / kSumsPerTask, 1, workers.size());
    std::vector<size_t> best(nTasks, N);
    std::vector<float> bestSums(nTasks, 0.0f);
    workers.run(nTasks, [&](size_t t, unsigned) {
        const size_t begin = N * t / nTasks, end = N * (t + 1) / nTasks;
        constexpr size_t kPart = 4096;  // sums of a part stay in cache over the columns
        float sums[kPart];
        size_t bestJ = N;
        float bestSum = 0;
        for (size_t p = begin; p < end; p += kPart) {
            const size_t n = std::min(kPart, end - p);
            std::fill(sums, sums + n, 0.0f);
            for (size_t k = 0; k < nCols; ++k)
                addMeanDistances(&controls.values[k * N + p], n, casesMean[k], selected.total[k],
                                 float(selected.count[k] + 1), sums);
            // the first of the smallest sums that are numbers, found by its value; the plain
            // search where none is below infinity
            const float least = leastAvailable(sums, available.data() + p, n);
            if (least < kInf) {
                size_t j = 0;
                while (!available[p + j] || sums[j] != least) ++j;
                if (betterSum(least, bestSum, bestJ != N)) {
                    bestJ = p + j;
                    bestSum = least;
                }
                continue;
            }
            for (size_t j = 0; j < n; ++j) {
                if (!available[p + j] || !betterSum(sums[j], bestSum, bestJ != N)) continue;
                bestJ = p + j;
                bestSum = sums[j];
            }
        }
        best[t] = bestJ;
        bestSums[t] = bestSum;
    });
    size_t bestJ = N;
    float bestSum = 0;
    for (size_t t = 0; t < nTasks; ++t) {
        if (best[t] == N || !betterSum(bestSums[t], bestSum, bestJ != N)) continue;
        bestJ = best[t];
        bestSum = bestSums[t];
    }
    return bestJ;
}

size_t closestCase(const MatchTable& cases, const MatchTable& controls, size_t nCols, size_t j) {
    const size_t F = cases.rows;
    size_t bestI = F;
    float best = 0;
    for (size_t i = 0; i < F; ++i) {
        float s = 0;
        for (size_t k = 0; k < nCols; ++k) {
            float x1 = cases.value(k, i), x2 = controls.value(k, j);
            if (x1 == mis_val || x2 == mis_val) continue;
            s += std::fabs(x1 - x2);
        }
        if (betterSum(s, best, bestI != F)) {
            best = s;
            bestI = i;
        }
    }
    return bestI;
}
