// class_sums.h: per-class sums of phenotype values over the individuals of a block of markers.
//
// The fast scan keeps the phenotypes by individual (row i holds every phenotype value of
// individual i, stride doubles apart from row to row, a missing value as 0) and puts the
// individuals of each marker into classes. The sum of phenotype k over class c is then the sum
// of column k over the class's members, and it must come out exactly as a loop over the
// individuals in order gives it. addClassSums computes every such sum of a block of markers with
// the sums kept in vector registers, a pass over a few columns at a time and a group of
// individuals at a time, so that the rows it reads stay in cache for every marker of the block;
// each lane adds its column's values in individual order, as that loop does.
//
//     ClassMembers m{{class0, class1, class2}, {bounds0, bounds1, bounds2}};
//     std::fill(sums, sums + 3 * nMarkers * stride, 0.0);
//     addClassSums(values, stride, nInd, &m, 1, sums);   // sums[c * stride + k]
#pragma once
#include <cstddef>
#include <cstdint>

namespace scan {

// Individuals summed together for every marker of a block before the next group.
inline constexpr size_t kSumGroup = 256;

// Number of groups of nInd individuals.
inline size_t sumGroups(size_t nInd) { return (nInd + kSumGroup - 1) / kSumGroup; }

// The classes of one marker: members[c] lists the individuals of class c in increasing order,
// and bounds[c][g] is the number of them below g * kSumGroup, for g = 0 ... sumGroups(nInd)
// (bounds[c][0] = 0, the last entry the class size).
struct ClassMembers {
    const uint32_t* members[3];
    const uint32_t* bounds[3];
};

// Adds, for marker j of the block, class c and phenotype k < stride, the values of the class's
// members in column k to sums[(3j + c) * stride + k]. stride is a multiple of 8; values holds
// nInd rows. Runs the kernel of the vector level in use (core/cpu.h); every level gives the same
// sums bit for bit.
void addClassSums(const double* values, size_t stride, size_t nInd, const ClassMembers* markers, size_t nMarkers,
                  double* sums);

}  // namespace scan
