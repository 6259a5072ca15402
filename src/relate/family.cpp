// family.cpp: families of related individuals from a table of pairwise relatedness values. Two
// individuals are linked when their value reaches the threshold; a family is a connected group of
// linked individuals (single linkage). Reports the families of at least a minimum size, optionally
// with member lists and relatedness matrices, and appends a summary line to the ".stats" file.
#include "modes.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/table.h"
#include "relate/idindex.h"

namespace relate {

namespace {
std::string inName, outName, statsName, delim;
double thold = 0.1;
long long fsize = 2;  // smallest family that is reported
bool showMatrix = false, header = false;

void readOptions() {
    inName = requiredOption("-file");
    outName = outNameAnnounced(inName);
    auto d = lookup("-delim");
    delim = d ? delimOrTab(*d, DelimTable::Swapped) : "\t";
    thold = floatOption(lookup("-threshold"), 0.1);
    fsize = intOption(lookup("-familysize"), 2);
    if (fsize < 2) fsize = 2;
    showMatrix = flagOption(lookup("-showmatrix"));
    header = flagOption(lookup("-header"), {"yes", "Yes"});
    statsName = derivedName(outName, ".stats");
}

// Accepted pairs in line order, each as (smaller identifier, larger identifier) by character codes.
struct StoredPairs {
    std::vector<uint32_t> id1, id2;
};

// Reads every pair that reaches the threshold. A self pair and a pair already accepted (in either
// identifier order) are reported by their row and left out, so the first declaration wins.
void readPairs(LineReader& in, IdIndex& ids, StoredPairs& pairs) {
    if (header) in.next();
    std::vector<std::string_view> f;
    PairSet seen;                       // identifier numbers of each accepted pair, smaller first
    long long rowcounter = 0;           // non-empty data lines, 1-based when reported
    while (auto line = in.next()) {
        if (line->empty()) continue;
        split(*line, delim, f);
        ++rowcounter;
        if (f.size() != 3) fatal("error in input file\n");
        // a "nan" value never links, whatever the threshold (other text reads as 0)
        if (!(parseDouble(f[2]) >= thold)) continue;
        if (f[0] == f[1]) {
            std::printf("Comparison with self at %lld\n", rowcounter);
            continue;
        }
        bool swapped = f[1] < f[0];
        uint32_t a = ids.intern(swapped ? f[1] : f[0]);
        uint32_t b = ids.intern(swapped ? f[0] : f[1]);
        if (!seen.insert(a, b)) {
            std::printf("Duplicate declaration (not used) at %lld\n", rowcounter);
            continue;
        }
        if (pairs.id1.size() == UINT32_MAX) fatal("Too many pairs\n");  // pairs are numbered in 32 bits
        pairs.id1.push_back(a);
        pairs.id2.push_back(b);
    }
}

// Families as member lists in joining order: the members of family k are
// members[start[k] .. start[k + 1]).
struct Families {
    std::vector<uint32_t> members;
    std::vector<size_t> start{0};
    size_t count() const { return start.size() - 1; }
    size_t size(size_t k) const { return start[k + 1] - start[k]; }
};

// Single-linkage families in the order of their first pair. A family starts with the two identifiers
// of the first unused pair; its members are then visited in joining order, and each visit uses up
// the member's remaining pairs in line order, appending partners that are not yet members. Only the
// families of at least fsize members are kept.
Families buildFamilies(size_t nIds, const StoredPairs& pairs) {
    const size_t nPairs = pairs.id1.size();
    std::vector<size_t> adjStart(nIds + 1, 0);  // pairs of each identifier, in line order
    for (size_t p = 0; p < nPairs; ++p) {
        ++adjStart[pairs.id1[p] + 1];
        ++adjStart[pairs.id2[p] + 1];
    }
    for (size_t i = 0; i < nIds; ++i) adjStart[i + 1] += adjStart[i];
    std::vector<uint32_t> adj(adjStart[nIds]);
    {
        std::vector<size_t> fill(adjStart.begin(), adjStart.end() - 1);
        for (size_t p = 0; p < nPairs; ++p) {
            adj[fill[pairs.id1[p]]++] = uint32_t(p);
            adj[fill[pairs.id2[p]]++] = uint32_t(p);
        }
    }

    Families kept;
    std::vector<char> used(nPairs, 0);
    std::vector<uint32_t> familyOf(nIds, UINT32_MAX);  // family number being built when joined
    std::vector<uint32_t> family;
    uint32_t built = 0;
    for (size_t first = 0; first < nPairs; ++first) {
        if (used[first]) continue;
        used[first] = 1;
        family.assign({pairs.id1[first], pairs.id2[first]});
        familyOf[family[0]] = familyOf[family[1]] = built;
        for (size_t pos = 0; pos < family.size(); ++pos) {
            uint32_t m = family[pos];
            for (size_t k = adjStart[m]; k < adjStart[m + 1]; ++k) {
                uint32_t p = adj[k];
                if (used[p]) continue;
                used[p] = 1;
                uint32_t other = pairs.id1[p] == m ? pairs.id2[p] : pairs.id1[p];
                if (familyOf[other] != built) {
                    familyOf[other] = built;
                    family.push_back(other);
                }
            }
        }
        ++built;
        if (family.size() >= size_t(fsize)) {
            kept.members.insert(kept.members.end(), family.begin(), family.end());
            kept.start.push_back(kept.members.size());
        }
    }
    return kept;
}

// One matrix cell named by a line of the input: row < col, positions within the family.
struct Cell {
    uint32_t family, row, col;
    double value;
};

// Every line of the input (the header too) that names two different members of one reported family
// sets their cell; a later line overwrites an earlier one. One pass serves all families. Lines with
// fewer than three fields (only a header line can be one) are passed over.
std::vector<Cell> readCells(LineReader& in, const IdIndex& ids, const Families& fams) {
    std::vector<uint32_t> famOf(ids.size(), UINT32_MAX), posOf(ids.size(), 0);
    for (size_t k = 0; k < fams.count(); ++k)
        for (size_t i = fams.start[k]; i < fams.start[k + 1]; ++i) {
            famOf[fams.members[i]] = uint32_t(k);
            posOf[fams.members[i]] = uint32_t(i - fams.start[k]);
        }
    std::vector<Cell> cells;
    std::vector<std::string_view> f;
    in.rewind();
    while (auto line = in.next()) {
        if (line->empty()) continue;
        split(*line, delim, f);
        if (f.size() < 3) continue;
        auto a = ids.find(f[0]), b = ids.find(f[1]);
        if (!a || !b || famOf[*a] == UINT32_MAX || famOf[*a] != famOf[*b] || *a == *b) continue;
        uint32_t pa = posOf[*a], pb = posOf[*b];
        cells.push_back({famOf[*a], std::min(pa, pb), std::max(pa, pb), parseDouble(f[2])});
    }
    // sorted by cell with line order kept inside a cell, so the last of each run is the last line
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& x, const Cell& y) {
        if (x.family != y.family) return x.family < y.family;
        if (x.row != y.row) return x.row < y.row;
        return x.col < y.col;
    });
    size_t kept = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        bool lastOfCell = i + 1 == cells.size() || cells[i + 1].family != cells[i].family ||
                          cells[i + 1].row != cells[i].row || cells[i + 1].col != cells[i].col;
        if (lastOfCell) cells[kept++] = cells[i];
    }
    cells.resize(kept);
    return cells;
}

