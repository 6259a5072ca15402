// main.cpp: the dispatcher. Banner, argument echo, mode selection, option collection, one mode
// run between the start and end time lines; help, version and manual page from the same table.
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTime>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "adtogen.h"
#include "avgad.h"
#include "avggen.h"
#include "core/elapsed.h"
#include "core/fatal.h"
#include "core/guard.h"
#include "core/options.h"
#include "corvex.h"
#include "family.h"
#include "gentoad.h"
#include "gentoletters.h"
#include "gwamafilter.h"
#include "gwas.h"
#include "gwas2.h"
#include "gwas3.h"
#include "ldprune.h"
#include "mixfit.h"
#include "peakscan3.h"
#include "popsel.h"
#include "regscan1.h"
#include "relout5.h"
#include "relout6.h"

namespace {

// One option of a mode: its name as typed, a word for its value, its default and a line of help.
// An empty default is not shown; "required" marks an option the mode cannot run without.
struct Option {
    std::string_view name;
    std::string_view arg;
    std::string_view dflt;
    std::string_view help;
};

struct Mode {
    std::vector<std::string_view> names;  // every name that selects the mode
    void (*run)();                        // entry: no arguments, no result
    std::string_view summary;             // what the mode does, in one line
    std::vector<Option> options;          // options collected for this mode, in test order
};

constexpr std::string_view kRequired = "required";
constexpr std::string_view kInOut = "input name + .out";
constexpr std::string_view kPhenoOut = "-pfile name + .out";
constexpr std::string_view kFullDelim = "tab, space, comma, semicolon, colon, bslash, slash, dash, quote, squote, or literal text";
constexpr std::string_view kAnyDelim = "field delimiter: a name such as tab, space or comma, or literal text";
constexpr std::string_view kShortDelim = "tab, space, comma, semicolon, colon, or literal text";
constexpr std::string_view kSwappedDelim = "tab, space, comma, semicolon, colon, slash (\\), bslash (/), dash, quote, squote; other values give tab";
constexpr std::string_view kNoEffect = "accepted; no effect in this mode";

// Options shared by the scans, in the words of each row below.
constexpr Option kPfile{"-pfile", "FILE", kRequired, "phenotype table: a name, then one value per individual, per line"};
constexpr Option kMissing{"-missing", "TEXT", "NA", "text of a missing phenotype value"};
constexpr Option kScanDelim{"-delim", "NAME", "space", kShortDelim};
constexpr Option kStatistic{"-statistic", "NAME", "p", "statistic compared with -statlimit: r2, t or p"};
constexpr Option kMethod{"-method", "NAME", "exact", "border method of relative bins: exact (quantiles) or quick (range)"};
constexpr Option kBintype{"-bintype", "NAME", "relative", "bins of -binfile or -manualbins: relative or absolute"};
constexpr Option kManualbins{"-manualbins", "LIST", "", "bins as lower:upper,... for example 0:0.33,0.33:0.66,0.66:1"};
constexpr Option kAutobins{"-autobins", "N", "3", "number of automatic bins; before -binfile and -manualbins"};
constexpr Option kBinfile{"-binfile", "FILE", "", "bins, one lower and upper border per line; before -manualbins"};
constexpr Option kXmethod{"-xmethod", "NAME", "integer", "x of a bin: integer (its number) or mean (mean phenotype)"};

const Mode kModes[] = {
    {{"gentoAD", "gentoad"}, genoToAd, "genotype probabilities to dosages, optionally hard calls and a per-marker summary",
     {{"-file", "FILE", kRequired, "genotype-probability file: leading columns, then a triplet per individual"},
      {"-out", "FILE", kInOut, "dosage file; the summary goes to this name + .stats"},
      {"-beg", "N", "1", "first number of a range; checked, selects nothing in this mode"},
      {"-end", "N", "999999999", "last number of the range; checked, selects nothing in this mode"},
      {"-last-bef-geno", "N", "5", "number of leading columns, copied unchanged"},
      {"-rs-loc", "N", "2", "field (from 1) of the marker name, for the summary"},
      {"-statistics", "yes", "off", "write the per-marker summary"},
      {"-to-hard-call", "yes", "off", "write hard calls 0, 1, 2 instead of dosages"}}},
    {{"ADtogen", "adtogen"}, adToGen, "dosages to certain probability triplets, with the rounding deviations",
     {{"-file", "FILE", kRequired, "dosage file: leading columns, then a dosage per individual"},
      {"-out", "FILE", kInOut, "genotype-probability file; the deviations go to this name + .stats"},
      {"-beg", "N", "1", "first line to convert (from 1)"},
      {"-end", "N", "99999999", "last line to convert"},
      {"-last-bef-geno", "N", "5", "number of leading columns, copied unchanged"},
      {"-rs-loc", "N", "", kNoEffect}}},
    {{"avgAD", "avgad"}, avgAd, "per-marker mean and spread of a dosage file over a range of individuals",
     {{"-file", "FILE", kRequired, "dosage file"},
      {"-out", "FILE", kInOut, "output file"},
      {"-beg", "N", "1", "first individual (from 1)"},
      {"-end", "N", "99999999", "last individual"},
      {"-last-bef-geno", "N", "5", "number of leading columns"},
      {"-rs-loc", "N", "", kNoEffect},
      {"-show", "WHAT", "leading columns, means, spread", "no-stdev: leading columns and means; only-values: means only"}}},
    {{"avgGEN", "avggen"}, avgGen, "per-marker mean and spread of a probability file over a range of individuals",
     {{"-file", "FILE", kRequired, "genotype-probability file"},
      {"-out", "FILE", kInOut, "output file"},
      {"-beg", "N", "1", "first individual (from 1)"},
      {"-end", "N", "99999999", "last individual"},
      {"-last-bef-geno", "N", "5", "number of leading columns"},
      {"-rs-loc", "N", "", kNoEffect},
      {"-show", "WHAT", "leading columns, means, spread", "no-stdev: leading columns and means; only-values: means only"}}},
    {{"gentoletters", "gentoLETTERS"}, genToLetters, "the most probable genotype of each individual as two base letters",
     {{"-file", "FILE", kRequired, "genotype-probability file"},
      {"-out", "FILE", kInOut, "letter file"},
      {"-beg", "N", "1", "first individual (from 1)"},
      {"-end", "N", "99999999", "last individual"},
      {"-last-bef-geno", "N", "5", "number of leading columns"},
      {"-rs-loc", "N", "", kNoEffect},
      {"-gen1-loc", "N", "4", "field (from 1) of the first base letter"},
      {"-gen2-loc", "N", "5", "field (from 1) of the second base letter"},
      {"-flip", "yes", "off", "complement both letters (the other strand)"},
      {"-genodelim", "NAME", "none", "between the two letters: tab, space, comma, semicolon, colon; other values none"}}},
    {{"mixfit", "mf"}, mixFit, "each test sample as a mixture of one, two or three reference populations",
     {{"-step", "X", "0.05", "weight step of the grid search"},
      {"-plimit", "X", "0", "smallest weight for which a population is reported"},
      {"-file", "FILE", kRequired, "test samples: a name, then a profile of K values, per line"},
      {"-out", "FILE", kInOut, "result file"},
      {"-ref", "FILE", kRequired, "reference populations: a name, then a profile of K values, per line"},
      {"-header", "yes", "off", "the test file starts with a header line (YES too)"},
      {"-refheader", "yes", "off", "the reference file starts with a header line (YES too)"},
      {"-missing", "TEXT", "", "accepted; no effect on the fit"},
      {"-delim", "NAME", "tab", "delimiter of both files: tab (TAB), space, comma, semicolon, colon, or literal text"},
      {"-refpops", "K", kRequired, "number K of reference populations, at least 3"},
      {"-combinatorics", "yes", "off", "also search all triples of populations (YES too)"}}},
    {{"gwas", "GWAS"}, gwas, "per-phenotype scan: a line through the mean dosage of phenotype bins, every marker",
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
      kBinfile, kXmethod}},
    {{"gwas2", "GWAS2"}, gwas2, "per-marker scan: the gwas test with one pass over the genotype file",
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
      {"-format", "NAME", "gen", "genotype file: gen (probability triplets) or ad (dosages)"}}},
    {{"gwas3", "GWAS3"}, gwas3, "fast scan: phenotype means of three dosage classes, every marker and phenotype",
     {kPfile,
      {"-gfile", "FILE", kRequired, "genotype-probability file"},
      {"-out", "FILE", kPhenoOut, "hit table; the per-marker summary goes to this name + .stats"},
      kMissing, kScanDelim,
      {"-slope", "X", "0.1", "smallest absolute slope of a hit"},
      kStatistic,
      {"-statlimit", "X", "0.05", "limit of the statistic for a hit"}}},
    {{"regscan1", "REGSCAN1"}, regscan1, "in-memory regression scan with four analysis types",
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
      kBinfile, kXmethod}},
    {{"family", "fam"}, family, "families of related individuals from a table of pairwise relatedness",
     {{"-file", "FILE", kRequired, "pair table: two identifiers and a value per line"},
      {"-out", "FILE", kInOut, "family listing"},
      {"-delim", "NAME", "tab", kSwappedDelim},
      {"-threshold", "X", "0.1", "smallest value that links two individuals"},
      {"-familysize", "N", "2", "smallest family reported (at least 2)"},
      {"-showmatrix", "yes", "off", "write each family's members and relatedness matrix"},
      {"-header", "yes", "off", "the input starts with a header line (Yes too)"}}},
    {{"corvex"}, corvex, "correlation of two columns for every cyclic shift of the second",
     {{"-file", "FILE", kRequired, "input table"},
      {"-out", "FILE", kInOut, "one line per shift"},
      {"-delim", "NAME", "tab", "tab, space, comma, semicolon, colon; other values give tab"},
      {"-header", "yes", "off", "the input starts with a header line (Yes too)"},
      {"-columns", "X,Y", "1,2", "the two columns (from 1)"}}},
    {{"relout5", "RELOUT5"}, relout5, "removes related individuals one at a time until no related pair is left",
     {{"-file", "FILE", kRequired, "pair table: two identifiers and a value per line"},
      {"-pfile", "FILE", "", "weights, one identifier and weight per line; without it every weight is 1"},
      {"-pdefault", "NAME", "zero", "weight of individuals missing from -pfile: mean, or 0 for any other value"},
      {"-out", "FILE", kInOut, "removed individuals, in the order of removal"},
      {"-limit", "X", "1.0", "smallest relatedness value of a pair that counts"},
      {"-delim", "NAME", "tab", kSwappedDelim},
      {"-mode", "N", "1", "tie break: 0 first in list, 1 largest relatedness sum, 2 smallest weight"},
      {"-header", "yes", "off", "the pair table starts with a header line"},
      {"-pidsize", "N", "1", "go on while at least this many individuals are left"}}},
    {{"relout6", "RELOUT6"}, relout6, "the relout5 removal, marking removed pairs instead of deleting them",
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
      {"-log", "FILE", "-file1 name + .log", "log file"}}},
    {{"ldprune"}, ldPrune, "drops the weaker of two markers closer on the genetic map than a threshold",
     {{"-file", "FILE", kRequired, "association results"},
      {"-map", "FILE", kRequired, "genetic map: base-pair position and centimorgans"},
      {"-out", "FILE", kInOut, "kept rows; the removed rows go to this name + .removed"},
      {"-delim", "NAME", "tab", "delimiter of the results: tab, space, comma, colon, semicolon; other values tab"},
      {"-log", "FILE", "", "accepted"},
      {"-threshold", "X", "0", "smallest allowed map distance in cM"},
      {"-pcolumn", "N", kRequired, "column (from 1) of the p-value"},
      {"-poscolumn", "N", kRequired, "column (from 1) of the position"},
      {"-dataheader", "yes", "off", "the results start with a header line"}}},
    {{"gwamafilter"}, gwamaFilter, "keeps rows whose effect directions across studies agree enough",
     {{"-file", "FILE", kRequired, "meta-analysis results"},
      {"-out", "FILE", kInOut, "passing rows"},
      {"-delim", "NAME", "tab", kFullDelim},
      {"-column", "N", kRequired, "column (from 1) of the directions (+, -, ?)"},
      {"-header", "yes", "off", "the input starts with a header line"}}},
    {{"peakscan3"}, peakScan3, "association peaks along each chromosome",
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
      {"-clip2", "X", "", "reported; no effect on the analysis"}}},
};

