// regscan1.cpp: the regression scan. Every marker of a genotype-probability file against every
// phenotype of a phenotype table, with both held in memory, by one of four analyses: normal
// (mean absolute difference), bygeno (dosage classes), bypheno (phenotype bins), full
// (individual-level regression).
#include "modes.h"

#include <cstdio>
#include <string>

#include "scan/bins.h"
#include "core/fatal.h"
#include "core/options.h"
#include "scan/pvalue.h"
#include "scan/student_t.h"
#include "scan/regscan/loader.h"
#include "scan/settings.h"

namespace {
std::string statisticText, xmethodText;  // as given, for the report of type 3

int typeCode(std::string_view text) {
    if (text == "bygeno" || text == "2") return 2;
    if (text == "bypheno" || text == "3") return 3;
    if (text == "full" || text == "4") return 4;
    return 1;  // "normal", "1" and anything else
}

void readOptions() {
    Phenoname = requiredOption("-pfile");
    auto out = lookup("-out");
    Outname = out ? std::string(*out) : defaultOutName(Phenoname);  // no notice in this mode
    Statsname = Outname + ".stats";
    Genoname = requiredOption("-gfile");
    Delim = delimOrLiteral(lookup("-delim").value_or("space"), DelimTable::Short);
    Missing = lookup("-missing").value_or("NA");
    slope_lim = floatOption(lookup("-slope"), 0);
    if (slope_lim < 0) slope_lim = 0;
    stat_lim = floatOption(lookup("-statlimit"), 1.0);
    statisticText = lookup("-statistic").value_or("p");
    statistic = statisticCode(statisticText);
    readPValueOption();
    type = typeCode(lookup("-type").value_or("normal"));
}

// The bin settings, their report and the Student-t table that fits the number of bins.
void readBinSettings() {
    xmethodText = lookup("-xmethod").value_or("integer");
    xmethod = xmethodCode(xmethodText);
    method = 1;  // this scan always places relative borders by the exact method
    readBinOptions();
    if (groups == 0 && testgroups < 0) fatal("The number of bins (-autobins) must not be negative\n");
    printCodeLines();
    printBinReport();
    std::printf("Main statistic: %s\n", statisticText.c_str());
    std::printf("X-axis method: %s\n", xmethodText.c_str());
    if (!loadTableForBins(testgroups)) statistic = 0;
}
}  // namespace

void regscan1() {
    readOptions();
    if (type == 2) df1();
    if (type == 3) readBinSettings();
    if (type == 4) df10();
    getData();
}
