// peakscan3.cpp: finds association peaks along each chromosome of a result table. The p-values
// go to -log10 scale and are smoothed; the steepest remaining rise or fall seeds a region that
// widens over strongly associated rows until a positional gap ends it. Each region goes to the
// ranges file, every row with its transformed, smoothed and peak values to the output file.
#include "post/peakscan3.h"
#include "modes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/ordered_work.h"
#include "core/table.h"
#include "core/threads.h"

namespace post {

namespace {
std::string inName, outName, rangesName;
std::string delim = "\t";
long long lcolumn = 0, pcolumn = 0, chrcolumn = 0;  // 1-based
bool header = false;

constexpr int kSmoothWin = 3;          // rows averaged for the smoothed -log10 p
constexpr int kSlopeWin = 5;           // rows of each slope, and of its smoothing
constexpr double kSeedLevel = 0.0001;  // weighted slopes at or below this seed nothing
constexpr double kRegionLevel = 5.0;   // smoothed -log10 p that joins a region (p about 1e-5)
constexpr long long kMaxGap = 19998;   // base pairs a region may bridge over weaker rows

// Checked and reported, though the analysis does not use them.
void readUnusedOptions() {
    if (auto v = lookup("-dots"); v && parseInt(*v) < 1) fatal("Incorrect dots\n");
    if (auto v = lookup("-gap"); v && !(std::trunc(parseDouble(*v)) >= 1)) fatal("Incorrect gap\n");
    if (auto v = lookup("-window"); v && parseInt(*v) < 2) std::printf("Windows corrected to 2\n");
    if (auto v = lookup("-frame"); v && !(std::trunc(parseDouble(*v)) >= 1)) fatal("Incorrect frame\n");
    if (auto v = lookup("-threshold"); v && !(parseDouble(*v) >= 0)) fatal("Incorrect threshold\n");
    if (auto v = lookup("-peak-threshold"); v && !(parseDouble(*v) >= 0)) fatal("Incorrect peak_threshold\n");
    for (const char* id : {"id1", "id2", "id3"}) {
        if (intOption(lookup(std::string("-") + id), 0) == 0) std::printf("%s not defined\n", id);
    }
}

bool readOptions() {
    inName = requiredOption("-file");
    outName = outNameAnnounced(inName);
    rangesName = derivedName(outName, ".ranges");
    auto d = lookup("-delim");
    delim = d ? delimOrLiteral(*d, DelimTable::Full) : "\t";
    lcolumn = intOption(lookup("-lcolumn"), 0);
    if (lcolumn < 1) fatal("Incorrect lcolumn\n");
    pcolumn = intOption(lookup("-pcolumn"), 0);
    if (pcolumn < 1) fatal("Incorrect pcolumn\n");
    chrcolumn = intOption(lookup("-chrcolumn"), 0);
    if (chrcolumn < 1) fatal("Incorrect chrcolumn\n");
    header = flagOption(lookup("-header"));
    readUnusedOptions();
    auto clip = lookup("-clip");
    bool clipOn = !(clip && *clip == "no");
    if (auto clip2 = lookup("-clip2")) {
        char buf[kNumberTextMax];
        std::printf("Clip2 = %.*s\n", int(formatG(buf, parseDouble(*clip2)) - buf), buf);
    } else {
        std::printf("Clip2 not applied\n");
    }
    return clipOn;
}

template <class Out>
void putField(Out& w, double x) {
    w.put('\t');
    w.putG(x);
}

// Widening of a region from seed row k: the last row toward the end of the block, or toward
// its start (row 0 excluded), that is at the region level and not cut off by a weaker row lying
// more than kMaxGap beyond the last row at the level.
size_t widenRight(size_t k, const std::vector<long long>& pos, const std::vector<double>& Pvec2) {
    size_t right = k;
    long long last = pos[k];
    for (size_t j = k; j < pos.size(); ++j) {
        if (Pvec2[j] >= kRegionLevel) {
            right = j;
            last = pos[j];
        } else if (pos[j] - last > kMaxGap) {
            break;
        }
    }
    return right;
}

size_t widenLeft(size_t k, const std::vector<long long>& pos, const std::vector<double>& Pvec2) {
    size_t left = k;
    long long last = pos[k];
    for (size_t j = k; j >= 1; --j) {
        if (Pvec2[j] >= kRegionLevel) {
            left = j;
            last = pos[j];
        } else if (last - pos[j] > kMaxGap) {
            break;
        }
    }
    return left;
}

// The rows at the region level, for jumping from any row to the nearest one on either side;
// a row leaves when a written region zeroes its smoothed value. Dense markers put thousands of
// weaker rows within a gap, and walking them for every seed is what this avoids.
struct StrongRows {
    std::vector<size_t> up;    // up[j]: toward the first strong row >= j; n for none
    std::vector<size_t> down;  // down[j + 1]: toward the last strong row <= j, plus one; 0 for none

