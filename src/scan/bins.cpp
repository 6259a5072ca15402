// bins.cpp: bin definitions from the options, their checks and report, and the bin borders
// of one phenotype.
#include "scan/bins.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/fatal.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/table.h"

namespace scan {

namespace {
// NaN fails both comparisons, so a value that is not a number counts as outside.
bool inUnitRange(double v) { return v >= 0.0 && v <= 1.0; }

// Both lists grow together here, so b1[k] and b2[k] belong to the same bin; the limit is tested
// before either grows.
void appendBin(BinDefs& bins, double lower, double upper) {
    if (bins.b1.size() >= size_t(kMaxBins)) fatal(kTooManyBins);
    bins.b1.push_back(lower);
    bins.b2.push_back(upper);
}

void readBinFile(BinDefs& bins, std::string_view path, std::string_view delim) {
    LineReader in;
    in.openOrFail(std::string(path), "No groupfile\n");
    std::vector<std::string_view> f;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        split(*line, delim, f);
        if (f.size() != 2) fatal("Group file has unknown format\n");
        const double lower = parseDouble(f[0]), upper = parseDouble(f[1]);
        // A NaN border would pass this comparison and is stopped by the range test that follows.
        if (lower >= upper) fatal("Min group border bust be smaller than max group border\n");
        if (!inUnitRange(lower) || !inUnitRange(upper)) fatal("group borders must be between 0.0 and 1.0\n");
        appendBin(bins, lower, upper);
    }
    // Replaces the default of 3. A file without bins leaves 0, which findBins refuses.
    bins.testgroups = int(bins.b1.size());
}

void readManualBins(BinDefs& bins, std::string_view list) {
    std::vector<std::string_view> parts, f;
    split(list, ",", parts);
    // Tested before the count is stored, so testgroups fits an int.
    if (parts.size() > size_t(kMaxBins)) fatal(kTooManyBins);
    bins.testgroups = int(parts.size());
    for (auto part : parts) {
        split(part, ":", f);
        if (f.size() != 2) fatal("Incorrect ranges defined\n");
        const double lower = parseDouble(f[0]), upper = parseDouble(f[1]);
        if (!inUnitRange(lower)) fatal("Bin borders must be between 0.0 and 1.0\n");
        if (!inUnitRange(upper)) fatal("Bin borders must be between 0.0 and 1.0\n");
        appendBin(bins, lower, upper);
    }
}

// Problems with the order of given bins: a bin must be non-empty and lie wholly below every
// later bin; touching bins (upper = next lower) are fine.
long long orderProblems(const std::vector<double>& b1, const std::vector<double>& b2) {
    // Counts failed comparisons, not bins. (0,0.5) before (0.4,1) gives 1, as only 0.5 > 0.4
    // fails; (0.5,1) before (0,0.5) fails all four and gives 4. Only hi against the later lower
    // border is compared strictly, which lets bins touch.
    long long count = 0;
    const size_t n = b1.size();
    for (size_t i = 0; i < n; ++i) {
        const double lo = b1[i], hi = b2[i];
        if (lo >= hi) ++count;
        for (size_t j = i + 1; j < n; ++j)
            count += (lo >= b1[j]) + (lo >= b2[j]) + (hi > b1[j]) + (hi >= b2[j]);
    }
    return count;
}

// Position a truncated toward zero, kept within the m sorted values.
size_t clampedIndex(double a, size_t m) {
    // Also catches NaN, whose conversion to size_t would be undefined, as would that of a value of
    // -1 or less.
    if (!(a > 0)) return 0;
    const size_t idx = size_t(a);
    // m must be at least 1, or m - 1 would wrap; findBins returns earlier when there are no
    // values.
    return idx >= m ? m - 1 : idx;
}
}  // namespace

BinMethod methodCode(std::string_view text) { return text == "quick" ? BinMethod::Quick : BinMethod::Exact; }

// The first source present wins: -autobins, then -binfile, then -manualbins, with automatic bins
// as the fallback. This relies on bins.groups being Unset on entry and on bins.method being set
// already, as the check of the order depends on it.
void readBinOptions(BinDefs& bins, std::string_view delim) {
    if (auto v = lookup("-autobins")) {
        const long long n = parseInt(*v);
        if (n > kMaxBins) fatal(kTooManyBins);
        // Clamped from below so that a huge negative number still fits an int; kMaxBins has
        // already bounded it from above.
        bins.testgroups = int(std::max<long long>(n, INT_MIN));  // a count below 2 is refused by findBins
        bins.groups = BinSource::Automatic;
    } else {
        bins.testgroups = 3;
    }
    if (bins.groups == BinSource::Unset) {
        if (auto v = lookup("-binfile")) {
            bins.groups = BinSource::File;
            readBinFile(bins, *v, delim);
        }
    }
    if (bins.groups == BinSource::Unset) {
        if (auto v = lookup("-manualbins")) {
            bins.groups = BinSource::CommandLine;
            readManualBins(bins, *v);
        }
    }
    // Only given bins can be absolute through the option; for automatic ones bintype stays as it
    // came in.
    if (bins.groups == BinSource::File || bins.groups == BinSource::CommandLine) {
        auto v = lookup("-bintype");
        bins.bintype = v && *v == "absolute" ? BinType::Absolute : BinType::Relative;
    }
    if (bins.groups == BinSource::Unset) bins.groups = BinSource::Automatic;
    if (bins.groups != BinSource::Automatic && bins.method == BinMethod::Exact) {
        if (const long long problems = orderProblems(bins.b1, bins.b2); problems > 0) {
            fatal("\n" + std::to_string(problems) +
                  " problem(s) found with bin definitions.\nBins must be sequential and non-overlapping.\n\n");
        }
    }
}

