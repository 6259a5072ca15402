// mode_table.cpp: one row per mode: the names that select it, its entry, a line of summary and the
// options the dispatcher collects for it, in the order help lists them.
#include "cli/mode_table.h"

#include "modes.h"

namespace {

// Holds the single table that describes every mode: names, function to run, summary and options.
// Wordings and options that several modes share are defined first and then placed in the rows, so
// one edit changes the help of all modes that use them. modeTable hands out the whole table for
// the help texts, and findMode turns a name into its row. Default texts are printed as they stand
// and may describe a value instead of being one, as "input name + .out" does here.
constexpr std::string_view kInOut = "input name + .out";
// For the four scans, which read two inputs: the default output name comes from the phenotype
// table, not the genotype file. With -pfile pheno.txt the hit table is pheno.txt.out. Two scans of
// the same phenotypes against different genotype files therefore need their own -out names.
constexpr std::string_view kPhenoOut = "-pfile name + .out";
// Used by gwamafilter and peakscan3. Text that is none of these names is taken literally, unlike
// in the modes with kSwappedDelim, where it gives tab.
constexpr std::string_view kFullDelim = "tab, space, comma, semicolon, colon, bslash, slash, dash, quote, squote, or literal text";
// Used by gwas and gwas2. It gives a few names as examples, not a complete list.
constexpr std::string_view kAnyDelim = "field delimiter: a name such as tab, space or comma, or literal text";
// Reaches the help through kScanDelim only, and so describes gwas3 and regscan1.
constexpr std::string_view kShortDelim = "tab, space, comma, semicolon, colon, or literal text";
constexpr std::string_view kSwappedDelim = "tab, space, comma, semicolon, colon, slash (\\), bslash (/), dash, quote, squote; other values give tab";
// Marks options a mode takes without using them, such as -rs-loc in avgAD or -method in regscan1.
// Their rows have an empty default, so help prints no default that would suggest an effect.
constexpr std::string_view kNoEffect = "accepted; no effect in this mode";

// Options shared by the scans, in the words of each row below.
constexpr Option kPfile{"-pfile", "FILE", kRequired, "phenotype table: a name, then one value per individual, per line"};
// Shared by the four scans. mixfit and popsel have their own -missing rows, because there the
// option has another default or does not concern phenotypes.
constexpr Option kMissing{"-missing", "TEXT", "NA", "text of a missing phenotype value"};
// For gwas3 and regscan1. gwas and gwas2 also default to space but describe the choice with
// kAnyDelim, so they carry their own -delim rows.
constexpr Option kScanDelim{"-delim", "NAME", "space", kShortDelim};
// Shared by all four scans, while the -statlimit that goes with it is written out in each row
// because its default differs: 0.05 in gwas, gwas2 and gwas3, but 1.0 in regscan1. Changing the
// statistic changes what that number means, so a limit chosen for p does not suit r2 or t.
constexpr Option kStatistic{"-statistic", "NAME", "p", "statistic compared with -statlimit: r2, t or p"};
// For gwas and gwas2. regscan1 accepts the same option name without effect and so has its own row;
// putting this one there would promise a choice that mode does not offer.
constexpr Option kMethod{"-method", "NAME", "exact", "border method of relative bins: exact (quantiles) or quick (range)"};
// Says how the borders of the two user-given bin lists are read; automatic bins are not concerned.
// The example in kManualbins, running from 0 to 1, is written for the relative default.
constexpr Option kBintype{"-bintype", "NAME", "relative", "bins of -binfile or -manualbins: relative or absolute"};
// Colons join the two borders of a bin and commas separate bins, so the example gives three bins,
// with 0.33 and 0.66 each ending one bin and starting the next. This option comes last in
// precedence, after -autobins and -binfile. The order is stated in the help of those two, so a
// change of precedence has to be made in both texts.
constexpr Option kManualbins{"-manualbins", "LIST", "", "bins as lower:upper,... for example 0:0.33,0.33:0.66,0.66:1"};
// First in precedence among the three ways to set bins. The default of 3 is also the number of
// bins in the -manualbins example.
constexpr Option kAutobins{"-autobins", "N", "3", "number of automatic bins; before -binfile and -manualbins"};
// Holds the same pairs of borders as -manualbins, but one pair per line instead of one list, and
// wins when both are given.
constexpr Option kBinfile{"-binfile", "FILE", "", "bins, one lower and upper border per line; before -manualbins"};
// The FORMAT field read from a VCF/BCF genotype file, by what the mode reads.
constexpr Option kVcfGP{"-vcf-field", "GP", "GP", "VCF/BCF input: the triplets from FORMAT GP; a missing GP (.) gives 0 0 0"};
// For the modes that work on dosages: ADtogen, avgAD and gwas. The dosage from GP counts the
// second probability once and the third twice: 0.1, 0.3, 0.6 gives 0.3 + 2 * 0.6 = 1.5. A missing
// value read as 0 looks the same as a true dosage of 0.
constexpr Option kVcfDS{"-vcf-field", "DS|GP", "DS", "VCF/BCF input: FORMAT DS, or GP2 + 2 GP3; a missing value (.) reads as 0"};
// Only gwas2 takes both forms of genotype file, so its default field follows -format: GP for gen
// and DS for ad. The default is therefore a phrase and not a single value, and the two kinds of
// missing value are both described.
constexpr Option kVcfFormat{"-vcf-field", "GP|DS", "GP for -format gen, DS for ad", "VCF/BCF input: GP triplets (. gives 0 0 0) or DS dosages (. reads as 0)"};
// Lets gwas2, gwas3 and regscan1 split one scan over several runs. With 1000 markers, runs with
// 1:500 and 501: cover all of them; the second numbers its first marker 501 and writes no header,
// so joining the tables in that order gives the table of a single run. gwas does not offer it.
constexpr Option kMarkers{"-markers", "FROM:TO", "all", "scan only markers FROM to TO (from 1; FROM: to the end), numbered as in the whole file; headers only from marker 1, so chunks concatenate into the whole run's tables"};
// Promises that the thread count changes only the speed, which the manual page repeats for every
// output file and console line. A mode given this option has to keep that promise. family,
// relout5, relout6, ldprune and gwamafilter do not list it.
constexpr Option kThreads{"-threads", "N", "the CPUs the process may use", "worker threads; every count gives the same output"};
constexpr Option kXmethod{"-xmethod", "NAME", "integer", "x of a bin: integer (its number) or mean (mean phenotype)"};

// Rows and options appear in help in the order written here. The first name of a row is the one
// help shows and the key to its output files in the guide, so changing it means changing the guide
// too. One option name can differ between rows: -beg counts lines in ADtogen and individuals in
// avgAD, and selects nothing in gentoAD. Where a fifth text follows the help of an option, it is
// the second spelling that the help mentions, such as YES. Every name should occur in one row
// only, since findMode stops at the first match.
const Mode kModes[] = {
    {{"gentoAD", "gentoad"}, convert::genoToAd, "genotype probabilities to dosages, optionally hard calls and a per-marker summary",
     {{"-file", "FILE", kRequired, "genotype-probability file: leading columns, then a triplet per individual"},
      {"-out", "FILE", kInOut, "dosage file; the summary goes to this name + .stats"},
      {"-beg", "N", "1", "first number of a range; checked, selects nothing in this mode"},
      {"-end", "N", "999999999", "last number of the range; checked, selects nothing in this mode"},
      {"-last-bef-geno", "N", "5", "number of leading columns, copied unchanged"},
      {"-rs-loc", "N", "2", "field (from 1) of the marker name, for the summary"},
      {"-statistics", "yes", "off", "write the per-marker summary"},
      {"-to-hard-call", "yes", "off", "write hard calls 0, 1, 2 instead of dosages"}, kVcfGP, kThreads}},
    {{"ADtogen", "adtogen"}, convert::adToGen, "dosages to certain probability triplets, with the rounding deviations",
     {{"-file", "FILE", kRequired, "dosage file: leading columns, then a dosage per individual"},
      {"-out", "FILE", kInOut, "genotype-probability file; the deviations go to this name + .stats"},
      {"-beg", "N", "1", "first line to convert (from 1)"},
      {"-end", "N", "99999999", "last line to convert"},
      {"-last-bef-geno", "N", "5", "number of leading columns, copied unchanged"},
      {"-rs-loc", "N", "", kNoEffect}, kVcfDS, kThreads}},
    {{"avgAD", "avgad"}, convert::avgAd, "per-marker mean and spread of a dosage file over a range of individuals",
     {{"-file", "FILE", kRequired, "dosage file"},
      {"-out", "FILE", kInOut, "output file"},
      {"-beg", "N", "1", "first individual (from 1)"},
      {"-end", "N", "99999999", "last individual"},
      {"-last-bef-geno", "N", "5", "number of leading columns"},
      {"-rs-loc", "N", "", kNoEffect},
      {"-show", "WHAT", "leading columns, means, spread", "no-stdev: leading columns and means; only-values: means only"}, kVcfDS, kThreads}},
    {{"avgGEN", "avggen"}, convert::avgGen, "per-marker mean and spread of a probability file over a range of individuals",
     {{"-file", "FILE", kRequired, "genotype-probability file"},
      {"-out", "FILE", kInOut, "output file"},
      {"-beg", "N", "1", "first individual (from 1)"},
      {"-end", "N", "99999999", "last individual"},
      {"-last-bef-geno", "N", "5", "number of leading columns"},
      {"-rs-loc", "N", "", kNoEffect},
      {"-show", "WHAT", "leading columns, means, spread", "no-stdev: leading columns and means; only-values: means only"}, kVcfGP, kThreads}},
    {{"gentoletters", "gentoLETTERS"}, convert::genToLetters, "the most probable genotype of each individual as two base letters",
     {{"-file", "FILE", kRequired, "genotype-probability file"},
      {"-out", "FILE", kInOut, "letter file"},
      {"-beg", "N", "1", "first individual (from 1)"},
      {"-end", "N", "99999999", "last individual"},
      {"-last-bef-geno", "N", "5", "number of leading columns"},
      {"-rs-loc", "N", "", kNoEffect},
      {"-gen1-loc", "N", "4", "field (from 1) of the first base letter"},
      {"-gen2-loc", "N", "5", "field (from 1) of the second base letter"},
      {"-flip", "yes", "off", "complement both letters (the other strand)"},
      {"-genodelim", "NAME", "none", "between the two letters: tab, space, comma, semicolon, colon; other values none"}, kVcfGP, kThreads}},
    {{"mixfit", "mf"}, mixFit, "each test sample as a mixture of one, two or three reference populations",
     {{"-step", "X", "0.05", "weight step of the grid search"},
      {"-plimit", "X", "0", "smallest weight for which a population is reported"},
      {"-file", "FILE", kRequired, "test samples: a name, then a profile of K values, per line"},
      {"-out", "FILE", kInOut, "result file"},
      {"-ref", "FILE", kRequired, "reference populations: a name, then a profile of K values, per line"},
      {"-header", "yes", "off", "the test file starts with a header line (YES too)", "YES"},
      {"-refheader", "yes", "off", "the reference file starts with a header line (YES too)", "YES"},
      {"-missing", "TEXT", "", "accepted; no effect on the fit"},
      {"-delim", "NAME", "tab", "delimiter of both files: tab (TAB), space, comma, semicolon, colon, or literal text"},
      {"-refpops", "K", kRequired, "number K of reference populations, at least 3"},
      {"-combinatorics", "yes", "off", "also search all triples of populations (YES too)", "YES"}, kThreads}},
    {{"gwas", "GWAS"}, scan::gwas, "per-phenotype scan: a line through the mean dosage of phenotype bins, every marker",
     {kPfile,
      {"-gfile", "FILE", kRequired, "dosage file, reread for each phenotype"},
      kMethod, kBintype, kManualbins, kAutobins,
      {"-out", "FILE", kPhenoOut, "hit table; the per-phenotype summary goes to this name + .stats"},
      kMissing,
      {"-delim", "NAME", "space", kAnyDelim},
      {"-slope", "X", "0.1", "smallest absolute slope of a hit"},
      {"-r2", "X", "", "accepted; its value is not used"},
      kStatistic,
      {"-statlimit", "X", "0.05", "limit of the statistic for a hit"},
      kBinfile, kXmethod, kVcfDS, kThreads}},
    {{"gwas2", "GWAS2"}, scan::gwas2, "per-marker scan: the gwas test with one pass over the genotype file",
     {kPfile,
      {"-gfile", "FILE", kRequired, "genotype file, in the form -format gives"},
      kMethod, kBintype, kManualbins, kAutobins,
      {"-out", "FILE", kPhenoOut, "hit table; the per-marker summary goes to this name + .stats"},
      kMissing,
      {"-delim", "NAME", "space", kAnyDelim},
      {"-slope", "X", "0.1", "smallest absolute slope of a hit"},
      {"-r2", "X", "", "accepted; its value is not used"},
      kStatistic,
      {"-statlimit", "X", "0.05", "limit of the statistic for a hit"},
      kBinfile, kXmethod,
      {"-format", "NAME", "gen", "genotype file: gen (probability triplets) or ad (dosages)"}, kVcfFormat, kMarkers, kThreads}},
    {{"gwas3", "GWAS3"}, scan::gwas3, "fast scan: phenotype means of three dosage classes, every marker and phenotype",
     {kPfile,
      {"-gfile", "FILE", kRequired, "genotype-probability file"},
      {"-out", "FILE", kPhenoOut, "hit table; the per-marker summary goes to this name + .stats"},
      kMissing, kScanDelim,
      {"-slope", "X", "0.1", "smallest absolute slope of a hit"},
      kStatistic,
      {"-statlimit", "X", "0.05", "limit of the statistic for a hit"}, kVcfGP, kMarkers, kThreads}},
    {{"regscan1", "REGSCAN1"}, scan::regscan1, "in-memory regression scan with four analysis types",
     {kPfile,
      {"-gfile", "FILE", kRequired, "genotype-probability file"},
      {"-method", "NAME", "", kNoEffect},
      kBintype, kManualbins, kAutobins,
      {"-out", "FILE", kPhenoOut, "hit table; the statistics go to this name + .stats"},
      kMissing, kScanDelim,
      {"-slope", "X", "0", "smallest absolute slope of a hit"},
      kStatistic,
      {"-statlimit", "X", "1.0", "limit of the statistic for a hit"},
      {"-type", "NAME", "normal", "analysis: normal (1), bygeno (2), bypheno (3) or full (4); bins for bypheno"},
      kBinfile, kXmethod, kVcfGP, kMarkers, kThreads}},
    {{"family", "fam"}, relate::family, "families of related individuals from a table of pairwise relatedness",
     {{"-file", "FILE", kRequired, "pair table: two identifiers and a value per line"},
      {"-out", "FILE", kInOut, "family listing"},
      {"-delim", "NAME", "tab", kSwappedDelim},
      {"-threshold", "X", "0.1", "smallest value that links two individuals"},
      {"-familysize", "N", "2", "smallest family reported (at least 2)"},
      {"-showmatrix", "yes", "off", "write each family's members and relatedness matrix"},
      {"-header", "yes", "off", "the input starts with a header line (Yes too)", "Yes"}}},
    {{"corvex"}, post::corvex, "correlation of two columns for every cyclic shift of the second",
     {{"-file", "FILE", kRequired, "input table"},
      {"-out", "FILE", kInOut, "one line per shift"},
      {"-delim", "NAME", "tab", "tab, space, comma, semicolon, colon; other values give tab"},
      {"-header", "yes", "off", "the input starts with a header line (Yes too)", "Yes"},
      {"-columns", "X,Y", "1,2", "the two columns (from 1)"}, kThreads}},
    {{"relout5", "RELOUT5"}, relate::relout5, "removes related individuals one at a time until no related pair is left",
     {{"-file", "FILE", kRequired, "pair table: two identifiers and a value per line"},
      {"-pfile", "FILE", "", "weights, one identifier and weight per line; without it every weight is 1"},
      {"-pdefault", "NAME", "zero", "weight of individuals missing from -pfile: mean, or 0 for any other value"},
      {"-out", "FILE", kInOut, "removed individuals, in the order of removal"},
      {"-limit", "X", "1.0", "smallest relatedness value of a pair that counts"},
      {"-delim", "NAME", "tab", kSwappedDelim},
      {"-mode", "N", "1", "tie break: 0 first in list, 1 largest relatedness sum, 2 smallest weight"},
      {"-header", "yes", "off", "the pair table starts with a header line"},
      {"-pidsize", "N", "1", "go on while at least this many individuals are left"}}},
    {{"relout6", "RELOUT6"}, relate::relout6, "the relout5 removal, marking removed pairs instead of deleting them",
     {{"-file", "FILE", kRequired, "pair table: two identifiers and a value per line"},
      {"-pfile", "FILE", "", "weights, one identifier and weight per line; without it every weight is 1"},
      {"-pdefault", "NAME", "zero", "weight of individuals missing from -pfile: mean, or 0 for any other value"},
      {"-out", "FILE", kInOut, "removed individuals, in the order of removal"},
      {"-limit", "X", "1.0", "smallest relatedness value of a pair that counts"},
      {"-delim", "NAME", "tab", kSwappedDelim},
      {"-mode", "N", "1", "tie break: 0 first in list, 1 largest relatedness sum, 2 smallest weight"},
      {"-header", "yes", "off", "the pair table starts with a header line"}}},
    {{"popsel"}, popSel, "matched controls for a list of cases by weighted column scores",
     {{"-file1", "FILE", kRequired, "case table, with a weight line and a type line above the data"},
      {"-file2", "FILE", kRequired, "control table"},
      {"-out", "FILE", "-file1 name + .out", "matched pairs"},
      {"-delim", "NAME", "tab", kSwappedDelim},
      {"-header1", "yes", "off", "the case table starts with a header line"},
      {"-header2", "yes", "off", "the control table starts with a header line"},
      {"-headers", "yes", "", "yes or no sets both header flags"},
      {"-missing", "TEXT", "NA", "text of a missing value"},
      {"-exact-rounds", "N", "0", "rounds that give one control to every case"},
      {"-exact-individuals", "N", "0", "controls to select in rounds when -exact-rounds is 0"},
      {"-exact-order", "NAME", "case table order", "order of the cases within a round: max, min"},
      {"-group-match", "N", "0", "most additional controls selected after the rounds"},
      {"-hitnumber", "N", "0 (all)", "best controls kept per case"},
      {"-log", "FILE", "-file1 name + .log", "log file"}, kThreads}},
    {{"ldprune"}, post::ldPrune, "drops the weaker of two markers closer on the genetic map than a threshold",
     {{"-file", "FILE", kRequired, "association results"},
      {"-map", "FILE", kRequired, "genetic map: base-pair position and centimorgans"},
      {"-out", "FILE", kInOut, "kept rows; the removed rows go to this name + .removed"},
      {"-delim", "NAME", "tab", "delimiter of the results: tab, space, comma, colon, semicolon; other values tab"},
      {"-log", "FILE", "", "accepted"},
      {"-threshold", "X", "0", "smallest allowed map distance in cM"},
      {"-pcolumn", "N", kRequired, "column (from 1) of the p-value"},
      {"-poscolumn", "N", kRequired, "column (from 1) of the position"},
      {"-dataheader", "yes", "off", "the results start with a header line"}}},
    {{"gwamafilter"}, post::gwamaFilter, "keeps rows whose effect directions across studies agree enough",
     {{"-file", "FILE", kRequired, "meta-analysis results"},
      {"-out", "FILE", kInOut, "passing rows"},
      {"-delim", "NAME", "tab", kFullDelim},
      {"-column", "N", kRequired, "column (from 1) of the directions (+, -, ?)"},
      {"-header", "yes", "off", "the input starts with a header line"}}},
    {{"peakscan3"}, post::peakScan3, "association peaks along each chromosome",
     {{"-file", "FILE", kRequired, "association results, grouped by chromosome and sorted by position"},
      {"-out", "FILE", kInOut, "every marker with its values; the peaks go to this name + .ranges"},
      {"-delim", "NAME", "tab", kFullDelim},
      {"-lcolumn", "N", kRequired, "column (from 1) of the position"},
      {"-pcolumn", "N", kRequired, "column (from 1) of the p-value"},
      {"-chrcolumn", "N", kRequired, "column (from 1) of the chromosome"},
      {"-header", "yes", "off", "the input starts with a header line"},
      {"-dots", "N", "", "checked (at least 1); no effect on the analysis"},
      {"-gap", "N", "", "checked (at least 1); no effect on the analysis"},
      {"-window", "N", "", "checked (at least 2); no effect on the analysis"},
      {"-frame", "N", "", "checked (at least 1); no effect on the analysis"},
      {"-threshold", "X", "", "checked (at least 0); no effect on the analysis"},
      {"-peak-threshold", "X", "", "checked (at least 0); no effect on the analysis"},
      {"-id1", "N", "", "reported; no effect on the analysis"},
      {"-id2", "N", "", "reported; no effect on the analysis"},
      {"-id3", "N", "", "reported; no effect on the analysis"},
      {"-clip", "no", "on", "reported; no effect on the analysis"},
      {"-clip2", "X", "", "reported; no effect on the analysis"}, kThreads}},
};

}  // namespace

// Gives a view of the table itself, not a copy. The table has static storage, so callers may keep
// the view or pointers to its rows until the program ends.
std::span<const Mode> modeTable() { return kModes; }

// Compares with every name of every row, exactly and with case: "gwas" and "GWAS" both give the
// gwas row, while "Gwas" gives none. An empty name matches nothing either.
const Mode* findMode(std::string_view name) {
    // m has to be a reference: the function returns its address, which must be that of the table
    // row and not of a copy that ends with the loop.
    for (const Mode& m : kModes)
        for (auto n : m.names)
            if (n == name) return &m;
    // An unknown name is an ordinary result and prints nothing here; the caller has to test for
    // null before using the row.
    return nullptr;
}
