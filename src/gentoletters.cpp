// gentoletters.cpp: genotype probabilities to base-letter genotypes. Each individual's most
// probable genotype is written as two letters taken from the marker's own letter columns,
// optionally complemented to the other strand, with an optional separator between the letters.
#include "gentoletters.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "geno_options.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/table.h"

namespace {
std::string inName, outName;
long long firstInd = 1, lastInd = 99999999;  // 1-based individuals, cut at the last triplet
long long nLeading = 5;                      // leading columns copied unchanged
long long gen1Loc = 4, gen2Loc = 5;          // 1-based fields of the two base letters
bool flip = false;
std::string letterSep;  // between the two letters of a genotype; empty for none

void readOptions() {
    GenoOptions o = readGenoOptions(true);
    inName = o.inName;
    outName = o.outName;
    firstInd = o.first;
    lastInd = o.last;
    nLeading = o.nLeading;
    gen1Loc = intOption(lookupNonEmpty("-gen1-loc", kShortCap), 4);
    if (gen1Loc < 1) fatal("Invalid gen1 location selected\n");
    gen2Loc = intOption(lookupNonEmpty("-gen2-loc", kShortCap), 5);
    if (gen2Loc < 1) fatal("Invalid gen2 location selected\n");
    flip = flagOption(lookupNonEmpty("-flip", kShortCap));
    std::fputs(flip ? "Attn: Strands are flipped\n\n" : "Strands not flipped\n\n", stdout);
    // only the short table's names give a separator; "none" and anything else give none
    auto sep = lookup("-genodelim");
    auto d = sep ? delimFromTable(*sep, DelimTable::Short) : std::nullopt;
    letterSep = d ? *d : std::string();
}

// The other strand's letter: A T G C in either case become upper-case T A C G.
char complement(char c) {
    switch (c) {
        case 'A': case 'a': return 'T';
        case 'T': case 't': return 'A';
        case 'G': case 'g': return 'C';
        case 'C': case 'c': return 'G';
        default: return c;
    }
}

void flipInto(std::string& to, std::string_view letters) {
    to.assign(letters);
    if (flip) std::transform(to.begin(), to.end(), to.begin(), complement);
}

void setGenotype(std::string& g, const std::string& first, const std::string& second) {
    g.assign(first);
    g += letterSep;
    g += second;
}
}  // namespace

void genToLetters() {
    readOptions();
    std::printf("running genToLetters()\n\n");

    Writer out;
    if (!out.open(outName)) fatal("");
    LineReader in;
    if (!in.open(inName)) fatal("");

    const size_t lead = size_t(nLeading);
    const size_t needed = std::max({lead, size_t(gen1Loc), size_t(gen2Loc)});
    std::vector<std::string_view> f;
    std::string a, b;             // the line's two letter texts, flipped when asked
    std::string hom1, het, hom2;  // the line's three genotypes as written
    bool lineOpen = false;        // an output line waits for its line feed
    while (auto line = in.next()) {
        // the line feed goes between output lines only: the last one has none
        if (lineOpen) out.put('\n');
        lineOpen = false;
        if (line->empty()) continue;
        split(*line, " ", f);
        const size_t n = f.size();
        if (n < needed) fatalShortLine(inName, in.lineNumber(), n, needed);
        lineOpen = true;
        for (size_t i = 0; i < lead; ++i) {
            out.put(f[i]);
            out.put(' ');
        }
        // the leading columns above are written as read; only the genotypes are flipped
        flipInto(a, f[size_t(gen1Loc) - 1]);
        flipInto(b, f[size_t(gen2Loc) - 1]);
        setGenotype(hom1, a, a);
        setGenotype(het, a, b);
        setGenotype(hom2, b, b);

        // individuals firstInd ... lastInd that have a complete triplet on this line
        const size_t onLine = (n - lead) / 3;
        const size_t last = lastInd < 1 ? 0 : std::min(size_t(lastInd), onLine);
        for (size_t p = size_t(firstInd); p <= last; ++p) {
            const size_t i = lead + 3 * (p - 1);
            double p0 = parseDouble(f[i]), p1 = parseDouble(f[i + 1]), p2 = parseDouble(f[i + 2]);
            // a strict maximum picks its genotype; every tie goes to the second homozygote
            if (p0 > p1 && p0 > p2)
                out.put(hom1);
            else if (p1 > p0 && p1 > p2)
                out.put(het);
            else
                out.put(hom2);
            if (p < last) out.put(' ');
        }
    }
    in.close();
    out.close();
}