const Mode* findMode(std::string_view name) {
    for (const Mode& m : kModes)
        for (auto n : m.names)
            if (n == name) return &m;
    return nullptr;
}

void welcome() {
    std::printf("\nTARVEN v. %s\n", TARVEN_VERSION);
    std::printf("User guide and info: %s\n", TARVEN_GUIDE_URL);
    std::printf("Email: %s\n\n", TARVEN_CONTACT);
}

// Help, version and manual page, all from the mode table above.

std::string namesText(const Mode& m) {
    std::string text(m.names[0]);
    for (size_t i = 1; i < m.names.size(); ++i) text += (i == 1 ? " (also " : ", ") + std::string(m.names[i]);
    if (m.names.size() > 1) text += ")";
    return text;
}

std::string optionHead(const Option& o) { return std::string(o.name) + " " + std::string(o.arg); }

std::string defaultText(const Option& o) {
    if (o.dflt.empty()) return "";
    if (o.dflt == kRequired) return " (required)";
    return " [default: " + std::string(o.dflt) + "]";
}

void printOptions(const Mode& m, int indent) {
    size_t width = 0;
    for (const Option& o : m.options) width = std::max(width, optionHead(o).size());
    for (const Option& o : m.options)
        std::printf("%*s%-*s  %.*s%s\n", indent, "", int(width), optionHead(o).c_str(), int(o.help.size()),
                    o.help.data(), defaultText(o).c_str());
}