    void init(const std::vector<double>& Pvec2) {
        const size_t n = Pvec2.size();
        up.resize(n + 1);
        down.resize(n + 1);
        up[n] = n;
        down[0] = 0;
        for (size_t j = 0; j < n; ++j) {
            bool isStrong = Pvec2[j] >= kRegionLevel && j >= 1;  // row 0 is never visited
            up[j] = isStrong ? j : j + 1;
            down[j + 1] = isStrong ? j + 1 : j;
        }
    }
    static size_t find(std::vector<size_t>& link, size_t j) {
        while (link[j] != j) {
            link[j] = link[link[j]];
            j = link[j];
        }
        return j;
    }
    size_t nextFrom(size_t j) { return find(up, j); }          // n when none
    size_t prevPlusOne(size_t j) { return find(down, j + 1); }  // 0 when none
    void remove(size_t j) {
        up[j] = j + 1;
        down[j + 1] = j;
    }
};

// The same widenings for positions in ascending order: the weaker rows between two strong ones
// cut the region exactly when the first of them (the last, going left) lies beyond the gap.
size_t widenRightSorted(size_t k, const std::vector<long long>& pos, StrongRows& strong) {
    const size_t n = pos.size();
    size_t right = k, j = k;
    long long last = pos[k];
    for (;;) {
        size_t s = strong.nextFrom(j);
        auto cut = std::upper_bound(pos.begin() + long(j), pos.begin() + long(s), last + kMaxGap);
        if (cut != pos.begin() + long(s) || s == n) break;
        right = s;
        last = pos[s];
        j = s + 1;
    }
    return right;
}

size_t widenLeftSorted(size_t k, const std::vector<long long>& pos, StrongRows& strong) {
    size_t left = k, j = k;
    long long last = pos[k];
    while (j >= 1) {
        size_t s1 = strong.prevPlusOne(j);
        size_t lo = s1 == 0 ? 1 : s1;  // first weaker row after the strong one, row 0 excluded
        if (lo <= j && pos[lo] < last - kMaxGap) break;
        if (s1 == 0) break;
        left = s1 - 1;
        last = pos[left];
        j = left - 1;
        if (left == 0) break;
    }
    return left;
}

// The peak regions of one chromosome block to ranges, then its rows to out (Writers, or
// TextBuffers on a worker thread).
template <class Out>
void doAnalysis(const std::vector<long long>& Lvec, const std::vector<double>& Pvec, std::string_view chr, Out& out,
                Out& ranges) {
    const size_t n = Lvec.size();
    std::vector<double> S = vectorMath(Pvec, 1);
    std::vector<double> Pvec2 = smooth(kSmoothWin, S);
    std::vector<double> tempVect(n, 0.0);
    std::vector<double> pos(Lvec.begin(), Lvec.end());
    std::vector<double> Pvec_der1 = derivative(kSlopeWin, pos, S, std::vector<double>(n, 0.0));
    Pvec_der1 = smooth(kSlopeWin, twoArrays(samesign(std::move(Pvec_der1), 1), S, 4));

    // Each round seeds at the first largest weighted slope and zeroes the slopes of the region
    // it examines; other slopes never change. So the seeds come in the order of the slopes above
    // the seed level (ties by row), skipping the ones an earlier region has zeroed.
    const bool sorted = std::is_sorted(Lvec.begin(), Lvec.end());
    StrongRows strong;
    if (sorted) strong.init(Pvec2);

    std::vector<size_t> seeds;
    for (size_t i = 0; i < n; ++i)
        if (Pvec_der1[i] > kSeedLevel) seeds.push_back(i);
    std::sort(seeds.begin(), seeds.end(), [&](size_t a, size_t b) {
        return Pvec_der1[a] > Pvec_der1[b] || (Pvec_der1[a] == Pvec_der1[b] && a < b);
    });
    for (size_t k : seeds) {
        double seed = Pvec_der1[k];
        if (seed == 0) continue;  // inside a region already examined
        size_t right = sorted ? widenRightSorted(k, Lvec, strong) : widenRight(k, Lvec, Pvec2);
        size_t left = sorted ? widenLeftSorted(k, Lvec, strong) : widenLeft(k, Lvec, Pvec2);
        size_t m = rangeMaxLoc(S, left, right);
        long long width = Lvec[right] - Lvec[left];
        if (width != 0) {
            ranges.put("SUM: max: ");
            ranges.putInt((long long)m);
            ranges.put(' ');
            ranges.putInt(Lvec[m]);
            ranges.put(' ');
            ranges.putG(S[m]);
            ranges.put(" maxder: ");
            ranges.putG(seed);
            ranges.put(" range: ");
            ranges.putInt(Lvec[left]);
            ranges.put(' ');
            ranges.putInt(Lvec[right]);
            ranges.put(' ');
            ranges.putInt(width);
            ranges.put(' ');
            ranges.putInt((long long)(right - left + 1));
            ranges.put('\n');
            for (size_t j = left; j <= right; ++j) {
                tempVect[j] = S[j];
                if (sorted && Pvec2[j] >= kRegionLevel) strong.remove(j);
                Pvec2[j] = 0;
            }
        }
        for (size_t j = left; j <= right; ++j) Pvec_der1[j] = 0;
    }

    for (size_t j = 0; j < n; ++j) {
        out.putInt((long long)j);
        out.put('\t');
        out.put(chr);
        out.put('\t');
        out.putInt(Lvec[j]);
        putField(out, S[j]);
        putField(out, Pvec2[j]);
        putField(out, tempVect[j]);
        putField(out, Pvec_der1[j]);
        out.put('\n');
    }
}

// Consecutive used rows with the same chromosome text: one block of the analysis.
struct Chromosome {
    std::string chr;
    std::vector<long long> Lvec;
    std::vector<double> Pvec;
    TextBuffer out, ranges;  // what the block writes, when a worker thread analyses it
};

// Cuts the used rows of the input into chromosome blocks. A line too short for the columns ends
// the blocks with its message in stop; the block it interrupts is not handed out, so the run
// ends with the output of the blocks before it.
class ChromosomeReader {
public:
    ChromosomeReader(LineReader& in, size_t needed) : in_(in), needed_(needed) {}

