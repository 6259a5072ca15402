// gwas3.cpp: fast association scan. Every marker of a genotype-probability file is tested against
// every phenotype of a phenotype table held in memory: the individuals fall into three dosage
// classes, a straight line is fitted through the phenotype means of the classes, and the pairs
// whose slope and statistic pass the limits go to a hit table; every marker can get one summary
// line. The genotype file is read once, as a stream of white-space-separated tokens.
#include "modes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/class_sums.h"
#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/probs.h"
#include "core/table.h"
#include "core/block_engine.h"
#include "core/genotype_reading.h"
#include "core/span_cache.h"
#include "core/threads.h"
#include "core/token_stream.h"
#include "core/vcf.h"
#include "scan/pvalue.h"
#include "scan/student_t.h"
#include "scan/hits.h"
#include "scan/settings.h"

namespace scan {
namespace {
// What one run of gwas3 owns.
struct Gwas3Run {
    Settings set;
    StudentT table;
};

// The three dosage classes are the bins of this scan.
constexpr int kGroups = 3;

void readOptions(Settings& set) {
    set.phenoName = requiredOption("-pfile");
    auto out = lookup("-out");
    set.outName = out ? std::string(*out) : defaultOutName(set.phenoName);
    set.genoName = requiredOption("-gfile");
    auto delim = lookup("-delim");
    set.delim = delimOrLiteral(delim ? *delim : "space", DelimTable::Short);
    readVcfField(VcfReads::Probabilities, vcfSeparator(set.delim));
    auto missing = lookup("-missing");
    set.missing = missing ? std::string(*missing) : "NA";
    set.slopeLim = floatOption(lookup("-slope"), 0.1);
    if (set.slopeLim < 0) set.slopeLim = 0;
    set.statLim = floatOption(lookup("-statlimit"), 0.05);
    auto stat = lookup("-statistic");
    set.statistic = statisticCode(stat ? *stat : "p");
    set.pvalue = readPValueOption();
    set.statsName = derivedName(set.outName, ".stats");
    set.markers = markerRange();
}

constexpr size_t kLanes = 8;  // doubles per 64-byte cache line

// Doubles on whole cache lines, so that vector loads never straddle two of them.
class LineDoubles {
public:
    void assign(size_t n, double v) {
        if (n > cap_) {
            mem_.reset(static_cast<double*>(::operator new[](n * sizeof(double), std::align_val_t(64))));
            cap_ = n;
        }
        std::fill(mem_.get(), mem_.get() + n, v);
    }
    double* data() { return mem_.get(); }
    const double* data() const { return mem_.get(); }
    double& operator[](size_t i) { return mem_[i]; }

private:
    struct Free {
        void operator()(double* p) const { ::operator delete[](p, std::align_val_t(64)); }
    };
    std::unique_ptr<double[], Free> mem_;
    size_t cap_ = 0;
};

// The phenotype table, stored by individual: the values of individual i are
// values[i * stride, i * stride + nPheno), so one marker adds each individual's row once into the
// sums of its class. A missing value is held as 0 (adding it changes no sum) and listed in
// missing, by individual and then by phenotype.
struct Phenotypes {
    size_t nCols = 0;                  // fields of the first row: a name and nInd values
    size_t nInd = 0, nPheno = 0;
    size_t stride = 0;                 // nPheno rounded up to whole vectors; the rest stays 0
    std::vector<std::string> names;    // in file order
    LineDoubles values;
    struct Missing {
        uint32_t ind, pheno;
    };
    std::vector<Missing> missing;
    std::vector<uint32_t> firstPresent;  // first phenotype with a value, nPheno when there is none
};

bool isMissingValue(std::string_view text, std::string_view missing, double& value) {
    if (text.empty() || text == missing) return true;
    value = parseDouble(text);
    return value == kPhenoMissing;
}

// The second pass: every row, which must have ph.nCols fields, into the table.
void storePhenotypes(const Settings& set, LineReader& in, Phenotypes& ph) {
    ph.values.assign(ph.nInd * ph.stride, 0.0);
    ph.names.reserve(ph.nPheno);
    std::vector<std::string_view> fields;
    std::vector<Phenotypes::Missing> byRow;  // missing values in row order
    in.rewind();
    uint32_t row = 0;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        split(*line, set.delim, fields);
        if (fields.size() != ph.nCols) fatal("Inconsistent number of columns in pheno file\n");
        ph.names.emplace_back(fields[0]);
        for (size_t i = 0; i < ph.nInd; ++i) {
            double v = 0;
            if (isMissingValue(fields[i + 1], set.missing, v))
                byRow.push_back({uint32_t(i), row});
            else
                ph.values[i * ph.stride + row] = v;
        }
        ++row;
    }
    // by individual, and within an individual in row order (a stable counting sort)
    std::vector<size_t> start(ph.nInd + 1, 0);
    for (const auto& v : byRow) ++start[v.ind + 1];
    for (size_t i = 0; i < ph.nInd; ++i) start[i + 1] += start[i];
    ph.missing.resize(byRow.size());
    for (const auto& v : byRow) ph.missing[start[v.ind]++] = v;
    ph.firstPresent.assign(ph.nInd, 0);
    for (const auto& v : ph.missing)
        if (ph.firstPresent[v.ind] == v.pheno) ++ph.firstPresent[v.ind];
}

// Two passes: the first counts the rows and takes the column count C from the first non-empty
// line, the second stores every row, which must have C fields.
Phenotypes readPhenotypes(const Settings& set, LineReader& in) {
    std::vector<std::string_view> fields;
    size_t nCols = 0, nRows = 0;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        if (nRows++ == 0) {
            split(*line, set.delim, fields);
            nCols = fields.size();
        }
    }
    std::printf("Phenotype file contains %zu columns and %zu rows\n", nCols, nRows);