// The member list of family k (numbered from 1) and, with cells, its matrix: "0" where no line
// names the two members, 1 on the diagonal.
void writeFamily(Writer& out, const IdIndex& ids, const Families& fams, size_t k, const Cell* cells,
                 const Cell* cellsEnd) {
    const uint32_t* members = fams.members.data() + fams.start[k];
    const size_t n = fams.size(k);
    out.putInt(static_cast<long long>(k + 1));
    out.put(") ");
    out.putInt(static_cast<long long>(n));
    out.put(" x  ");
    for (size_t i = 0; i < n; ++i) {
        if (i) out.put(' ');
        out.put(ids.name(members[i]));
    }
    out.put("\n\n");

    // the cells of each row, both halves of the symmetric matrix
    std::vector<size_t> rowStart(n + 1, 0);
    for (const Cell* c = cells; c != cellsEnd; ++c) {
        ++rowStart[c->row + 1];
        ++rowStart[c->col + 1];
    }
    for (size_t i = 0; i < n; ++i) rowStart[i + 1] += rowStart[i];
    std::vector<std::pair<uint32_t, double>> byRow(rowStart[n]);
    std::vector<size_t> fill(rowStart.begin(), rowStart.end() - 1);
    for (const Cell* c = cells; c != cellsEnd; ++c) {
        byRow[fill[c->row]++] = {c->col, c->value};
        byRow[fill[c->col]++] = {c->row, c->value};
    }

    for (size_t i = 0; i < n; ++i) {
        out.put('\t');
        out.put(ids.name(members[i]));
    }
    out.put('\n');
    std::vector<double> row(n, 0.0);  // +0 is written "0", as an unnamed cell reads
    for (size_t r = 0; r < n; ++r) {
        for (size_t j = rowStart[r]; j < rowStart[r + 1]; ++j) row[byRow[j].first] = byRow[j].second;
        out.put(ids.name(members[r]));
        for (size_t c = 0; c < n; ++c) {
            out.put('\t');
            if (c == r)
                out.put('1');
            else
                out.putG(row[c]);
        }
        out.put('\n');
        for (size_t j = rowStart[r]; j < rowStart[r + 1]; ++j) row[byRow[j].first] = 0.0;
    }
    out.put('\n');
}
}  // namespace

void family() {
    readOptions();
    std::printf("running family()\n\n");

    guardFiles({inName}, {outName, statsName});
    Writer out;
    out.openOrFail(outName, "");
    LineReader in;
    in.openOrFail(inName, "", showMatrix ? Passes::Two : Passes::One);  // the matrices reread the pairs
    Writer stats;
    stats.openOrFail(statsName, "", true);

    IdIndex ids;
    StoredPairs pairs;
    readPairs(in, ids, pairs);
    const Families fams = buildFamilies(ids.size(), pairs);

    long long totalfamilyind = 0, maxfam = 0;
    for (size_t k = 0; k < fams.count(); ++k) {
        auto n = static_cast<long long>(fams.size(k));
        totalfamilyind += n;
        maxfam = std::max(maxfam, n);
    }
    const auto famnum = static_cast<long long>(fams.count());

    if (showMatrix && famnum > 0) {
        const std::vector<Cell> cells = readCells(in, ids, fams);
        const Cell* c = cells.data();
        const Cell* end = c + cells.size();
        for (size_t k = 0; k < fams.count(); ++k) {
            const Cell* next = c;
            while (next != end && next->family == k) ++next;
            writeFamily(out, ids, fams, k, c, next);
            c = next;
        }
    }

    stats.put("fsize ");
    stats.putInt(fsize);
    stats.put(" thold ");
    stats.putG(thold);
    stats.put(" totind ");
    stats.putInt(totalfamilyind);
    stats.put(" famnum ");
    stats.putInt(famnum);
    stats.put(" avg ");
    stats.putG(famnum > 0 ? double(totalfamilyind) / double(famnum) : 0.0);
    stats.put(" maxfam ");
    stats.putInt(maxfam);
    stats.put('\n');

    in.close();
    out.close();
    stats.close();
}

}  // namespace relate
