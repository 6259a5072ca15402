// marker_range.h: -markers FROM:TO, a scan over part of its genotype file.
//
// A cluster job scans its own stretch of a large file without split copies of it. The run reads
// past the markers before FROM (counting them, so every marker number it writes is the one of a
// run over the whole file), scans FROM to TO, and stops reading after TO. The tables get their
// header lines only when the range starts at marker 1, so the tables of consecutive ranges,
// concatenated in order, are the tables of one run over the whole file. (A summary line never
// depends on the markers before it: it is written only for a marker one of whose phenotypes
// became its best one.)
#pragma once
#include <limits>
#include <string>
#include <string_view>

#include "core/token_stream.h"

namespace scan {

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

// The closing console line of a run over a range (none without -markers):
//     Markers FROM to TO of 'NAME' scanned          (TO "the end" when open)
void printRangeLines(const MarkerRange& range, const std::string& genoName);

// Reads past the markers before range.first in a token stream of perMarker tokens a marker.
// Returns the tokens taken of the marker the stream ends inside (0 when it ended between
// markers or all were passed) and adds the markers passed whole to markerNo.
size_t skipMarkers(TokenStream& tokens, size_t perMarker, const MarkerRange& range, long long& markerNo);

}  // namespace scan