    Phenotypes ph;
    ph.nCols = nCols;
    ph.nPheno = nRows;
    ph.nInd = nCols > 0 ? nCols - 1 : 0;
    ph.stride = (nRows + kLanes - 1) / kLanes * kLanes;
    // individuals and phenotypes are numbered in 32 bits
    if (nCols > UINT32_MAX || nRows > UINT32_MAX) fatal("Phenotype file too large to hold in memory\n");
    try {
        storePhenotypes(set, in, ph);
    } catch (const std::bad_alloc&) {
        fatal("Phenotype file too large to hold in memory\n");
    }
    return ph;
}

// Number of fields of the first line, split by delim with empty fields kept; 0 for an empty file.
// The block read stays in, handed out again first.
long long firstLineFields(LineBlockReader& in, std::string_view delim) {
    const auto line = peekFirstLine(in);
    if (!line) return 0;
    std::vector<std::string_view> fields;
    split(*line, delim, fields);
    return (long long)fields.size();
}

constexpr uint8_t kBadClass = 3;

// The dosage class of probabilities b (one copy) and c (two copies): b + 2c + 0.5 truncated
// toward zero, in single precision. The class is 0, 1 or 2 exactly when that sum lies in (-1, 3);
// anything else, not-a-number included, is kBadClass.
inline uint8_t dosageClass(float b, float c) {
    float x = b + 2.0f * c + 0.5f;
    return ((x > -1.0f) & (x < 3.0f)) ? uint8_t(int(x)) : kBadClass;
}

// One marker of the genotype stream: 5 leading tokens (the second is the name), then a triplet
// of probabilities per individual, whose first value is not needed.
struct Marker {
    std::string name;
    std::vector<uint8_t> cls;          // dosage class per individual
    std::vector<uint32_t> members[4];  // individuals of each class in order; [kBadClass]: of none
    uint32_t size[4] = {0, 0, 0, 0};   // individuals per class
    std::vector<uint32_t> bounds[3];   // class members below each group of individuals (class_sums.h)
    size_t nTested = 0;                // phenotypes tested before the run stops; all of them normally

    void resize(size_t nInd) {
        cls.assign(nInd, 0);
        for (auto& list : members) list.assign(nInd, 0);
        for (auto& b : bounds) b.assign(sumGroups(nInd) + 1, 0);
    }
    const uint32_t* bad() const { return members[kBadClass].data(); }
};

// Single-precision values of tokens: parseFloat's of the token, one lookup for a repeated text.
using NumberCache = SpanCache<float, spanFloat>;

enum class Read { Marker, End, Truncated };

[[noreturn]] void endsInside(long long markerNo, size_t got, size_t need) {
    fatal("Genotype file ends inside marker " + std::to_string(markerNo) + ": " + std::to_string(got) + " of its " +
          std::to_string(need) + " fields\n");
}

