// gwas.cpp: per-phenotype association scan. For every phenotype of a phenotype table the
// individuals are put into bins by phenotype value, and every marker of a dosage file is tested
// by a straight line through the bins' mean dosages; hits go to a hit table, one summary line
// per phenotype to the summary table. The genotype file is read again for every phenotype, so
// memory holds one phenotype line and one marker (with -threads, a few blocks of lines per
// thread). With -threads, each phenotype's pass scans blocks of lines that hold whole markers on
// every thread and adds up their counts in marker order, so every file and console line is the
// same at every thread count.
#include "modes.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scan/bin_scan.h"
#include "scan/bins.h"
#include "core/block_engine.h"
#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/table.h"
#include "core/text_buffer.h"
#include "core/threads.h"
#include "core/token_stream.h"
#include "core/vcf.h"
#include "scan/marker_range.h"
#include "scan/student_t.h"
#include "scan/hits.h"
#include "scan/settings.h"

namespace scan {
namespace {
// "Pheno ... BestSNP\t" then "group1\t" ... "group<n>\n".
void writeSummaryHeader(Writer& out, int n) {
    out.put("Pheno\tPhenoID\tHits\tTotHits\t<0.25*slope\t<0.5*slope\t>2*slope\tAbsMaxSlope\tBestSNP\t");
    writeGroupColumns(out, n);
}

// Counters of one phenotype; BestSNP outlives them (it carries over to the next phenotype).
struct PhenoResult {
    long long hits = 0;
    SlopeBands bands;
    double absMaxSlope = 0;
};

void writeSummaryLine(Writer& out, const std::string& pheno, long long progress, const PhenoResult& r,
                      const std::string& bestSnp, const std::vector<long long>& counts) {
    out.put(pheno);
    for (long long v : {progress, r.hits, r.hits, r.bands.hits02, r.bands.hits03, r.bands.hits04}) {
        out.put('\t');
        out.putInt(v);
    }
    out.put('\t');
    out.putG(r.absMaxSlope);
    out.put('\t');
    out.put(bestSnp);
    for (long long c : counts) {
        out.put('\t');
        out.putInt(c);
    }
    out.put('\n');
}

// What the scan of one marker keeps from marker to marker and from pass to pass: one per worker
// thread, or one for the pass in file order.
struct Scanner {
    DoubleCache numbers;
    std::string marker;
    std::vector<double> dosage;
    BinSums sums;
};

// One phenotype and its bins, as every marker of its pass is tested against them.
struct PhenoPass {
    const BinScanRun& run;
    const PhenoBins& bins;
    const std::string& pheno;
    size_t glength;  // tokens per marker as the first line counts them
};

// Tests the marker read into sc (its first have dosages) against the phenotype: a slope steeper
// than every earlier one of r makes the marker the best (ties keep the earlier marker), a hit puts
// its line in hitsOut.
template <class Out>
void testMarker(const PhenoPass& ph, Scanner& sc, size_t have, PhenoResult& r, std::string& best, Out& hitsOut) {
    const Settings& set = ph.run.set;
    ph.bins.sums(sc.dosage.data(), have, sc.sums);
    const BinFit fit = fitBinMeans(ph.run, sc.sums);
    const double a = std::fabs(fit.slope);
    if (a > r.absMaxSlope) {
        r.absMaxSlope = a;
        best = sc.marker;
    }
    if (passesStatistic(set, fit.r2, fit.t, fit.p)) {
        if (a >= set.slopeLim) {
            ++r.hits;
            writeHitLine(hitsOut, ph.pheno, sc.marker, fit.slope, fit.r2, fit.t, fit.p);
        }
        r.bands.add(a, set.slopeLim);
    }
}

// The markers of the pass in file order, from the tokens' position to their end, added to r;
// lastCounts gets the bin counts of every marker in turn.
void scanInOrder(const PhenoPass& ph, TokenStream& tokens, Scanner& sc, PhenoResult& r, std::string& bestSnp,
                 Writer& hitsOut, std::vector<long long>& lastCounts) {
    while (auto have = readDosageMarker(tokens, sc.numbers, ph.glength, sc.marker, sc.dosage)) {
        testMarker(ph, sc, *have, r, bestSnp, hitsOut);
        lastCounts.swap(sc.sums.count);
    }
}

// What one block of lines adds to its phenotype's pass, made on a worker thread.
struct BlockOut {
    TextBuffer hits;
    PhenoResult r;
    std::string best;                   // its steepest marker, when r.absMaxSlope is above 0
    std::vector<long long> lastCounts;  // the bin counts of its last marker
    long long nMarkers = 0;
    bool aligned = true;  // the block ended at the end of a marker
};

// A block whose lines do not end at the end of a marker: markers run over line ends there.
struct Misaligned {};

// One phenotype's pass on every thread: blocks of lines, each taken to hold whole markers, as
// dosage files have one marker per line, their counts added up in marker order (the steepest
// marker of a block wins only over a less steep one before it, so ties keep the earlier marker
// as in file order). From the first block that does not hold whole markers, the pass goes on in
// file order, after reading the file again up to the first marker not yet counted. pool holds
// the scanners of the workers, kept from pass to pass.
void scanThreaded(const PhenoPass& ph, LineBlockReader& in, unsigned nThreads,
                  std::vector<std::unique_ptr<Scanner>>& pool, PhenoResult& r, std::string& bestSnp,
                  Writer& hitsOut, std::vector<long long>& lastCounts) {
    const size_t nDosages = ph.glength > 5 ? ph.glength - 5 : 0;
    long long markers = 0;  // counted
    size_t made = 0;        // scanners handed to this pass's workers
    try {
        runLineBlocks<BlockOut>(
            in, nThreads,
            [&] {
                if (made == pool.size()) pool.push_back(std::make_unique<Scanner>());
                return pool[made++].get();
            },
            [&ph, nDosages](Scanner* sc, BlockLines& lines, BlockOut& out) {
                out.hits.clear();
                out.r = PhenoResult();
                out.nMarkers = 0;
                out.aligned = true;
                TokenStream tokens(lines);
                while (tokens.more()) {
                    const auto have = readDosageMarker(tokens, sc->numbers, ph.glength, sc->marker, sc->dosage);
                    if (!have || *have < nDosages) {  // the block ends inside this marker
                        out.aligned = false;
                        return;
                    }
                    ++out.nMarkers;
                    testMarker(ph, *sc, *have, out.r, out.best, out.hits);
                }
                if (out.nMarkers > 0) out.lastCounts = sc->sums.count;
            },
            [&](BlockOut& out) {
                if (!out.aligned) throw Misaligned{};
                hitsOut.put(out.hits);
                r.hits += out.r.hits;
                r.bands.hits02 += out.r.bands.hits02;
                r.bands.hits03 += out.r.bands.hits03;
                r.bands.hits04 += out.r.bands.hits04;
                if (out.r.absMaxSlope > r.absMaxSlope) {
                    r.absMaxSlope = out.r.absMaxSlope;
                    bestSnp = out.best;
                }
                if (out.nMarkers > 0) lastCounts.swap(out.lastCounts);
                markers += out.nMarkers;
            });
    } catch (const Misaligned&) {
        in.rewind();
        TokenStream tokens(in);
        if (pool.empty()) pool.push_back(std::make_unique<Scanner>());
        MarkerRange counted;
        counted.first = markers + 1;
        long long passed = 0;
        try {
            // a marker takes its five leading tokens at least (readDosageMarker)
            skipMarkers(tokens, ph.glength > 5 ? ph.glength : 5, counted, passed);
            scanInOrder(ph, tokens, *pool[0], r, bestSnp, hitsOut, lastCounts);
        } catch (const InputError& e) {
            fatal(e.what());
        }
    }
}

void universal(BinScanRun& run) {
    Settings& set = run.set;
    const int testgroups = run.bins.testgroups;
    // t and p are tested with 3 to 5 bins only
    if (testgroups < 3 || testgroups > 5) set.statistic = Statistic::R2;
    std::fputs("\nrunning gwas() ...\n\n", stdout);

    guardFiles({set.phenoName, set.genoName}, {set.outName, set.statsName});
    const unsigned nThreads = threadCount();
    LineReader phenos, genos;
    LineBlockReader genoBlocks;
    phenos.openOrFail(set.phenoName, "");
    // a pass per phenotype
    if (nThreads > 1) {
        genoBlocks.openOrFail(set.genoName, "", Passes::Many);
        genoBlocks.setInflateThreads(nThreads);
    } else {
        genos.openOrFail(set.genoName, "", Passes::Many);
    }
    const size_t glength =
        nThreads > 1 ? firstLineFieldCount(genoBlocks, set.delim) : firstLineFieldCount(genos, set.delim);
    Writer hitsOut, statsOut;
    hitsOut.openOrFail(set.outName, "");
    putHitHeader(hitsOut, set.pvalue);
    statsOut.openOrFail(set.statsName, "");
    writeSummaryHeader(statsOut, testgroups);

    const size_t nIndividuals = glength > 5 ? glength - 5 : 0;
    TokenStream tokens(genos);
    Scanner inOrder;                                // the pass in file order (one thread)
    std::vector<std::unique_ptr<Scanner>> workers;  // the workers' (several)
    bool firstPass = true;                          // the genotype blocks start at the first line
    std::vector<std::string_view> fields;
    std::vector<double> values, present;
    std::vector<long long> counts;
    Borders borders;
    PhenoBins bins;
    std::string pheno, bestSnp;
    long long progress = 0;
    while (auto line = phenos.next()) {
        if (!line->empty()) {
            split(*line, set.delim, fields);
            pheno.assign(fields[0]);
            ++progress;
            parsePhenotypeValues(fields, set.missing, values, present);
            // also from values of individuals the genotype file does not have
            findBins(run.bins, present, borders);
            bins.build(values, nIndividuals, borders);
            const PhenoPass ph{run, bins, pheno, glength};
            PhenoResult r;
            counts.assign(bins.bins(), 0);  // no marker: zero counts
            if (nThreads > 1) {
                if (!firstPass) genoBlocks.rewind();
                scanThreaded(ph, genoBlocks, nThreads, workers, r, bestSnp, hitsOut, counts);
            } else {
                tokens.rewind();
                scanInOrder(ph, tokens, inOrder, r, bestSnp, hitsOut, counts);
            }
            firstPass = false;
            writeSummaryLine(statsOut, pheno, progress, r, bestSnp, counts);
        }
        if (progress % 1000 == 0) std::printf("%lld done\n", progress);
    }

    std::fputs("Your files:\n", stdout);
    std::printf("Phenotypes taken from '%s'\n", set.phenoName.c_str());
    std::printf("Genotypes taken from '%s'\n", set.genoName.c_str());
    std::printf("Top SNPs for each phenotype are in '%s'\n", set.outName.c_str());
    std::printf("Summary statistics by the phenotype are in '%s'\n\n", set.statsName.c_str());
    hitsOut.close();
    statsOut.close();
    phenos.close();
    genos.close();
    genoBlocks.close();
}
}  // namespace

void gwas() {
    BinScanRun run;
    readBinScanOptions(run);
    readVcfField(VcfReads::Dosages, vcfSeparator(run.set.delim));
    readBinOptions(run.bins, run.set.delim);
    printCodeLines(run.bins, run.set.statistic, run.set.xmethod);
    printBinReport(run.bins);
    if (!loadTableForBins(run.table, run.bins.testgroups)) run.set.statistic = Statistic::R2;
    universal(run);
}

}  // namespace scan
