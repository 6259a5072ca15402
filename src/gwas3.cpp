// gwas3.cpp: fast association scan. Every marker of a genotype-probability file is tested against
// every phenotype of a phenotype table held in memory: the individuals fall into three dosage
// classes, a straight line is fitted through the phenotype means of the classes, and the pairs
// whose slope and statistic pass the limits go to a hit table; every marker can get one summary
// line. The genotype file is read once, as a stream of white-space-separated tokens.
#include "gwas3.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/fatal.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/probs.h"
#include "core/table.h"
#include "df.h"
#include "scan_hits.h"
#include "scan_settings.h"

namespace {
void readOptions() {
    auto pfile = lookup("-pfile");
    if (!pfile) needOption("-pfile");
    Phenoname = *pfile;
    auto out = lookup("-out");
    Outname = out ? std::string(*out) : Phenoname + ".out";
    auto gfile = lookup("-gfile");
    if (!gfile) needOption("-gfile");
    Genoname = *gfile;
    auto delim = lookup("-delim");
    Delim = delimOrLiteral(delim ? *delim : "space", DelimTable::Short);
    auto missing = lookup("-missing");
    Missing = missing ? std::string(*missing) : "NA";
    slope_lim = floatOption(lookup("-slope"), 0.1);
    if (slope_lim < 0) slope_lim = 0;
    stat_lim = floatOption(lookup("-statlimit"), 0.05);
    auto stat = lookup("-statistic");
    statistic = statisticCode(stat ? *stat : "p");
    Statsname = Outname + ".stats";
}

// The phenotype table, stored by individual: the values of individual i are
// values[i * stride, i * stride + nPheno), so one marker adds each individual's row once into the
// sums of its class. A missing value is held as 0 (adding it changes no sum) and listed in
// missing[missStart[i], missStart[i + 1]), in phenotype order.
struct Phenotypes {
    size_t nCols = 0;                  // fields of the first row: a name and nInd values
    size_t nInd = 0, nPheno = 0;
    size_t stride = 0;                 // nPheno rounded up to whole vectors; the rest stays 0
    std::vector<std::string> names;    // in file order
    std::vector<double> values;
    std::vector<uint32_t> missStart, missing;
    std::vector<uint32_t> firstPresent;  // first phenotype with a value, nPheno when there is none
};

constexpr size_t kLanes = 8;

bool isMissingValue(std::string_view text, double& value) {
    if (text.empty() || text == Missing) return true;
    value = parseDouble(text);
    return value == kPhenoMissing;
}

// Two passes: the first counts the rows and takes the column count C from the first non-empty
// line, the second stores every row, which must have C fields.
Phenotypes readPhenotypes(LineReader& in) {
    std::vector<std::string_view> fields;
    size_t nCols = 0, nRows = 0;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        if (nRows++ == 0) {
            split(*line, Delim, fields);
            nCols = fields.size();
        }
    }
    std::printf("Phenotype file contains %zu columns and %zu rows\n", nCols, nRows);

    Phenotypes ph;
    ph.nCols = nCols;
    ph.nPheno = nRows;
    ph.nInd = nCols > 0 ? nCols - 1 : 0;
    ph.stride = (nRows + kLanes - 1) / kLanes * kLanes;
    ph.values.assign(ph.nInd * ph.stride, 0.0);
    ph.names.reserve(nRows);
    std::vector<uint32_t> missInd, missPheno;  // missing values in row order
    in.rewind();
    uint32_t row = 0;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        split(*line, Delim, fields);
        if (fields.size() != nCols) fatal("Inconsistent number of columns in pheno file\n");
        ph.names.emplace_back(fields[0]);
        for (size_t i = 0; i < ph.nInd; ++i) {
            double v = 0;
            if (isMissingValue(fields[i + 1], v)) {
                missInd.push_back(uint32_t(i));
                missPheno.push_back(row);
            } else {
                ph.values[i * ph.stride + row] = v;
            }
        }
        ++row;
    }
    // by individual, each list in row order (a stable counting sort)
    ph.missStart.assign(ph.nInd + 1, 0);
    for (uint32_t i : missInd) ++ph.missStart[i + 1];
    for (size_t i = 0; i < ph.nInd; ++i) ph.missStart[i + 1] += ph.missStart[i];
    ph.missing.resize(missInd.size());
    std::vector<uint32_t> fill(ph.missStart.begin(), ph.missStart.end() - 1);
    for (size_t j = 0; j < missInd.size(); ++j) ph.missing[fill[missInd[j]]++] = missPheno[j];
    ph.firstPresent.resize(ph.nInd);
    for (size_t i = 0; i < ph.nInd; ++i) {
        uint32_t k = 0;
        for (uint32_t j = ph.missStart[i]; j < ph.missStart[i + 1] && ph.missing[j] == k; ++j) ++k;
        ph.firstPresent[i] = k;
    }
    return ph;
}