void printCodeLines(const BinDefs& bins, Statistic statistic, XMethod xmethod) {
    std::printf("Bintype code %d\n", int(bins.bintype));
    std::printf("Method code %d\n", int(bins.method));
    std::printf("Groups code %d\n", int(bins.groups));
    std::printf("Statistic code %d\n", int(statistic));
    std::printf("Xmethod code %d\n", int(xmethod));
}

void printBinReport(const BinDefs& bins) {
    // Absolute borders are used as given, so the method has no influence and is not reported.
    if (bins.bintype == BinType::Absolute) {
        std::fputs("Bin ranges treated as absolute values\n", stdout);
        return;
    }
    std::fputs("Bin ranges treated as relative to min and max\n", stdout);
    std::fputs(bins.method == BinMethod::Exact ? "Exact (slower) method used to assign bin borders\n"
                           : "Quick (faster) method used to assign bin borders\n",
               stdout);
    if (bins.groups == BinSource::File) std::fputs("Bin ranges obtained from the file\n", stdout);
    else if (bins.groups == BinSource::CommandLine)
        std::fputs("Bin ranges obtained from the command line\n", stdout);
    else std::fputs("Bin ranges assigned automatically\n", stdout);
}

// Turns the bin definitions into n borders for one phenotype. With relative bins it changes
// values: NaN entries are removed and the rest sorted, so the caller must not rely on their order
// afterwards.
void findBins(const BinDefs& bins, std::vector<double>& values, Borders& borders) {
    std::vector<double>& border1 = borders.border1;
    std::vector<double>& border2 = borders.border2;
    const std::vector<double>& b1 = bins.b1;
    const std::vector<double>& b2 = bins.b2;
    border1.clear();
    border2.clear();
    if (bins.testgroups < 2) fatal("You need to choose at least 2 bins\n");
    const size_t n = size_t(bins.testgroups);
    const bool given = bins.groups == BinSource::File || bins.groups == BinSource::CommandLine;
    // given bins always have n definitions; a shorter list (bins set by hand) leaves empty bins
    const size_t nDefined = given ? std::min(n, b1.size()) : 0;
    border1.assign(n, 0.0);
    border2.assign(n, 0.0);

    if (bins.bintype != BinType::Relative) {  // absolute: the definitions are the borders
        std::copy_n(b1.begin(), nDefined, border1.begin());
        std::copy_n(b2.begin(), nDefined, border2.begin());
        return;
    }

    // NaN has to go before the sort, because it breaks the ordering that std::sort requires.
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
                 values.end());
    std::sort(values.begin(), values.end());
    const size_t m = values.size();

    if (bins.method != BinMethod::Exact) {  // quick: fractions of the range
        double lo = 9e15, hi = -9e15;  // kept when there are no values
        for (double v : values) {
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
        const double range = hi - lo;
        if (given) {
            for (size_t k = 0; k < nDefined; ++k) {
                // Example: values from 10 to 30 and a bin of 0.25 to 0.5 give the borders 15 and
                // 20.
                border1[k] = range * b1[k] + lo;
                border2[k] = range * b2[k] + lo;
            }
            // A bin excludes its lower border, so a first bin starting at 0 would lose the
            // smallest value; moving the border down by 1 keeps it in.
            border1[0] -= 1.0;
            border2[n - 1] += 1.0;
        } else {
            const double chunk = range / double(n);
            border1[0] = lo - 1.0;
            border2[n - 1] = hi + 1.0;
            // Neighbours share a border, so there is no gap or overlap: 10 to 30 in 4 bins gives
            // inner borders 15, 20 and 25.
            for (size_t k = 1; k < n; ++k) border1[k] = border2[k - 1] = double(k) * chunk + lo;
        }
        return;
    }

    // Must come before values is indexed below.
    if (m == 0) return;  // exact without values: every border 0, every bin empty
    if (given) {
        for (size_t k = 0; k < nDefined; ++k) {
            // With 10 values, a fraction of 0.5 gives 4.5 and thus index 4, the fifth smallest, so
            // half of distinct values lie at or below it. A fraction of 0 gives -0.5, kept at
            // index 0, and 1 gives index 9.
            border1[k] = values[clampedIndex(double(m) * b1[k] - 0.5, m)];
            border2[k] = values[clampedIndex(double(m) * b2[k] - 0.5, m)];
        }
        border1[0] -= 1.0;
        border2[n - 1] += 1.0;
    } else {
        const double chunk = double(m) / double(n);
        border1[0] = values[0] - 1.0;
        border2[n - 1] = values[m - 1] + 1.0;
        // With 10 distinct values and 3 bins, chunk is 3.33 and the inner borders are at indexes 2
        // and 6, making bins of 3, 4 and 3 values. Equal values share a bin, so ties can make the
        // sizes uneven or leave a bin empty.
        for (size_t k = 1; k < n; ++k) border1[k] = border2[k - 1] = values[clampedIndex(double(k) * chunk - 0.5, m)];
    }
}

}  // namespace scan
