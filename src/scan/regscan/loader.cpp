// loader.cpp: loading the regression scan's phenotype table into memory and streaming the
// genotype file, marker by marker, through the chosen analysis.
#include "scan/regscan/loader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <limits>
#include <optional>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/input.h"
#include "core/numbers.h"
#include "core/ordered_work.h"
#include "core/table.h"
#include "core/threads.h"
#include "scan/marker_range.h"
#include "scan/regscan/tokenizer.h"
#include "scan/settings.h"

namespace scan {

namespace {
// The field count of the first non-empty line split by the delimiter, less the five leading
// fields; in is back at its start after it.
int probFieldsOfFirstLine(const Settings& set, LineReader& in) {
    std::string_view first;
    while (auto line = in.next()) {
        if (!line->empty()) {
            first = *line;
            break;
        }
    }
    std::vector<std::string_view> f;
    split(first, set.delim, f);
    if (f.size() > size_t(INT_MAX)) fatal("Line too long in " + set.genoName + "\n");
    in.rewind();
    return int(f.size()) - 5;
}

// phenorows and phenolength from the non-empty lines of the phenotype table; in is back at its
// start after it.
void countPhenotypes(RegscanRun& run, LineReader& in) {
    run.phenorows = 0;
    run.phenolength = 0;
    std::vector<std::string_view> f;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        if (run.phenorows == 0) {
            split(*line, run.set.delim, f);
            run.phenolength = int(std::min<size_t>(f.size() - 1, INT_MAX));
        }
        if (run.phenorows == INT_MAX) fatal("Too many phenotypes in " + run.set.phenoName + "\n");
        ++run.phenorows;
    }
    in.rewind();
}

// Each non-empty line: a name and phenolength values, separated by blanks. A value equal to the
// missing text (or to na_value) is missing; other text is read as a number (not a number reads
// as 0).
void readPhenotypes(RegscanRun& run, LineReader& in) {
    const std::string& phenoName = run.set.phenoName;
    std::vector<std::string_view> words;
    const size_t n = size_t(run.phenolength);
    size_t r = 0;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        if (r == run.phenoNames.size()) fatal("Phenotype table " + phenoName + " changed while read\n");
        splitBlanks(*line, words);
        if (words.size() != n + 1) {
            fatal("Line " + std::to_string(in.lineNumber()) + " of " + phenoName + " has " +
                  std::to_string(words.empty() ? 0 : words.size() - 1) + " values after the name, " +
                  std::to_string(n) + " expected\n");
        }
        run.phenoNames[r] = words[0];
        double sum = 0;
        int count = 0, nUsable = 0;
        for (size_t i = 0; i < n; ++i) {
            if (words[i + 1] == run.set.missing) continue;
            const double v = parseDouble(words[i + 1]);
            sum += v;
            ++count;
            if (v == na_value) continue;
            run.phenoMat[i * run.phenoStride + r] = usable(v) ? v : std::numeric_limits<double>::quiet_NaN();
            ++nUsable;
        }
        run.meanPdata[r] = sum / count;  // no value: 0/0, not a number
        run.phenoCount[r] = nUsable;
        ++r;
    }
}
// The markers of a few genotype blocks on their way through the workers: their batches, the text
// a worker made of them, and what ends the run after them.
struct MarkerChunk {
    std::vector<MarkerBatch> batches;
    size_t used = 0;                  // batches holding markers; all but the last are full
    long long markers = 0;
    BatchText text;
    std::optional<std::string> stop;  // the tokenizer's message: the run ends after this chunk
    bool gvalueStop = false;          // the work ended the run in this chunk

    void add(const RegscanRun& run) {
        if (used == 0 || batches[used - 1].count == MarkerBatch::kSize) {
            if (used == batches.size()) {
                batches.emplace_back();
                batches.back().reset(run.individual.size());
            }
            batches[used++].count = 0;
        }
        batches[used - 1].add(run);
        ++markers;
    }
};

// A chunk is made of whole genotype blocks until it holds this many markers: enough batches that
// a worker's turn outweighs handing it over. The blocks are smaller than on one thread, so that
// a chunk holds a few of them and the first workers start early.
constexpr long long kChunkMarkers = 64;
constexpr size_t kThreadBlock = size_t(1) << 18;

