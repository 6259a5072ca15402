// gwas2.cpp: per-marker association scan. The gwas test with the loops exchanged: the whole
// phenotype table is held in memory with the bins of every individual worked out once per
// phenotype, and the genotype file (probability triplets or dosages) is read once, each marker
// tested against every phenotype before the next one is read. Hits go to the hit table, one
// summary line per marker (with its steepest phenotype) to the summary table, and "TTT:" lines
// with the milliseconds since the mode started to the console.
#include "modes.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "scan/bin_scan.h"
#include "scan/bins.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/guard.h"
#include "core/options.h"
#include "core/table.h"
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

// A timing line: the text (ending in "=") and a number of milliseconds.
void timingLine(std::string_view text, long long ms) {
    consolePut(text);
    consolePutInt(ms);
    consolePut('\n');
}
void timingLine(const Gwas2Run& run, std::string_view text) { timingLine(text, run.elapsed()); }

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

// Tests one marker against every phenotype.
MarkerTally testMarker(const Gwas2Run& run, const Phenotypes& ph, const std::string& marker,
                       const std::vector<double>& gList, size_t nDosages, Writer& hitsOut, BinSums& totals) {
    MarkerTally tally;
    const size_t n = ph.table.bins();
    ph.table.sums(gList.data(), nDosages, totals);
    for (size_t i = 0; i < ph.PhenoID.size(); ++i) {
        timingLine(run, "TTT:entering lin reg=");
        const BinFit fit = fitBinMeans(run, totals, i * n, n);
        const bool newBest = tally.steepest(long(i), std::fabs(fit.slope));  // ties keep the earlier phenotype
        timingLine(run, "TTT:linreg done=");
        timingLine(run, "TTT:writing outfile=");
        tally.record(run.set, hitsOut, NumberFormat::General, ph.PhenoID[i], marker, newBest, fit.computed, fit.slope,
                     fit.r2, fit.t, fit.p);
    }
    return tally;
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

    LineReader genos;
    genos.openOrFail(set.genoName, "", Passes::Two);  // its first line, then all
    const size_t genolength = firstLineFieldCount(genos, set.delim);
    const size_t fields = genolength > 5 ? genolength - 5 : 0;
    const size_t gListsize = run.format == GenoFormat::Gen ? fields / 3 : fields;
    if (gListsize + 1 != ph.phenocols)
        fatalIndividualCounts(set, "Pheno file and geno file contain different number of individuals\n",
                              (long long)ph.phenocols - 1, (long long)gListsize);
    std::vector<double> gList(gListsize, 0.0);

    hitsOut.openOrFail(set.outName, "");
    if (set.markers.headers()) putHitHeader(hitsOut, set.pvalue);
    timingLine(run, "TTT:starting geno loop=");

    TokenStream tokens(genos);
    DoubleCache numbers;
    std::string marker;
    BinSums totals;
    const size_t n = ph.table.bins();
    const std::vector<long long> noCounts(n, 0);  // no phenotype: no counts
    long long progress = 0;  // markers read
    // Every marker takes as many tokens as the first line has fields. One the file ends inside
    // still counts, as the readers take it, once its first dosage or whole triplet is there.
    const size_t firstValueEnd = 5 + (run.format == GenoFormat::Gen ? 3 : 1);
    if (skipMarkers(tokens, genolength, set.markers, progress) >= firstValueEnd) ++progress;
    for (;;) {
        if (set.markers.after(progress + 1)) break;
        const long long start = run.elapsed();
        const auto have = run.format == GenoFormat::Gen ? readGenMarker(tokens, numbers, genolength, marker, gList)
                                      : readDosageMarker(tokens, numbers, genolength, marker, gList);
        if (!have) break;
        ++progress;
        const long long made = run.elapsed();
        timingLine("TTT:start gList=", start);
        timingLine("TTT:gList made=", made);
        timingLine("TTT:gList TOOK=", made - start);
        consolePut("gList ");
        consolePutInt((long long)gListsize);
        consolePut(" phenocols-1 ");
        consolePutInt((long long)ph.phenocols - 1);
        consolePut('\n');

        const MarkerTally tally = testMarker(run, ph, marker, gList, *have, hitsOut, totals);
        timingLine(run, "TTT:phenos end=");
        if (tally.summaryPasses(set)) {
            // a best statistic was set by a best phenotype of this marker
            tally.writeSummary(statsOut, NumberFormat::General, marker, progress, ph.PhenoID[size_t(tally.best)]);
            // the bin counts of the last phenotype tested
            const long long* last = ph.PhenoID.empty() ? noCounts.data() : totals.count.data() + totals.count.size() - n;
            for (size_t k = 0; k < n; ++k) {
                statsOut.put('\t');
                statsOut.putInt(last[k]);
            }
            statsOut.put('\n');
        }
    }
    timingLine(run, "TTT:ending eno loop=");
    flushConsole();

    printMarkerScanEnd(set, (long long)genolength, progress);
    hitsOut.close();
    statsOut.close();
    genos.close();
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
