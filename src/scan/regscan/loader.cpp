// loader.cpp: loading the regression scan's phenotype table into memory and streaming the
// genotype file, marker by marker, through the chosen analysis.
#include "scan/regscan/loader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/input.h"
#include "core/numbers.h"
#include "core/probs.h"
#include "scan/student_t.h"
#include "scan/regscan/class_fits.h"
#include "scan/regscan/bin_fits.h"
#include "scan/settings.h"

int type = 1;
int phenorows = 0, phenolength = 0, genolength = 0;
size_t phenoStride = 0;
std::vector<double> phenoMat;
std::vector<int> phenoCount;
std::vector<std::string> phenoNames;
std::vector<double> meanPdata;
std::vector<float> individual;
double mean_ad = 0;
std::string rsnumber;
Writer sF, sF2;

namespace {
// Bit k set where byte k of the 64 bytes at p is a blank.
inline uint64_t blankMask(const char* p) {
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' ');
    uint64_t mask = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        mask |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)))) << (16 * k);
    }
    return mask;
#else
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) mask |= uint64_t(p[k] == ' ') << k;
    return mask;
#endif
}

// The field count of the first non-empty line split by Delim, less the five leading fields.
int probFieldsOfFirstLine() {
    LineReader in;
    if (!in.open(Genoname)) fatal("");
    std::string_view first;
    while (auto line = in.next()) {
        if (!line->empty()) {
            first = *line;
            break;
        }
    }
    std::vector<std::string_view> f;
    split(first, Delim, f);
    if (f.size() > size_t(INT_MAX)) fatal("Line too long in " + Genoname + "\n");
    return int(f.size()) - 5;
}

// phenorows and phenolength from the non-empty lines of the phenotype table.
void countPhenotypes() {
    LineReader in;
    if (!in.open(Phenoname)) fatal("");
    phenorows = 0;
    phenolength = 0;
    std::vector<std::string_view> f;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        if (phenorows == 0) {
            split(*line, Delim, f);
            phenolength = int(std::min<size_t>(f.size() - 1, INT_MAX));
        }
        if (phenorows == INT_MAX) fatal("Too many phenotypes in " + Phenoname + "\n");
        ++phenorows;
    }
}

// Each non-empty line: a name and phenolength values, separated by blanks. A value equal to
// Missing (or to na_value) is missing; other text is read as a number (not a number reads as 0).
void readPhenotypes() {
    LineReader in;
    if (!in.open(Phenoname)) fatal("");
    std::vector<std::string_view> words;
    const size_t n = size_t(phenolength);
    size_t r = 0;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        if (r == phenoNames.size()) fatal("Phenotype table " + Phenoname + " changed while read\n");
        splitBlanks(*line, words);
        if (words.size() != n + 1) {
            fatal("Line " + std::to_string(in.lineNumber()) + " of " + Phenoname + " has " +
                  std::to_string(words.empty() ? 0 : words.size() - 1) + " values after the name, " +
                  std::to_string(n) + " expected\n");
        }
        phenoNames[r] = words[0];
        double sum = 0;
        int count = 0, nUsable = 0;
        for (size_t i = 0; i < n; ++i) {
            if (words[i + 1] == Missing) continue;
            const double v = parseDouble(words[i + 1]);
            sum += v;
            ++count;
            if (v == na_value) continue;
            phenoMat[i * phenoStride + r] = usable(v) ? v : std::numeric_limits<double>::quiet_NaN();
            ++nUsable;
        }
        meanPdata[r] = sum / count;  // no value: 0/0, not a number
        phenoCount[r] = nUsable;
        ++r;
    }
}

void analyse() {
    switch (type) {
        case 1:
            dataAnalysis1();
            break;
        case 2:
            dataAnalysis2();
            break;
        case 3:
            dataAnalysis3();
            break;
        case 4:
            dataAnalysis4();
            break;
        default:
            break;
    }
}

void releaseTables() {
    phenoMat = {};
    phenoCount = {};
    phenoNames = {};
    meanPdata = {};
    individual = {};
    rsnumber = {};
}
}  // namespace

namespace {
VectorIsa widestIsa() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f")) return VectorIsa::Avx512;
    if (__builtin_cpu_supports("avx2")) return VectorIsa::Avx2;
#endif
    return VectorIsa::Base;
}
VectorIsa chosenIsa = widestIsa();
}  // namespace

