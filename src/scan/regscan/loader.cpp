// loader.cpp: loading the regression scan's phenotype table into memory and streaming the
// genotype file, marker by marker, through the chosen analysis.
#include "scan/regscan/loader.h"

#include <algorithm>
#include <climits>
#include <cstring>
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
// The dosages of the individuals (P(class 1) + 2 P(class 2), from the tokenizer's probs) into
// dose; returns their mean.
double dosages(const float* probs, size_t nInd, float* dose) {
    double sum = 0;
    for (size_t i = 0; i < nInd; ++i) {
        const float d = float(double(probs[2 * i]) + 2.0 * double(probs[2 * i + 1]));
        dose[i] = d;
        sum += d;
    }
    return sum / double(nInd);
}

// Whole lines of the genotype file on their way through the workers: the lines, the marker
// batches a worker made of them, the text it made of those, and what ends the run after them.
struct MarkerChunk {
    std::vector<char> bytes;  // whole lines, then GenoTokenizer::kPadding bytes
    size_t size = 0;          // of the lines
    uint64_t lineNo = 0;      // lines of the file before them
    long long markerLines = 0;  // marker lines before them
    bool last = false;        // the end of the file: the last line may have no line feed
    std::optional<std::string> readStop;  // a read error after these lines

    std::vector<MarkerBatch> batches;
    size_t used = 0;  // batches holding markers; all but the last are full
    BatchText text;
    std::optional<std::string> stop;  // a bad line: the run ends after the markers before it
    bool gvalueStop = false;          // the work ended the run in this chunk

    void add(std::string_view name, const float* dose, size_t nInd, double mean) {
        if (used == 0 || batches[used - 1].count == MarkerBatch::kSize) {
            if (used == batches.size()) {
                batches.emplace_back();
                batches.back().reset(nInd);
            }
            batches[used++].count = 0;
        }
        MarkerBatch& b = batches[used - 1];
        std::copy(dose, dose + nInd, b.dose.begin() + ptrdiff_t(b.count * nInd));
        b.names[b.count].assign(name);
        b.means[b.count] = mean;
        ++b.count;
    }
};

// A chunk holds at least this many marker lines (or the rest of the file): enough batches that a
// worker's turn outweighs handing it over.
constexpr long long kChunkMarkers = 64;

// One worker: its tokenizer (stops held, for the chunk to report), the dosages of the current
// marker and the analysis's scratch.
struct ChunkWorker {
    std::unique_ptr<AnalysisState> scratch;
    std::vector<float> dose;
    MarkerChunk* filling = nullptr;
    std::optional<GenoTokenizer> tok;
};