// Reads the next marker into m. End: the stream holds no further token. Truncated: it ends inside
// the marker, after got of its fields.
__attribute__((noinline)) Read readMarker(TokenStream& in, NumberCache& cache, size_t nInd, Marker& m, size_t& got) {
    if (!in.more()) return Read::End;
    in.take(1);
    got = 1;
    if (!in.more()) return Read::Truncated;
    m.name.assign(in.text(0));
    in.take(1);
    for (got = 2; got < 5; ++got) {
        if (!in.more()) return Read::Truncated;
        in.take(1);
    }
    uint8_t* cls = m.cls.data();
    StreamTriplets<NumberCache> triplets(in, cache);
    const size_t whole =
        walkTriplets(triplets, nInd, [cls](size_t i, const Triplet<float>& t) { cls[i] = dosageClass(t.p1, t.p2); });
    if (whole < nInd) {
        got = 5 + 3 * whole + triplets.cut();
        return Read::Truncated;
    }
    // the members of each class in order, without branches on the class
    uint32_t* l0 = m.members[0].data();
    uint32_t* l1 = m.members[1].data();
    uint32_t* l2 = m.members[2].data();
    size_t n0 = 0, n1 = 0, n2 = 0, nBad = 0;
    for (size_t j = 0; j < nInd; ++j) {
        const unsigned k = cls[j];
        l0[n0] = l1[n1] = l2[n2] = uint32_t(j);
        n0 += k == 0;
        n1 += k == 1;
        n2 += k == 2;
        if (k == kBadClass) m.members[kBadClass][nBad++] = uint32_t(j);
        if ((j + 1) % kSumGroup == 0 || j + 1 == nInd) {
            const size_t g = j / kSumGroup + 1;
            m.bounds[0][g] = uint32_t(n0);
            m.bounds[1][g] = uint32_t(n1);
            m.bounds[2][g] = uint32_t(n2);
        }
    }
    m.size[0] = uint32_t(n0);
    m.size[1] = uint32_t(n1);
    m.size[2] = uint32_t(n2);
    m.size[kBadClass] = uint32_t(nBad);
    return Read::Marker;
}

constexpr size_t kBlock = 8;  // markers whose class sums are computed together

// Class totals of a block of markers over every phenotype: for marker j, class c and phenotype k,
// sum[(3j + c) * stride + k] adds the values of the class's individuals in individual order, and
// the class has size[c] - miss[(4j + c) * stride + k] values of phenotype k (c = kBadClass counts
// the missing values of individuals of no class, which are not used).
struct BlockSums {
    LineDoubles sum;
    std::vector<uint32_t> miss;
};

void blockSums(const Phenotypes& ph, const Marker* block, size_t nMarkers, BlockSums& s) {
    const size_t stride = ph.stride;
    s.sum.assign(3 * nMarkers * stride, 0.0);
    s.miss.assign(4 * nMarkers * stride, 0);
    ClassMembers members[kBlock];
    for (size_t j = 0; j < nMarkers; ++j) {
        for (int c = 0; c < 3; ++c) {
            members[j].members[c] = block[j].members[c].data();
            members[j].bounds[c] = block[j].bounds[c].data();
        }
    }
    addClassSums(ph.values.data(), stride, ph.nInd, members, nMarkers, s.sum.data());
    for (const auto& v : ph.missing) {
        for (size_t j = 0; j < nMarkers; ++j) ++s.miss[(4 * j + block[j].cls[v.ind]) * stride + v.pheno];
    }
}

// The least-squares line through the class means at x = 1, 2, 3 and its statistics; r2, t and p
// are -1 when not computed.
struct Fit {
    double slope, r2 = -1, t = -1, p = -1;
};