VectorIsa vectorIsa() { return chosenIsa; }

void allocationFailed(const char* msg) {
    std::fputs(msg, stderr);
    fatal("");
}

bool useVectorIsa(VectorIsa isa) {
    if (int(isa) > int(widestIsa())) return false;
    chosenIsa = isa;
    return true;
}

void MarkerBatch::reset() {
    const size_t nInd = size_t(phenolength);
    dose.assign(kSize * nInd, 0.0);  // rows of a short last batch keep what they held
    names.assign(kSize, std::string());
    means.assign(kSize, 0.0);
    count = 0;
}

bool MarkerBatch::add() {
    std::copy(individual.begin(), individual.end(), dose.begin() + ptrdiff_t(count * individual.size()));
    names[count] = rsnumber;
    means[count] = mean_ad;
    return ++count == kSize;
}

namespace {
// The blanks of a line, in order, found 64 bytes at a time.
class BlankCursor {
public:
    // The line is [s, e); 64 bytes from every position before e must be readable.
    BlankCursor(const char* s, const char* e) : chunk_(s), end_(e) { load(); }
    // The next blank, or e when there is none left.
    const char* next() {
        while (bits_ == 0) {
            chunk_ += 64;
            if (chunk_ >= end_) return end_;
            load();
        }
        const char* q = chunk_ + unsigned(__builtin_ctzll(bits_));
        bits_ &= bits_ - 1;
        return q;
    }

private:
    void load() {
        bits_ = blankMask(chunk_);
        if (size_t(end_ - chunk_) < 64) bits_ &= (uint64_t(1) << (end_ - chunk_)) - 1;
    }
    const char* chunk_;
    const char* end_;
    uint64_t bits_ = 0;
};

// The probability field [s, e), as the core's reader reads it: the usual forms ("0", "1", 0 or
// 1 with a point and up to four decimals) from its table, any other text whole as a number (not
// a number reads as 0).
inline float probField(const char* s, const char* e) { return probOfField(s, size_t(e - s)); }
}  // namespace

GenoTokenizer::GenoTokenizer(int nProbs, std::string fileName, MarkerFn onMarker, std::function<void()> beforeStop)
    : probs_(2 * size_t(nProbs > 0 ? nProbs / 3 : 0)),
      nTriplets_(probs_.size() / 2),
      nFields_(size_t(nProbs > 0 ? nProbs : 0) + 5),
      fileName_(std::move(fileName)),
      onMarker_(std::move(onMarker)),
      beforeStop_(std::move(beforeStop)) {}

void GenoTokenizer::stop(const std::string& msg) {
    if (auto f = std::exchange(beforeStop_, {})) f();
    fatal(msg);
}

void GenoTokenizer::carry(const char* p, const char* end, bool pad) {
    try {
        carry_.insert(carry_.end(), p, end);
        if (pad) carry_.resize(carry_.size() + kPadding);
    } catch (const std::exception&) {
        stop("Not enough memory for line " + std::to_string(lineNo_ + 1) + " of " + fileName_ + "\n");
    }
}

void GenoTokenizer::feed(const char* p, size_t n) {
    const char* end = p + n;
    if (cut_) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
        const size_t len = carry_.size() + size_t((lf ? lf : end) - p);
        carry(p, lf ? lf : end, lf != nullptr);
        if (!lf) return;
        cut_ = false;
        line(carry_.data(), carry_.data() + len);
        carry_.clear();
        p = lf + 1;
    }
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) {
            carry(p, end, false);
            cut_ = true;
            return;
        }
        line(p, lf);
        p = lf + 1;
    }
}

void GenoTokenizer::finish() {
    if (!cut_) return;
    const size_t len = carry_.size();
    carry(nullptr, nullptr, true);
    cut_ = false;
    line(carry_.data(), carry_.data() + len);
    carry_.clear();
}

