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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/ordered_work.h"
#include "core/table.h"
#include "core/threads.h"

using mixfit::Mixture;
using mixfit::Profiles;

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
int usableCols(const Profiles& d) {
    size_t n = d.cols > 0 ? size_t(d.cols) : 0;
    if (d.testValues.size() < n) n = d.testValues.size();
    if (d.table.size() < n) n = d.table.size();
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

bool hasPopulation(const Profiles& d, int pop, int nCols) {
    if (pop < 0) return false;
    for (int j = 0; j < nCols; ++j)
        if (size_t(pop) >= d.table[size_t(j)].size()) return false;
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
// closer than worst, and gives minP = worst and the weights -9 when no point is.
Mixture searchThree(const Profiles& d, int one, int two, int three, float step, float worst) {
    Mixture m{worst, -9, -9, -9};
    float& minP = m.minP;
    const int s = gridUnits(step);
    const int n = usableCols(d);
    if (s == 0 || !hasPopulation(d, one, n) || !hasPopulation(d, two, n) || !hasPopulation(d, three, n)) return m;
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
                    const float* col = d.table[size_t(j)].data();
                    const float t1 = col[one] * wa, t2 = col[two], t3 = col[three], t = d.testValues[size_t(j)];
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
                    m.P1 = wa;
                    m.P2 = wb[i0 + i];
                    m.P3 = rowC[i0 + i];
                }
            }
        }
    }
    return m;
}
}  // namespace

Mixture combMatrix(const Profiles& d, int one, int two, int three, float step) {
    return searchThree(d, one, two, three, step, 9999);
}

Mixture combMatrix2(const Profiles& d, int one, int two, float step) {
    Mixture m{9999, -9, -9, 0};
    const int s = gridUnits(step);
    const int n = usableCols(d);
    if (s == 0 || !hasPopulation(d, one, n) || !hasPopulation(d, two, n)) return m;
    for (int a = 0; a <= kWhole; a += s) {  // beyond 1000 the second weight is negative
        const float w1 = kWeights.w[a], w2 = kWeights.w[kWhole - a];
        float dist = 0;
        for (int j = 0; j < n; ++j) {
            const float* col = d.table[size_t(j)].data();
            dist += std::fabs((col[two] * w2 + col[one] * w1) - d.testValues[size_t(j)]);
        }
        if (dist < m.minP) {
            m.minP = dist;
            m.P1 = w1;
            m.P2 = w2;
        }
    }
    return m;
}

Mixture combMatrix1(const Profiles& d, int one, float /*step*/) {
    Mixture m{9999, -9, 0, 0};
    const int n = usableCols(d);
    if (!hasPopulation(d, one, n)) return m;
    float dist = 0;
    for (int j = 0; j < n; ++j) dist += std::fabs(d.table[size_t(j)][size_t(one)] - d.testValues[size_t(j)]);
    if (dist < m.minP) {
        m.minP = dist;
        m.P1 = 1;
    }
    return m;
}


