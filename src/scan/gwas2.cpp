// gwas2.cpp: per-marker association scan. The gwas test with the loops exchanged: the whole
// phenotype table is held in memory with the bins of every individual worked out once per
// phenotype, and the genotype file (probability triplets or dosages) is read once, each marker
// tested against every phenotype before the next one is read. Hits go to the hit table, one
// summary line per marker (with its steepest phenotype) to the summary table, and "TTT:" lines
// with the milliseconds since the mode started to the console. With -threads, blocks of lines
// that hold whole markers are scanned on every thread and written in marker order, so every
// file and console line (but the times) is the same at every thread count.
#include "modes.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/bin_scan.h"
#include "scan/bins.h"
#include "core/block_engine.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/guard.h"
#include "core/options.h"
#include "core/table.h"
#include "core/text_buffer.h"
#include "core/threads.h"
#include "core/token_stream.h"
#include "core/vcf.h"
#include "scan/student_t.h"
#include "scan/hits.h"
#include "scan/settings.h"

namespace scan {
namespace {
// The genotype file's format; the console's "Format code" prints the number.
enum class GenoFormat { Gen = 0, Ad = 1 };  // probability triplets ("gen"), dosages ("ad")

// What one run of gwas2 owns besides what every bin scan owns.
struct Gwas2Run : BinScanRun {
    GenoFormat format = GenoFormat::Gen;
    std::chrono::steady_clock::time_point eltime = std::chrono::steady_clock::now();  // when the mode started

    // Milliseconds since the mode started.
    long long elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - eltime)
            .count();
    }
};

// label, then an option's text as typed, then a line feed.
void printEcho(const char* label, std::string_view text) {
    std::fputs(label, stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// The phenotype table in memory: names in file order, and every value with its phenotype's
// bins.
struct Phenotypes {
    size_t phenocols = 0;  // fields per line: the name and one value per individual
    std::vector<std::string> PhenoID;
    PhenoBinTable table;
};

// Counts the lines and fields, prints them, then reads and bins every phenotype. Every
// non-empty line must have as many fields as the first.
void loadPhenotypes(const Gwas2Run& run, Phenotypes& ph) {
    const Settings& set = run.set;
    LineReader in;
    in.openOrFail(set.phenoName, "", Passes::Two);  // counted, then binned
    size_t phenorows = 0;
    std::vector<std::string_view> fields;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        if (phenorows == 0) {
            split(*line, set.delim, fields);
            ph.phenocols = fields.size();
        }
        ++phenorows;
    }
    std::printf("Phenotype file contains %zu columns and %zu rows\n", ph.phenocols, phenorows);
    in.rewind();

    const size_t nIndividuals = ph.phenocols > 0 ? ph.phenocols - 1 : 0;
    const int testgroups = run.bins.testgroups;
    ph.table.reset(nIndividuals, phenorows, size_t(testgroups > 0 ? testgroups : 0));
    ph.PhenoID.reserve(phenorows);
    std::vector<double> values, p2List;
    Borders borders;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        split(*line, set.delim, fields);
        if (fields.size() != ph.phenocols) fatal("Inconsistent number of columns in pheno file\n");
        ph.PhenoID.emplace_back(fields[0]);
        parsePhenotypeValues(fields, set.missing, values, p2List);
        findBins(run.bins, p2List, borders);
        ph.table.add(values, borders);
    }
    in.close();
    ph.table.finish();
}

// "Marker ... AbsMaxSlope\t<statistic>\tBestPheno\t" then "group1\t" ... "group<n>\n".
void writeSummaryHeader(Writer& out, const Settings& set, int n) {
    putSummaryHeader(out, set);
    out.put('\t');
    writeGroupColumns(out, n);
}

// The console, for the scan in file order: what a worker puts in a TextBuffer instead.
struct ConsoleOut {
    void put(std::string_view text) { consolePut(text); }
    void put(char c) { consolePut(c); }
    void putInt(long long v) { consolePutInt(v); }
};

// A timing line: the text (ending in "=") and a number of milliseconds.
template <class Con>
void timingLine(Con& con, std::string_view text, long long ms) {
    con.put(text);
    con.putInt(ms);
    con.put('\n');
}

// What the scan of one marker keeps from marker to marker: one per worker thread, or one for the
// scan in file order.
struct Scanner {
    DoubleCache numbers;
    std::string marker;
    std::vector<double> gList;
    BinSums totals;
};

// Reads the next marker into sc; its dosages read, nothing when the tokens end first.
std::optional<size_t> readMarker(const Gwas2Run& run, TokenStream& tokens, size_t genolength, Scanner& sc) {
    return run.format == GenoFormat::Gen ? readGenMarker(tokens, sc.numbers, genolength, sc.marker, sc.gList)
                                         : readDosageMarker(tokens, sc.numbers, genolength, sc.marker, sc.gList);
}

