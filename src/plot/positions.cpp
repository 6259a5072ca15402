// positions.cpp: the loci of the markers, read in step with the hit table or looked up by name.
#include "plot/positions.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "core/fatal.h"
#include "core/numbers.h"

namespace plot {
namespace {
// A carriage return counts as blank, so one left at the end of a line never becomes part of its
// last word.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The checks run left to right: !(v >= 0) also rejects NaN, and the bound of 9.2e18 must come
// before the cast, which is undefined beyond the int64_t range. "1.5e+06" gives 1500000; "12.5"
// gives nothing, as 12.5 differs from 12.
std::optional<int64_t> positionOf(std::string_view text) {
    bool ok = false;
    double v = parseDouble(text, ok);
    // positions written as 1.5e+06 by R or spreadsheets are whole numbers too
    if (!ok || !(v >= 0) || v > 9.2e18 || v != double(int64_t(v))) return std::nullopt;
    return int64_t(v);
}
}  // namespace

// The words are views into line, so they are usable only while its text stays in place.
void leadingWords(std::string_view line, size_t n, std::vector<std::string_view>& words) {
    words.clear();
    size_t i = 0;
    while (words.size() < n) {
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i == line.size()) return;
        size_t b = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        words.push_back(line.substr(b, i - b));
    }
}

PositionSource::PositionSource(const std::string& path, PositionColumns cols, bool mayHaveHeader)
    : cols_(cols), mayHaveHeader_(mayHaveHeader) {
    // Columns count from 0, hence the + 1: name 1, chrom 0 and pos 2 need 3 words.
    need_ = std::max({cols.name, cols.chrom, cols.pos}) + 1;
    if (!in_.open(path)) fatal("Cannot open " + path + " for reading\n");
}

bool PositionSource::advance() {
    while (auto line = in_.next()) {
        leadingWords(*line, need_, words_);
        if (words_.empty()) continue;  // empty lines hold no marker
        if (words_.size() < need_) fatalShortLine(in_.path(), in_.lineNumber(), words_.size(), need_);
        curPos_ = positionOf(words_[cols_.pos]);
        if (in_.lineNumber() == 1 && mayHaveHeader_ && !curPos_) continue;
        // Copied, because words_ only points into the current line while find() compares the name
        // on later calls.
        curName_.assign(words_[cols_.name]);
        curChrom_.assign(words_[cols_.chrom]);
        curValid_ = true;
        return true;
    }
    curValid_ = false;
    return false;
}

void PositionSource::buildIndex() {
    std::printf("Markers not in the order of %s: their positions are looked up by name\n", in_.path().c_str());
    indexed_ = true;
    in_.rewind();
    std::unordered_map<std::string, uint32_t> chromIds;
    while (advance()) {
        if (index_.count(curName_)) continue;  // the first line of a marker counts, as in step
        auto [c, added] = chromIds.try_emplace(curChrom_, uint32_t(chromTexts_.size()));
        if (added) chromTexts_.push_back(curChrom_);
        // The index keys are views, so they must point at strings that stay put; a deque does not
        // move its elements when it grows at the end.
        const std::string& name = nameStore_.emplace_back(curName_);
        // INT64_MIN cannot clash with a real position, since positionOf refuses negative numbers.
        index_.emplace(name, Entry{c->second, curPos_ ? *curPos_ : INT64_MIN});
    }
    in_.close();
}

std::optional<Locus> PositionSource::find(std::string_view name) {
    if (!indexed_) {
        // The line under the cursor is tried first, so asking for the same marker again reads
        // nothing.
        if (!curValid_ || curName_ != name) {
            bool found = false;
            while (advance())
                if (curName_ == name) {
                    found = true;
                    break;
                }
            if (!found) buildIndex();
        }
        // Tested again because buildIndex() may just have set it, in which case the cursor no
        // longer holds a line.
        if (!indexed_) {
            if (!curPos_) return std::nullopt;
            return Locus{curChrom_, *curPos_};
        }
    }
    auto it = index_.find(name);
    if (it == index_.end() || it->second.pos == INT64_MIN) return std::nullopt;
    return Locus{chromTexts_[it->second.chrom], it->second.pos};
}

}  // namespace plot
