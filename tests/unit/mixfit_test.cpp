// Weight grid searches of the mixture fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mixfit/mixfit.h"

namespace {
// The reference table, the test values and the result of the last search.
std::vector<std::vector<float>> table;  // [column][population]
std::vector<float> testValues;
int cols = 0;
mixfit::Mixture last;

mixfit::Profiles profiles() { return {table, testValues, cols}; }

// Loads populations given as profiles (one row per population) into table[column][population].
void setReference(const std::vector<std::vector<float>>& pops) {
    size_t k = pops.size(), nCols = pops.empty() ? 0 : pops[0].size();
    table.assign(nCols, std::vector<float>(k, 0.0f));
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < nCols; ++j) table[j][i] = pops[i][j];
    cols = int(nCols);
}

void expectResult(mixfit::Mixture want) {
    EXPECT_FLOAT_EQ(last.minP, want.minP);
    EXPECT_EQ(last.P1, want.P1);
    EXPECT_EQ(last.P2, want.P2);
    EXPECT_EQ(last.P3, want.P3);
}

// Grid weights as the searches form them: thousandths divided in double, rounded to single.
float w(int thousandths) { return float(thousandths / 1000.0); }

const std::vector<std::vector<float>> kUnit = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}  // namespace

TEST(CombMatrix, NoColumnsMakesEveryDistanceZeroAndTheFirstPointWins) {
    setReference(kUnit);
    testValues = {0.3f, 0.3f, 0.4f};
    cols = 0;
    last = combMatrix(profiles(), 0, 1, 2, 0.05f);
    expectResult({0, 0, 0, 1});
    last = combMatrix2(profiles(), 0, 1, 0.05f);
    expectResult({0, 0, 1, 0});
    last = combMatrix1(profiles(), 2, 0.05f);
    expectResult({0, 1, 0, 0});
}

TEST(CombMatrix, TestEqualToPopulationTwoGivesItTheWholeWeight) {
    const std::vector<std::vector<float>> pops = {{0.2f, 0.5f, 0.3f}, {0.6f, 0.1f, 0.3f}, {0.1f, 0.1f, 0.8f}};
    setReference(pops);
    testValues = pops[1];
    last = combMatrix(profiles(), 0, 1, 2, 0.05f);
    expectResult({0, 0, 1, 0});
    last = combMatrix2(profiles(), 0, 1, 0.05f);
    expectResult({0, 0, 1, 0});
    last = combMatrix1(profiles(), 1, 0.05f);
    expectResult({0, 1, 0, 0});
}

// The step is truncated to thousandths: 0.01 gives 9, 0.7 gives 699; the third weight takes
// what remains.
TEST(CombMatrix, StepIsTruncatedToWholeThousandths) {
    setReference(kUnit);
    testValues = {0.01f, 0, 0.99f};
    last = combMatrix(profiles(), 0, 1, 2, 0.01f);
    EXPECT_EQ(last.P1, w(9));
    EXPECT_EQ(last.P2, 0);
    EXPECT_EQ(last.P3, w(991));
    EXPECT_NEAR(last.minP, 0.002, 1e-6);

    testValues = {0.7f, 0.3f, 0};
    last = combMatrix(profiles(), 0, 1, 2, 0.7f);
    expectResult({last.minP, w(699), 0, w(301)});
    EXPECT_NEAR(last.minP, 0.001 + 0.3 + 0.301, 1e-6);
    last = combMatrix2(profiles(), 0, 1, 0.7f);
    EXPECT_EQ(last.P1, w(699));
    EXPECT_EQ(last.P2, w(301));

    // 0.02 gives 19: the weight nearest 0.04 is 0.038
    testValues = {0.04f, 0, 0.96f};
    last = combMatrix(profiles(), 0, 1, 2, 0.02f);
    EXPECT_EQ(last.P1, w(38));
    EXPECT_EQ(last.P3, w(962));
}

// Step 0.3: the first two weights are 0, 0.3, 0.6, 0.9 (1.2 would leave a negative third).
TEST(CombMatrix, StepThatDoesNotDivideOneNeverReachesTheFirstCorner) {
    setReference(kUnit);
    testValues = {1, 0, 0};
    last = combMatrix(profiles(), 0, 1, 2, 0.3f);
    expectResult({0.2f, w(900), 0, w(100)});
    last = combMatrix2(profiles(), 0, 1, 0.3f);
    expectResult({0.2f, w(900), w(100), 0});
    // population two alone is reached: a = 0 gives it the whole weight
    last = combMatrix2(profiles(), 1, 0, 0.3f);
    expectResult({0, 0, 1, 0});
}

TEST(CombMatrix, FirstPointInGridOrderWinsTies) {
    // Populations one and two are the same, so (a, b) and (b, a) are equally close; the row
    // with the smaller first weight comes first.
    setReference({{1, 0, 0}, {1, 0, 0}, {0, 0, 1}});
    testValues = {0.5f, 0, 0.5f};
    last = combMatrix(profiles(), 0, 1, 2, 0.25f);
    expectResult({0, 0, 0.5f, 0.5f});
    // every mixture of the unit profiles is at distance 1 from a zero profile
    setReference(kUnit);
    testValues = {0, 0, 0};
    last = combMatrix(profiles(), 0, 1, 2, 0.25f);
    expectResult({1, 0, 0, 1});
    last = combMatrix2(profiles(), 0, 1, 0.25f);
    expectResult({1, 0, 1, 0});
}

