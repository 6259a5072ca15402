// ldprune.cpp: thins a position-sorted table of association results so that no two neighbouring
// kept rows lie closer on the genetic map than a threshold (in cM); of a close pair the row with
// the larger p-value goes. Kept rows are written unchanged, removed rows with the distance that
// removed them.
#include "modes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/table.h"

namespace post {

namespace {
std::string inName, mapName, outName;
std::string delim = "\t";
double threshold = 0;                 // cM
long long pcolumn = 0, poscolumn = 0;  // 1-based
bool dataHeader = false;
Writer removed;  // output name + ".removed", opened while the options are read

// This mode treats an empty value like a missing option.
std::optional<std::string_view> option(std::string_view name) {
    auto v = lookup(name);
    if (v && v->empty()) return std::nullopt;
    return v;
}

void readOptions() {
    auto file = option("-file");
    if (!file) fatal("");
    inName = *file;
    auto map = option("-map");
    if (!map) fatal("");
    mapName = *map;
    auto out = option("-out");
    outName = out ? std::string(*out) : defaultOutName(inName);
    // the first file opened, before the other options are read: every name is checked first
    const std::string removedName = derivedName(outName, ".removed");
    guardFiles({inName, mapName}, {outName, removedName});
    removed.openOrFail(removedName, "");
    auto d = option("-delim");
    delim = d ? delimOrTab(*d, DelimTable::Short) : "\t";
    threshold = floatOption(option("-threshold"), 0.0);
    pcolumn = intOption(option("-pcolumn"), 0);
    if (pcolumn < 1) fatal("-pcolumn not specified\n");
    poscolumn = intOption(option("-poscolumn"), 0);
    if (poscolumn < 1) fatal("-poscolumn not specified\n");
    dataHeader = flagOption(option("-dataheader"));
}

std::vector<long long> mapPos;  // base pairs
std::vector<double> mapCm;
bool mapSorted = true;
size_t lastJ = 1;     // interval found for the previous row
long long lastX = 0;  // and that row's position

void readMap(LineReader& in) {
    std::vector<std::string_view> f;
    in.next();  // the header line
    while (auto line = in.next()) {
        if (line->empty()) continue;
        split(*line, " ", f);
        if (f.size() < 3) fatalShortLine(mapName, in.lineNumber(), f.size(), 3);
        long long pos = parseInt(f[0]);
        if (!mapPos.empty() && pos < mapPos.back()) mapSorted = false;
        mapPos.push_back(pos);
        mapCm.push_back(parseDouble(f[2]));
    }
}

// Genetic position of base-pair position x, interpolated in the first map interval that holds
// x; nothing when x is off the map. A position on a map point takes that point's value, also
// where two map points share a position.
std::optional<double> geneticPosition(long long x) {
    size_t n = mapPos.size();
    if (n < 2) return std::nullopt;
    size_t j = 1;
    if (mapSorted) {
        // the first interval whose right end reaches x; earlier ones end before x. While the rows
        // ascend it lies at or after the previous row's, so the search gallops on from there.
        size_t lo = 1, hi = n;
        if (x >= lastX) {
            lo = hi = lastJ;
            for (size_t step = 1; hi < n && mapPos[hi] < x; step *= 2) {
                lo = hi + 1;
                hi = std::min(n, hi + step);
            }
        }
        j = size_t(std::lower_bound(mapPos.begin() + long(lo), mapPos.begin() + long(hi), x) - mapPos.begin());
        lastJ = j;
        lastX = x;
        if (j == n || mapPos[j - 1] > x) return std::nullopt;
    } else {
        while (j < n && !(mapPos[j - 1] <= x && x <= mapPos[j])) ++j;
        if (j == n) return std::nullopt;
    }
    if (x == mapPos[j - 1]) return mapCm[j - 1];
    if (x == mapPos[j]) return mapCm[j];
    // in 128 bits: map points far apart (beyond 2^63 base pairs) must not overflow the differences
    using Wide = __int128;
    double span = double((Wide(mapPos[j]) - x) + (Wide(x) - mapPos[j - 1]));
    return mapCm[j - 1] + (mapCm[j] - mapCm[j - 1]) * double(Wide(x) - mapPos[j - 1]) / span;
}

// A data row: its text in the shared buffer, its p-value and its genetic position.
struct Row {
    size_t begin, len;
    double p;
    double cm;   // -1 when off the map
    bool off;
};
std::string text;  // every data row's text, back to back
std::vector<Row> rows;

void readData(LineReader& in) {
    const size_t needed = size_t(std::max(pcolumn, poscolumn));
    std::vector<std::string_view> f;
    std::error_code ec;
    auto bytes = std::filesystem::file_size(inName, ec);
    if (!ec) text.reserve(size_t(bytes));  // the rows' text, without their line ends, fits
    if (dataHeader) in.next();
    while (auto line = in.next()) {
        if (line->empty()) continue;
        split(*line, delim, f);
        if (f.size() < needed) fatalShortLine(inName, in.lineNumber(), f.size(), needed);
        auto cm = geneticPosition(parseInt(f[size_t(poscolumn) - 1]));
        rows.push_back({text.size(), line->size(), parseDouble(f[size_t(pcolumn) - 1]), cm ? *cm : -1.0, !cm});
        text.append(*line);
    }
}

std::string_view rowText(const Row& r) { return std::string_view(text).substr(r.begin, r.len); }

double distance(const Row& a, const Row& b) { return std::fabs(b.cm - a.cm); }

bool tooClose(const Row& a, const Row& b, double d) {
    if (!(threshold > d)) return false;
    if (a.off || b.off) fatal("error!\n");
    return true;
}

void writeRemoved(const Row& r, double d) {
    removed.put(rowText(r));
    removed.put(" dCM ");
    removed.putG(d);
    removed.put('\n');
}

// Passes over disjoint pairs (0,1), (2,3), ... of the rows left; of a close pair the larger
// p-value goes (the earlier row on a tie). Another pass follows while the last pair of a pass
// led to a removal.
void pairPasses() {
    bool again = true;
    while (again && rows.size() >= 2) {
        again = false;
        size_t kept = 0, q = 0;
        for (; q + 1 < rows.size(); q += 2) {
            Row a = rows[q], b = rows[q + 1];
            double d = distance(a, b);
            if (tooClose(a, b, d)) {
                bool dropLater = b.p > a.p;
                writeRemoved(dropLater ? b : a, d);
                rows[kept++] = dropLater ? a : b;
                again = true;
            } else {
                rows[kept++] = a;
                rows[kept++] = b;
                again = false;
            }
        }
        if (q < rows.size()) rows[kept++] = rows[q];
        rows.resize(kept);
    }
}

// The passes can stop with close neighbours they never compared (rows A, B, C where only B and
// C are close: the passes look at A, B only). One sweep settles every close pair left, by the
// same choice rule: each row meets its kept left neighbour, and when that neighbour goes, the
// one before it. After the passes have left no close pair, this removes nothing.
void settleNeighbours() {
    size_t kept = 0;
    for (size_t q = 0; q < rows.size(); ++q) {
        Row r = rows[q];
        bool keep = true;
        while (kept > 0) {
            const Row& left = rows[kept - 1];
            double d = distance(left, r);
            if (!tooClose(left, r, d)) break;
            if (r.p > left.p) {
                writeRemoved(r, d);
                keep = false;
                break;
            }
            writeRemoved(left, d);
            --kept;
        }
        if (keep) rows[kept++] = r;
    }
    rows.resize(kept);
}
}  // namespace

void ldPrune() {
    readOptions();
    std::printf("running ldPrune()\n");
    std::printf("positions have to be in ascending order in both files\n");

    LineReader data, map;
    data.openOrFail(inName, "");
    map.openOrFail(mapName, "");
    Writer out;
    out.openOrFail(outName, "");
    readMap(map);
    map.close();
    readData(data);
    data.close();

    pairPasses();
    settleNeighbours();

    for (const Row& r : rows) {
        out.put(rowText(r));
        out.put('\n');
    }
    out.close();
    removed.close();
}

}  // namespace post
