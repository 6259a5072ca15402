// positions.h: where the markers of a hit table lie, from the genotype file a scan read or from a
// map table.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/table.h"

namespace plot {
// A marker's chromosome (its text as written) and base-pair position.
struct Locus {
    std::string_view chrom;
    int64_t pos = 0;
};

// The columns (from 0) of the marker name, chromosome and position in a whitespace-separated
// line; only the words up to the last of them are read, the rest of each line is skipped.
struct PositionColumns {
    size_t name = 1, chrom = 0, pos = 2;
};

// Finds the locus of marker names asked in the order of the source: a scan writes its hits in
// the order of its genotype file, so each name is found at or after the line of the previous one
// and the source is read once, holding one line. A name that is not found ahead (a table of
// several phenotypes one after another, a hit table sorted otherwise, a marker the source lacks)
// makes the source be read into memory once, and every later name is looked up there.
class PositionSource {
public:
    // The first line of a map is a header when its position is not a number.
    PositionSource(const std::string& path, PositionColumns cols, bool mayHaveHeader);
    // The locus of name; nothing when the source lacks the marker or its position is no number.
    // The chromosome text is valid until the next call.
    std::optional<Locus> find(std::string_view name);
    // Whether find() has gone over to the in-memory index.
    bool indexed() const { return indexed_; }
    const std::string& path() const { return in_.path(); }

private:
    bool advance();  // next line into cur*; false at the end of the source
    void buildIndex();

    LineReader in_;
    PositionColumns cols_;
    size_t need_;                            // words read from each line
    bool mayHaveHeader_;
    std::vector<std::string_view> words_;
    std::string curName_, curChrom_;         // the line under the cursor
    std::optional<int64_t> curPos_;
    bool curValid_ = false, indexed_ = false;

    struct Entry {
        uint32_t chrom;                      // into chromTexts_
        int64_t pos;                         // INT64_MIN: no position
    };
    std::deque<std::string> nameStore_;      // the names the index points into
    std::unordered_map<std::string_view, Entry> index_;
    std::vector<std::string> chromTexts_;
};

// The words of line up to the n-th (fewer on a shorter line), split at blanks and tabs; the
// rest of the line is not looked at.
void leadingWords(std::string_view line, size_t n, std::vector<std::string_view>& words);

}  // namespace plot
