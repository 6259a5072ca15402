// gentoletters.cpp: genotype probabilities to base-letter genotypes. Each individual's most
// probable genotype is written as two letters taken from the marker's own letter columns,
// optionally complemented to the other strand, with an optional separator between the letters.
#include "modes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/genotype_reading.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/vcf.h"
#include "core/probs.h"
#include "core/table.h"
#include "convert/geno_options.h"
#include "convert/joined_lines.h"

namespace convert {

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
    readVcfField(VcfReads::Probabilities);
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

// The three genotypes of a line as written: first homozygote, heterozygote, second homozygote.
class Genotypes {
public:
    void set(const std::string& first, const std::string& second) {
        const std::string* letters[3][2] = {{&first, &first}, {&first, &second}, {&second, &second}};
        short_ = true;
        for (int g = 0; g < 3; ++g) {
            text_[g].assign(*letters[g][0]);
            text_[g] += letterSep;
            text_[g] += *letters[g][1];
            const size_t n = text_[g].size();
            if (n > kShort) {
                short_ = false;
            } else {
                std::memcpy(padded_[g], text_[g].data(), n);
                len_[g] = n;
            }
        }
    }
    void put(TextBuffer& out, int g) const {
        if (short_)
            out.putPadded(padded_[g], len_[g]);
        else
            out.put(text_[g]);
    }

private:
    static constexpr size_t kShort = 16;  // longest text written from padded_
    std::string text_[3];
    char padded_[3][kShort] = {};  // the texts, with the readable bytes putPadded needs
    size_t len_[3] = {};
    bool short_ = true;  // whether every text is in padded_
};

// Which genotype a triplet calls: a strict maximum picks its genotype; every tie goes to the
// second homozygote. Without branches: genotypes of neighbouring individuals vary at random.
template <class T>
int call(T p0, T p1, T p2) {
    const int hom1 = (p0 > p1) & (p0 > p2);
    const int het = (p1 > p0) & (p1 > p2);  // never with hom1
    return 2 - 2 * hom1 - het;
}

// A probability field as the call compares it: its shortDecimalTenThousandths m, and for other
// text (m = -1) where it lies, to be read as a double.
struct ShortField {
    int m;
    const char* from;
    const char* to;
    double value() const {
        if (m >= 0) return double(m) / 1e4;
        double v;
        readDouble<BlankSep>(from, to, v);
        return v;
    }
};
struct ShortReading {
    using Value = ShortField;
    static constexpr bool kFirst = true;
    static const char* read(const char* p, const char* end, ShortField& f) {
        f.from = p;
        f.to = readTenThousandths<BlankSep>(p, end, f.m);
        return f.to;
    }
};

// What a worker keeps from line to line.
struct Lettering {
    std::string a, b;  // the line's two letter texts, flipped when asked
    Genotypes genotypes;
};

void letterBlock(Lettering& w, BlockLines& lines, JoinedLines& r) {
    const size_t lead = size_t(nLeading);
    const size_t g1 = size_t(gen1Loc), g2 = size_t(gen2Loc);
    const size_t needed = std::max({lead, g1, g2});
    const long long first = std::max(firstInd, 1LL), last = lastInd;
    TextBuffer& out = r.out;
    r.out.clear();
    bool lineOpen = false;  // an output line of this block waits for its line feed
    while (auto line = lines.next()) {
        // the line feed goes between output lines only: the last one has none
        if (lineOpen) out.put('\n');
        lineOpen = false;
        if (line->empty()) continue;
        const char* p = line->data();
        const char* end = p + line->size();
        // fields 1 ... needed: the leading ones and the two letter fields
        std::string_view letters1, letters2;
        const char* leadEnd = p;  // end of the last leading field
        const char* q = p;
        for (size_t i = 1; i <= needed; ++i) {
            if (i > 1) {
                if (q == end) stopShortLine(lines, inName, i - 1, needed);
                ++q;  // the blank between fields
            }
            const char* e = skipField<BlankSep>(q, end);
            if (i == g1) letters1 = std::string_view(q, size_t(e - q));
            if (i == g2) letters2 = std::string_view(q, size_t(e - q));
            if (i == lead) leadEnd = e;
            q = e;
        }
        lineOpen = true;
        // field by field, each with its own put and its blank
        for (size_t i = 0; i < lead; ++i) {
            const char* e = skipField<BlankSep>(p, leadEnd);
            out.put(std::string_view(p, size_t(e - p)));
            out.put(' ');
            p = e + 1;
        }
        // the leading columns above are written as read; only the genotypes are flipped
        flipInto(w.a, letters1);
        flipInto(w.b, letters2);
        w.genotypes.set(w.a, w.b);

        // individuals firstInd ... lastInd that have a complete triplet on this line
        q = leadEnd;
        bool more = true;  // whether a field starts at q
        if (lead > 0) {
            more = q != end;
            q += more;
        }
        if (last < first) continue;
        LineTriplets<ShortReading> triplets(q, end, more);
        triplets.pass(size_t(first - 1));
        walkTriplets(triplets, size_t(last - first + 1), [&](size_t i, const Triplet<ShortField>& t) {
            int g;
            if ((t.p0.m | t.p1.m | t.p2.m) >= 0)  // distinct short decimals are distinct doubles, in order
                g = call(t.p0.m, t.p1.m, t.p2.m);
            else
                g = call(t.p0.value(), t.p1.value(), t.p2.value());
            // the blank between two genotypes, put when the second is known to follow
            if (i > 0) out.put(' ');
            w.genotypes.put(out, g);
        });
    }
    r.endsOpen = lineOpen;
}
}  // namespace

void genToLetters() {
    readOptions();
    std::printf("running genToLetters()\n\n");
    guardFiles({inName}, {outName});
    Writer out;
    out.openOrFail(outName, "");
    LineBlockReader in;
    in.openOrFail(inName, "");
    writeJoinedLines<Lettering>(in, out, letterBlock);
    in.close();
    out.close();
}

}  // namespace convert
