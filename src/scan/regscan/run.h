// run.h: what one run of the regression scan owns (its settings, the phenotype table in memory,
// the current marker and both outputs), and the interface of its analyses.
//
// The phenotype table has one phenotype per line, its name and one value per individual. The
// genotype file has one marker per line: field 2 is the marker name, fields 6 on are
// probabilities, three per individual (classes 0, 1, 2); the dosage of an individual is
// P(class 1) + 2 P(class 2).
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/table.h"
#include "core/text_buffer.h"
#include "scan/bins.h"
#include "scan/settings.h"
#include "scan/student_t.h"

namespace scan {

// The analysis of a run, by the number "-type" takes: normal, bygeno, bypheno, full.
enum class RegType { Normal = 1, ByGeno = 2, ByPheno = 3, Full = 4 };

// A missing phenotype value. A value read as exactly -99.99 is treated as missing too.
inline constexpr double na_value = -99.99;

// A missing value in the phenotype matrix: a not-a-number that no value read keeps (one read with
// these bits is stored as the usual not-a-number, which computes and prints the same).
inline constexpr uint64_t kMissingBits = 0x7ffc'0000'0000'a5a5ull;
inline const double kMissing = std::bit_cast<double>(kMissingBits);
inline bool usable(double v) { return std::bit_cast<uint64_t>(v) != kMissingBits; }

// Phenotypes of the matrix are padded to a multiple of this many.
inline constexpr size_t kPhenoLanes = 8;

// What an analysis keeps from marker to marker; each analysis derives its own.
struct AnalysisState {
    virtual ~AnalysisState() = default;
};

struct RegscanRun {
    Settings set;
    BinDefs bins;      // bypheno only
    StudentT table;
    RegType type = RegType::Normal;

    int phenorows = 0;    // phenotypes (non-empty lines of the phenotype table)
    int phenolength = 0;  // individuals in the phenotype table
    int genolength = 0;   // probability fields per genotype line

    // Phenotype values laid out per individual, so that one pass over the individuals updates
    // the sums of every phenotype: the value of phenotype r for individual i is
    // phenoMat[i * phenoStride + r], and kMissing where it is missing. phenoStride is phenorows
    // rounded up to kPhenoLanes; the padding phenotypes are missing everywhere.
    size_t phenoStride = 0;
    std::vector<double> phenoMat;
    std::vector<int> phenoCount;  // usable values per phenotype
    std::vector<std::string> phenoNames;
    std::vector<double> meanPdata;  // mean of the values read (missing ones left out)

    // The current marker: dosage per individual, their mean, and the marker name.
    std::vector<float> individual;
    double mean_ad = 0;
    std::string rsnumber;

    Writer sF, sF2;           // the hit table (outName) and the summary table (statsName)
    long long progress = 0;   // markers analysed so far by bygeno, bypheno and full

    std::unique_ptr<AnalysisState> state;  // the analysis's, made by its setup
};

// The analysis's state, as its setup made it.
template <class State>
State& stateOf(RegscanRun& run) {
    return static_cast<State&>(*run.state);
}
template <class State>
const State& stateOf(const RegscanRun& run) {
    return static_cast<const State&>(*run.state);
}

// Where the markers of a batch go: their hit lines, their summary lines and the count of markers
// analysed, one more per marker (its number in the summary). Out is the run's Writer, or the
// TextBuffer of a worker thread.
template <class Out>
struct BatchSink {
    Out& hits;
    Out& summary;
    long long& progress;
};

// The text a worker makes of a few batches, written by the calling thread in input order;
// progress counts on from the markers before them.
struct BatchText {
    TextBuffer hits, summary;
    long long progress = 0;
};

struct MarkerBatch;

// Which Student-t table an analysis converts its t statistics with.
enum class TableChoice { None, Df1, ForBins, Df10 };

// One regression analysis. Analyses that work on several markers at a time write a marker's
// output after later calls; finish writes out the rest, at the end of the genotype file and
// before an error in it ends the run.
struct Analysis {
    RegType type;
    TableChoice table;
    void (*setup)(RegscanRun& run);    // both outputs are open, the phenotypes loaded: headers, state
    void (*analyse)(RegscanRun& run);  // the run's current marker
    void (*finish)(RegscanRun& run);
    // For runs on several threads, after setup: the scratch of one worker (what its batches
    // fill; what setup computed stays in run.state, read by every worker), and the text of one
    // batch into out. batchText returns false where the batch ends the run, with "gvalue error\n"
    // after what out holds.
    std::unique_ptr<AnalysisState> (*scratch)(const RegscanRun& run);
    bool (*batchText)(const RegscanRun& run, AnalysisState& scratch, const MarkerBatch& batch, BatchText& out);
};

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
    void reset(size_t nInd);          // room for kSize markers of nInd individuals, none held
    bool add(const RegscanRun& run);  // holds the run's current marker; true when the batch is full
};

}  // namespace scan