constexpr const char* kFilesNote =
    "Input files may be gzip-compressed (also bgzip files of many members); they are\n"
    "recognised by their content, not their name. An output name ending in .gz is written\n"
    "gzip-compressed; files named after it (NAME.gz.stats and the like) are written plain.\n"
    "While a large input is read, a progress line is shown on standard error when it is a terminal.\n";

void printHelp() {
    std::printf("TARVEN v. %s: a console toolbox for genetic-association data.\n\n", TARVEN_VERSION);
    std::printf(
        "Usage:\n"
        "  tarven -M MODE -option value ...   run one mode (-m works too)\n"
        "  tarven -M MODE --help              the options of one mode (-h too)\n"
        "  tarven --help                      this summary (-h too)\n"
        "  tarven --version                   the version line\n\n");
    std::fputs(kFilesNote, stdout);
    std::printf("\nModes, each with its options:\n");
    for (const Mode& m : kModes) {
        std::printf("\n  %s: %.*s\n", namesText(m).c_str(), int(m.summary.size()), m.summary.data());
        printOptions(m, 4);
    }
    std::printf("\nUser guide and info: %s\nEmail: %s\n", TARVEN_GUIDE_URL, TARVEN_CONTACT);
}

void printModeHelp(const Mode& m) {
    std::printf("%s: %.*s\n\n", namesText(m).c_str(), int(m.summary.size()), m.summary.data());
    std::printf("Usage: tarven -M %.*s -option value ...\n\nOptions:\n", int(m.names[0].size()), m.names[0].data());
    printOptions(m, 2);
    std::printf("\n");
    std::fputs(kFilesNote, stdout);
}