// The scan on nThreads threads: the calling thread reads the genotype file into chunks of whole
// lines and counts their lines and marker lines; the workers tokenize the chunks and compute
// their batches into text, each with a tokenizer and scratch of its own; the calling thread
// writes the text in input order. The output is the same as on one thread: each marker's numbers
// do not depend on the batch it is in, every line is numbered as in the whole file, and a stop (a
// bad line, a read error, a marker outside the dosage classes) comes after the output of
// everything before it.
void scanOnThreads(RegscanRun& run, const Analysis& analysis, InputFile& in, unsigned nThreads) {
    const Settings& set = run.set;
    const size_t nInd = size_t(run.genolength / 3);
    const long long first = set.markers.first, last = set.markers.last;
    in.deferErrors(true);
    std::vector<char> rest;  // the start of a line that continues in the next chunk
    bool atEnd = false;
    uint64_t lineNo = 0;
    long long markerLines = 0;
    const long long progress0 = run.progress;
    // markers analysed before the first n marker lines are done
    auto analysedBefore = [&](long long n) {
        return progress0 + std::clamp(n - (first - 1), 0LL, last >= first ? last - first + 1 : 0LL);
    };
    // counts the lines of [p, e): each ends in a line feed, but at the end of the file the last
    auto countLines = [&](const char* p, const char* e) {
        while (p < e) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(e - p)));
            const char* end = lf ? lf : e;
            ++lineNo;
            if (end > p && !(end - p == 1 && *p == '\r')) ++markerLines;
            p = end + 1;
        }
    };
    auto produce = [&](MarkerChunk& chunk) {
        if (atEnd) return false;
        chunk.lineNo = lineNo;
        chunk.markerLines = markerLines;
        chunk.text.progress = analysedBefore(markerLines);
        chunk.last = false;
        chunk.readStop.reset();
        chunk.bytes.assign(rest.begin(), rest.end());
        size_t cut = 0;  // whole lines counted so far
        // reads as one thread does: block after block until a marker line after the range is seen
        while (markerLines - chunk.markerLines < kChunkMarkers && markerLines <= last) {
            const size_t have = chunk.bytes.size();
            chunk.bytes.resize(have + kGenoBlock);
            size_t n = 0;
            try {
                n = in.read(chunk.bytes.data() + have, kGenoBlock);
            } catch (const InputError& e) {
                chunk.readStop = e.what();
            }
            chunk.bytes.resize(have + n);
            if (n == 0) {
                if (!chunk.readStop) {  // the end: the last line needs no line feed
                    chunk.last = true;
                    countLines(chunk.bytes.data() + cut, chunk.bytes.data() + chunk.bytes.size());
                    cut = chunk.bytes.size();
                }
                atEnd = true;
                break;
            }
            const char* lf = nullptr;
            for (const char* q = chunk.bytes.data() + chunk.bytes.size(); q > chunk.bytes.data() + cut;)
                if (*--q == '\n') {
                    lf = q;
                    break;
                }
            if (!lf) continue;
            countLines(chunk.bytes.data() + cut, lf + 1);
            cut = size_t(lf - chunk.bytes.data()) + 1;
        }
        if (markerLines > last) atEnd = true;
        rest.assign(chunk.bytes.begin() + ptrdiff_t(cut), chunk.bytes.end());
        chunk.size = cut;
        chunk.bytes.resize(cut + GenoTokenizer::kPadding);
        return true;
    };
    auto makeWorker = [&] {
        auto w = std::make_unique<ChunkWorker>();
        ChunkWorker* self = w.get();
        w->scratch = analysis.scratch(run);
        allocateOrStop("Memory error2", [&] { w->dose.assign(nInd, 0.0f); });
        auto onMarker = [self, nInd](std::string_view marker, const float* g) {
            const double mean = dosages(g, nInd, self->dose.data());
            self->filling->add(marker, self->dose.data(), nInd, mean);
        };
        allocateOrStop("Memory error3", [&] { w->tok.emplace(run.genolength, set.genoName, onMarker); });
        w->tok->holdStops();
        w->tok->limit(first, last);
        return w;
    };
    auto work = [&](std::unique_ptr<ChunkWorker>& w, MarkerChunk& chunk) {
        chunk.used = 0;
        chunk.stop.reset();
        chunk.gvalueStop = false;
        chunk.text.hits.clear();
        chunk.text.summary.clear();
        w->filling = &chunk;
        w->tok->resumeAt(chunk.lineNo, chunk.markerLines);
        try {
            w->tok->feed(chunk.bytes.data(), chunk.size);
            if (chunk.last) w->tok->finish();
        } catch (GenoStop& stop) {
            chunk.stop = std::move(stop.message);
        }
        w->filling = nullptr;
        for (size_t b = 0; b < chunk.used && !chunk.gvalueStop; ++b)
            chunk.gvalueStop = !analysis.batchText(run, *w->scratch, chunk.batches[b], chunk.text);
    };
    std::optional<std::string> stopText;
    auto emit = [&](MarkerChunk& chunk) {
        run.sF.put(chunk.text.hits);
        run.sF2.put(chunk.text.summary);
        if (chunk.gvalueStop)
            stopText = "gvalue error\n";
        else if (chunk.stop)
            stopText = chunk.stop;
        else if (chunk.readStop)
            stopText = chunk.readStop;
        return !stopText;
    };
    runOrdered<MarkerChunk>(nThreads, produce, makeWorker, work, emit);
    if (stopText) fatal(*stopText);
    run.progress = analysedBefore(markerLines);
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
    auto onMarker = [&run, &analysis, nInd](std::string_view marker, const float* g) {
        run.rsnumber.assign(marker);
        run.mean_ad = dosages(g, nInd, run.individual.data());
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
        scanOnThreads(run, analysis, genoIn.source(), nThreads);
    else
        scanGenotypes(genoIn.source(), block, *tok);
    analysis.finish(run);
    printRangeLines(set.markers, set.genoName);
    run.sF.close();
    run.sF2.close();
}

}  // namespace scan
