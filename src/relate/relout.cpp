// relout.cpp: greedy removal of individuals until no related pair is left. Each iteration removes
// the individual that occurs in the most remaining pairs, ties broken by the first in the entry list
// (-mode 0), the largest summed relatedness (1) or the smallest weight (2), and writes one line for
// it. Counts are kept per identifier and updated as pairs go, the candidates of the highest count
// sit in an index over entry positions, so an iteration costs about the pairs it removes.
#include "relate/relout.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/table.h"
#include "relate/idindex.h"

namespace relate {

namespace {
struct Settings {
    std::string inName, outName, pfileName, delim;
    bool withPfile = false, header = false, pdefaultMean = false;
    float limit = 1.0f;
    long long pidsize = 1, mode = 1;
};

constexpr double kSumFloor = -999999.9;   // a sum must exceed it to win under -mode 1
constexpr double kWeightCeil = 999999.9;  // a weight must be below it to win under -mode 2

void putText(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); }

void putG(double x) {
    char buf[kNumberTextMax];
    std::fwrite(buf, 1, size_t(formatG(buf, x) - buf), stdout);
}

Settings readOptions(const ReloutVariant& v) {
    Settings s;
    s.inName = requiredOption("-file");
    if (auto p = lookup("-pfile")) {
        s.withPfile = true;
        s.pfileName = *p;
    }
    auto pdefault = lookup("-pdefault");
    s.pdefaultMean = pdefault && *pdefault == "mean";
    auto out = lookup("-out");
    s.outName = out ? std::string(*out) : defaultOutName(s.inName);
    double limit = floatOption(lookup("-limit"), 1.0);
    if (v.withPidsize && limit < 0) limit = 0;
    s.limit = float(limit);
    auto d = lookup("-delim");
    s.delim = d ? delimOrTab(*d, DelimTable::Swapped) : "\t";
    s.mode = intOption(lookup("-mode"), 1);
    s.header = flagOption(lookup("-header"));
    if (v.withPidsize) {
        s.pidsize = intOption(lookup("-pidsize"), 1);
        if (s.pidsize < 1) s.pidsize = 1;
    }

    if (!s.withPfile) putText("Flag '-pfile' not specified, so pfile not used.\n\n");
    if (v.withPidsize) {
        putText("limit= ");
        putG(double(s.limit));
        std::printf(" pidsize=%lld\n", s.pidsize);
    }
    std::printf("Mode=%lld\n", s.mode);
    std::printf("Pdefault=%d\n", s.pdefaultMean ? 1 : 0);
    putText(v.runningLine);
    return s;
}

// Kept pairs in line order, identifiers as numbers; values have single precision.
struct Pairs {
    std::vector<uint32_t> a, b;
    std::vector<double> value;
    size_t size() const { return value.size(); }
};

// The entry list: identifier and weight per position. An identifier listed several times in the
// weight file has several entries.
struct Entries {
    std::vector<uint32_t> id;
    std::vector<double> weight;
    size_t size() const { return id.size(); }
};

void readPairs(LineReader& in, const Settings& s, IdIndex& ids, Pairs& pairs) {
    if (s.header) in.next();
    std::vector<std::string_view> f;
    long long shortLines = 0;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        split(*line, s.delim, f);
        if (f.size() < 3) {
            ++shortLines;
            continue;
        }
        auto value = float(parseDouble(f[2]));
        if (!(value >= s.limit)) continue;
        if (pairs.size() == UINT32_MAX) fatal("Too many pairs\n");  // pairs are numbered in 32 bits
        pairs.a.push_back(ids.intern(f[0]));
        pairs.b.push_back(ids.intern(f[1]));
        pairs.value.push_back(double(value));
    }
    if (shortLines > 0) std::printf("Lines with fewer than 3 fields skipped: %lld\n", shortLines);
}