// Text for roff: backslashes and minus signs escaped, no control character at a line start.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

void printManPage() {
    std::printf(".TH TARVEN 1 \"\" \"TARVEN %s\" \"User Commands\"\n", TARVEN_VERSION);
    std::printf(
        ".SH NAME\n"
        "tarven \\- console toolbox for genetic\\-association data\n"
        ".SH SYNOPSIS\n"
        ".B tarven \\-M\n.I mode\n.RI [ option\\ value \" ...]\"\n"
        ".br\n.B tarven \\-M\n.I mode\n.B \\-\\-help\n"
        ".br\n.B tarven \\-\\-help\n"
        ".br\n.B tarven \\-\\-version\n"
        ".SH DESCRIPTION\n"
        "TARVEN reads genotype files, phenotype tables, relatedness tables and association results,\n"
        "and runs one mode over them per call.\n"
        "The mode is named after \\fB\\-M\\fR (or \\fB\\-m\\fR);\n"
        "the mode's settings follow as pairs of an option name and its value, in any order.\n"
        "Results go to files named by \\fB\\-out\\fR or after the input;\n"
        "settings, messages and summaries go to standard output.\n"
        ".PP\n"
        "\\fB\\-\\-help\\fR (or \\fB\\-h\\fR) and \\fB\\-\\-version\\fR are understood as the only argument,\n"
        "and \\fB\\-\\-help\\fR after \\fB\\-M\\fR \\fImode\\fR as the third and last;\n"
        "anywhere else they are ordinary words, so an option's value is never taken for them.\n"
        ".SH COMPRESSED FILES\n"
        "Input files may be gzip\\-compressed, also as many members (bgzip);\n"
        "they are recognised by their first bytes, not their name, and read as their decompressed text.\n"
        "A damaged or truncated compressed file ends the run with a message.\n"
        "An output name ending in \\fI.gz\\fR is written gzip\\-compressed;\n"
        "files whose names are made from it by appending a suffix, such as\n"
        "\\fINAME.gz.stats\\fR, are written plain.\n"
        ".SH PROGRESS\n"
        "While a large input is read and standard error is a terminal, a line on standard error\n"
        "shows the bytes read, the rate and the time left. It is never written elsewhere.\n"
        ".SH MODES\n");
    for (const Mode& m : kModes) {
        std::printf(".SS \"%s\"\n%s.\n", roff(namesText(m)).c_str(), roff(m.summary).c_str());
        for (const Option& o : m.options)
            std::printf(".TP\n.BI \"%s \" %s\n%s%s.\n", roff(o.name).c_str(), roff(o.arg).c_str(), roff(o.help).c_str(),
                        roff(defaultText(o)).c_str());
    }
    std::printf(
        ".SH EXIT STATUS\n"
        "0 when the mode ran to its end (also when no mode was named) and for the help texts;\n"
        "1 when a run stops at a problem, with a message on standard output.\n"
        ".SH SEE ALSO\n"
        "User guide: %s\n"
        ".SH AUTHORS\n"
        "%s\n",
        roff(TARVEN_GUIDE_URL).c_str(), roff(TARVEN_CONTACT).c_str());
}