// The output of one marker read into sc in start ... made (milliseconds of the run): its console
// lines, hit lines and summary line; the summary's marker number is written by putNumber(out).
template <class Con, class Out, class PutNumber>
void scanMarker(const Gwas2Run& run, const Phenotypes& ph, Scanner& sc, size_t nDosages, long long start,
                long long made, Con& con, Out& hitsOut, Out& statsOut, PutNumber putNumber) {
    timingLine(con, "TTT:start gList=", start);
    timingLine(con, "TTT:gList made=", made);
    timingLine(con, "TTT:gList TOOK=", made - start);
    con.put("gList ");
    con.putInt((long long)sc.gList.size());
    con.put(" phenocols-1 ");
    con.putInt((long long)ph.phenocols - 1);
    con.put('\n');

    // every phenotype
    MarkerTally tally;
    const size_t n = ph.table.bins();
    ph.table.sums(sc.gList.data(), nDosages, sc.totals);
    for (size_t i = 0; i < ph.PhenoID.size(); ++i) {
        timingLine(con, "TTT:entering lin reg=", run.elapsed());
        const BinFit fit = fitBinMeans(run, sc.totals, i * n, n);
        const bool newBest = tally.steepest(long(i), std::fabs(fit.slope));  // ties keep the earlier phenotype
        timingLine(con, "TTT:linreg done=", run.elapsed());
        timingLine(con, "TTT:writing outfile=", run.elapsed());
        tally.record(run.set, hitsOut, NumberFormat::General, ph.PhenoID[i], sc.marker, newBest, fit.computed,
                     fit.slope, fit.r2, fit.t, fit.p);
    }
    timingLine(con, "TTT:phenos end=", run.elapsed());
    if (!tally.summaryPasses(run.set)) return;
    // a best statistic was set by a best phenotype of this marker
    statsOut.put(sc.marker);
    statsOut.put('\t');
    putNumber(statsOut);
    tally.writeSummaryMiddle(statsOut, NumberFormat::General);
    statsOut.put(ph.PhenoID[size_t(tally.best)]);
    // the bin counts of the last phenotype tested; none without a phenotype
    const long long* last = ph.PhenoID.empty() ? nullptr : sc.totals.count.data() + sc.totals.count.size() - n;
    for (size_t k = 0; k < n; ++k) {
        statsOut.put('\t');
        statsOut.putInt(last ? last[k] : 0);
    }
    statsOut.put('\n');
}

// The scan in file order on the calling thread, from the marker after number progress (the
// markers read before). Returns the number of the last marker read.
long long scanInOrder(const Gwas2Run& run, const Phenotypes& ph, TokenStream& tokens, size_t genolength,
                      long long progress, Writer& hitsOut, Writer& statsOut) {
    Scanner sc;
    sc.gList.assign(ph.phenocols - 1, 0.0);
    ConsoleOut con;
    for (;;) {
        if (run.set.markers.after(progress + 1)) break;
        const long long start = run.elapsed();
        const auto have = readMarker(run, tokens, genolength, sc);
        if (!have) break;
        ++progress;
        scanMarker(run, ph, sc, *have, start, run.elapsed(), con, hitsOut, statsOut,
                   [&](Writer& w) { w.putInt(progress); });
    }
    return progress;
}

// The output of one block of lines on a worker thread.
struct ScanOut {
    TextBuffer console, hits;
    NumberedLines stats;
    long long nMarkers = 0;
    bool aligned = true;  // the block ended at the end of a marker
};

// A block whose lines do not end at the end of a marker: markers run over line ends there.
struct Misaligned {};

// The scan of the whole file on every thread: blocks of lines, each taken to hold whole markers,
// as genotype files have one marker per line. From the first block that does not, the scan goes
// on in file order, after reading the file again up to the first marker not yet written.
long long scanThreaded(const Gwas2Run& run, const Phenotypes& ph, size_t genolength, unsigned nThreads,
                       LineBlockReader& in, Writer& hitsOut, Writer& statsOut) {
    const size_t nDosages = ph.phenocols - 1;
    long long markers = 0;  // written
    try {
        runLineBlocks<ScanOut>(
            in, nThreads,
            [nDosages] {
                Scanner sc;
                sc.gList.assign(nDosages, 0.0);
                return sc;
            },
            [&](Scanner& sc, BlockLines& lines, ScanOut& out) {
                out.console.clear();
                out.hits.clear();
                out.stats.clear();
                out.nMarkers = 0;
                out.aligned = true;
                TokenStream tokens(lines);
                while (tokens.more()) {
                    const long long start = run.elapsed();
                    const auto have = readMarker(run, tokens, genolength, sc);
                    if (!have || *have < nDosages) {  // the block ends inside this marker
                        out.aligned = false;
                        return;
                    }
                    const long long j = out.nMarkers++;
                    scanMarker(run, ph, sc, *have, start, run.elapsed(), out.console, out.hits, out.stats.text,
                               [&](TextBuffer&) { out.stats.hole(j); });
                }
            },
            [&](ScanOut& out) {
                if (!out.aligned) throw Misaligned{};
                consolePut(out.console.view());
                hitsOut.put(out.hits);
                out.stats.writeTo(statsOut, markers);
                markers += out.nMarkers;
            });
    } catch (const Misaligned&) {
        in.rewind();
        TokenStream tokens(in);
        long long progress = 0;
        MarkerRange pass;
        pass.first = markers + 1;
        try {
            skipMarkers(tokens, genolength, pass, progress);  // read whole before: no marker ends inside
            return scanInOrder(run, ph, tokens, genolength, progress, hitsOut, statsOut);
        } catch (const InputError& e) {
            fatal(e.what());
        }
    }
    return markers;
}

