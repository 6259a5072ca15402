// Class sums of a block of markers: every build adds exactly as a loop over the individuals does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/cpu.h"
#include "scan/class_sums.h"

using namespace scan;

namespace {
struct Block {
    std::vector<std::vector<uint32_t>> members, bounds;  // [3 * marker + class]
    std::vector<ClassMembers> markers;
};

// Random classes for nMarkers markers of nInd individuals; class 3 is in no list.
Block randomBlock(std::mt19937& rng, size_t nInd, size_t nMarkers) {
    Block b;
    b.members.resize(3 * nMarkers);
    b.bounds.resize(3 * nMarkers);
    for (size_t j = 0; j < nMarkers; ++j) {
        for (uint32_t i = 0; i < nInd; ++i) {
            unsigned c = rng() % 7 == 0 ? 3 : rng() % 3;  // some markers have empty classes
            if (j == 1) c = 0;
            if (c < 3) b.members[3 * j + c].push_back(i);
        }
        for (unsigned c = 0; c < 3; ++c) {
            const auto& list = b.members[3 * j + c];
            auto& bounds = b.bounds[3 * j + c];
            for (size_t g = 0; g <= sumGroups(nInd); ++g)
                bounds.push_back(uint32_t(std::lower_bound(list.begin(), list.end(), g * kSumGroup) - list.begin()));
        }
    }
    for (size_t j = 0; j < nMarkers; ++j) {
        ClassMembers m;
        for (unsigned c = 0; c < 3; ++c) {
            m.members[c] = b.members[3 * j + c].data();
            m.bounds[c] = b.bounds[3 * j + c].data();
        }
        b.markers.push_back(m);
    }
    return b;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

TEST(ClassSums, EveryBuildAddsInIndividualOrder) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> value(-1e3, 1e3);
    const double kOdd[] = {0.1, -0.0, 1e300, -1e300, 1e-310, std::numeric_limits<double>::infinity()};
    // strides up to 26 vectors of 8 lanes, beyond the widest pass; groups of individuals and a
    // last group cut short
    const struct {
        size_t nInd, stride, nMarkers;
    } kShapes[] = {{1, 8, 1}, {7, 16, 3}, {256, 24, 8}, {300, 104, 8}, {700, 208, 5}, {513, 40, 2}, {0, 8, 2}};
    for (const auto& shape : kShapes) {
        std::vector<double> values(shape.nInd * shape.stride);
        for (double& v : values) v = rng() % 13 == 0 ? kOdd[rng() % 6] : value(rng);
        Block b = randomBlock(rng, shape.nInd, shape.nMarkers);
        // the order a loop over the individuals gives, one phenotype at a time
        std::vector<double> want(3 * shape.nMarkers * shape.stride, 0.0);
        for (size_t j = 0; j < shape.nMarkers; ++j)
            for (unsigned c = 0; c < 3; ++c)
                for (size_t k = 0; k < shape.stride; ++k) {
                    double s = 0;
                    for (uint32_t i : b.members[3 * j + c]) s += values[i * shape.stride + k];
                    want[(3 * j + c) * shape.stride + k] = s;
                }
        for (Isa isa : {Isa::Base, Isa::Avx2, Isa::Avx512}) {
            if (!useIsa(isa)) continue;
            std::vector<double> got(want.size(), 0.0);
            addClassSums(values.data(), shape.stride, shape.nInd, b.markers.data(), shape.nMarkers, got.data());
            size_t wrong = 0;
            for (size_t q = 0; q < want.size(); ++q) wrong += !sameBits(got[q], want[q]);
            EXPECT_EQ(wrong, 0u) << "level " << int(isa) << ", " << shape.nInd << " individuals, stride "
                                 << shape.stride;
        }
    }
    EXPECT_TRUE(useIsa(Isa::Base));
    useIsa(widestIsa());
}