Fit fitClassMeans(const Gwas3Run& run, const double m[3]) {
    const int g3 = kGroups;
    const double sy = m[0] + m[1] + m[2];
    const double sxy = m[0] + 2 * m[1] + 3 * m[2];
    Fit f;
    f.slope = (sxy * g3 - 6 * sy) / (14 * g3 - 36);  // 6 and 14: sums of x and x² over 1, 2, 3
    const double intercept = (sy - 6 * f.slope) / g3;
    if (std::fabs(f.slope) < run.set.slopeLim) return f;
    const double mean = sy / 3;
    double sst = 0;
    for (int x = 0; x < 3; ++x) sst += (m[x] - mean) * (m[x] - mean);
    if (sst == 0) {
        f.r2 = 0;
    } else {
        double ssr = 0;
        for (int x = 0; x < 3; ++x) {
            double d = m[x] - (f.slope * (x + 1) + intercept);
            ssr += d * d;
        }
        f.r2 = 1 - ssr / sst;
        if (f.r2 < 0) f.r2 = 0;
    }
    if (f.r2 < 1) {
        f.t = std::sqrt((g3 - 2) / (1 - f.r2)) * std::sqrt(f.r2);
        if (f.t <= 0)
            f.t = -1;
        else
            f.p = scanPValue(run.set, run.table, f.t, g3 - 2, f.r2);
    }
    return f;
}

// Tests the phenotypes 0 ... m.nTested - 1 of marker j of a block, writing their hit lines;
// lastCount gets the class counts of the last phenotype.
template <class Out>
MarkerTally testPhenotypes(const Gwas3Run& run, const Phenotypes& ph, const Marker& m, const BlockSums& s,
                           size_t j, Out& hitsOut, uint32_t (&lastCount)[3]) {
    MarkerTally tally;
    const size_t stride = ph.stride;
    const double* sum = s.sum.data() + 3 * j * stride;
    const uint32_t* miss = s.miss.data() + 4 * j * stride;
    for (size_t k = 0; k < m.nTested; ++k) {
        double mean[3];
        for (int c = 0; c < 3; ++c) {
            uint32_t n = m.size[c] - miss[c * stride + k];
            lastCount[c] = n;
            mean[c] = n != 0 ? sum[c * stride + k] / double(n) : 0.0;  // an empty class counts with 0
        }
        const Fit f = fitClassMeans(run, mean);
        const double a = std::fabs(f.slope);
        const bool isBest = tally.steepest(long(k), a);  // ties keep the earlier phenotype
        const bool computed = !(a < run.set.slopeLim);
        tally.record(run.set, hitsOut, NumberFormat::General, ph.names[k], m.name, isBest, computed, f.slope, f.r2,
                     f.t, f.p);
    }
    return tally;
}

void writeSummaryHeader(Writer& out, const Settings& set) {
    putSummaryHeader(out, set);
    out.put('\t');
    for (int k = 1; k <= kGroups; ++k) {
        out.put("group");
        out.putInt(k);
        out.put(k < kGroups ? '\t' : '\n');
    }
}

// What a worker thread, or the scan in file order, keeps from marker to marker.
struct Scanner {
    NumberCache numbers;
    std::vector<Marker> block = std::vector<Marker>(kBlock);
    BlockSums sums;
    explicit Scanner(size_t nInd) {
        try {
            for (Marker& m : block) m.resize(nInd);
        } catch (const std::bad_alloc&) {
            fatal("Too many individuals to hold a block of markers in memory\n");
        }
    }
};

// The summary line of a marker that has one; markerNo is written by putNumber(out).
template <class Out, class PutNumber>
void writeSummaryLine(Out& out, const Phenotypes& ph, const Marker& m, const MarkerTally& tally,
                      const uint32_t (&lastCount)[3], PutNumber putNumber) {
    out.put(m.name);
    out.put('\t');
    putNumber(out);
    tally.writeSummaryMiddle(out, NumberFormat::General);
    // a best statistic was set by a best phenotype of this marker
    out.put(ph.names[size_t(tally.best)]);
    for (uint32_t n : lastCount) {
        out.put('\t');
        out.putInt(n);
    }
    out.put('\n');
}

enum class ScanEnd { End, Truncated, Stopped };

