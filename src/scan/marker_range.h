// marker_range.h: -markers FROM:TO, a scan over part of its genotype file.
//
// A cluster job scans its own stretch of a large file without split copies of it. The run reads
// past the markers before FROM (counting them, so every marker number it writes is the one of a
// run over the whole file), scans FROM to TO, and stops reading after TO. The tables get their
// header lines only when the range starts at marker 1, so the tables of consecutive ranges,
// concatenated in order, are the tables of one run over the whole file; the one thing a range
// cannot know, the best phenotype of the markers before it, is reported on the console (see
// BestCarry).
#pragma once
#include <limits>
#include <string>
#include <string_view>

struct MarkerRange {
    long long first = 1;                                      // 1-based
    long long last = std::numeric_limits<long long>::max();   // inclusive
    bool given = false;

    // Whether the run writes the tables' header lines.
    bool headers() const { return first == 1; }
    // Markers to read past before the first one scanned.
    long long before() const { return first - 1; }
    // Whether marker number n (1-based) is after the range.
    bool after(long long n) const { return n > last; }
};

// The range a -markers value gives: "FROM:TO" or "FROM:" (to the end of the file), decimal
// marker numbers with 1 <= FROM <= TO; nothing for any other text.
bool parseMarkerRange(std::string_view value, MarkerRange& range);

// The -markers range of the run (from Switches), the whole file without it. A value that is not
// a range ends the run with "Invalid value of '-markers': '<value>' (FROM:TO or FROM:, marker
// numbers from 1)\n".
MarkerRange markerRange();

// The best phenotype that a summary line names when no phenotype of its marker is steeper than
// the slope limit: the best one of an earlier marker. A run over a range starts without one (as a
// whole run does at marker 1); it counts the summary lines that named the empty name before its
// own first best phenotype, and on the console reports their number and its last best phenotype,
// which the merge of consecutive ranges uses to fill those lines in.
struct BestCarry {
    long long borrowed = 0;  // summary lines written before the first best phenotype
    bool assigned = false;   // whether a best phenotype was found
    void summaryWritten() {
        if (!assigned) ++borrowed;
    }
};

// The closing console lines of a run over a range: the range, and (for the scans with a carried
// best phenotype, carry given) the carry facts:
//     Markers FROM to TO of 'NAME' scanned          (TO "the end" when open)
//     Summary lines naming the best phenotype of an earlier marker: N
//     Best phenotype after the last marker: NAME     (only when one was found)
void printRangeLines(const MarkerRange& range, const std::string& genoName, const BestCarry* carry,
                     std::string_view lastBest);
