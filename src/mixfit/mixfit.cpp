// mixfit.cpp: fits each test sample's profile as a mixture of one, two or three reference
// populations on a grid of weights, optionally trying every triple of populations, and sums the
// weights each population receives over all samples.
#include "mixfit/mixfit.h"
#include "modes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/table.h"

namespace mixfit {
std::vector<std::vector<float>> myTable;
std::vector<float> testValues;
int rows = 0;
int cols = 0;
float minP = 9999;
float P1 = -9, P2 = -9, P3 = -9;
}  // namespace mixfit

using mixfit::myTable;
using mixfit::testValues;

namespace {
constexpr int kWhole = 1000;  // grid weights are counted in thousandths

// n / 1000 divided in double precision and rounded to single, for every grid weight.
struct Weights {
    float w[kWhole + 1];
    Weights() {
        for (int n = 0; n <= kWhole; ++n) w[n] = float(n / 1000.0);
    }
};
const Weights kWeights;

// The grid step in thousandths: the single-precision step times 1000 in double, truncated, so
// 0.01 gives 9. 0 when the grid cannot advance. Every step above one whole reaches only the
// points with a zero first (and second) weight, so clamping changes no result and keeps the
// counters far from overflow.
int gridUnits(float step) {
    double units = double(step) * 1000.0;
    if (!(units >= 1.0)) return 0;
    if (units > 1e6) return 1000000;
    return int(units);
}

// Columns a search may read: cols, bounded by what the two tables hold.
int usableCols() {
    size_t n = mixfit::cols > 0 ? size_t(mixfit::cols) : 0;
    if (testValues.size() < n) n = testValues.size();
    if (myTable.size() < n) n = myTable.size();
    return int(n);
}

// Four grid points of one row, computed lane by lane with ordinary single-precision operations.
typedef float Lanes __attribute__((vector_size(16)));
typedef uint32_t LaneBits __attribute__((vector_size(16)));
constexpr int kBlock = 8;            // points per pass over the columns
constexpr int kColumnsPerCheck = 2;  // columns between checks whether a block can still win

inline Lanes loadLanes(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeLanes(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }
inline Lanes absLanes(Lanes x) {
    const LaneBits noSign = {0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0x7fffffffu};
    return (Lanes)((LaneBits)x & noSign);
}

bool hasPopulation(int pop, int nCols) {
    if (pop < 0) return false;
    for (int j = 0; j < nCols; ++j)
        if (size_t(pop) >= myTable[size_t(j)].size()) return false;
    return true;
}

// True when no lane of either group is below bound.
inline bool noneBelow(Lanes d0, Lanes d1, Lanes bound) {
    const auto below = (d0 < bound) | (d1 < bound);
    uint64_t bits[2];
    std::memcpy(bits, &below, sizeof bits);
    return (bits[0] | bits[1]) == 0;
}

// The grid search of combMatrix, taking only points closer than `worst`: with worst 9999 it is
// combMatrix itself. Otherwise it finds the same point as combMatrix whenever that point is
// closer than worst, and leaves minP = worst and the weights at -9 when no point is.
void searchThree(int one, int two, int three, float step, float worst) {
    using namespace mixfit;
    minP = worst;
    P1 = P2 = P3 = -9;
    const int s = gridUnits(step);
    const int n = usableCols();
    if (s == 0 || !hasPopulation(one, n) || !hasPopulation(two, n) || !hasPopulation(three, n)) return;
    // One row of the grid (one first weight) at a time. Its points are independent sums over the
    // columns, so eight of them go through the columns together, each lane adding its columns in
    // order with the same single-precision operations as a point on its own. The terms are never
    // negative, so a partial sum never shrinks: once all eight have reached the closest distance
    // so far, none of them can replace it and the rest of their columns is skipped.
    //
    // Grid weights by position: wb[i] = i*s, and the third weight 1000 - a - i*s of the row
    // a = r*s is wc[r + i]. Positions past the last multiple of s hold 0, so a block that runs
    // past the end of its row computes harmless points that are never looked at.
    const int last = kWhole / s;  // position of the largest multiple of s not above 1000
    alignas(16) float wb[kWhole + 1 + kBlock], wc[kWhole + 1 + kBlock], dist[kBlock];
    for (int i = 0; i <= last + kBlock; ++i) {
        wb[i] = i <= last ? kWeights.w[i * s] : 0.0f;
        wc[i] = i <= last ? kWeights.w[kWhole - i * s] : 0.0f;
    }
    // a and b run to s + 999, which is at least 1000; every point beyond a + b = 1000 has a
    // negative third weight and is skipped, so the rows stop there
    for (int r = 0; r <= last; ++r) {
        const float wa = kWeights.w[r * s];
        const float* rowC = wc + r;
        const int nb = last - r + 1;
        for (int i0 = 0; i0 < nb; i0 += kBlock) {
            const Lanes b0 = loadLanes(wb + i0), b1 = loadLanes(wb + i0 + 4);
            const Lanes c0 = loadLanes(rowC + i0), c1 = loadLanes(rowC + i0 + 4);
            const Lanes bound = {minP, minP, minP, minP};
            Lanes d0 = {0, 0, 0, 0}, d1 = {0, 0, 0, 0};
            // the check costs about as much as a column, so it comes after every second one
            bool beaten = false;
            for (int j = 0; j < n && !beaten;) {
                for (const int stop = std::min(n, j + kColumnsPerCheck); j < stop; ++j) {
                    const float* col = myTable[size_t(j)].data();
                    const float t1 = col[one] * wa, t2 = col[two], t3 = col[three], t = testValues[size_t(j)];
                    d0 += absLanes((t3 * c0 + t2 * b0) + t1 - t);
                    d1 += absLanes((t3 * c1 + t2 * b1) + t1 - t);
                }
                beaten = noneBelow(d0, d1, bound);
            }
            if (beaten) continue;
            storeLanes(dist, d0);
            storeLanes(dist + 4, d1);
            const int end = std::min(nb - i0, kBlock);
            for (int i = 0; i < end; ++i) {
                if (dist[i] < minP) {
                    minP = dist[i];
                    P1 = wa;
                    P2 = wb[i0 + i];
                    P3 = rowC[i0 + i];
                }
            }
        }
    }
}
}  // namespace

void combMatrix(int one, int two, int three, float step) { searchThree(one, two, three, step, 9999); }

void combMatrix2(int one, int two, float step) {
    using namespace mixfit;
    minP = 9999;
    P1 = P2 = -9;
    P3 = 0;
    const int s = gridUnits(step);
    const int n = usableCols();
    if (s == 0 || !hasPopulation(one, n) || !hasPopulation(two, n)) return;
    for (int a = 0; a <= kWhole; a += s) {  // beyond 1000 the second weight is negative
        const float w1 = kWeights.w[a], w2 = kWeights.w[kWhole - a];
        float d = 0;
        for (int j = 0; j < n; ++j) {
            const float* col = myTable[size_t(j)].data();
            d += std::fabs((col[two] * w2 + col[one] * w1) - testValues[size_t(j)]);
        }
        if (d < minP) {
            minP = d;
            P1 = w1;
            P2 = w2;
        }
    }
}

void combMatrix1(int one, float /*step*/) {
    using namespace mixfit;
    minP = 9999;
    P1 = -9;
    P2 = P3 = 0;
    const int n = usableCols();
    if (!hasPopulation(one, n)) return;
    float d = 0;
    for (int j = 0; j < n; ++j) d += std::fabs(myTable[size_t(j)][size_t(one)] - testValues[size_t(j)]);
    if (d < minP) {
        minP = d;
        P1 = 1;
    }
}

namespace {
std::string testName, outName, refName;
std::string delim = "\t";
bool combinatorics = false, testHeader = false, refHeader = false;
long long nPops = 0;    // K: populations in the reference file, and columns compared
float plimit = 0;       // weight a population needs to be reported
float step = 0.05f;     // weight step of the mixing analysis and of the grid searches

// Distances at or above this cannot be told apart from the starting values of the searches.
constexpr float kDistanceLimit = 9999;

void readOptions() {
    auto file = lookupNonEmpty("-file", kPathCap);
    if (!file) needOption("-file");
    testName = *file;
    auto out = lookupNonEmpty("-out", kPathCap);
    outName = out ? std::string(*out) : defaultOutName(testName);
    auto ref = lookupNonEmpty("-ref", kPathCap);
    if (!ref) needOption("-ref");
    refName = *ref;
    auto d = lookupNonEmpty("-delim", kShortCap);
    delim = !d ? std::string("\t") : *d == "TAB" ? std::string("\t") : delimOrLiteral(*d, DelimTable::Short);
    combinatorics = flagOption(lookupNonEmpty("-combinatorics", kShortCap), {"yes", "YES"});
    testHeader = flagOption(lookupNonEmpty("-header", kShortCap), {"yes", "YES"});
    refHeader = flagOption(lookupNonEmpty("-refheader", kShortCap), {"yes", "YES"});
    lookupNonEmpty("-missing", kPathCap);  // accepted; no value changes the fit
    nPops = intOption(lookup("-refpops"), 0);
    if (nPops < 3) fatal("You have less than 3 ref populations\n");
    plimit = float(floatOption(lookup("-plimit"), 0));
    step = float(floatOption(lookup("-step"), 0.05));
    // a smaller step never finishes the weight grids
    if (!std::isfinite(step) || gridUnits(step) == 0)
        fatal("The weight step (-step) must be a number of at least 0.001\n");
}

std::string lineOf(const LineReader& in) {
    return "Line " + std::to_string(in.lineNumber()) + " of " + in.path();
}

std::string numberText(double x) {
    char buf[kNumberTextMax];
    return std::string(buf, formatG(buf, x));
}

// Reads the K populations into myTable[column][population] and their names, refusing any other
// shape before anything is stored in the table.
void readReference(LineReader& ref, std::vector<std::string>& names) {
    const size_t k = size_t(nPops);
    std::vector<float> byPop;  // population after population while reading
    std::vector<std::string_view> f;
    if (refHeader) ref.next();
    while (auto line = ref.next()) {
        if (line->empty()) continue;
        if (names.size() == k)
            fatal(lineOf(ref) + ": more than the " + std::to_string(k) + " populations of -refpops\n");
        split(*line, delim, f);
        const size_t nValues = f.size() - 1;
        if (nValues != k)
            fatal(lineOf(ref) + " has " + std::to_string(nValues) + " values, not the " + std::to_string(k) +
                  " of -refpops\n");
        names.emplace_back(f[0]);
        for (size_t j = 0; j < k; ++j) byPop.push_back(float(parseDouble(f[j + 1])));
    }
    if (names.size() < k)
        fatal(refName + " holds " + std::to_string(names.size()) + " populations, fewer than the " +
              std::to_string(k) + " of -refpops\n");
    myTable.assign(k + 1, std::vector<float>(k + 2, 0.0f));
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < k; ++j) myTable[j][i] = byPop[i * k + j];
}

// Index of the smallest value not yet taken, the first one on ties.
size_t smallestFree(const std::vector<float>& v, const std::vector<char>& taken) {
    size_t best = v.size();
    for (size_t i = 0; i < v.size(); ++i)
        if (!taken[i] && (best == v.size() || v[i] < v[best])) best = i;
    return best;
}

// True when no mixture of populations p, q, r can come closer than bound. Each column's term is
// at least the distance of the test value from the range of the three reference values, less the
// rounding of the four single-precision operations and of weights that sum to 1 only to within
// rounding (a few units of 2^-24 of the magnitudes); the sum of the terms loses at most one unit
// per column. The slack allowed here is several times both.
bool outOfReach(int p, int q, int r, float bound) {
    const size_t k = testValues.size();
    double gap = 0, scale = 0;
    for (size_t j = 0; j < k; ++j) {
        const float* col = myTable[j].data();
        const double a = col[p], b = col[q], c = col[r], t = testValues[j];
        const double lo = std::min({a, b, c}), hi = std::max({a, b, c});
        gap += t < lo ? lo - t : t > hi ? t - hi : 0.0;
        scale += std::max({std::fabs(a), std::fabs(b), std::fabs(c)}) + std::fabs(t);
    }
    const double slack = double(k + 16) * 0x1p-23;
    return gap * (1 - slack) - slack * scale >= double(bound);
}

void putPopulation(Writer& out, const std::string& name, float weight) {
    out.put(' ');
    out.put(name);
    out.put(' ');
    out.putFloat(weight);
}

void putScore(Writer& out, float score) {
    out.put(" score: ");
    out.putFloat(score);
    out.put('\n');
}

// State of one run: the reference names, the mixing weights, the per-sample work lists (sized
// once) and the sums written at the end.
std::vector<std::string> refIDList;
std::vector<float> grid, gridRest;  // mixing weights k and 1 - k
std::string gridHeader;
std::vector<float> popValues, diffRank, diffVal, w, v;
std::vector<char> taken;
std::vector<double> cumulResults_select, cumulResults;

// The mixing weights: k from 0 in single-precision steps while below 1 + step, so a step that
// does not divide 1 passes it (0.3 ends at 1.2, 0.01 at 1.01).
void makeGrid() {
    grid.clear();
    gridRest.clear();
    for (float x = 0; double(x) < 1.0 + double(step); x += step) {
        grid.push_back(x);
        gridRest.push_back(1.0f - x);
    }
    gridHeader.assign(1, ' ');
    char buf[kNumberTextMax];
    for (float x : grid) {
        gridHeader.append(buf, formatG(buf, x));
        gridHeader.push_back(' ');
    }
    gridHeader.append("= mindiff mindiff_loc abs_drop rel_drop\n");
}

// Distance of the sample to every population; the index of the closest one.
size_t scoreSample(const LineReader& test) {
    const size_t k = refIDList.size();
    for (size_t i = 0; i < k; ++i) {
        float score = 0;
        for (size_t j = 0; j < k; ++j) score += std::fabs(myTable[j][i] - testValues[j]);
        if (!(score < kDistanceLimit))
            fatal(lineOf(test) + ": the distance to population " + refIDList[i] + " is " +
                  numberText(score) + ", not below 9999\n");
        popValues[i] = score;
    }
    std::fill(taken.begin(), taken.end(), 0);
    return smallestFree(popValues, taken);
}

void writeRanking(Writer& out, std::string_view sample) {
    out.put("Best ");
    out.put(sample);
    std::fill(taken.begin(), taken.end(), 0);
    for (size_t r = 0; r < refIDList.size(); ++r) {
        size_t i = smallestFree(popValues, taken);
        taken[i] = 1;
        putPopulation(out, refIDList[i], popValues[i]);
    }
    out.put('\n');
}

// How close mixing each population into the best one b brings the profile, at every mixing
// weight: the closest distance in diffVal, its weight (the first on ties) in diffRank.
void mixingAnalysis(Writer& out, size_t b) {
    const size_t k = refIDList.size();
    out.put(gridHeader);
    for (size_t m = 0; m < k; ++m) {
        out.put(refIDList[m]);
        out.put(' ');
        float mindiff = 9999.9f, mindiffLoc = -9.9f;
        for (size_t g = 0; g < grid.size(); ++g) {
            float d = 0;
            for (size_t j = 0; j < k; ++j)
                d += std::fabs((myTable[j][b] * gridRest[g] + grid[g] * myTable[j][m]) - testValues[j]);
            out.putFixed(d, 3);
            out.put(' ');
            if (d < mindiff) {
                mindiff = d;
                mindiffLoc = grid[g];
            }
        }
        out.put(" __");
        out.putFloat(mindiff);
        out.put("__");
        out.putFloat(mindiffLoc);
        out.put('\n');
        diffRank[m] = mindiffLoc;
        diffVal[m] = mindiff;
    }
}

// Three populations: the best one b, then those taking the largest share when mixed with it (the
// closer mixture on equal shares); when no one left takes a share, the closest mixture.
void chooseThree(size_t b, int chosen[3]) {
    const size_t k = refIDList.size();
    w = diffRank;
    v = diffVal;
    w[b] = 2;
    v[b] = -2;
    std::fill(taken.begin(), taken.end(), 0);
    for (int x = 0; x < 3; ++x) {
        size_t best = k;
        for (size_t i = 0; i < k; ++i)
            if (!taken[i] && (best == k || w[i] > w[best] || (w[i] == w[best] && v[i] < v[best])))
                best = i;
        if (w[best] < step) {
            best = k;
            for (size_t i = 0; i < k; ++i)
                if (!taken[i] && (best == k || v[i] < v[best] || (v[i] == v[best] && w[i] > w[best])))
                    best = i;
        }
        taken[best] = 1;
        chosen[x] = int(best);
    }
}

// The fit of the three chosen populations, reduced to two or one when weights miss the limit.
void reportSelection(Writer& out, std::string_view sample, const int chosen[3]) {
    using mixfit::minP, mixfit::P1, mixfit::P2, mixfit::P3;
    const int one = chosen[0], two = chosen[1], three = chosen[2];
    combMatrix(one, two, three, step);
    const int passing = (P1 >= plimit) + (P2 >= plimit) + (P3 >= plimit);
    if (plimit <= 0 || passing == 3) {
        cumulResults_select[size_t(one)] += P1;
        cumulResults_select[size_t(two)] += P2;
        cumulResults_select[size_t(three)] += P3;
        out.put("3Hits ");
        out.put(sample);
        putPopulation(out, refIDList[size_t(one)], P1);
        putPopulation(out, refIDList[size_t(two)], P2);
        putPopulation(out, refIDList[size_t(three)], P3);
        putScore(out, minP);
        return;
    }
    if (passing == 0) return;
    // Drop the population with the strictly smallest weight; when there is none, drop two.
    int first = one, second = two;
    const bool oneDropped = P1 < P2 && P1 < P3;
    if (P2 < P1 && P2 < P3) {
        second = -1;
    } else if (oneDropped) {
        first = two;
        second = -1;
    }
    if (!(P3 < P1 && P3 < P2)) {
        if (first < 0)
            first = three;
        else
            second = three;
    }
    if (passing == 2) {
        combMatrix2(first, second, step);
        cumulResults_select[size_t(first)] += P1;
        cumulResults_select[size_t(second)] += P2;
        out.put("2Hits ");
        out.put(sample);
        putPopulation(out, refIDList[size_t(first)], P1);
        putPopulation(out, refIDList[size_t(second)], P2);
        out.put(" - -");
    } else {
        combMatrix1(first, step);
        cumulResults_select[size_t(first)] += P1;
        out.put("1Hit ");
        out.put(sample);
        putPopulation(out, refIDList[size_t(first)], P1);
        out.put(" - - - -");
    }
    putScore(out, minP);
}

// The closest mixture over every triple of populations, the first triple on ties.
void searchAllTriples(Writer& out, std::string_view sample) {
    using mixfit::minP, mixfit::P1, mixfit::P2, mixfit::P3;
    const int k = int(refIDList.size());
    float bestScore = 9999;
    float bestW[3] = {-9, -9, -9};
    int bestPop[3] = {0, 1, 2};
    for (int p = 0; p < k; ++p)
        for (int q = p + 1; q < k; ++q)
            for (int r = q + 1; r < k; ++r) {
                // only a triple closer than the best so far is kept, so its search may skip
                // every point that is not, or the whole triple
                if (outOfReach(p, q, r, bestScore)) continue;
                searchThree(p, q, r, step, bestScore);
                if (minP < bestScore) {
                    bestScore = minP;
                    bestW[0] = P1, bestW[1] = P2, bestW[2] = P3;
                    bestPop[0] = p, bestPop[1] = q, bestPop[2] = r;
                }
            }
    out.put("Combi ");
    out.put(sample);
    out.put(' ');
    int written = 0;
    for (int x = 0; x < 3; ++x) {
        if (!(bestW[x] > 0)) continue;
        cumulResults[size_t(bestPop[x])] += bestW[x];
        out.put(refIDList[size_t(bestPop[x])]);
        out.put(' ');
        out.putFloat(bestW[x]);
        out.put(' ');
        ++written;
    }
    if (written == 2) out.put("- - ");
    if (written == 1) out.put("- - - - ");
    out.put("score: ");
    out.putFloat(bestScore);
    out.put('\n');
}

void writeSums(Writer& out, std::string_view label, const std::vector<double>& sums) {
    for (size_t i = 0; i < sums.size(); ++i) {
        out.putInt((long long)i);
        out.put(label);
        out.put(refIDList[i]);
        out.put(' ');
        out.putG(sums[i]);
        out.put('\n');
    }
}
}  // namespace