TEST(CombMatrix, DistancesOf9999OrMoreLeaveTheStartingValues) {
    setReference(kUnit);
    testValues = {20000, 0, 0};
    last = combMatrix(profiles(), 0, 1, 2, 0.05f);
    expectResult({9999, -9, -9, -9});
    last = combMatrix2(profiles(), 0, 1, 0.05f);
    expectResult({9999, -9, -9, 0});
    last = combMatrix1(profiles(), 0, 0.05f);
    expectResult({9999, -9, 0, 0});
}

TEST(CombMatrix, StepsBelowAThousandthSearchNothing) {
    setReference(kUnit);
    testValues = {0.5f, 0.5f, 0};
    for (float step : {0.0f, -0.05f, 0.0009f, NAN}) {
        last = combMatrix(profiles(), 0, 1, 2, step);
        expectResult({9999, -9, -9, -9});
        last = combMatrix2(profiles(), 0, 1, step);
        expectResult({9999, -9, -9, 0});
    }
    // 0.001 is the smallest step that advances (0.001f times 1000 is just above 1)
    last = combMatrix(profiles(), 0, 1, 2, 0.001f);
    expectResult({0, w(500), w(500), 0});
}

TEST(CombMatrix, LargeStepsReachOnlyTheCorners) {
    setReference(kUnit);
    testValues = {0.5f, 0.5f, 0};
    // step 1: the corners of all three, the second one first at equal distance
    last = combMatrix(profiles(), 0, 1, 2, 1.0f);
    expectResult({1, 0, 1, 0});
    // above 1 only the third population's corner has no negative weight
    for (float step : {1.5f, 1e30f}) {
        last = combMatrix(profiles(), 0, 1, 2, step);
        expectResult({2, 0, 0, 1});
    }
    // 999 thousandths: 0.999 is on the grid, 1 is not
    testValues = {0, 1, 0};
    last = combMatrix(profiles(), 0, 1, 2, 0.999f);
    EXPECT_EQ(last.P1, 0);
    EXPECT_EQ(last.P2, w(999));
    EXPECT_EQ(last.P3, w(1));
    EXPECT_NEAR(last.minP, 0.002, 1e-6);
}

TEST(CombMatrix, IndicesOutsideTheTableLeaveTheStartingValues) {
    setReference(kUnit);
    testValues = {0.5f, 0.5f, 0};
    last = combMatrix(profiles(), 0, 1, 3, 0.05f);
    expectResult({9999, -9, -9, -9});
    last = combMatrix2(profiles(), -1, 1, 0.05f);
    expectResult({9999, -9, -9, 0});
    last = combMatrix1(profiles(), 7, 0.05f);
    expectResult({9999, -9, 0, 0});
    // more columns than test values: only the columns both tables hold are compared
    testValues = {0.5f, 0.5f};
    last = combMatrix(profiles(), 0, 1, 2, 0.25f);
    expectResult({0, 0.5f, 0.5f, 0});
}

// The search against the plain enumeration, point by point, with every single-precision
// operation in the stated order: the results must agree to the bit.
TEST(CombMatrix, AgreesBitForBitWithThePlainEnumeration) {
    uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return float(state >> 40) * 0x1.0p-22f;  // 0 to 4 with every mantissa bit in use
    };
    const int k = 7;
    std::vector<std::vector<float>> pops(k, std::vector<float>(k));
    for (auto& p : pops)
        for (float& x : p) x = next();
    setReference(pops);
    testValues.resize(k);
    const float kSteps[] = {0.01f, 0.05f, 0.3f, 0.013f};
    for (int trial = 0; trial < 40; ++trial) {
        const float step = kSteps[trial % 4];
        for (float& x : testValues) x = next();
        const auto& T = table;
        const auto& t = testValues;
        const int s = int(double(step) * 1000.0);
        float want[4] = {9999, -9, -9, -9};
        for (int a = 0; a <= s + 999; a += s)
            for (int b = 0; b <= s + 999; b += s) {
                int c = 1000 - a - b;
                if (c < 0) continue;
                float wa = float(a / 1000.0), wb = float(b / 1000.0), wc = float(c / 1000.0);
                float d = 0;
                for (int j = 0; j < k; ++j) {
                    float x = T[j][4] * wc;
                    x = x + T[j][2] * wb;
                    x = x + T[j][0] * wa;
                    d = d + std::fabs(x - t[j]);
                }
                if (d < want[0]) {
                    want[0] = d, want[1] = wa, want[2] = wb, want[3] = wc;
                }
            }
        last = combMatrix(profiles(), 0, 2, 4, step);
        EXPECT_EQ(last.minP, want[0]) << step;
        EXPECT_EQ(last.P1, want[1]) << step;
        EXPECT_EQ(last.P2, want[2]) << step;
        EXPECT_EQ(last.P3, want[3]) << step;
    }
}