void GenoTokenizer::line(const char* s, const char* e) {
    ++lineNo_;
    if (e > s && e[-1] == '\r') --e;  // a CR before the LF belongs to the line end
    if (e == s) return;                // an empty line
    BlankCursor blanks(s, e);
    const char* f = s;  // start of the current field
    for (size_t k = 0; k < 5; ++k) {  // the leading fields
        const char* q = blanks.next();
        if (q == e) fieldCountError(k + 1);
        if (k == 1) marker_.assign(f, size_t(q - f));
        f = q + 1;
    }
    // triplets followed by a blank: all but the last, which may end the line
    float* out = probs_.data();
    size_t fieldNo = 5;
    for (size_t t = 1; t < nTriplets_; ++t) {
        const char* q0 = blanks.next();
        const char* q1 = blanks.next();
        const char* q2 = blanks.next();
        if (q2 == e) fieldCountError(fieldNo + (q0 != e) + (q1 != e) + 1);
        out[0] = probField(q0 + 1, q1);
        out[1] = probField(q1 + 1, q2);
        out += 2;
        f = q2 + 1;
        fieldNo += 3;
    }
    // the rest one by one: the last triplet and up to two fields after it
    const size_t tripletEnd = 5 + 3 * nTriplets_;
    for (;;) {
        const char* q = blanks.next();
        if (fieldNo < tripletEnd && (fieldNo - 5) % 3 != 0) *out++ = probField(f, q);
        if (q == e) break;
        f = q + 1;
        ++fieldNo;
    }
    if (fieldNo + 1 != nFields_) fieldCountError(fieldNo + 1);
    onMarker_(marker_, probs_.data());
}

void GenoTokenizer::fieldCountError(size_t fields) {
    stop("Line " + std::to_string(lineNo_) + " of " + fileName_ + " has " + std::to_string(fields) + " fields, " +
          std::to_string(nFields_) + " expected\n");
}

bool scanGenotypes(const std::string& path, std::vector<char>& block, GenoTokenizer& tok) {
    InputFile in;
    if (!in.open(path)) return false;
    const size_t blockBytes = block.size() - GenoTokenizer::kPadding;
    while (const size_t n = in.read(block.data(), blockBytes)) tok.feed(block.data(), n);
    tok.finish();
    return true;
}

void getData() {
    guardFiles({Genoname, Phenoname}, {Outname, Statsname});
    genolength = probFieldsOfFirstLine();
    countPhenotypes();
    if (genolength / 3 != phenolength) fatal("Phenotype and genotype files contain different number of individuals\n");
    if (genolength < 3) fatal("No genotypes\n");

    const size_t nInd = size_t(genolength / 3), nPheno = size_t(phenorows);
    std::printf("Data for %i individuals\n", genolength / 3);
    auto onMarker = [nInd](std::string_view marker, const float* g) {
        rsnumber.assign(marker);
        double sum = 0;
        for (size_t i = 0; i < nInd; ++i) {
            const float d = float(double(g[2 * i]) + 2.0 * double(g[2 * i + 1]));
            individual[i] = d;
            sum += d;
        }
        mean_ad = sum / double(nInd);
        analyse();
    };
    std::vector<char> block;
    allocateOrStop("Memory error1", [&] { block.resize(kGenoBlock + GenoTokenizer::kPadding); });
    allocateOrStop("Memory error2", [&] { individual.assign(nInd, 0.0f); });
    std::optional<GenoTokenizer> tok;
    auto finishAnalysis = [] {
        if (type == 1) finishAnalysis1();
        if (type == 2) finishAnalysis2();
        if (type == 3) finishAnalysis3();
        if (type == 4) finishAnalysis4();
    };
    allocateOrStop("Memory error3", [&] { tok.emplace(genolength, Genoname, onMarker, finishAnalysis); });
    allocateOrStop("Memory error4", [&] { meanPdata.assign(nPheno, 0.0); });
    phenoStride = (nPheno + kPhenoLanes - 1) / kPhenoLanes * kPhenoLanes;
    allocateOrStop("", [&] {
        phenoMat.assign(nInd * phenoStride, kMissing);
        phenoCount.assign(nPheno, 0);
        phenoNames.assign(nPheno, std::string());
    });

    std::printf("Phenotypes from %s\n", Phenoname.c_str());
    readPhenotypes();

    sF.openOrFail(Outname, "");
    sF2.openOrFail(Statsname, "");
    if (type == 1) initializeAnalysis1();
    if (type == 2) initializeAnalysis2();
    if (type == 3) initializeAnalysis3();
    if (type == 4) initializeAnalysis4();
    if (type == 2) putRegHitHeader(sF);

    if (!scanGenotypes(Genoname, block, *tok)) {
        std::fputs("File error", stderr);
        fatal("");
    }
    finishAnalysis();
    clearTable();
    sF.close();
    sF2.close();
    releaseTables();
}