void universal2(Gwas2Run& run) {
    Settings& set = run.set;
    const int testgroups = run.bins.testgroups;
    if (testgroups < 3 || testgroups > 12) set.statistic = Statistic::R2;
    std::fputs("\nrunning ...\n\n", stdout);
    guardFiles({set.phenoName, set.genoName}, {set.outName, set.statsName});
    Writer statsOut, hitsOut;
    statsOut.openOrFail(set.statsName, "");
    if (set.markers.headers()) writeSummaryHeader(statsOut, set, testgroups);

    Phenotypes ph;
    loadPhenotypes(run, ph);

    // a range of markers is a part of a chunked run, which has its parallel runs already
    const unsigned nThreads = set.markers.given ? 1 : threadCount();
    // its first line, then all; a second time only where markers run over line ends
    LineReader genos;
    LineBlockReader genoBlocks;
    const size_t genolength = openGenotypes(set, nThreads, Passes::Two, genos, genoBlocks);
    const size_t fields = genolength > 5 ? genolength - 5 : 0;
    const size_t gListsize = run.format == GenoFormat::Gen ? fields / 3 : fields;
    if (gListsize + 1 != ph.phenocols)
        fatalIndividualCounts(set, "Pheno file and geno file contain different number of individuals\n",
                              (long long)ph.phenocols - 1, (long long)gListsize);

    hitsOut.openOrFail(set.outName, "");
    if (set.markers.headers()) putHitHeader(hitsOut, set.pvalue);
    ConsoleOut con;
    timingLine(con, "TTT:starting geno loop=", run.elapsed());

    long long progress = 0;  // markers read
    // Surplus fields after the last triplet may be cut by a block's end while the marker reads
    // as whole: such a file is scanned in file order.
    const bool wholeTriplets = run.format == GenoFormat::Ad || fields % 3 == 0;
    if (nThreads > 1 && wholeTriplets) {
        progress = scanThreaded(run, ph, genolength, nThreads, genoBlocks, hitsOut, statsOut);
    } else if (nThreads > 1) {
        TokenStream tokens(genoBlocks);
        try {
            progress = scanInOrder(run, ph, tokens, genolength, 0, hitsOut, statsOut);
        } catch (const InputError& e) {
            fatal(e.what());
        }
    } else {
        TokenStream tokens(genos);
        // Every marker takes as many tokens as the first line has fields. One the file ends
        // inside still counts, as the readers take it, once its first dosage or whole triplet is
        // there.
        const size_t firstValueEnd = 5 + (run.format == GenoFormat::Gen ? 3 : 1);
        if (skipMarkers(tokens, genolength, set.markers, progress) >= firstValueEnd) ++progress;
        progress = scanInOrder(run, ph, tokens, genolength, progress, hitsOut, statsOut);
    }
    timingLine(con, "TTT:ending eno loop=", run.elapsed());
    flushConsole();

    printMarkerScanEnd(set, (long long)genolength, progress);
    hitsOut.close();
    statsOut.close();
    genos.close();
    genoBlocks.close();
}
}  // namespace

void gwas2() {
    Gwas2Run run;
    readBinScanOptions(run);
    const std::string_view formatText = lookup("-format").value_or("gen");
    run.format = formatText == "ad" ? GenoFormat::Ad : GenoFormat::Gen;
    readVcfField(run.format == GenoFormat::Ad ? VcfReads::Dosages : VcfReads::Probabilities, vcfSeparator(run.set.delim));
    readBinOptions(run.bins, run.set.delim);

    printCodeLines(run.bins, run.set.statistic, run.set.xmethod);
    std::printf("Format code %d\n\n", int(run.format));
    printBinReport(run.bins);
    printEcho("Main statistic: ", lookup("-statistic").value_or("p"));
    printEcho("X-axis method: ", lookup("-xmethod").value_or("integer"));
    printEcho("Genotype file format: ", formatText);

    if (!loadTableForBins(run.table, run.bins.testgroups)) run.set.statistic = Statistic::R2;
    universal2(run);
}

}  // namespace scan
