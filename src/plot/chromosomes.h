// chromosomes.h: chromosome names of a result table and the order a genome is drawn in.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plot {
// The chromosomes met in a run, numbered in the order they are first seen. Names are taken
// without a leading "chr" (any case), and the numeric codes of the sex and mitochondrial
// chromosomes that plink2 and regenie write (23, 24, 26) and "M" name the same chromosome as X,
// Y and MT, so "chrX", "X" and "23" are one chromosome, labelled X.
class ChromTable {
public:
    // Number of the chromosome named name; a new name gets the next number.
    uint32_t index(std::string_view name);
    size_t size() const { return labels_.size(); }
    const std::string& label(uint32_t i) const { return labels_[i]; }
    // The chromosome numbers in drawing order: 1 ... 22 by number, X, Y, MT, then every other
    // name in text order.
    std::vector<uint32_t> drawingOrder() const;

private:
    std::unordered_map<std::string, uint32_t> byLabel_;
    std::vector<std::string> labels_;
    std::string lastName_;  // the name of the previous call and its number: rows come in runs
    uint32_t lastIndex_ = 0;
    bool haveLast_ = false;
};

// The label a chromosome name is drawn with (see ChromTable).
std::string chromLabel(std::string_view name);

}  // namespace plot
