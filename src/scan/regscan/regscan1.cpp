// regscan1.cpp: the regression scan. Every marker of a genotype-probability file against every
// phenotype of a phenotype table, with both held in memory, by one of four analyses: normal
// (mean absolute difference), bygeno (dosage classes), bypheno (phenotype bins), full
// (individual-level regression).
#include "modes.h"

#include <cstdio>
#include <string>

#include "core/fatal.h"
#include "core/options.h"
#include "core/vcf.h"
#include "scan/bins.h"
#include "scan/pvalue.h"
#include "scan/regscan/analyses.h"
#include "scan/regscan/loader.h"
#include "scan/settings.h"
#include "scan/student_t.h"

namespace scan {
namespace {
// The analyses, by type: each with its Student-t table, its three steps and its batch steps on
// several threads.
constexpr Analysis kAnalyses[] = {
    {RegType::Normal, TableChoice::None, initializeAnalysis1, dataAnalysis1, finishAnalysis1,
     scratchAnalysis1, batchTextAnalysis1},
    {RegType::ByGeno, TableChoice::Df1, initializeAnalysis2, dataAnalysis2, finishAnalysis2,
     scratchAnalysis2, batchTextAnalysis2},
    {RegType::ByPheno, TableChoice::ForBins, initializeAnalysis3, dataAnalysis3, finishAnalysis3,
     scratchAnalysis3, batchTextAnalysis3},
    {RegType::Full, TableChoice::Df10, initializeAnalysis4, dataAnalysis4, finishAnalysis4,
     scratchAnalysis4, batchTextAnalysis4},
};

const Analysis& analysisOf(RegType type) {
    for (const Analysis& a : kAnalyses)
        if (a.type == type) return a;
    return kAnalyses[0];
}

RegType typeCode(std::string_view text) {
    if (text == "bygeno" || text == "2") return RegType::ByGeno;
    if (text == "bypheno" || text == "3") return RegType::ByPheno;
    if (text == "full" || text == "4") return RegType::Full;
    return RegType::Normal;  // "normal", "1" and anything else
}

// The options of every type; returns "-statistic" as given, for the report of bypheno.
std::string readOptions(RegscanRun& run) {
    Settings& set = run.set;
    set.phenoName = requiredOption("-pfile");
    auto out = lookup("-out");
    set.outName = out ? std::string(*out) : defaultOutName(set.phenoName);  // no notice in this mode
    set.statsName = derivedName(set.outName, ".stats");
    set.genoName = requiredOption("-gfile");
    set.delim = delimOrLiteral(lookup("-delim").value_or("space"), DelimTable::Short);
    readVcfField(VcfReads::Probabilities, vcfSeparator(set.delim));
    set.missing = lookup("-missing").value_or("NA");
    set.slopeLim = floatOption(lookup("-slope"), 0);
    if (set.slopeLim < 0) set.slopeLim = 0;
    set.statLim = floatOption(lookup("-statlimit"), 1.0);
    std::string statisticText(lookup("-statistic").value_or("p"));
    set.statistic = statisticCode(statisticText);
    set.pvalue = readPValueOption();
    run.type = typeCode(lookup("-type").value_or("normal"));
    set.markers = markerRange();
    return statisticText;
}

// The bin settings of bypheno and their report.
void readBinSettings(RegscanRun& run, const std::string& statisticText) {
    const std::string xmethodText(lookup("-xmethod").value_or("integer"));
    run.set.xmethod = xmethodCode(xmethodText);
    run.bins.method = BinMethod::Exact;  // this scan always places relative borders by the exact method
    readBinOptions(run.bins, run.set.delim);
    if (run.bins.groups == BinSource::Automatic && run.bins.testgroups < 0)
        fatal("The number of bins (-autobins) must not be negative\n");
    printCodeLines(run.bins, run.set.statistic, run.set.xmethod);
    printBinReport(run.bins);
    std::printf("Main statistic: %s\n", statisticText.c_str());
    std::printf("X-axis method: %s\n", xmethodText.c_str());
}

void loadTable(RegscanRun& run, TableChoice choice) {
    switch (choice) {
        case TableChoice::None:
            break;
        case TableChoice::Df1:
            df1(run.table);
            break;
        case TableChoice::ForBins:
            if (!loadTableForBins(run.table, run.bins.testgroups)) run.set.statistic = Statistic::R2;
            break;
        case TableChoice::Df10:
            df10(run.table);
            break;
    }
}
}  // namespace

void regscan1() {
    RegscanRun run;
    const std::string statisticText = readOptions(run);
    const Analysis& analysis = analysisOf(run.type);
    if (analysis.table == TableChoice::ForBins) readBinSettings(run, statisticText);
    loadTable(run, analysis.table);
    getData(run, analysis);
}

}  // namespace scan