// Weight-file entries first, in file order, then every other identifier of the kept pairs in pair
// order (first identifier before second) with the default weight.
Entries readWeights(const ReloutVariant& v, const Settings& s, const IdIndex& ids, const Pairs& pairs) {
    Entries e;
    std::vector<char> listed(ids.size(), 0);
    double dflt = 1.0;
    if (s.withPfile) {
        LineReader in;
        in.openOrFail(s.pfileName, "Pfile not found\n");
        std::vector<std::string_view> f;
        double pvalsum = 0;
        long long shortLines = 0;
        while (auto line = in.next()) {
            if (line->empty()) continue;
            split(*line, s.delim, f);
            if (f.size() < 2) {
                ++shortLines;
                continue;
            }
            auto u = ids.find(f[0]);
            if (!u) continue;
            double w = parseDouble(f[1]);
            e.id.push_back(*u);
            e.weight.push_back(w);
            listed[*u] = 1;
            pvalsum += w;
        }
        in.close();
        if (shortLines > 0) std::printf("Pfile lines with fewer than 2 fields skipped: %lld\n", shortLines);
        putText(v.pfileReadLine);
        dflt = s.pdefaultMean ? pvalsum / double(e.size()) : 0.0;
        if (s.pdefaultMean && e.size() == 0)
            putText("No pfile line names an individual of a kept pair, so the mean weight is nan\n");
    } else {
        putText("All pval weights are set to 1\n");
    }
    for (size_t p = 0; p < pairs.size(); ++p) {
        for (uint32_t u : {pairs.a[p], pairs.b[p]}) {
            if (listed[u]) continue;
            listed[u] = 1;
            e.id.push_back(u);
            e.weight.push_back(dflt);
            if (s.withPfile) {
                putText("Impute ");
                putText(ids.name(u));
                putText(" ");
                putG(dflt);
                putText("\n");
            }
        }
    }
    if (s.withPfile)
        std::printf("Missing values entered. Total of %zu entries to start with.\n", e.size());
    else
        std::printf("Pval file not used. Total of %zu entries to start with.\n", e.size());
    return e;
}

// True when every sum of a subset of the values, added in any order, is exact in double arithmetic:
// all values are multiples of one power of two and no sum can outgrow the 53-bit significand. Sums
// can then be updated by subtraction and still equal the sums added up in pair order.
bool sumsAreExact(const std::vector<double>& values) {
    int low = INT_MAX, high = INT_MIN;
    for (double x : values) {
        if (!std::isfinite(x)) return false;
        if (x == 0) continue;
        int e;
        double m = std::frexp(std::fabs(x), &e);  // |x| = m * 2^e, m in [0.5, 1)
        auto digits = uint64_t(std::ldexp(m, 53));
        low = std::min(low, e - 53 + std::countr_zero(digits));
        high = std::max(high, e);
    }
    if (low == INT_MAX) return true;
    return high + int(std::bit_width(values.size())) - low <= 53;
}

// Counts over entry positions: which entries are candidates, how many come before one, the first.
struct PositionCounts {
    std::vector<int> tree;  // Fenwick tree, 1-based
    size_t top = 1;         // highest power of two not above the size
    long long total = 0;

    explicit PositionCounts(size_t n) : tree(n + 1, 0) {
        while (top * 2 <= n) top *= 2;
    }
    void add(size_t pos, int d) {
        total += d;
        for (size_t i = pos + 1; i < tree.size(); i += i & (~i + 1)) tree[i] += d;
    }
    long long before(size_t pos) const {
        long long n = 0;
        for (size_t i = pos; i > 0; i -= i & (~i + 1)) n += tree[i];
        return n;
    }
    size_t first() const {  // total must be above 0
        size_t pos = 0;
        for (size_t step = top; step > 0; step >>= 1)
            if (pos + step < tree.size() && tree[pos + step] == 0) pos += step;
        return pos;
    }
};

using Key = std::pair<double, uint32_t>;  // (sum or weight, entry position)
struct HighSumFirst {
    bool operator()(const Key& x, const Key& y) const {
        if (x.first != y.first) return x.first > y.first;
        return x.second < y.second;
    }
};

struct Pruner {
    const ReloutVariant& v;
    const Settings& s;
    const IdIndex& ids;
    const Pairs& pairs;
    const Entries& entries;
    Writer& out;

    std::vector<size_t> adjStart, entStart;  // per identifier: its pairs, its entry positions
    std::vector<uint32_t> adj, ent;
    std::vector<char> gone, active;
    std::vector<uint32_t> count, posCount;  // remaining pairs; those of them that can be removed
    bool exact = false;
    std::vector<double> sum, keySum;  // running sums when exact; the sum an identifier is indexed by
    std::vector<std::vector<uint32_t>> level;  // active identifiers by count
    std::vector<uint32_t> slot;                // place of an identifier in its level
    size_t top = 0;                            // highest count of an active identifier
    PositionCounts cand;                       // entries of the identifiers at the top count
    std::set<Key, HighSumFirst> bySum;         // -mode 1: those of them whose sum can win
    std::set<Key> byWeight;                    // -mode 2: those of them whose weight can win
    long long activeEntries = 0, pairsLeft = 0;
    std::vector<uint32_t> zeroed;              // identifiers left without removable pairs