// Number of fields of the first line, split by Delim with empty fields kept; 0 for an empty file.
long long firstLineFields(LineReader& in) {
    std::vector<std::string_view> fields;
    auto line = in.next();
    long long n = 0;
    if (line) {
        split(*line, Delim, fields);
        n = (long long)fields.size();
    }
    in.rewind();
    return n;
}

// The genotype file as one stream of tokens separated by white space, line ends included.
class TokenStream {
public:
    explicit TokenStream(LineReader& in) : in_(in) {}

    // Moves to the start of the next token; false when only white space is left.
    bool seek() {
        for (;;) {
            while (p_ != end_ && SpaceSep::is(*p_)) ++p_;
            if (p_ != end_) return true;
            auto line = in_.next();
            if (!line) return false;
            p_ = line->data();
            end_ = p_ + line->size();
        }
    }
    // The token at the current position (after seek()), or the position moved past it.
    std::string_view token() {
        const char* start = p_;
        p_ = skipField<SpaceSep>(p_, end_);
        return std::string_view(start, size_t(p_ - start));
    }
    void skip() { p_ = skipField<SpaceSep>(p_, end_); }
    float number() {
        float v;
        p_ = readProb<SpaceSep>(p_, end_, v);
        return v;
    }

private:
    LineReader& in_;
    const char* p_ = nullptr;  // unread part of the current line: [p_, end_)
    const char* end_ = nullptr;
};

constexpr uint8_t kBadClass = 3;

// The dosage class of probabilities b (one copy) and c (two copies): b + 2c + 0.5 truncated
// toward zero, in single precision. The class is 0, 1 or 2 exactly when that sum lies in (-1, 3);
// anything else, not-a-number included, is kBadClass.
inline uint8_t dosageClass(float b, float c) {
    float x = b + 2.0f * c + 0.5f;
    return (x > -1.0f) & (x < 3.0f) ? uint8_t(int(x)) : kBadClass;
}

// One marker of the genotype stream: 5 leading tokens (the second is the name), then a triplet
// of probabilities per individual, whose first value is not needed.
struct Marker {
    std::string name;
    std::vector<uint8_t> cls;     // dosage class per individual
    std::vector<uint32_t> bad;    // individuals of kBadClass, in order
};

[[noreturn]] void endsInside(long long markerNo, size_t got, size_t need) {
    fatal("Genotype file ends inside marker " + std::to_string(markerNo) + ": " + std::to_string(got) + " of its " +
          std::to_string(need) + " fields\n");
}

// Reads the next marker; false when the stream holds no further token. A stream that ends inside
// a marker ends the run.
bool readMarker(TokenStream& in, long long markerNo, size_t nInd, Marker& m) {
    if (!in.seek()) return false;
    const size_t need = 5 + 3 * nInd;
    in.skip();
    if (!in.seek()) endsInside(markerNo, 1, need);
    m.name.assign(in.token());
    for (size_t f = 2; f < 5; ++f) {
        if (!in.seek()) endsInside(markerNo, f, need);
        in.skip();
    }
    m.bad.clear();
    uint8_t* cls = m.cls.data();
    for (size_t i = 0; i < nInd; ++i) {
        if (!in.seek()) endsInside(markerNo, 5 + 3 * i, need);
        in.skip();
        if (!in.seek()) endsInside(markerNo, 6 + 3 * i, need);
        float b = in.number();
        if (!in.seek()) endsInside(markerNo, 7 + 3 * i, need);
        float c = in.number();
        cls[i] = dosageClass(b, c);
        if (cls[i] == kBadClass) m.bad.push_back(uint32_t(i));
    }
    return true;
}

