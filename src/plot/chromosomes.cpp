// chromosomes.cpp: chromosome labels and the natural order of a genome.
#include "plot/chromosomes.h"

#include <algorithm>

namespace plot {
namespace {
// Turns raw chromosome names into labels and gives each label a number. index() runs a name
// through chromLabel() and looks the label up in a map, so the spellings of one chromosome share a
// number, and drawingOrder() sorts those numbers by rankOf() of their labels. Labels are only
// appended, so a number once given keeps its meaning.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// 1 ... 22 for the autosomes, 23 X, 24 Y, 25 MT, 0 for any other label.
int rankOf(std::string_view label) {
    if (label == "X") return 23;
    if (label == "Y") return 24;
    if (label == "MT") return 25;
    if (label.empty() || label.size() > 2 || label[0] == '0') return 0;
    int n = 0;
    for (char c : label) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 22 ? n : 0;
}
}  // namespace

std::string chromLabel(std::string_view name) {
    // The length test keeps a name that is just "chr" from becoming empty.
    if (name.size() > 3 && equalsNoCase(name.substr(0, 3), "chr")) name.remove_prefix(3);
    if (name == "23" || equalsNoCase(name, "x")) return "X";
    if (name == "24" || equalsNoCase(name, "y")) return "Y";
    if (name == "26" || equalsNoCase(name, "m") || equalsNoCase(name, "mt")) return "MT";
    return std::string(name);
}

uint32_t ChromTable::index(std::string_view name) {
    if (haveLast_ && name == lastName_) return lastIndex_;
    std::string label = chromLabel(name);
    // The map and labels_ grow together: the number offered is the size before the push, so
    // labels_[number] is the label.
    auto [it, added] = byLabel_.try_emplace(label, uint32_t(labels_.size()));
    if (added) labels_.push_back(label);
    lastName_.assign(name);
    lastIndex_ = it->second;
    haveLast_ = true;
    return lastIndex_;
}

std::vector<uint32_t> ChromTable::drawingOrder() const {
    std::vector<uint32_t> order(labels_.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
        int ra = rankOf(labels_[a]), rb = rankOf(labels_[b]);
        // Rank 0 goes last: ranks 2 and 0 give true, 0 and 2 give false, and two zeros fall
        // through to text order.
        if (ra != rb) return ra != 0 && (rb == 0 || ra < rb);
        return labels_[a] < labels_[b];
    });
    return order;
}

}  // namespace plot
