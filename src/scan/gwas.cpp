// gwas.cpp: per-phenotype association scan. For every phenotype of a phenotype table the
// individuals are put into bins by phenotype value, and every marker of a dosage file is tested
// by a straight line through the bins' mean dosages; hits go to a hit table, one summary line
// per phenotype to the summary table. The genotype file is read again for every phenotype, so
// memory holds one phenotype line and one marker.
#include "modes.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "scan/bin_scan.h"
#include "scan/bins.h"
#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/table.h"
#include "core/token_stream.h"
#include "core/vcf.h"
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

// Scans every marker of the genotype file against one phenotype whose bins are built.
PhenoResult scanMarkers(const BinScanRun& run, TokenStream& tokens, DoubleCache& numbers, size_t glength,
                        const PhenoBins& bins, const std::string& pheno, std::string& bestSnp, Writer& hitsOut,
                        std::vector<long long>& lastCounts) {
    PhenoResult r;
    std::string marker;
    std::vector<double> dosage;
    BinSums sums;
    lastCounts.assign(bins.bins(), 0);  // no marker: zero counts
    tokens.rewind();
    while (auto have = readDosageMarker(tokens, numbers, glength, marker, dosage)) {
        bins.sums(dosage.data(), *have, sums);
        const BinFit fit = fitBinMeans(run, sums);
        const double a = std::fabs(fit.slope);
        if (a > r.absMaxSlope) {  // ties keep the earlier marker
            r.absMaxSlope = a;
            bestSnp = marker;
        }
        if (passesStatistic(run.set, fit.r2, fit.t, fit.p)) {
            if (a >= run.set.slopeLim) {
                ++r.hits;
                writeHitLine(hitsOut, pheno, marker, fit.slope, fit.r2, fit.t, fit.p);
            }
            r.bands.add(a, run.set.slopeLim);
        }
        lastCounts.swap(sums.count);
    }
    return r;
}

void universal(BinScanRun& run) {
    Settings& set = run.set;
    const int testgroups = run.bins.testgroups;
    // t and p are tested with 3 to 5 bins only
    if (testgroups < 3 || testgroups > 5) set.statistic = Statistic::R2;
    std::fputs("\nrunning gwas() ...\n\n", stdout);

    guardFiles({set.phenoName, set.genoName}, {set.outName, set.statsName});
    LineReader phenos, genos;
    phenos.openOrFail(set.phenoName, "");
    genos.openOrFail(set.genoName, "", Passes::Many);  // a pass per phenotype
    const size_t glength = firstLineFieldCount(genos, set.delim);
    Writer hitsOut, statsOut;
    hitsOut.openOrFail(set.outName, "");
    putHitHeader(hitsOut, set.pvalue);
    statsOut.openOrFail(set.statsName, "");
    writeSummaryHeader(statsOut, testgroups);

    const size_t nIndividuals = glength > 5 ? glength - 5 : 0;
    TokenStream tokens(genos);
    DoubleCache numbers;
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
            const PhenoResult r =
                scanMarkers(run, tokens, numbers, glength, bins, pheno, bestSnp, hitsOut, counts);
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