// Class totals of one marker over every phenotype: for class c and phenotype k, sum[c][k] adds
// the values of the class's individuals in individual order, and the class has size[c] - miss[c][k]
// values of phenotype k.
struct ClassSums {
    std::vector<double> sum;      // [c * stride + k]
    std::vector<uint32_t> miss;   // [c * stride + k]
    uint32_t size[3] = {0, 0, 0};
};

void addRow(double* __restrict sum, const double* __restrict row, size_t n) {
    for (size_t k = 0; k < n; ++k) sum[k] += row[k];
}

void classSums(const Phenotypes& ph, const Marker& m, ClassSums& s) {
    const size_t stride = ph.stride;
    s.sum.assign(3 * stride, 0.0);
    s.miss.assign(3 * stride, 0);
    s.size[0] = s.size[1] = s.size[2] = 0;
    const uint8_t* cls = m.cls.data();
    const double* values = ph.values.data();
    for (size_t i = 0; i < ph.nInd; ++i) {
        unsigned c = cls[i];
        if (c == kBadClass) continue;  // no value of it is used before the run stops
        ++s.size[c];
        addRow(s.sum.data() + c * stride, values + i * stride, stride);
        uint32_t* miss = s.miss.data() + c * stride;
        for (uint32_t j = ph.missStart[i]; j < ph.missStart[i + 1]; ++j) ++miss[ph.missing[j]];
    }
}

// The least-squares line through the class means at x = 1, 2, 3 and its statistics; r2, t and p
// are -1 when not computed.
struct Fit {
    double slope, r2 = -1, t = -1, p = -1;
};

Fit fitClassMeans(const double m[3]) {
    const int g3 = testgroups;
    const double sy = m[0] + m[1] + m[2];
    const double sxy = m[0] + 2 * m[1] + 3 * m[2];
    Fit f;
    f.slope = (sxy * g3 - 6 * sy) / (14 * g3 - 36);  // 6 and 14: sums of x and x² over 1, 2, 3
    const double intercept = (sy - 6 * f.slope) / g3;
    if (std::fabs(f.slope) < slope_lim) return f;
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
            f.p = pValue(f.t);
    }
    return f;
}

// Counters of one marker.
struct MarkerResult {
    long long hits = 0, totalHits = 0;
    SlopeBands bands;
    double absMaxSlope = 0;
    double bestStatistic = -1;
    uint32_t lastCount[3] = {0, 0, 0};  // class counts of the last phenotype
};

// Tests the phenotypes 0 ... nTested - 1 of one marker, writing their hit lines.
MarkerResult testPhenotypes(const Phenotypes& ph, const ClassSums& s, size_t nTested, const std::string& marker,
                            std::string& bestPheno, Writer& hitsOut) {
    MarkerResult r;
    const size_t stride = ph.stride;
    for (size_t k = 0; k < nTested; ++k) {
        double mean[3];
        for (int c = 0; c < 3; ++c) {
            uint32_t n = s.size[c] - s.miss[c * stride + k];
            r.lastCount[c] = n;
            mean[c] = n != 0 ? s.sum[c * stride + k] / double(n) : 0.0;  // an empty class counts with 0
        }
        const Fit f = fitClassMeans(mean);
        const double a = std::fabs(f.slope);
        if (a > r.absMaxSlope) {  // ties keep the earlier phenotype
            r.absMaxSlope = a;
            bestPheno = ph.names[k];
            r.bestStatistic = statistic == 0 ? f.r2 : statistic == 1 ? f.t : f.p;
        }
        if (passesStatistic(f.r2, f.t, f.p)) {
            if (a >= slope_lim) {
                ++r.hits;
                writeHitLine(hitsOut, ph.names[k], marker, f.slope, f.r2, f.t, f.p);
            }
            r.bands.add(a);
        }
        r.totalHits += r.hits;
    }
    return r;
}

