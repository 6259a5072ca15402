// scores.h: the numbers of case-control matching: the two tables, column statistics, the scores
// of cases against controls and the searches of the additional controls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "popsel/ranked_lists.h"

class Workers;

// The number a missing value of the matching tables is held as.
inline constexpr float mis_val = -99.99f;

// Statistics over values[0, n), skipping every value equal to mis_val.
// Mean and population standard deviation are not a number when no value is left.
float findMean(const float* values, size_t n);
float stDev(const float* values, size_t n);
// Smallest and largest value; 1000000 and -1000000 when there is no value to take.
float findMin(const float* values, size_t n);
float findMax(const float* values, size_t n);
// a / b, and 0 when b is 0.
float divFloat(float a, float b);

// One input table; the must-match texts are held as numbers, equal texts giving equal numbers.
struct MatchTable {
    std::string name;   // as given on the command line, for the log
    bool header = false;
    size_t rows = 0;    // data rows
    size_t fields = 0;  // fields of the last data row, identifier included
    std::vector<float> values;  // [column * rows + row]
    std::string idText;
    std::vector<size_t> idEnd;
    std::vector<int32_t> texts;  // [must-match column * rows + row]

    float value(size_t col, size_t row) const { return values[col * rows + row]; }
    std::string_view id(size_t row) const {
        size_t begin = row == 0 ? 0 : idEnd[row - 1];
        return std::string_view(idText).substr(begin, idEnd[row] - begin);
    }
};

// How the data columns compare, one entry per data column.
struct MatchColumns {
    std::vector<char> code;       // 'C', 'B', 'D', 'M', or 0 for any other type
    std::vector<size_t> mustIdx;  // its number among the must-match columns
    std::vector<float> weight;    // normalised
    std::vector<float> min, max;  // over cases and controls together
    size_t size() const { return code.size(); }
};

// The score of a case against a control: per column, C compares positions within the range of
// the column, B the distance, D equality, M the texts (adding the column's weight when they
// differ); a missing value on either side adds 0 to C, B and D. Each score is summed over the
// columns in column order, as one case against one control at a time would sum it. The tables
// are read, never changed, so any number of threads may score at once.
class CaseScores final : public ScoreSource {
public:
    CaseScores(const MatchTable& cases, const MatchTable& controls, const MatchColumns& columns);
    size_t controls() const override { return controls_.rows; }
    void score(size_t first, size_t count, size_t j0, size_t nb, float* out) const override;

private:
    const MatchTable& cases_;
    const MatchTable& controls_;
    const MatchColumns& columns_;
    // Per control and column, the part of a column score that does not depend on the case.
    std::vector<float> key_;         // [column * controls + control]
    std::vector<uint32_t> present_;  // the same layout: all bits set, or 0 for a missing value
};

// The selected controls' sums and counts of non-missing values, per data column.
struct SelectedMeans {
    std::vector<float> total;
    std::vector<long long> count;
    void add(const MatchTable& controls, size_t j);
};

// The available control that brings the selected controls' means closest to the case means:
// per control, the sum over its non-missing values of |case mean - new control mean|; the first
// of equal sums, and controls.rows when none is available. The controls are shared out among
// the workers; the answer is the same at every count.
size_t closestToMeans(const MatchTable& controls, const std::vector<float>& casesMean,
                      const SelectedMeans& selected, const std::vector<uint8_t>& available,
                      Workers& workers);
// The case nearest to control j: the smallest sum of |case value - control value| over the
// columns where neither is missing, the first of equal sums.
size_t closestCase(const MatchTable& cases, const MatchTable& controls, size_t nCols, size_t j);
