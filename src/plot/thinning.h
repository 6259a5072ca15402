// thinning.h: the points of a plot, thinned on the pixel grid so that memory and picture size
// follow what is drawn, not how many rows the input has.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plot {
// One point of a Manhattan plot: chromosome number (ChromTable), position, -log10 p.
struct GenomePoint {
    uint32_t chrom;
    int64_t pos;
    double y;
    uint32_t name;  // into the name store of the thinner; kNoName for thinned points
};
inline constexpr uint32_t kNoName = UINT32_MAX;

// Collects the points of a Manhattan plot as they are read. Every point at or above the
// suggestive line (y >= ySuggestive) is kept with its marker name. A point below it is kept only
// as the highest one of its cell on a grid finer than the picture's pixels: the cells are
// ySuggestive / rows high, and as wide as a power of two of base pairs chosen so that the
// chromosomes seen so far span at most 2 * columns cells (merging neighbours as the span grows).
// The final picture has at most `columns` pixel columns and at most `rows` pixel rows below the
// line, so every pixel cell that holds a point keeps one.
class ManhattanThinner {
public:
    ManhattanThinner(double ySuggestive, uint32_t columns, uint32_t rows);
    void add(uint32_t chrom, int64_t pos, double y, std::string_view name);
    // The kept points: those above the line, then the thinned ones (unordered).
    std::vector<GenomePoint> points() const;
    std::string_view name(uint32_t i) const { return names_[i]; }
    // Smallest and largest position seen on a chromosome; false for a chromosome without points.
    bool span(uint32_t chrom, int64_t& lo, int64_t& hi) const;
    uint64_t added() const { return added_; }
    double maxY() const { return maxY_; }

private:
    struct CellKey {
        uint32_t chrom, row;
        int64_t column;
        bool operator==(const CellKey&) const = default;
    };
    struct CellHash {
        size_t operator()(const CellKey& k) const {
            uint64_t h = uint64_t(k.column) * 0x9E3779B97F4A7C15ull ^ (uint64_t(k.chrom) << 32 | k.row);
            return size_t(h ^ (h >> 29));
        }
    };
    struct Cell {
        int64_t pos;
        double y;
    };
    uint64_t columnsSpanned() const;
    uint64_t chromColumns(size_t c) const {
        return lo_[c] <= hi_[c] ? uint64_t((hi_[c] >> shift_) - (lo_[c] >> shift_)) + 1 : 0;
    }
    void coarsen();

    double ySugg_;
    uint32_t columns_, rows_;
    int shift_ = 0;  // cells are 2^shift_ base pairs wide
    std::unordered_map<CellKey, Cell, CellHash> cells_;
    std::vector<GenomePoint> above_;
    std::vector<std::string> names_;
    std::vector<int64_t> lo_, hi_;  // per chromosome
    uint64_t spanned_ = 0;  // columnsSpanned(), kept up to date
    uint64_t added_ = 0;
    double maxY_ = 0;
};

// The p-values of a QQ plot. Those below pExact (the strong hits) are kept exactly; the others
// are counted in bins that follow the bits of the double: 2^16 bins per power of two of p, so a
// bin is at most 1.5e-5 of its p wide. The median and the plotted quantiles are read from the bins
// by spreading each bin's count evenly over its range.
class PValueCollector {
public:
    explicit PValueCollector(double pExact);
    void add(double p);  // 0 <= p <= 1
    uint64_t count() const { return n_; }
    // The p-value of rank r (from 0, ascending): exact for the kept ones, else within its bin.
    double quantile(uint64_t r) const;
    // median of the p-values (the mean of the two middle ones for an even count)
    double median() const;
    // Calls f(rank, p) for every rank in ascending order of p.
    template <class F> void forEach(F f) const;

private:
    void prepare() const;
    double binLow(size_t b) const;
    double binHigh(size_t b) const { return binLow(b + 1); }

    double pExact_;
    uint64_t loBits_;                     // bits of the lowest binned p
    mutable std::vector<double> exact_;   // sorted by prepare()
    mutable bool sorted_ = true;
    std::vector<uint64_t> bins_;
    mutable std::vector<uint64_t> before_;  // ranks below each bin (prefix sums), by prepare()
    uint64_t n_ = 0;
};

template <class F> void PValueCollector::forEach(F f) const {
    prepare();
    uint64_t r = 0;
    for (double p : exact_) f(r++, p);
    for (size_t b = 0; b < bins_.size(); ++b) {
        uint64_t c = bins_[b];
        if (c == 0) continue;
        double lo = binLow(b), width = binHigh(b) - lo;
        for (uint64_t k = 0; k < c; ++k) f(r++, lo + width * (double(k) + 0.5) / double(c));
    }
}

}  // namespace plot
