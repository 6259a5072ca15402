// Products of one column with every cyclic shift of another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/cpu.h"
#include "post/corvex.h"

using namespace post;

namespace {
// The plain way: rotate y one place to the right per shift and sum the products in order.
std::vector<double> rotatingSums(const std::vector<double>& x, std::vector<double> y) {
    std::vector<double> sums;
    for (size_t k = 0; k < x.size(); ++k) {
        double s = 0;
        for (size_t i = 0; i < x.size(); ++i) s += x[i] * y[i];
        sums.push_back(s);
        std::rotate(y.rbegin(), y.rbegin() + 1, y.rend());
    }
    return sums;
}

// Values over many magnitudes and both signs, so that any other order of the additions
// would show in the last bits.
std::vector<double> randomColumn(std::mt19937_64& rng, size_t n) {
    std::uniform_real_distribution<double> mant(-1, 1);
    std::uniform_int_distribution<int> expo(-20, 20);
    std::vector<double> v(n);
    for (double& x : v) x = std::ldexp(mant(rng), expo(rng));
    return v;
}
}  // namespace

TEST(ShiftedProducts, EqualRotatingSumsBitForBit) {
    std::mt19937_64 rng(20240611);
    for (size_t n : {0, 1, 2, 3, 15, 16, 17, 31, 32, 33, 100, 257, 1000}) {
        auto x = randomColumn(rng, n), y = randomColumn(rng, n);
        auto want = rotatingSums(x, y);
        for (Isa isa : {Isa::Base, Isa::Avx2}) {
            if (!useIsa(isa)) continue;
            for (unsigned nThreads : {1u, 3u, 8u}) {
                auto got = shiftedProducts(x, y, nThreads);
                ASSERT_EQ(got.size(), n);
                for (size_t k = 0; k < n; ++k)
                    ASSERT_EQ(std::memcmp(&got[k], &want[k], sizeof(double)), 0)
                        << "n " << n << " shift " << k << " threads " << nThreads << " level " << int(isa) << ": "
                        << got[k] << " vs " << want[k];
            }
        }
    }
    useIsa(widestIsa());
}

TEST(ShiftedProducts, ShiftPairsXWithYMovedRight) {
    // shift 1 pairs x[i] with y[i - 1]: 1*30 + 2*10 + 3*20
    auto s = shiftedProducts({1, 2, 3}, {10, 20, 30});
    EXPECT_EQ(s, (std::vector<double>{140, 110, 110}));
}