    bool next(Chromosome& b) {
        b.Lvec.clear();
        b.Pvec.clear();
        if (pending_) {
            b.chr.swap(pendingChr_);
            b.Lvec.push_back(pendingL_);
            b.Pvec.push_back(pendingP_);
            pending_ = false;
        }
        while (auto line = in_.next()) {
            if (line->empty()) continue;
            split(*line, delim, f_);
            if (f_.size() < needed_) {
                stop = shortLineText(inName, in_.lineNumber(), f_.size(), needed_);
                return false;
            }
            std::string_view p = f_[size_t(pcolumn) - 1], l = f_[size_t(lcolumn) - 1], c = f_[size_t(chrcolumn) - 1];
            if (p == "NA" || l == "NA") continue;
            if (b.Lvec.empty()) {
                b.chr = c;
            } else if (c != b.chr) {
                pendingChr_ = c;
                pendingL_ = parseInt(l);
                pendingP_ = parseDouble(p);
                pending_ = true;
                return true;
            }
            b.Lvec.push_back(parseInt(l));
            b.Pvec.push_back(parseDouble(p));
        }
        return !b.Lvec.empty();
    }

    std::string stop;  // the message the run ends with; empty when the input ended

private:
    LineReader& in_;
    const size_t needed_;
    std::vector<std::string_view> f_;
    bool pending_ = false;  // the first row of the next block, read with the end of this one
    std::string pendingChr_;
    long long pendingL_ = 0;
    double pendingP_ = 0;
};
}  // namespace

std::vector<double> vectorMath(std::vector<double> v, int mode) {
    if (mode != 1) return {};
    for (double& x : v) x = x > 0 ? -std::log10(x) : 0.0;
    return v;
}

std::vector<double> smooth(int win, const std::vector<double>& v) {
    const size_t n = v.size();
    std::vector<double> out(n, 0.0);
    if (win < 1 || n < size_t(win)) return out;
    const size_t w = size_t(win), mid = w / 2;
    for (size_t s = 0; s + w <= n; ++s) {
        double sum = 0;
        for (size_t i = s; i < s + w; ++i) sum += v[i];
        out[s + mid] = sum / double(w);
    }
    return out;
}

// Sums are taken about the first x: the slope is the same, but at chromosome positions (1e8)
// the squares would otherwise be too large for k * sum(x^2) - sum(x)^2 to keep its digits.
double linreg(const double* x, const double* y, size_t k) {
    if (k == 0) return 0;
    const double x0 = x[0];
    double sx = 0, sdx = 0, sy = 0, sdxy = 0, sdx2 = 0;
    for (size_t i = 0; i < k; ++i) {
        double dx = x[i] - x0;
        sx += x[i];
        sdx += dx;
        sy += y[i];
        sdxy += dx * y[i];
        sdx2 += dx * dx;
    }
    if (sx == 0) return 0;
    const double kk = double(k);
    double slope = (kk * sdxy - sdx * sy) / (kk * sdx2 - sdx * sdx);
    return std::isnan(slope) ? 0.0 : slope;
}

std::vector<double> derivative(int win, const std::vector<double>& Lvec, const std::vector<double>& Pvec,
                               std::vector<double> out) {
    const size_t n = std::min(Lvec.size(), Pvec.size());
    if (win < 1 || n < size_t(win)) return out;
    const size_t w = size_t(win), mid = w / 2;
    for (size_t s = 0; s + w <= n && s + mid < out.size(); ++s) out[s + mid] = linreg(&Lvec[s], &Pvec[s], w);
    return out;
}

std::vector<double> samesign(std::vector<double> v, int mode) {
    for (double& x : v) {
        if (mode == 1 && x < 0) x = -x;
        if (mode == -1 && x > 0) x = -x;
    }
    return v;
}

std::vector<double> twoArrays(std::vector<double> a, const std::vector<double>& b, int method) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        switch (method) {
        case 1: a[i] = a[i] + b[i]; break;
        case 2: a[i] = a[i] - b[i]; break;
        case 3: a[i] = b[i] == 0 ? 0.0 : a[i] / b[i]; break;
        case 4: a[i] = a[i] * b[i]; break;
        default: break;
        }
    }
    return a;
}

