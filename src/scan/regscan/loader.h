// loader.h: the regression scan's data in memory, the genotype byte tokenizer, and getData,
// which loads the phenotype table and streams the genotype file through the chosen analysis.
//
// The genotype file has one marker per line: fields end at a blank (byte 32), lines at a line
// feed (byte 10); field 2 is the marker name, fields 6 on are probabilities, three per
// individual (classes 0, 1, 2). The dosage of an individual is P(class 1) + 2 P(class 2).
// The phenotype table has one phenotype per line, its name and one value per individual.
#pragma once
#include <cstddef>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/table.h"

extern int type;  // analysis: 1 normal, 2 bygeno, 3 bypheno, 4 full; any other runs none

extern int phenorows;    // phenotypes (non-empty lines of the phenotype table)
extern int phenolength;  // individuals in the phenotype table
extern int genolength;   // probability fields per genotype line

// A missing phenotype value. A value read as exactly -99.99 is treated as missing too.
inline constexpr double na_value = -99.99;

// Phenotype values laid out per individual, so that one pass over the individuals updates the
// sums of every phenotype: the value of phenotype r for individual i is
// phenoMat[i * phenoStride + r], and kMissing where it is missing. phenoStride is phenorows
// rounded up to kPhenoLanes; the padding phenotypes are missing everywhere.
inline constexpr size_t kPhenoLanes = 8;
extern size_t phenoStride;
extern std::vector<double> phenoMat;
extern std::vector<int> phenoCount;  // usable values per phenotype
extern std::vector<std::string> phenoNames;
extern std::vector<double> meanPdata;  // mean of the values read (missing ones left out)

// A missing value in phenoMat: a not-a-number that no value read keeps (one read with these
// bits is stored as the usual not-a-number, which computes and prints the same).
inline constexpr uint64_t kMissingBits = 0x7ffc'0000'0000'a5a5ull;
inline const double kMissing = std::bit_cast<double>(kMissingBits);
inline bool usable(double v) { return std::bit_cast<uint64_t>(v) != kMissingBits; }

// A few phenotypes of one individual as one vector value, for the analyses' inner loops: W
// lanes of doubles (D), of their bits (U) or of floats (F), W = 2, 4 or 8 as the processor's
// vector registers hold. Every lane is computed as the scalar code would compute it, so the
// width changes no digit. Vectors are passed by reference: the widest ones have no common
// calling convention.
template <size_t W>
struct LanesOf;
template <>
struct LanesOf<2> {
    typedef double D __attribute__((vector_size(16)));
    typedef uint64_t U __attribute__((vector_size(16)));
    typedef float F __attribute__((vector_size(8)));
};
template <>
struct LanesOf<4> {
    typedef double D __attribute__((vector_size(32)));
    typedef uint64_t U __attribute__((vector_size(32)));
    typedef float F __attribute__((vector_size(16)));
};
template <>
struct LanesOf<8> {
    typedef double D __attribute__((vector_size(64)));
    typedef uint64_t U __attribute__((vector_size(64)));
    typedef float F __attribute__((vector_size(32)));
};
template <class V>
inline void load(V& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}
template <class V>
inline void store(double* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}
// The lanes of phenotype values from p: use gets all bits set where the value is usable and 0
// where it is missing, v the value where usable and +0 where missing, so that missing values
// add nothing to a sum.
template <class V, class U>
inline void loadValues(V& v, U& use, const double* p) {
    static_assert(sizeof(V) == sizeof(U) && sizeof(V) > sizeof(double));
    load(v, p);
    use = ~(U)((U)v == kMissingBits);  // "==" has vector forms everywhere, "!=" not
    v = (V)((U)v & use);
}
// In the loops, x - V{} is x in every lane (x - 0 is x, negative zero included).

// The widest vector instructions of this processor that the analyses have kernels for.
enum class VectorIsa { Base, Avx2, Avx512 };
VectorIsa vectorIsa();
// Uses isa instead, if the processor has it (tests compare the kernels); false if it has not.
bool useVectorIsa(VectorIsa isa);

namespace lanes_detail {
template <size_t kK, size_t kW>
using Shape = std::pair<std::integral_constant<size_t, kK>, std::integral_constant<size_t, kW>>;
template <size_t kK, size_t kW, size_t kAll, class Kernel>
[[gnu::flatten]] inline void runBase(Kernel& kernel, size_t stride) {
    for (size_t first = 0; first < stride; first += kW)
        for (size_t k0 = 0; k0 < kAll; k0 += kK) kernel(k0, first, Shape<kK, kW>{});
}
#if defined(__x86_64__)
template <size_t kK, size_t kW, size_t kAll, class Kernel>
[[gnu::target("avx2"), gnu::flatten]] inline void runAvx2(Kernel& kernel, size_t stride) {
    for (size_t first = 0; first < stride; first += kW)
        for (size_t k0 = 0; k0 < kAll; k0 += kK) kernel(k0, first, Shape<kK, kW>{});
}
template <size_t kK, size_t kW, size_t kAll, class Kernel>
[[gnu::target("avx512f"), gnu::flatten]] inline void runAvx512(Kernel& kernel, size_t stride) {
    for (size_t first = 0; first < stride; first += kW)
        for (size_t k0 = 0; k0 < kAll; k0 += kK) kernel(k0, first, Shape<kK, kW>{});
}
#endif
}  // namespace lanes_detail

