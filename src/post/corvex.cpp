// corvex.cpp: Pearson correlation of two numeric columns for every cyclic shift of the second
// one against the first, one line per shift, with the ranges of the positive and negative
// correlations and the shifts where each is strongest.
#include "post/corvex.h"
#include "modes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/ordered_work.h"
#include "core/table.h"
#include "core/threads.h"

namespace post {

namespace {
std::string inName, outName;
std::string delim = "\t";
bool header = false;
size_t xColumn = 1, yColumn = 2;  // 1-based

void readOptions() {
    inName = requiredOption("-file");
    outName = outNameAnnounced(inName);
    auto d = lookup("-delim");
    delim = d ? delimOrTab(*d, DelimTable::Short) : "\t";
    header = flagOption(lookup("-header"), {"yes", "Yes"});
    if (auto cols = lookup("-columns")) {
        std::vector<std::string_view> parts;
        split(*cols, ",", parts);
        if (parts.size() != 2) fatal("Incorrect number of columns specified\n");
        long long x = parseInt(parts[0]), y = parseInt(parts[1]);
        if (x < 1 || y < 1) fatal("Negative column numbers cannot be used\n");
        xColumn = size_t(x);
        yColumn = size_t(y);
    }
}

void readColumns(LineReader& in, std::vector<double>& x, std::vector<double>& y) {
    std::vector<std::string_view> f;
    if (header) in.next();
    while (auto line = in.next()) {
        if (line->empty()) continue;
        split(*line, delim, f);
        if (f.size() < yColumn) fatal("Second column not found in data\n");
        if (f.size() < xColumn) fatal("First column not found in data\n");
        bool okX, okY;
        x.push_back(parseDouble(f[xColumn - 1], okX));
        y.push_back(parseDouble(f[yColumn - 1], okY));
        if (!okX || !okY) fatal("Dada contain non-numbers\n");
    }
}

void printNumber(const char* before, double v) {
    char buf[kNumberTextMax];
    std::printf("%s%.*s", before, int(formatG(buf, v) - buf), buf);
}

// Shifts summed together: their sums are independent, so they proceed side by side in vector
// registers, while each one still adds its terms in order.
constexpr size_t kShiftBlock = 32;

// acc[b] = sum over i of x[i] * wBase[b - i], i = 0 .. n-1 in order, for b < kShiftBlock.
#if defined(__GNUC__)
[[gnu::always_inline]] inline void sumBlockVectors(const double* x, const double* wBase, size_t n, double* acc) {
    typedef double Vec4 __attribute__((vector_size(32)));
    constexpr size_t kVecs = kShiftBlock / 4;
    Vec4 a[kVecs] = {};
    for (size_t i = 0; i < n; ++i) {
        const double xi = x[i];
        const Vec4 xv = {xi, xi, xi, xi};
        const double* w = wBase - i;
        for (size_t v = 0; v < kVecs; ++v) {
            Vec4 wv;
            std::memcpy(&wv, w + 4 * v, sizeof wv);
            a[v] += xv * wv;
        }
    }
    std::memcpy(acc, a, sizeof a);
}

// The same code for each vector level: the sums do not depend on it.
void sumBlockBase(const double* x, const double* wBase, size_t n, double* acc) { sumBlockVectors(x, wBase, n, acc); }
#if defined(__x86_64__)
[[gnu::target("avx2")]] void sumBlockAvx2(const double* x, const double* wBase, size_t n, double* acc) {
    sumBlockVectors(x, wBase, n, acc);
}
#endif

void sumBlock(const double* x, const double* wBase, size_t n, double* acc) {
#if defined(__x86_64__)
    if (activeIsa() >= Isa::Avx2) return sumBlockAvx2(x, wBase, n, acc);
#endif
    sumBlockBase(x, wBase, n, acc);
}
#else
void sumBlock(const double* x, const double* wBase, size_t n, double* acc) {
    double a[kShiftBlock] = {};
    for (size_t i = 0; i < n; ++i)
        for (size_t b = 0; b < kShiftBlock; ++b) a[b] += x[i] * (wBase - i)[b];
    std::copy(a, a + kShiftBlock, acc);
}
#endif
}  // namespace

std::vector<double> shiftedProducts(const std::vector<double>& x, const std::vector<double>& y, unsigned nThreads) {
    const size_t n = std::min(x.size(), y.size());
    std::vector<double> sums(n, 0.0);
    if (n == 0) return sums;
    // w[t] = y[(-t) mod N] for t < 2N: y[(i - k) mod N] = w[k - i + N], so the terms of
    // consecutive shifts lie side by side and no shift moves y in memory
    std::vector<double> w(2 * n);
    for (size_t t = 0; t < 2 * n; ++t) w[t] = y[(n - t % n) % n];
    // the shifts of whole blocks go through sumBlock, the rest one by one
    const size_t blockEnd = n / kShiftBlock * kShiftBlock;
    auto sumShifts = [&](size_t from, size_t to) {
        size_t k = from;
        for (; k + kShiftBlock <= std::min(to, blockEnd); k += kShiftBlock)
            sumBlock(x.data(), w.data() + k + n, n, &sums[k]);
        for (; k < to; ++k) {
            double s = 0;
            for (size_t i = 0; i < n; ++i) s += x[i] * w[k - i + n];
            sums[k] = s;
        }
    };
    if (nThreads <= 1) {
        sumShifts(0, n);
        return sums;
    }
    // Ranges of whole blocks, several per thread to even out their loads; each range's sums are
    // its own part of sums and each shift is summed as on one thread.
    const size_t nBlocks = (n + kShiftBlock - 1) / kShiftBlock;
    const size_t perRange = std::max<size_t>(1, nBlocks / (size_t(nThreads) * 8)) * kShiftBlock;
    size_t next = 0;
    struct Range {
        size_t from = 0, to = 0;
    };
    runOrdered<Range>(
        nThreads,
        [&](Range& r) {
            if (next == n) return false;
            r.from = next;
            r.to = next = std::min(n, next + perRange);
            return true;
        },
        [] { return 0; }, [&](int, Range& r) { sumShifts(r.from, r.to); }, [](Range&) { return true; });
    return sums;
}

void corvex() {
    readOptions();
    std::printf("Running...\n\n");

    guardFiles({inName}, {outName});
    LineReader in;
    in.openOrFail(inName, "");
    Writer out;
    out.openOrFail(outName, "");
    out.put("N");
    out.put(delim);
    out.put("corr");
    out.put(delim);
    out.put("first_Y\n");

    std::vector<double> x, y;
    readColumns(in, x, y);
    in.close();

    const size_t n = x.size();
    const double nd = double(n);
    double sx = 0, sy = 0, sx2 = 0, sy2 = 0;
    for (size_t i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sx2 += x[i] * x[i];
        sy2 += y[i] * y[i];
    }
    const double denom = std::sqrt((nd * sx2 - sx * sx) * (nd * sy2 - sy * sy));

    double minPosCorr = 1.0, maxPosCorr = 0.0, maxNegCorr = -1.0, minNegCorr = 0.0;
    size_t bestPosCorrLoc = 0, bestNegCorrLoc = 0;
    const std::vector<double> sxy = shiftedProducts(x, y, threadCount());
    for (size_t k = 0; k < n; ++k) {
        double r = (nd * sxy[k] - sx * sy) / denom;
        if (r >= 0) {
            if (r < minPosCorr) minPosCorr = r;
            if (r > maxPosCorr) {
                maxPosCorr = r;
                bestPosCorrLoc = k;
            }
        } else {
            // not-a-number correlations land here and change nothing
            if (r > maxNegCorr) maxNegCorr = r;
            if (r < minNegCorr) {
                minNegCorr = r;
                bestNegCorrLoc = k;
            }
        }
        out.putInt((long long)(k + 1));
        out.put(delim);
        out.putG(r);
        out.put(delim);
        out.putG(y[(n - k) % n]);
        out.put('\n');
    }
    out.close();

    printNumber("Positive correlation range = ", minPosCorr);
    printNumber(" ... ", maxPosCorr);
    printNumber("\nNegative correlation range = ", maxNegCorr);
    printNumber(" ... ", minNegCorr);
    printNumber("\nBest positive correlation = ", maxPosCorr);
    std::printf(" is at iteration %zu\n", bestPosCorrLoc + 1);
    printNumber("Best negative correlation = ", minNegCorr);
    std::printf(" is at iteration %zu\n", bestNegCorrLoc + 1);
}

}  // namespace post