// Reads markers from tokens in groups of kBlock and scans each group: sink.startGroup() and
// sink.read() hear of a group's start and of each marker read, sink.hits() takes the hit lines,
// sink.summary(j, m, tally, lastCount) the summary line of the group's j-th marker when it has
// one, and sink.more() tells whether the next marker is wanted. Stopped: a marker has a phenotype value
// for an individual of no class (its hits before that phenotype are written, its summary is
// not). Truncated: the tokens end inside a marker, after got of its fields. A failing read
// (InputError) is thrown again after the markers read whole before it are scanned.
template <class Sink>
ScanEnd scanMarkers(const Gwas3Run& run, const Phenotypes& ph, size_t nInd, TokenStream& tokens, Scanner& sc,
                    Sink& sink, size_t& got) {
    for (;;) {
        size_t nMarkers = 0;
        got = 0;
        Read status = Read::Marker;
        std::optional<InputError> failure;
        sink.startGroup();
        while (nMarkers < kBlock) {
            if (!sink.more()) {
                status = Read::End;
                break;
            }
            Marker& m = sc.block[nMarkers];
            try {
                status = readMarker(tokens, sc.numbers, nInd, m, got);
            } catch (const InputError& e) {
                failure = e;
                break;
            }
            if (status != Read::Marker) break;
            sink.read();
            // The run stops at the first phenotype that has a value for an individual of no
            // class; the phenotypes before it are tested and written as usual.
            m.nTested = ph.nPheno;
            for (uint32_t q = 0; q < m.size[kBadClass]; ++q)
                m.nTested = std::min<size_t>(m.nTested, ph.firstPresent[m.bad()[q]]);
            ++nMarkers;
            if (m.nTested < ph.nPheno) break;
        }
        if (nMarkers > 0) blockSums(ph, sc.block.data(), nMarkers, sc.sums);
        for (size_t j = 0; j < nMarkers; ++j) {
            const Marker& m = sc.block[j];
            uint32_t lastCount[3] = {0, 0, 0};
            const MarkerTally tally = testPhenotypes(run, ph, m, sc.sums, j, sink.hits(), lastCount);
            if (m.nTested < ph.nPheno) return ScanEnd::Stopped;
            if (tally.summaryPasses(run.set)) sink.summary(j, m, tally, lastCount);
        }
        if (failure) throw *failure;
        if (status == Read::Truncated) return ScanEnd::Truncated;
        if (status == Read::End) return ScanEnd::End;
    }
}

// The output of one block of lines on a worker thread. The block's first marker number is not
// known there: summary lines keep a place for the number, filled when written in file order.
struct ScanOut {
    TextBuffer hits;
    NumberedLines stats;
    uint32_t nMarkers = 0;
    bool aligned = true;  // the block ended at the end of a marker
};

struct BlockSink {
    ScanOut& out;
    const Phenotypes& ph;
    uint32_t groupStart = 0;  // markers of the block before the group being scanned
    bool more() const { return true; }
    void startGroup() { groupStart = out.nMarkers; }
    void read() { ++out.nMarkers; }
    TextBuffer& hits() { return out.hits; }
    void summary(size_t j, const Marker& m, const MarkerTally& tally, const uint32_t (&lastCount)[3]) {
        writeSummaryLine(out.stats.text, ph, m, tally, lastCount,
                         [&](TextBuffer&) { out.stats.hole((long long)(groupStart + j)); });
    }
};

// The sink of the scan in file order: straight to the files, with the marker numbers of the file.
struct FileSink {
    const Settings& set;
    const Phenotypes& ph;
    Writer& hitsOut;
    Writer& statsOut;
    long long markerNo = 0;    // markers read
    long long groupStart = 0;  // markers before the group being scanned
    bool more() const { return !set.markers.after(markerNo + 1); }
    void startGroup() { groupStart = markerNo; }
    void read() { ++markerNo; }
    Writer& hits() { return hitsOut; }
    void summary(size_t j, const Marker& m, const MarkerTally& tally, const uint32_t (&lastCount)[3]) {
        writeSummaryLine(statsOut, ph, m, tally, lastCount, [&](Writer& w) { w.putInt(groupStart + long(j) + 1); });
    }
};

// The scan in file order on the calling thread, from the next block of in, after the markers
// before the range and the first `written` ones (written before) are passed over. Returns the
// number of the last marker read.
long long scanInOrder(const Gwas3Run& run, const Phenotypes& ph, size_t nInd, LineBlockReader& in, Writer& hitsOut,
                      Writer& statsOut, long long written) {
    TokenStream tokens(in);
    Scanner sc(nInd);
    FileSink sink{run.set, ph, hitsOut, statsOut};
    const size_t perMarker = 5 + 3 * nInd;
    MarkerRange pass = run.set.markers;
    pass.first = std::max(pass.first, written + 1);
    try {
        if (size_t got = skipMarkers(tokens, perMarker, pass, sink.markerNo)) endsInside(sink.markerNo + 1, got, perMarker);
    } catch (const InputError& e) {
        fatal(e.what());
    }
    size_t got = 0;
    ScanEnd end;
    try {
        end = scanMarkers(run, ph, nInd, tokens, sc, sink, got);
    } catch (const InputError& e) {
        fatal(e.what());
    }
    if (end == ScanEnd::Stopped) fatal("gValue error\n");
    if (end == ScanEnd::Truncated) endsInside(sink.markerNo + 1, got, perMarker);
    return sink.markerNo;
}