bool isHelpWord(std::string_view a) { return a == "--help" || a == "-h"; }

// Help requests are command lines of their own, so that no run changes its meaning: a word like
// "-h" given as an option's value (-out -h) stays that value. Returns the exit status when the
// command line was such a request.
std::optional<int> answerRequest(int argc, char** argv) {
    if (argc == 2) {
        std::string_view a = argv[1];
        if (isHelpWord(a)) {
            printHelp();
            return 0;
        }
        if (a == "--version") {
            std::printf("TARVEN v. %s\n", TARVEN_VERSION);
            return 0;
        }
        if (a == "--man") {  // the manual page, made by the build
            printManPage();
            return 0;
        }
    }
    if (argc == 4 && (std::string_view(argv[1]) == "-M" || std::string_view(argv[1]) == "-m") &&
        isHelpWord(argv[3])) {
        if (const Mode* m = findMode(argv[2])) {
            printModeHelp(*m);
            return 0;
        }
        std::printf("No mode named '%s'; 'tarven --help' lists the modes.\n", argv[2]);
        return 1;
    }
    return std::nullopt;
}

void printClock(const char* label) {
    QByteArray time = QTime::currentTime().toString("hh:mm:ss").toLatin1();
    QByteArray date = QDate::currentDate().toString().toLatin1();
    std::printf("%s%s, ", label, time.constData());
    std::printf("%s\n\n", date.constData());
}

}  // namespace

int main(int argc, char** argv) {
    guardProcess();
    QCoreApplication app(argc, argv);
    // Qt adopts the user's locale; numbers and texts here are always written the C way
    std::setlocale(LC_ALL, "C");

    if (auto status = answerRequest(argc, argv)) return *status != 0 ? *status : finishStdout();

    welcome();
    for (int x = 1; x < argc; ++x) std::printf("%d  %s\n", x, argv[x]);

    std::string_view modeName;
    if (argc >= 2) {
        bool found = false;
        for (int x = 1; x + 1 < argc; ++x) {
            std::string_view a = argv[x];
            if (a == "-M" || a == "-m") {
                modeName = argv[x + 1];
                found = true;
                break;
            }
        }
        if (!found) fatal("You need to specify the mode '-M'\n\n");
    }

    const Mode* mode = findMode(modeName);
    if (mode) {
        for (int x = 1; x + 1 < argc; ++x)
            for (const Option& opt : mode->options)
                if (opt.name == argv[x]) {
                    Switches.emplace_back(argv[x]);
                    Switches.emplace_back(argv[x + 1]);
                    break;
                }
    }

    // every file named by an option, the outputs aside, is an input no output may overwrite
    if (mode)
        for (const Option& opt : mode->options)
            if (opt.arg == "FILE" && opt.name != "-out" && opt.name != "-log")
                if (auto v = lookup(opt.name)) protectInput(*v);

    QElapsedTimer clock;
    clock.start();
    printClock("\nSTART TIME: ");
    if (mode) {
        try {
            mode->run();
        } catch (const std::bad_alloc&) {
            fatalOutOfMemory();
        } catch (const std::length_error&) {
            fatalOutOfMemory();
        }
    }
    printClock("END TIME: ");
    std::fputs(elapsedLine(clock.elapsed()).c_str(), stdout);

    Switches.clear();
    return finishStdout();
}