void mixFit() {
    readOptions();
    const size_t k = size_t(nPops);
    std::printf("running mixFit()\n\n");

    guardFiles({testName, refName}, {outName});
    LineReader ref;
    ref.openOrFail(refName, "");
    Writer out;
    out.openOrFail(outName, "");
    LineReader test;
    test.openOrFail(testName, "");

    refIDList.clear();
    readReference(ref, refIDList);
    mixfit::rows = mixfit::cols = int(k);
    makeGrid();
    for (auto* list : {&popValues, &diffRank, &diffVal, &w, &v}) list->assign(k, 0.0f);
    taken.assign(k, 0);
    cumulResults_select.assign(k, 0.0);
    cumulResults.assign(k, 0.0);
    testValues.assign(k, 0.0f);

    std::vector<std::string_view> f;
    if (testHeader) test.next();
    while (auto line = test.next()) {
        if (line->empty()) continue;
        split(*line, delim, f);
        if (f.size() - 1 < k)
            fatal(lineOf(test) + " has " + std::to_string(f.size() - 1) + " values, fewer than the " +
                  std::to_string(k) + " of -refpops\n");
        const std::string_view sample = f[0];
        for (size_t j = 0; j < k; ++j) testValues[j] = float(parseDouble(f[j + 1]));

        const size_t b = scoreSample(test);
        writeRanking(out, sample);
        mixingAnalysis(out, b);
        int chosen[3];
        chooseThree(b, chosen);
        reportSelection(out, sample, chosen);
        if (combinatorics) searchAllTriples(out, sample);
        out.put('\n');
    }

    writeSums(out, " cumul_normal ", cumulResults_select);
    out.put('\n');
    if (combinatorics) writeSums(out, " cumul_combi ", cumulResults);
    ref.close();
    test.close();
    out.close();
    myTable.clear();
    testValues.clear();
}
