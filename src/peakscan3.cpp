// peakscan3.cpp: finds association peaks along each chromosome of a result table. The p-values
// go to -log10 scale and are smoothed; the steepest remaining rise or fall seeds a region that
// widens over strongly associated rows until a positional gap ends it. Each region goes to the
// ranges file, every row with its transformed, smoothed and peak values to the output file.
#include "peakscan3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/table.h"

namespace {
std::string inName, outName, rangesName;
std::string delim = "\t";
long long lcolumn = 0, pcolumn = 0, chrcolumn = 0;  // 1-based
bool header = false;

constexpr int kSmoothWin = 3;        // rows averaged for the smoothed -log10 p
constexpr int kSlopeWin = 5;         // rows of each slope, and of its smoothing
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
    auto file = lookup("-file");
    if (!file) needOption("-file");
    inName = *file;
    auto out = lookup("-out");
    if (out) {
        outName = *out;
    } else {
        outName = defaultOutName(inName);
        std::fputs(kDefaultOutName.data(), stdout);
    }
    rangesName = outName + ".ranges";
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

Writer out, ranges;

void putField(Writer& w, double x) {
    w.put('\t');
    w.putG(x);
}

// The peak regions of one chromosome block, then its rows.
void doAnalysis(const std::vector<long long>& Lvec, const std::vector<double>& Pvec, std::string_view chr) {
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
    std::vector<size_t> seeds;
    for (size_t i = 0; i < n; ++i)
        if (Pvec_der1[i] > kSeedLevel) seeds.push_back(i);
    std::sort(seeds.begin(), seeds.end(), [&](size_t a, size_t b) {
        return Pvec_der1[a] > Pvec_der1[b] || (Pvec_der1[a] == Pvec_der1[b] && a < b);
    });
    for (size_t k : seeds) {
        double seed = Pvec_der1[k];
        if (seed == 0) continue;  // inside a region already examined
        size_t right = k, left = k;
        long long last = Lvec[k];
        for (size_t j = k; j < n; ++j) {
            if (Pvec2[j] >= kRegionLevel) {
                right = j;
                last = Lvec[j];
            } else if (Lvec[j] - last > kMaxGap) {
                break;
            }
        }
        last = Lvec[k];
        for (size_t j = k; j >= 1; --j) {
            if (Pvec2[j] >= kRegionLevel) {
                left = j;
                last = Lvec[j];
            } else if (last - Lvec[j] > kMaxGap) {
                break;
            }
        }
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

    if (!out.open(outName)) fatal("");
    LineReader in;
    if (!in.open(inName)) fatal("");
    if (!ranges.open(rangesName)) fatal("");
    std::printf("extract header\n");
    if (header) in.next();

    const size_t needed = size_t(std::max({lcolumn, pcolumn, chrcolumn}));
    std::vector<std::string_view> f;
    std::vector<long long> Lvec;
    std::vector<double> Pvec;
    std::string chr;
    bool any = false;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        split(*line, delim, f);
        if (f.size() < needed) fatalShortLine(inName, in.lineNumber(), f.size(), needed);
        std::string_view p = f[size_t(pcolumn) - 1], l = f[size_t(lcolumn) - 1], c = f[size_t(chrcolumn) - 1];
        if (p == "NA" || l == "NA") continue;
        if (!any) {
            chr = c;
            any = true;
        } else if (c != chr) {
            doAnalysis(Lvec, Pvec, chr);
            Lvec.clear();
            Pvec.clear();
            chr = c;
        }
        Lvec.push_back(parseInt(l));
        Pvec.push_back(parseDouble(p));
    }
    // an input without a used row has no block to analyse: both files stay empty
    if (any) doAnalysis(Lvec, Pvec, chr);
    in.close();
    out.close();
    ranges.close();
}
