// marker_range.cpp: the -markers option and the closing lines of a run over a range.
#include "scan/marker_range.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/fatal.h"
#include "core/options.h"

namespace scan {
namespace {
// The whole text must be a number: "12x" stops early and fails, as do 0, negative values and
// values too large for long long. A failed call may still have changed n.
bool parseNumber(std::string_view text, long long& n) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return ec == std::errc() && end == text.data() + text.size() && n >= 1;
}
}  // namespace

bool parseMarkerRange(std::string_view value, MarkerRange& range) {
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos) return false;
    // Parsing into a local leaves the caller's range untouched on failure.
    MarkerRange r;
    r.given = true;
    if (!parseNumber(value.substr(0, colon), r.first)) return false;
    const std::string_view to = value.substr(colon + 1);
    // "500:" keeps the default last, the largest long long, as an open end; "500:500" is a single
    // marker and "500:400" is rejected.
    if (!to.empty() && (!parseNumber(to, r.last) || r.last < r.first)) return false;
    range = r;
    return true;
}

MarkerRange markerRange() {
    MarkerRange range;
    const auto value = lookup("-markers");
    if (value && !parseMarkerRange(*value, range))
        fatal("Invalid value of '-markers': '" + std::string(*value) +
              "' (FROM:TO or FROM:, marker numbers from 1)\n");
    return range;
}

void printRangeLines(const MarkerRange& range, const std::string& genoName) {
    if (!range.given) return;
    if (range.last == MarkerRange().last)
        std::printf("Markers %lld to the end of '%s' scanned\n", range.first, genoName.c_str());
    else
        std::printf("Markers %lld to %lld of '%s' scanned\n", range.first, range.last, genoName.c_str());
}

size_t skipMarkers(TokenStream& tokens, size_t perMarker, const MarkerRange& range, long long& markerNo) {
    // Without tokens per marker there is nothing to read past, and the loop would count markers
    // that were never read.
    if (perMarker == 0) return 0;
    for (long long k = 0; k < range.before(); ++k) {
        size_t left = perMarker;
        while (left > 0 && tokens.more()) {
            // A marker may be taken in several pieces, each no larger than what is available.
            const size_t n = std::min(left, tokens.available());
            tokens.take(n);
            left -= n;
        }
        // With 10 tokens per marker and a stream ending after 4, this returns 4 and the partial
        // marker is not counted; ending exactly between markers gives 0.
        if (left > 0) return perMarker - left;
        ++markerNo;
    }
    return 0;
}

}  // namespace scan