    Pruner(const ReloutVariant& v_, const Settings& s_, const IdIndex& ids_, const Pairs& pairs_,
           const Entries& entries_, Writer& out_)
        : v(v_), s(s_), ids(ids_), pairs(pairs_), entries(entries_), out(out_), cand(entries_.size()) {}

    bool removable(size_t p) const { return !v.marking || pairs.value[p] > 0; }

    double currentSum(uint32_t u) const {
        if (exact) return sum[u];
        double t = 0;
        for (size_t k = adjStart[u]; k < adjStart[u + 1]; ++k)
            if (!gone[adj[k]]) t += pairs.value[adj[k]];
        return t;
    }

    // The weight at the first entry of the identifier.
    double weightOf(uint32_t u) const {
        if (entStart[u] == entStart[u + 1]) fatal("pindex error\n");
        return entries.weight[ent[entStart[u]]];
    }

    void enterTop(uint32_t u) {
        for (size_t k = entStart[u]; k < entStart[u + 1]; ++k) cand.add(ent[k], 1);
        if (s.mode == 1) {
            keySum[u] = currentSum(u);
            if (keySum[u] > kSumFloor)
                for (size_t k = entStart[u]; k < entStart[u + 1]; ++k) bySum.insert({keySum[u], ent[k]});
        } else if (s.mode == 2) {
            double w = weightOf(u);
            if (w < kWeightCeil)
                for (size_t k = entStart[u]; k < entStart[u + 1]; ++k) byWeight.insert({w, ent[k]});
        }
    }

    void leaveTop(uint32_t u) {
        for (size_t k = entStart[u]; k < entStart[u + 1]; ++k) cand.add(ent[k], -1);
        if (s.mode == 1) {
            if (keySum[u] > kSumFloor)
                for (size_t k = entStart[u]; k < entStart[u + 1]; ++k) bySum.erase({keySum[u], ent[k]});
        } else if (s.mode == 2) {
            double w = weightOf(u);
            if (w < kWeightCeil)
                for (size_t k = entStart[u]; k < entStart[u + 1]; ++k) byWeight.erase({w, ent[k]});
        }
    }

    void joinLevel(uint32_t u) {
        slot[u] = uint32_t(level[count[u]].size());
        level[count[u]].push_back(u);
        if (count[u] == top) enterTop(u);
    }

    void leaveLevel(uint32_t u) {
        auto& l = level[count[u]];
        l[slot[u]] = l.back();
        slot[l.back()] = slot[u];
        l.pop_back();
        if (count[u] == top) leaveTop(u);
    }

    // After counts fell: the top moves down to the highest count still held.
    void settleTop() {
        if (!level[top].empty()) return;
        while (top > 0 && level[top].empty()) --top;
        for (uint32_t u : level[top]) enterTop(u);
    }

    void deactivate(uint32_t u) {
        leaveLevel(u);
        active[u] = 0;
        activeEntries -= static_cast<long long>(entStart[u + 1] - entStart[u]);
    }

    void dropPair(uint32_t u, size_t p) {
        if (active[u]) leaveLevel(u);
        --count[u];
        if (--posCount[u] == 0) zeroed.push_back(u);
        if (exact) sum[u] -= pairs.value[p];
        if (active[u]) joinLevel(u);
    }

    void setUp() {
        const size_t nIds = ids.size();
        adjStart.assign(nIds + 1, 0);
        for (size_t p = 0; p < pairs.size(); ++p) {
            ++adjStart[pairs.a[p] + 1];
            if (pairs.b[p] != pairs.a[p]) ++adjStart[pairs.b[p] + 1];  // a self pair counts once
        }
        for (size_t i = 0; i < nIds; ++i) adjStart[i + 1] += adjStart[i];
        adj.resize(adjStart[nIds]);
        std::vector<size_t> fill(adjStart.begin(), adjStart.end() - 1);
        for (size_t p = 0; p < pairs.size(); ++p) {
            adj[fill[pairs.a[p]]++] = uint32_t(p);
            if (pairs.b[p] != pairs.a[p]) adj[fill[pairs.b[p]]++] = uint32_t(p);
        }

        entStart.assign(nIds + 1, 0);
        for (uint32_t u : entries.id) ++entStart[u + 1];
        for (size_t i = 0; i < nIds; ++i) entStart[i + 1] += entStart[i];
        ent.resize(entries.size());
        fill.assign(entStart.begin(), entStart.end() - 1);
        for (size_t e = 0; e < entries.size(); ++e) ent[fill[entries.id[e]]++] = uint32_t(e);

        gone.assign(pairs.size(), 0);
        pairsLeft = static_cast<long long>(pairs.size());
        exact = sumsAreExact(pairs.value);
        count.assign(nIds, 0);
        posCount.assign(nIds, 0);
        sum.assign(nIds, 0.0);
        keySum.assign(nIds, 0.0);
        uint32_t most = 0;
        for (uint32_t u = 0; u < nIds; ++u) {
            for (size_t k = adjStart[u]; k < adjStart[u + 1]; ++k) {
                size_t p = adj[k];
                ++count[u];
                if (removable(p)) ++posCount[u];
                sum[u] += pairs.value[p];
            }
            most = std::max(most, count[u]);
        }

        active.assign(nIds, 1);
        level.assign(size_t(most) + 1, {});
        slot.assign(nIds, 0);
        top = most;
        for (uint32_t u = 0; u < nIds; ++u) {
            if (v.marking && ids.name(u) == "NA") {
                active[u] = 0;  // the removal mark itself: never counted
                continue;
            }
            activeEntries += static_cast<long long>(entStart[u + 1] - entStart[u]);
            slot[u] = uint32_t(level[count[u]].size());
            level[count[u]].push_back(u);
        }
        while (top > 0 && level[top].empty()) --top;
        for (uint32_t u : level[top]) enterTop(u);
    }

