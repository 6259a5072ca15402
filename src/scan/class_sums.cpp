// class_sums.cpp: the class sums with the accumulators in registers, one build per instruction set.
#include "scan/class_sums.h"

#include <algorithm>
#include <cstring>

#include "core/cpu.h"

namespace scan {

namespace {
// Vectors of doubles, added lane by lane exactly as scalars are.
typedef double Vec4 __attribute__((vector_size(32)));
typedef double Vec8 __attribute__((vector_size(64)));

// Adds W vectors of columns of the rows of the individuals idx[0, n), in that order, to out; the
// W accumulators stay in registers.
template <class V, int W>
inline __attribute__((always_inline)) void sumMembers(const double* columns, size_t stride, const uint32_t* idx,
                                                      size_t n, double* out) {
    constexpr size_t kLanes = sizeof(V) / sizeof(double);
    V acc[W];
    for (int w = 0; w < W; ++w) std::memcpy(&acc[w], out + kLanes * w, sizeof(V));
    for (size_t q = 0; q < n; ++q) {
        const double* row = columns + size_t(idx[q]) * stride;
        for (int w = 0; w < W; ++w) {
            V x;
            std::memcpy(&x, row + kLanes * w, sizeof x);
            acc[w] += x;
        }
    }
    for (int w = 0; w < W; ++w) std::memcpy(out + kLanes * w, &acc[w], sizeof(V));
}

// sumMembers for a width w <= W known at run time.
template <class V, int W>
inline __attribute__((always_inline)) void sumMembersOf(size_t w, const double* columns, size_t stride,
                                                        const uint32_t* idx, size_t n, double* out) {
    if (w == W)
        sumMembers<V, W>(columns, stride, idx, n, out);
    else if constexpr (W > 1)
        sumMembersOf<V, W - 1>(w, columns, stride, idx, n, out);
}

// Passes over at most kMax vectors of columns; within a pass, group by group of individuals.
template <class V, int kMax>
inline __attribute__((always_inline)) void addSums(const double* values, size_t stride, size_t nInd,
                                                   const ClassMembers* markers, size_t nMarkers, double* sums) {
    constexpr size_t kLanes = sizeof(V) / sizeof(double);
    const size_t vectors = stride / kLanes;
    const size_t groups = sumGroups(nInd);
    for (size_t v0 = 0; v0 < vectors; v0 += kMax) {
        const size_t w = std::min(size_t(kMax), vectors - v0);
        const double* columns = values + v0 * kLanes;
        for (size_t g = 0; g < groups; ++g) {
            for (size_t j = 0; j < nMarkers; ++j) {
                for (unsigned c = 0; c < 3; ++c) {
                    const uint32_t from = markers[j].bounds[c][g], to = markers[j].bounds[c][g + 1];
                    double* out = sums + (3 * j + c) * stride + v0 * kLanes;
                    sumMembersOf<V, kMax>(w, columns, stride, markers[j].members[c] + from, to - from, out);
                }
            }
        }
    }
}

// The widths keep the accumulators in the registers each instruction set has.
void addSumsPortable(const double* values, size_t stride, size_t nInd, const ClassMembers* markers, size_t nMarkers,
                     double* sums) {
    addSums<Vec4, 6>(values, stride, nInd, markers, nMarkers, sums);
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) void addSumsAvx2(const double* values, size_t stride, size_t nInd,
                                                 const ClassMembers* markers, size_t nMarkers, double* sums) {
    addSums<Vec4, 14>(values, stride, nInd, markers, nMarkers, sums);
}
__attribute__((target("avx512f"))) void addSumsAvx512(const double* values, size_t stride, size_t nInd,
                                                      const ClassMembers* markers, size_t nMarkers, double* sums) {
    addSums<Vec8, 24>(values, stride, nInd, markers, nMarkers, sums);
}
#endif
}  // namespace

void addClassSums(const double* values, size_t stride, size_t nInd, const ClassMembers* markers, size_t nMarkers,
                  double* sums) {
#if defined(__x86_64__)
    switch (activeIsa()) {
        case Isa::Avx512:
            return addSumsAvx512(values, stride, nInd, markers, nMarkers, sums);
        case Isa::Avx2:
            return addSumsAvx2(values, stride, nInd, markers, nMarkers, sums);
        case Isa::Base:
            break;
    }
#endif
    addSumsPortable(values, stride, nInd, markers, nMarkers, sums);
}

}  // namespace scan