void writeSummaryHeader(Writer& out) {
    out.put("Marker\tMarkerID\tHits\tTotHits\t<0.25*slope\t<0.5*slope\t>2*slope\tAbsMaxSlope\t");
    out.put(statisticName(statistic));
    out.put("\tBestPheno\t");
    for (int k = 1; k <= testgroups; ++k) {
        out.put("group");
        out.putInt(k);
        out.put(k < testgroups ? '\t' : '\n');
    }
}

void writeSummaryLine(Writer& out, const std::string& marker, long long markerNo, const MarkerResult& r,
                      const std::string& bestPheno) {
    out.put(marker);
    for (long long v : {markerNo, r.hits, r.totalHits, r.bands.hits02, r.bands.hits03, r.bands.hits04}) {
        out.put('\t');
        out.putInt(v);
    }
    out.put('\t');
    out.putG(r.absMaxSlope);
    out.put('\t');
    out.putG(r.bestStatistic);
    out.put('\t');
    out.put(bestPheno);
    for (uint32_t n : r.lastCount) {
        out.put('\t');
        out.putInt(n);
    }
    out.put('\n');
}

void doFastGwas() {
    testgroups = 3;
    Writer statsOut;
    if (!statsOut.open(Statsname)) fatal("");
    writeSummaryHeader(statsOut);
    LineReader phenoIn;
    if (!phenoIn.open(Phenoname)) fatal("");
    const Phenotypes ph = readPhenotypes(phenoIn);
    phenoIn.close();

    LineReader genoIn;
    if (!genoIn.open(Genoname)) fatal("");
    const long long nCols = firstLineFields(genoIn);
    const long long nInd = (nCols - 5) / 3;  // truncated toward zero, as the count check expects
    if (nInd != (long long)ph.nCols - 1) fatal("Pheno file and geno file contain different number of individuals\n");
    Writer hitsOut;
    if (!hitsOut.open(Outname)) fatal("");
    hitsOut.put(kHitHeader);

    const size_t nRead = nInd > 0 ? size_t(nInd) : 0;
    TokenStream tokens(genoIn);
    Marker m;
    m.cls.assign(nRead, 0);
    ClassSums sums;
    std::string bestPheno;  // carries over from marker to marker
    long long markerNo = 0;
    while (readMarker(tokens, markerNo + 1, nRead, m)) {
        ++markerNo;
        // The run stops at the first phenotype that has a value for an individual of no class;
        // the phenotypes before it are tested and written as usual.
        size_t nTested = ph.nPheno;
        for (uint32_t i : m.bad)
            if (ph.firstPresent[i] < nTested) nTested = ph.firstPresent[i];
        classSums(ph, m, sums);
        const MarkerResult r = testPhenotypes(ph, sums, nTested, m.name, bestPheno, hitsOut);
        if (nTested < ph.nPheno) fatal("gValue error\n");
        if (summaryPasses(r.absMaxSlope, r.bestStatistic)) writeSummaryLine(statsOut, m.name, markerNo, r, bestPheno);
    }

    std::printf("Genotype file contains %lld columns and %lld rows\n\n", nCols, markerNo);
    std::fputs("Your files:\n", stdout);
    std::printf("Phenotypes taken from '%s'\n", Phenoname.c_str());
    std::printf("Genotypes taken from '%s'\n", Genoname.c_str());
    std::printf("Top phenotypes for each SNP are in '%s'\n", Outname.c_str());
    std::printf("Summary statistics by the SNP are in '%s'\n\n", Statsname.c_str());
    clearTable();
    hitsOut.close();
    statsOut.close();
    genoIn.close();
}
}  // namespace

void gwas3() {
    readOptions();
    df1();
    doFastGwas();
}