// The scan on nThreads threads: the calling thread reads and tokenizes the genotype file into
// chunks of markers, the workers compute the chunks' batches into text, each with scratch of its
// own, and the calling thread writes the text in input order. The output is the same as on one
// thread: each marker's numbers do not depend on the batch it is in, and a stop (a bad line, a
// read error, a marker outside the dosage classes) comes after the output of everything before it.
void scanOnThreads(RegscanRun& run, const Analysis& analysis, InputFile& in, GenoTokenizer& tok,
                   MarkerChunk*& filling, unsigned nThreads) {
    std::vector<char> block;
    allocateOrStop("Memory error1", [&] { block.resize(kThreadBlock + GenoTokenizer::kPadding); });
    tok.holdStops();
    in.deferErrors(true);
    bool atEnd = false;
    long long progress = run.progress;
    std::optional<std::string> stopText;
    auto produce = [&](MarkerChunk& chunk) {
        if (atEnd) return false;
        chunk.used = 0;
        chunk.markers = 0;
        chunk.stop.reset();
        chunk.text.progress = progress;
        filling = &chunk;
        try {
            while (chunk.markers < kChunkMarkers)
                if (!feedNextBlock(in, block, tok)) {
                    atEnd = true;
                    break;
                }
        } catch (GenoStop& stop) {
            chunk.stop = std::move(stop.message);
            atEnd = true;
        }
        filling = nullptr;
        progress += chunk.markers;
        return chunk.markers > 0 || chunk.stop;
    };
    auto makeWorker = [&] { return analysis.scratch(run); };
    auto work = [&](std::unique_ptr<AnalysisState>& scratch, MarkerChunk& chunk) {
        chunk.text.hits.clear();
        chunk.text.summary.clear();
        chunk.gvalueStop = false;
        for (size_t b = 0; b < chunk.used && !chunk.gvalueStop; ++b)
            chunk.gvalueStop = !analysis.batchText(run, *scratch, chunk.batches[b], chunk.text);
    };
    auto emit = [&](MarkerChunk& chunk) {
        run.sF.put(chunk.text.hits);
        run.sF2.put(chunk.text.summary);
        if (chunk.gvalueStop) stopText = "gvalue error\n";
        else if (chunk.stop) stopText = chunk.stop;
        return !stopText;
    };
    runOrdered<MarkerChunk>(nThreads, produce, makeWorker, work, emit);
    if (stopText) fatal(*stopText);
    run.progress = progress;
}
}  // namespace

void getData(RegscanRun& run, const Analysis& analysis) {
    const Settings& set = run.set;
    const unsigned nThreads = threadCount();
    guardFiles({set.genoName, set.phenoName}, {set.outName, set.statsName});
    // each file is opened once, so that a pipe or FIFO can be read again from its kept copy
    LineReader genoIn, phenoIn;
    genoIn.openOrFail(set.genoName, "", Passes::Two);  // its first line, then all
    run.genolength = probFieldsOfFirstLine(set, genoIn);
    phenoIn.openOrFail(set.phenoName, "", Passes::Two);  // counted, then read
    countPhenotypes(run, phenoIn);
    if (run.genolength / 3 != run.phenolength)
        fatalIndividualCounts(set, "Phenotype and genotype files contain different number of individuals\n",
                              run.phenolength, run.genolength / 3);
    if (run.genolength < 3) fatal("No genotypes\n");

    const size_t nInd = size_t(run.genolength / 3), nPheno = size_t(run.phenorows);
    std::printf("Data for %i individuals\n", run.genolength / 3);
    MarkerChunk* filling = nullptr;  // where the markers go on several threads
    auto onMarker = [&run, &analysis, nInd, &filling](std::string_view marker, const float* g) {
        run.rsnumber.assign(marker);
        double sum = 0;
        for (size_t i = 0; i < nInd; ++i) {
            const float d = float(double(g[2 * i]) + 2.0 * double(g[2 * i + 1]));
            run.individual[i] = d;
            sum += d;
        }
        run.mean_ad = sum / double(nInd);
        if (filling)
            filling->add(run);
        else
            analysis.analyse(run);
    };
    std::vector<char> block;
    allocateOrStop("Memory error1", [&] { block.resize(kGenoBlock + GenoTokenizer::kPadding); });
    allocateOrStop("Memory error2", [&] { run.individual.assign(nInd, 0.0f); });
    std::optional<GenoTokenizer> tok;
    auto finishAnalysis = [&run, &analysis] { analysis.finish(run); };
    allocateOrStop("Memory error3", [&] { tok.emplace(run.genolength, set.genoName, onMarker, finishAnalysis); });
    allocateOrStop("Memory error4", [&] { run.meanPdata.assign(nPheno, 0.0); });
    run.phenoStride = (nPheno + kPhenoLanes - 1) / kPhenoLanes * kPhenoLanes;
    allocateOrStop("", [&] {
        run.phenoMat.assign(nInd * run.phenoStride, kMissing);
        run.phenoCount.assign(nPheno, 0);
        run.phenoNames.assign(nPheno, std::string());
    });

    std::printf("Phenotypes from %s\n", set.phenoName.c_str());
    readPhenotypes(run, phenoIn);
    phenoIn.close();

    run.sF.openOrFail(set.outName, "");
    run.sF2.openOrFail(set.statsName, "");
    analysis.setup(run);
    run.progress = set.markers.before();  // the markers before the range count as analysed
    tok->limit(set.markers.first, set.markers.last);

    if (nThreads > 1)
        scanOnThreads(run, analysis, genoIn.source(), *tok, filling, nThreads);
    else
        scanGenotypes(genoIn.source(), block, *tok);
    analysis.finish(run);
    printRangeLines(set.markers, set.genoName);
    run.sF.close();
    run.sF2.close();
}

}  // namespace scan
