// thinning.cpp: points kept per pixel cell for the Manhattan plot, p-values in bins for the QQ plot.
#include "plot/thinning.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace plot {
// At least one column and one row: with 0 columns the loop in coarsen() could not end, as a
// chromosome with a point spans at least one cell, and with 0 rows rows_ - 1 would wrap around.
ManhattanThinner::ManhattanThinner(double ySuggestive, uint32_t columns, uint32_t rows)
    : ySugg_(ySuggestive), columns_(std::max(columns, 1u)), rows_(std::max(rows, 1u)) {}

uint64_t ManhattanThinner::columnsSpanned() const {
    uint64_t n = 0;
    for (size_t c = 0; c < lo_.size(); ++c) n += chromColumns(c);
    return n;
}

void ManhattanThinner::coarsen() {
    // Each step doubles the cell width. With 1000 columns and one chromosome seen from 0 to 4999,
    // the span goes from 5000 to 2500 to 1250 cells and stops there, below 2000.
    while (spanned_ > 2 * uint64_t(columns_)) {
        ++shift_;
        spanned_ = columnsSpanned();
    }
    std::unordered_map<CellKey, Cell, CellHash> merged;
    merged.reserve(cells_.size());
    for (const auto& [k, cell] : cells_) {
        // The column is taken anew from the kept point's own position; the row does not depend on
        // shift_ and stays.
        CellKey nk{k.chrom, k.row, cell.pos >> shift_};
        auto [it, added] = merged.try_emplace(nk, cell);
        // the highest point of a cell stands for it; of equal ones the lower position, so the
        // result does not depend on the order of the hash table
        if (!added && (cell.y > it->second.y || (cell.y == it->second.y && cell.pos < it->second.pos)))
            it->second = cell;
    }
    cells_.swap(merged);
}

void ManhattanThinner::add(uint32_t chrom, int64_t pos, double y, std::string_view name) {
    ++added_;
    if (y > maxY_) maxY_ = y;
    if (chrom >= lo_.size()) {
        // The reversed limits mark a chromosome without points: chromColumns() counts 0 for it,
        // and its first position always widens the range.
        lo_.resize(chrom + 1, INT64_MAX);
        hi_.resize(chrom + 1, INT64_MIN);
    }
    if (pos < lo_[chrom] || pos > hi_[chrom]) {
        // The old count must be taken off before lo_ and hi_ change, because chromColumns() reads
        // them.
        spanned_ -= chromColumns(chrom);
        lo_[chrom] = std::min(lo_[chrom], pos);
        hi_[chrom] = std::max(hi_[chrom], pos);
        spanned_ += chromColumns(chrom);
        // Done before the point is placed, so that its key below uses the same shift_ as the cells
        // already stored.
        if (spanned_ > 2 * uint64_t(columns_)) coarsen();
    }
    if (y >= ySugg_) {
        names_.emplace_back(name);
        above_.push_back({chrom, pos, y, uint32_t(names_.size() - 1)});
        return;
    }
    // With a line at 5 and 100 rows, y = 2.5 falls in row 50. The min keeps a y just below the
    // line in the last row should the quotient round up.
    uint32_t row = uint32_t(std::min(double(rows_ - 1), std::floor(y / ySugg_ * rows_)));
    auto [it, added] = cells_.try_emplace(CellKey{chrom, row, pos >> shift_}, Cell{pos, y});
    if (!added && (y > it->second.y || (y == it->second.y && pos < it->second.pos))) it->second = Cell{pos, y};
}

std::vector<GenomePoint> ManhattanThinner::points() const {
    std::vector<GenomePoint> out(above_);
    out.reserve(above_.size() + cells_.size());
    for (const auto& [k, cell] : cells_) out.push_back({k.chrom, cell.pos, cell.y, kNoName});
    return out;
}

bool ManhattanThinner::span(uint32_t chrom, int64_t& lo, int64_t& hi) const {
    if (chrom >= lo_.size() || lo_[chrom] > hi_[chrom]) return false;
    lo = lo_[chrom];
    hi = hi_[chrom];
    return true;
}

namespace {
constexpr int kBinShift = 52 - 16;          // 16 mantissa bits per bin
constexpr double kLowestBinned = 0x1p-60;   // smaller p-values are kept exactly
}  // namespace

// For positive doubles the order of the bit patterns is the order of the values, so shifted bits
// number the bins in ascending p. The lower limit of 2^-60 bounds the table at 60 * 65536 + 1
// bins, the last one for p = 1.
PValueCollector::PValueCollector(double pExact) : pExact_(std::max(pExact, kLowestBinned)) {
    loBits_ = std::bit_cast<uint64_t>(pExact_) >> kBinShift;
    uint64_t hiBits = std::bit_cast<uint64_t>(1.0) >> kBinShift;
    bins_.assign(hiBits >= loBits_ ? hiBits - loBits_ + 1 : 1, 0);
}

double PValueCollector::binLow(size_t b) const {
    double lo = std::bit_cast<double>((loBits_ + b) << kBinShift);
    // Capping at 1 gives the bin of p = 1 a width of 0, so it reads back as exactly 1.
    return std::min(lo, 1.0);
}

void PValueCollector::add(double p) {
    ++n_;
    if (p < pExact_) {
        exact_.push_back(p);
        sorted_ = false;
        return;
    }
    uint64_t b = (std::bit_cast<uint64_t>(p) >> kBinShift) - loBits_;
    ++bins_[std::min<uint64_t>(b, bins_.size() - 1)];
    before_.clear();
}

void PValueCollector::prepare() const {
    if (!sorted_) {
        std::sort(exact_.begin(), exact_.end());
        sorted_ = true;
    }
    if (before_.size() != bins_.size()) {
        before_.resize(bins_.size());
        // Ranks in the bins begin after the exact values, all of which are smaller.
        uint64_t r = exact_.size();
        for (size_t b = 0; b < bins_.size(); ++b) {
            before_[b] = r;
            r += bins_[b];
        }
    }
}

// r must be below count().
double PValueCollector::quantile(uint64_t r) const {
    prepare();
    if (r < exact_.size()) return exact_[r];
    // the last bin whose first rank is at most r
    size_t b = size_t(std::upper_bound(before_.begin(), before_.end(), r) - before_.begin()) - 1;
    while (bins_[b] == 0) --b;  // empty bins share their first rank with the next one
    double lo = binLow(b), width = binHigh(b) - lo;
    // Each p sits in the middle of its equal share: in a bin of 3 whose first rank is 2, rank 4
    // lies at 2.5/3 of the width.
    return lo + width * (double(r - before_[b]) + 0.5) / double(bins_[b]);
}

double PValueCollector::median() const {
    // Also keeps n_ / 2 - 1 from wrapping around below. Five values use rank 2, four the mean of
    // ranks 1 and 2.
    if (n_ == 0) return std::nan("");
    if (n_ % 2) return quantile(n_ / 2);
    return 0.5 * (quantile(n_ / 2 - 1) + quantile(n_ / 2));
}

}  // namespace plot