namespace {
// Distances at or above this cannot be told apart from the starting values of the searches.
constexpr float kDistanceLimit = 9999;

// Settings and tables of one run; read-only while the samples are fitted.
struct MixRun {
    std::string testName, outName, refName;
    std::string delim = "\t";
    bool combinatorics = false, testHeader = false, refHeader = false;
    long long nPops = 0;    // K: populations in the reference file, and columns compared
    float plimit = 0;       // weight a population needs to be reported
    float step = 0.05f;     // weight step of the mixing analysis and of the grid searches
    std::vector<std::string> refIDList;             // population names
    std::vector<std::vector<float>> table;          // reference values, [column][population]
    std::vector<float> grid, gridRest;              // mixing weights k and 1 - k
    std::string gridHeader;
};

MixRun readOptions() {
    MixRun run;
    auto file = lookupNonEmpty("-file", kPathCap);
    if (!file) needOption("-file");
    run.testName = *file;
    auto out = lookupNonEmpty("-out", kPathCap);
    run.outName = out ? std::string(*out) : defaultOutName(run.testName);
    auto ref = lookupNonEmpty("-ref", kPathCap);
    if (!ref) needOption("-ref");
    run.refName = *ref;
    auto d = lookupNonEmpty("-delim", kShortCap);
    run.delim = !d ? std::string("\t") : *d == "TAB" ? std::string("\t") : delimOrLiteral(*d, DelimTable::Short);
    run.combinatorics = flagOption(lookupNonEmpty("-combinatorics", kShortCap), {"yes", "YES"});
    run.testHeader = flagOption(lookupNonEmpty("-header", kShortCap), {"yes", "YES"});
    run.refHeader = flagOption(lookupNonEmpty("-refheader", kShortCap), {"yes", "YES"});
    lookupNonEmpty("-missing", kPathCap);  // accepted; no value changes the fit
    run.nPops = intOption(lookup("-refpops"), 0);
    if (run.nPops < 3) fatal("You have less than 3 ref populations\n");
    run.plimit = float(floatOption(lookup("-plimit"), 0));
    run.step = float(floatOption(lookup("-step"), 0.05));
    // a smaller step never finishes the weight grids
    if (!std::isfinite(run.step) || gridUnits(run.step) == 0)
        fatal("The weight step (-step) must be a number of at least 0.001\n");
    return run;
}

std::string lineOf(uint64_t lineNo, const std::string& path) {
    return "Line " + std::to_string(lineNo) + " of " + path;
}

std::string numberText(double x) {
    char buf[kNumberTextMax];
    return std::string(buf, formatG(buf, x));
}

// Reads the K populations into run.table[column][population] and their names, refusing any other
// shape before anything is stored in the table.
void readReference(LineReader& ref, MixRun& run) {
    const size_t k = size_t(run.nPops);
    std::vector<std::string>& names = run.refIDList;
    std::vector<float> byPop;  // population after population while reading
    std::vector<std::string_view> f;
    if (run.refHeader) ref.next();
    while (auto line = ref.next()) {
        if (line->empty()) continue;
        if (names.size() == k)
            fatal(lineOf(ref.lineNumber(), ref.path()) + ": more than the " + std::to_string(k) +
                  " populations of -refpops\n");
        split(*line, run.delim, f);
        const size_t nValues = f.size() - 1;
        if (nValues != k)
            fatal(lineOf(ref.lineNumber(), ref.path()) + " has " + std::to_string(nValues) + " values, not the " +
                  std::to_string(k) + " of -refpops\n");
        names.emplace_back(f[0]);
        for (size_t j = 0; j < k; ++j) byPop.push_back(float(parseDouble(f[j + 1])));
    }
    if (names.size() < k)
        fatal(run.refName + " holds " + std::to_string(names.size()) + " populations, fewer than the " +
              std::to_string(k) + " of -refpops\n");
    run.table.assign(k + 1, std::vector<float>(k + 2, 0.0f));
    for (size_t i = 0; i < k; ++i)
        for (size_t j = 0; j < k; ++j) run.table[j][i] = byPop[i * k + j];
}

// The mixing weights: k from 0 in single-precision steps while below 1 + step, so a step that
// does not divide 1 passes it (0.3 ends at 1.2, 0.01 at 1.01).
void makeGrid(MixRun& run) {
    run.grid.clear();
    run.gridRest.clear();
    for (float x = 0; double(x) < 1.0 + double(run.step); x += run.step) {
        run.grid.push_back(x);
        run.gridRest.push_back(1.0f - x);
    }
    run.gridHeader.assign(1, ' ');
    char buf[kNumberTextMax];
    for (float x : run.grid) {
        run.gridHeader.append(buf, formatG(buf, x));
        run.gridHeader.push_back(' ');
    }
    run.gridHeader.append("= mindiff mindiff_loc abs_drop rel_drop\n");
}

// Weights a sample adds to the sums of one kind, in the order they are added.
struct Shares {
    int n = 0;
    int pop[3];
    float weight[3];
    void add(int p, float w) {
        pop[n] = p;
        weight[n++] = w;
    }
};

// One test sample: read by the calling thread, fitted by a worker, written in input order.
struct Sample {
    std::string name;
    std::vector<float> values;  // test values, by column
    uint64_t lineNo = 0;        // line of the test file
    size_t textEnd = 0;         // end of its text in its batch's
    Shares selected, combi;     // its shares of the cumul_normal and cumul_combi sums
    std::string stop;           // the message the run ends with at this sample; empty when none
};

// Samples handed to a worker together: fitting one takes a fraction of a millisecond, and handing
// over each one by itself costs about as much where waking a thread is slow.
constexpr size_t kBatchSamples = 32;
struct Batch {
    std::vector<Sample> samples;  // the first n are the batch's
    size_t n = 0;
    TextBuffer out;               // the text of its samples, one after another
};

// The work lists of one worker thread, sized once.
struct Scratch {
    std::vector<float> popValues, diffRank, diffVal, w, v;
    std::vector<char> taken;
    explicit Scratch(size_t k) : popValues(k), diffRank(k), diffVal(k), w(k), v(k), taken(k) {}
};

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
bool outOfReach(const MixRun& run, const std::vector<float>& testValues, int p, int q, int r, float bound) {
    const size_t k = testValues.size();
    double gap = 0, scale = 0;
    for (size_t j = 0; j < k; ++j) {
        const float* col = run.table[j].data();
        const double a = col[p], b = col[q], c = col[r], t = testValues[j];
        const double lo = std::min({a, b, c}), hi = std::max({a, b, c});
        gap += t < lo ? lo - t : t > hi ? t - hi : 0.0;
        scale += std::max({std::fabs(a), std::fabs(b), std::fabs(c)}) + std::fabs(t);
    }
    const double slack = double(k + 16) * 0x1p-23;
    return gap * (1 - slack) - slack * scale >= double(bound);
}

void putPopulation(TextBuffer& out, const std::string& name, float weight) {
    out.put(' ');
    out.put(name);
    out.put(' ');
    out.putFloat(weight);
}

void putScore(TextBuffer& out, float score) {
    out.put(" score: ");
    out.putFloat(score);
    out.put('\n');
}

// Distance of the sample to every population; the index of the closest one, or none when a
// distance is not below the limit (the sample's stop message says which).
std::optional<size_t> scoreSample(const MixRun& run, Sample& s, Scratch& w) {
    const size_t k = run.refIDList.size();
    for (size_t i = 0; i < k; ++i) {
        float score = 0;
        for (size_t j = 0; j < k; ++j) score += std::fabs(run.table[j][i] - s.values[j]);
        if (!(score < kDistanceLimit)) {
            s.stop = lineOf(s.lineNo, run.testName) + ": the distance to population " + run.refIDList[i] + " is " +
                     numberText(score) + ", not below 9999\n";
            return std::nullopt;
        }
        w.popValues[i] = score;
    }
    std::fill(w.taken.begin(), w.taken.end(), 0);
    return smallestFree(w.popValues, w.taken);
}

void writeRanking(const MixRun& run, const Sample& s, Scratch& w, TextBuffer& out) {
    out.put("Best ");
    out.put(s.name);
    std::fill(w.taken.begin(), w.taken.end(), 0);
    for (size_t r = 0; r < run.refIDList.size(); ++r) {
        size_t i = smallestFree(w.popValues, w.taken);
        w.taken[i] = 1;
        putPopulation(out, run.refIDList[i], w.popValues[i]);
    }
    out.put('\n');
}

// How close mixing each population into the best one b brings the profile, at every mixing
// weight: the closest distance in diffVal, its weight (the first on ties) in diffRank.
void mixingAnalysis(const MixRun& run, const Sample& s, Scratch& w, size_t b, TextBuffer& out) {
    const size_t k = run.refIDList.size();
    const auto& table = run.table;
    out.put(run.gridHeader);
    for (size_t m = 0; m < k; ++m) {
        out.put(run.refIDList[m]);
        out.put(' ');
        float mindiff = 9999.9f, mindiffLoc = -9.9f;
        for (size_t g = 0; g < run.grid.size(); ++g) {
            float d = 0;
            for (size_t j = 0; j < k; ++j)
                d += std::fabs((table[j][b] * run.gridRest[g] + run.grid[g] * table[j][m]) - s.values[j]);
            out.putFixed(d, 3);
            out.put(' ');
            if (d < mindiff) {
                mindiff = d;
                mindiffLoc = run.grid[g];
            }
        }
        out.put(" __");
        out.putFloat(mindiff);
        out.put("__");
        out.putFloat(mindiffLoc);
        out.put('\n');
        w.diffRank[m] = mindiffLoc;
        w.diffVal[m] = mindiff;
    }
}

// Three populations: the best one b, then those taking the largest share when mixed with it (the
// closer mixture on equal shares); when no one left takes a share, the closest mixture.
void chooseThree(const MixRun& run, Scratch& s, size_t b, int chosen[3]) {
    const size_t k = run.refIDList.size();
    std::vector<float>& w = s.w;
    std::vector<float>& v = s.v;
    w = s.diffRank;
    v = s.diffVal;
    w[b] = 2;
    v[b] = -2;
    std::fill(s.taken.begin(), s.taken.end(), 0);
    for (int x = 0; x < 3; ++x) {
        size_t best = k;
        for (size_t i = 0; i < k; ++i)
            if (!s.taken[i] && (best == k || w[i] > w[best] || (w[i] == w[best] && v[i] < v[best])))
                best = i;
        if (w[best] < run.step) {
            best = k;
            for (size_t i = 0; i < k; ++i)
                if (!s.taken[i] && (best == k || v[i] < v[best] || (v[i] == v[best] && w[i] > w[best])))
                    best = i;
        }
        s.taken[best] = 1;
        chosen[x] = int(best);
    }
}

// The fit of the three chosen populations, reduced to two or one when weights miss the limit.
void reportSelection(const MixRun& run, Sample& s, const int chosen[3], TextBuffer& out) {
    const Profiles d{run.table, s.values, int(run.nPops)};
    const auto& names = run.refIDList;
    const int one = chosen[0], two = chosen[1], three = chosen[2];
    const Mixture fit = combMatrix(d, one, two, three, run.step);
    const float plimit = run.plimit;
    const int passing = (fit.P1 >= plimit) + (fit.P2 >= plimit) + (fit.P3 >= plimit);
    if (plimit <= 0 || passing == 3) {
        s.selected.add(one, fit.P1);
        s.selected.add(two, fit.P2);
        s.selected.add(three, fit.P3);
        out.put("3Hits ");
        out.put(s.name);
        putPopulation(out, names[size_t(one)], fit.P1);
        putPopulation(out, names[size_t(two)], fit.P2);
        putPopulation(out, names[size_t(three)], fit.P3);
        putScore(out, fit.minP);
        return;
    }
    if (passing == 0) return;
    // Drop the population with the strictly smallest weight; when there is none, drop two.
    int first = one, second = two;
    const bool oneDropped = fit.P1 < fit.P2 && fit.P1 < fit.P3;
    if (fit.P2 < fit.P1 && fit.P2 < fit.P3) {
        second = -1;
    } else if (oneDropped) {
        first = two;
        second = -1;
    }
    if (!(fit.P3 < fit.P1 && fit.P3 < fit.P2)) {
        if (first < 0)
            first = three;
        else
            second = three;
    }
    Mixture reduced;
    if (passing == 2) {
        reduced = combMatrix2(d, first, second, run.step);
        s.selected.add(first, reduced.P1);
        s.selected.add(second, reduced.P2);
        out.put("2Hits ");
        out.put(s.name);
        putPopulation(out, names[size_t(first)], reduced.P1);
        putPopulation(out, names[size_t(second)], reduced.P2);
        out.put(" - -");
    } else {
        reduced = combMatrix1(d, first, run.step);
        s.selected.add(first, reduced.P1);
        out.put("1Hit ");
        out.put(s.name);
        putPopulation(out, names[size_t(first)], reduced.P1);
        out.put(" - - - -");
    }
    putScore(out, reduced.minP);
}

// The closest mixture over every triple of populations, the first triple on ties.
void searchAllTriples(const MixRun& run, Sample& s, TextBuffer& out) {
    const Profiles d{run.table, s.values, int(run.nPops)};
    const int k = int(run.refIDList.size());
    float bestScore = 9999;
    float bestW[3] = {-9, -9, -9};
    int bestPop[3] = {0, 1, 2};
    for (int p = 0; p < k; ++p)
        for (int q = p + 1; q < k; ++q)
            for (int r = q + 1; r < k; ++r) {
                // only a triple closer than the best so far is kept, so its search may skip
                // every point that is not, or the whole triple
                if (outOfReach(run, s.values, p, q, r, bestScore)) continue;
                const Mixture fit = searchThree(d, p, q, r, run.step, bestScore);
                if (fit.minP < bestScore) {
                    bestScore = fit.minP;
                    bestW[0] = fit.P1, bestW[1] = fit.P2, bestW[2] = fit.P3;
                    bestPop[0] = p, bestPop[1] = q, bestPop[2] = r;
                }
            }
    out.put("Combi ");
    out.put(s.name);
    out.put(' ');
    int written = 0;
    for (int x = 0; x < 3; ++x) {
        if (!(bestW[x] > 0)) continue;
        s.combi.add(bestPop[x], bestW[x]);
        out.put(run.refIDList[size_t(bestPop[x])]);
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

// Everything one sample writes, on a worker thread.
void fitSample(const MixRun& run, Scratch& w, Sample& s, TextBuffer& out) {
    s.selected = Shares();
    s.combi = Shares();
    s.stop.clear();
    const std::optional<size_t> b = scoreSample(run, s, w);
    if (!b) return;
    writeRanking(run, s, w, out);
    mixingAnalysis(run, s, w, *b, out);
    int chosen[3];
    chooseThree(run, w, *b, chosen);
    reportSelection(run, s, chosen, out);
    if (run.combinatorics) searchAllTriples(run, s, out);
    out.put('\n');
}

// The samples of a batch, up to the first that ends the run.
void fitBatch(const MixRun& run, Scratch& w, Batch& b) {
    b.out.clear();
    for (size_t i = 0; i < b.n; ++i) {
        Sample& s = b.samples[i];
        fitSample(run, w, s, b.out);
        s.textEnd = b.out.size();
        if (!s.stop.empty()) break;
    }
}

void addShares(std::vector<double>& sums, const Shares& shares) {
    for (int i = 0; i < shares.n; ++i) sums[size_t(shares.pop[i])] += shares.weight[i];
}

void writeSums(Writer& out, const MixRun& run, std::string_view label, const std::vector<double>& sums) {
    for (size_t i = 0; i < sums.size(); ++i) {
        out.putInt((long long)i);
        out.put(label);
        out.put(run.refIDList[i]);
        out.put(' ');
        out.putG(sums[i]);
        out.put('\n');
    }
}
}  // namespace

void mixFit() {
    MixRun run = readOptions();
    const size_t k = size_t(run.nPops);
    std::printf("running mixFit()\n\n");

    guardFiles({run.testName, run.refName}, {run.outName});
    LineReader ref;
    ref.openOrFail(run.refName, "");
    Writer out;
    out.openOrFail(run.outName, "");
    LineReader test;
    test.openOrFail(run.testName, "");

    readReference(ref, run);
    makeGrid(run);

    // Samples are fitted on every thread; their text and their shares of the sums are taken in
    // input order, so the sums add up in the same order at every thread count. A run ends after
    // the samples before the first that stops it: one too far from a population (fitStop) or a
    // short line (readStop, which ends the reading).
    std::vector<double> cumulResults_select(k, 0.0), cumulResults(k, 0.0);
    std::string readStop, fitStop;
    bool atEnd = false;
    std::vector<std::string_view> f;
    if (run.testHeader) test.next();
    runOrdered<Batch>(
        threadCount(),
        [&](Batch& b) {
            b.n = 0;
            while (b.n < kBatchSamples && !atEnd && readStop.empty()) {
                auto line = test.next();
                if (!line) {
                    atEnd = true;
                    break;
                }
                if (line->empty()) continue;
                split(*line, run.delim, f);
                if (f.size() - 1 < k) {
                    readStop = lineOf(test.lineNumber(), run.testName) + " has " + std::to_string(f.size() - 1) +
                               " values, fewer than the " + std::to_string(k) + " of -refpops\n";
                    break;
                }
                if (b.samples.size() == b.n) b.samples.emplace_back();
                Sample& s = b.samples[b.n++];
                s.name.assign(f[0]);
                s.lineNo = test.lineNumber();
                s.values.resize(k);
                for (size_t j = 0; j < k; ++j) s.values[j] = float(parseDouble(f[j + 1]));
            }
            return b.n > 0;
        },
        [&] { return Scratch(k); }, [&](Scratch& w, Batch& b) { fitBatch(run, w, b); },
        [&](Batch& b) {
            size_t written = 0;  // end of the text of the samples taken
            for (size_t i = 0; i < b.n; ++i) {
                const Sample& s = b.samples[i];
                if (!s.stop.empty()) {
                    fitStop = s.stop;
                    break;
                }
                addShares(cumulResults_select, s.selected);
                addShares(cumulResults, s.combi);
                written = s.textEnd;
            }
            if (written > 0) out.put(b.out.view().substr(0, written));
            return fitStop.empty();
        });
    if (!fitStop.empty()) fatal(fitStop);
    if (!readStop.empty()) fatal(readStop);

    writeSums(out, run, " cumul_normal ", cumulResults_select);
    out.put('\n');
    if (run.combinatorics) writeSums(out, run, " cumul_combi ", cumulResults);
    ref.close();
    test.close();
    out.close();
}