    void writeLine(long long loc, uint32_t u, long long entryNum, long long nCand) {
        out.putInt(loc);
        out.put(' ');
        out.put(ids.name(u));
        out.put(' ');
        out.putInt(count[u]);
        out.put(' ');
        out.putG(currentSum(u));
        out.put(' ');
        out.putInt(entryNum);
        out.put(' ');
        out.putInt(nCand);
        if (s.mode == 2) {
            out.put(' ');
            out.putG(weightOf(u));  // the removed individual's own weight, also with one candidate
        }
        out.put('\n');
    }

    void run() {
        setUp();
        long long entryNum = static_cast<long long>(entries.size());  // entries at the iteration start
        long long whiletimes = 0;
        for (;;) {
            if (v.marking ? entryNum < 2 : (pairsLeft == 0 || entryNum < s.pidsize)) break;
            const long long nCand = cand.total;
            if (nCand == 0) break;  // only "NA" entries are left: nobody can be removed
            size_t chosen = cand.first();
            long long loc = 0;
            if (nCand > 1 && s.mode != 0) {
                if (s.mode == 1) {
                    if (!bySum.empty()) chosen = bySum.begin()->second;
                } else if (s.mode == 2) {
                    if (!byWeight.empty()) chosen = byWeight.begin()->second;
                } else {
                    fatal("Wrong mode!\n");
                }
                loc = cand.before(chosen);
            }
            const uint32_t u = entries.id[chosen];
            writeLine(loc, u, entryNum, nCand);

            for (size_t k = adjStart[u]; k < adjStart[u + 1]; ++k) {
                size_t p = adj[k];
                if (gone[p] || !removable(p)) continue;
                gone[p] = 1;
                --pairsLeft;
                dropPair(pairs.a[p], p);
                if (pairs.b[p] != pairs.a[p]) dropPair(pairs.b[p], p);
            }
            if (whiletimes == 0) {
                // the first pass also retires identifiers that never had a removable pair
                for (uint32_t w = 0; w < ids.size(); ++w)
                    if (active[w] && posCount[w] == 0) deactivate(w);
            } else {
                for (uint32_t w : zeroed)
                    if (active[w] && posCount[w] == 0) deactivate(w);
            }
            zeroed.clear();
            settleTop();
            entryNum = activeEntries;
            ++whiletimes;
            std::printf("%lld", whiletimes);
            putText(v.doneText);
            std::printf("%lld\n", entryNum);
        }
    }
};
}  // namespace

void reloutRun(const ReloutVariant& variant) {
    const Settings s = readOptions(variant);
    guardFiles({s.inName, s.withPfile ? std::string_view(s.pfileName) : std::string_view()}, {s.outName});
    LineReader in;
    in.openOrFail(s.inName, kInputNotFound);
    Writer out;
    out.openOrFail(s.outName, kOutputNotOpened);

    IdIndex ids;
    Pairs pairs;
    readPairs(in, s, ids, pairs);
    in.close();
    putText("Main table read in\n");
    if (pairs.size() == 0) {
        out.close();
        std::remove(s.outName.c_str());  // the run leaves no output file behind
        fatal("Nothing to remove!\nNo new files created.\n");
    }

    const Entries entries = readWeights(variant, s, ids, pairs);
    putText("Entering main while\n");
    Pruner pruner(variant, s, ids, pairs, entries, out);
    pruner.run();
    out.close();
}

}  // namespace relate