// A block whose lines do not end at the end of a marker: markers run over line ends there.
struct Misaligned {};

// The scan of the whole file on every thread: blocks of lines, each taken to hold whole markers,
// as genotype files have one marker per line. From the first block that does not, the scan goes
// on in file order, after reading the file again up to the first marker not yet written.
long long scanThreaded(const Gwas3Run& run, const Phenotypes& ph, size_t nInd, unsigned nThreads,
                       LineBlockReader& in, Writer& hitsOut, Writer& statsOut) {
    long long markers = 0;  // written
    try {
        runLineBlocks<ScanOut>(
            in, nThreads, [nInd] { return std::make_unique<Scanner>(nInd); },
            [&](std::unique_ptr<Scanner>& sc, BlockLines& lines, ScanOut& out) {
                out.hits.clear();
                out.stats.clear();
                out.nMarkers = 0;
                TokenStream tokens(lines);
                BlockSink sink{out, ph};
                size_t got = 0;
                const ScanEnd end = scanMarkers(run, ph, nInd, tokens, *sc, sink, got);
                if (end == ScanEnd::Stopped) stopAtLine(lines, "gValue error\n");
                out.aligned = end == ScanEnd::End;
            },
            [&](ScanOut& out) {
                if (!out.aligned) throw Misaligned{};
                hitsOut.put(out.hits);
                out.stats.writeTo(statsOut, markers);
                markers += out.nMarkers;
            });
    } catch (const Misaligned&) {
        in.rewind();
        return scanInOrder(run, ph, nInd, in, hitsOut, statsOut, markers);
    }
    return markers;
}

void doFastGwas(const Gwas3Run& run) {
    const Settings& set = run.set;
    guardFiles({set.phenoName, set.genoName}, {set.outName, set.statsName});
    Writer statsOut;
    statsOut.openOrFail(set.statsName, "");
    if (set.markers.headers()) writeSummaryHeader(statsOut, set);
    LineReader phenoIn;
    phenoIn.openOrFail(set.phenoName, "", Passes::Two);  // counted, then stored
    const Phenotypes ph = readPhenotypes(set, phenoIn);
    phenoIn.close();

    // its first line, then all; a second time only where markers run over line ends
    LineBlockReader genoIn;
    genoIn.openOrFail(set.genoName, "", Passes::Two);
    // a range of markers is a part of a chunked run, which has its parallel runs already
    const unsigned nThreads = set.markers.given ? 1 : threadCount();
    genoIn.setInflateThreads(nThreads);
    const long long nCols = firstLineFields(genoIn, set.delim);
    const long long nInd = (nCols - 5) / 3;  // whole triplets, truncated toward zero: 3 to 7 fields give 0
    if (nInd != (long long)ph.nCols - 1)
        fatalIndividualCounts(set, "Pheno file and geno file contain different number of individuals\n",
                              (long long)ph.nCols - 1, nInd);
    Writer hitsOut;
    hitsOut.openOrFail(set.outName, "");
    if (set.markers.headers()) putHitHeader(hitsOut, set.pvalue);

    const size_t nRead = nInd > 0 ? size_t(nInd) : 0;
    const long long markerNo = nThreads > 1 ? scanThreaded(run, ph, nRead, nThreads, genoIn, hitsOut, statsOut)
                                            : scanInOrder(run, ph, nRead, genoIn, hitsOut, statsOut, 0);

    printMarkerScanEnd(set, nCols, markerNo);
    hitsOut.close();
    statsOut.close();
    genoIn.close();
}
}  // namespace

void gwas3() {
    Gwas3Run run;
    readOptions(run.set);
    df1(run.table);
    doFastGwas(run);
}

}  // namespace scan