size_t minmaxloc(const std::vector<double>& v, int mode) {
    size_t best = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (mode > 0 ? v[i] > v[best] : v[i] < v[best]) best = i;
    return best;
}

size_t rangeMaxLoc(const std::vector<double>& v, size_t from, size_t to) {
    if (from > to || from >= v.size()) return 0;
    to = std::min(to, v.size() - 1);
    size_t best = from;
    for (size_t i = from + 1; i <= to; ++i)
        if (v[i] > v[best]) best = i;
    return best;
}

void peakScan3() {
    bool clipOn = readOptions();
    std::printf("running peakScan3()\n\n");
    std::printf(clipOn ? "Clip function turned on\n" : "Clip function turned off\n");

    guardFiles({inName}, {outName, rangesName});
    Writer out, ranges;
    out.openOrFail(outName, "");
    LineReader in;
    in.openOrFail(inName, "");
    ranges.openOrFail(rangesName, "");
    std::printf("extract header\n");
    if (header) in.next();

    // an input without a used row has no block to analyse: both files stay empty
    ChromosomeReader blocks(in, size_t(std::max({lcolumn, pcolumn, chrcolumn})));
    const unsigned nThreads = threadCount();
    if (nThreads == 1) {
        Chromosome b;
        while (blocks.next(b)) doAnalysis(b.Lvec, b.Pvec, b.chr, out, ranges);
    } else {
        // Chromosomes analysed side by side, written in input order. A row in work holds about
        // 130 bytes (its values, the analysis and its text), so the rows read ahead of the output
        // are bounded, whatever the number of threads: reading and splitting, on the calling
        // thread, keep only a few workers busy anyway.
        constexpr size_t kRowsAhead = size_t(1) << 19;
        size_t rowsAhead = 0;
        runOrdered<Chromosome>(
            nThreads,
            [&](Chromosome& b) {
                if (!blocks.next(b)) return false;
                rowsAhead += b.Lvec.size();
                return true;
            },
            [] { return 0; },
            [](int, Chromosome& b) {
                b.out.clear();
                b.ranges.clear();
                doAnalysis(b.Lvec, b.Pvec, b.chr, b.out, b.ranges);
            },
            [&](Chromosome& b) {
                ranges.put(b.ranges);
                out.put(b.out);
                rowsAhead -= b.Lvec.size();
                return true;
            },
            [&] { return rowsAhead < kRowsAhead; });
    }
    if (!blocks.stop.empty()) fatal(blocks.stop);
    in.close();
    out.close();
    ranges.close();
}

}  // namespace post