// Runs kernel(k0, first, shape) for the markers k0 = 0, K, 2K, ... below kAll and the
// phenotypes first = 0, W, 2W, ... below phenoStride, compiled for the widest vector
// instructions the processor has; decltype(shape)::first_type::value is K, second_type W:
// W = 8 and K = kK8 with AVX-512, W = 4 and K = kK4 with AVX2, W = 2 and K = kK2 otherwise.
// Each K is what keeps the kernel's sums in registers.
template <size_t kAll, size_t kK8, size_t kK4, size_t kK2, class Kernel>
void forLaneBlocks(Kernel&& kernel) {
    static_assert(kAll % kK8 == 0 && kAll % kK4 == 0 && kAll % kK2 == 0 && kPhenoLanes % 8 == 0);
#if defined(__x86_64__)
    switch (vectorIsa()) {
        case VectorIsa::Avx512:
            lanes_detail::runAvx512<kK8, 8, kAll>(kernel, phenoStride);
            return;
        case VectorIsa::Avx2:
            lanes_detail::runAvx2<kK4, 4, kAll>(kernel, phenoStride);
            return;
        case VectorIsa::Base:
            break;
    }
#endif
    lanes_detail::runBase<kK2, 2, kAll>(kernel, phenoStride);
}

// Runs f, which allocates tables; when memory runs out, writes msg (may be empty) to the error
// stream and ends the run with status 1.
void allocationFailed(const char* msg);
template <class F>
void allocateOrStop(const char* msg, F&& f) {
    try {
        f();
    } catch (const std::exception&) {
        allocationFailed(msg);
    }
}

// Markers held back by an analysis that works on several at a time: each pass over phenoMat
// then serves all of them, while each marker's sums still run over the individuals in order.
struct MarkerBatch {
    static constexpr size_t kSize = 8;
    std::vector<double> dose;         // kSize rows of dosages, one per individual (the floats, exactly)
    std::vector<std::string> names;   // marker names
    std::vector<double> means;        // mean dosages
    size_t count = 0;
    void reset();                     // room for kSize markers of phenolength individuals, none held
    bool add();                       // holds the current marker; true when the batch is full
};

// The current marker: dosage per individual, their mean, and the marker name.
extern std::vector<float> individual;
extern double mean_ad;
extern std::string rsnumber;

// The hit table (Outname) and the summary table (Statsname).
extern Writer sF, sF2;

// A probability field of len bytes at p (8 bytes from p must be readable). The fixed form, one
// digit, a point and up to three decimals ("0.", "1.5", "0.25", "0.973"), is read step by step:
// 1.0 if the digit is 1, otherwise 0.0, then each decimal d in turn adds d/10, d/100 or d/1000,
// each sum computed in double precision and rounded to float. That differs from the correctly
// rounded value by one float step for many three-decimal texts ("0.73" reads as 0.72999996), and
// a digit other than 1 counts as 0 ("2.5" reads as 0.5). Any other text is read whole as a number
// (not a number reads as 0).
float ctextToFloat(const char* p, size_t len);

// Splits the bytes of a genotype file into marker lines and hands each one on. A carriage
// return right before a line feed belongs to the line end; empty lines are skipped; a last line
// without a line feed is a line too. Every line must have nProbs + 5 fields: any other count
// ends the run with a message naming the line. Bytes may come in blocks of any size; a line
// that spans blocks is put together in a buffer of its own, so memory is the block plus the
// longest line.
//
// Only what the dosages need is read: of the nProbs / 3 complete triplets, P(class 1) and
// P(class 2); the P(class 0) fields and one or two fields after the last triplet are counted
// but not read.
class GenoTokenizer {
public:
    // Called for every marker line with its name and probs[2i] = P(class 1), probs[2i + 1] =
    // P(class 2) of individual i.
    using MarkerFn = std::function<void(std::string_view marker, const float* probs)>;
    static constexpr size_t kPadding = 64;

    // beforeStop runs before a malformed line or a read error ends the run, so that markers
    // whose output is still held back get written first.
    GenoTokenizer(int nProbs, std::string fileName, MarkerFn onMarker, std::function<void()> beforeStop = {});
    // Parses n bytes at p; the kPadding bytes after them must be readable (any values).
    void feed(const char* p, size_t n);
    // End of the input.
    void finish();
    // Ends the run with msg, after beforeStop.
    [[noreturn]] void stop(const std::string& msg);

private:
    // One whole line [s, e) without its line feed; kPadding bytes after e must be readable.
    void line(const char* s, const char* e);
    [[noreturn]] void fieldCountError(size_t fields);
    void carry(const char* p, const char* end, bool pad);  // appends to carry_, padded if pad

    std::vector<float> probs_;  // the class 1 and 2 probabilities of the current line
    size_t nTriplets_;          // 3 * nTriplets_ of the probability fields are read as triplets
    size_t nFields_;            // fields a line must have
    std::string fileName_;
    MarkerFn onMarker_;
    std::function<void()> beforeStop_;
    std::vector<char> carry_;  // the start of a line that continues in the next block
    bool cut_ = false;         // whether carry_ holds such a start
    std::string marker_;
    uint64_t lineNo_ = 0;  // 1-based, empty lines included
};

// Feeds the genotype file (gzip read transparently) to tok in blocks of block.size() - kPadding
// bytes (block must be larger than kPadding). False when the file cannot be opened.
bool scanGenotypes(const std::string& path, std::vector<char>& block, GenoTokenizer& tok);

// Block size of the genotype reads.
inline constexpr size_t kGenoBlock = size_t(1) << 22;

// Loads the phenotype table, opens both outputs, prepares the analysis of `type`, runs it for
// every genotype line, closes everything and empties the Student-t table. Failures end the run.
void getData();
