// main.cpp: the dispatcher. Banner, argument echo, mode selection, option collection, one mode
// run between the start and end time lines.
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTime>

#include <clocale>
#include <cstdio>
#include <string_view>
#include <vector>

#include "adtogen.h"
#include "avgad.h"
#include "avggen.h"
#include "core/elapsed.h"
#include "core/fatal.h"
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

struct Mode {
    std::vector<std::string_view> names;    // every name that selects the mode
    void (*run)();                          // entry: no arguments, no result
    std::vector<std::string_view> options;  // option names collected for this mode, in test order
};

const Mode kModes[] = {
    {{"gentoAD", "gentoad"}, genoToAd,
     {"-file", "-out", "-beg", "-end", "-last-bef-geno", "-rs-loc", "-statistics", "-to-hard-call"}},
    {{"ADtogen", "adtogen"}, adToGen, {"-file", "-out", "-beg", "-end", "-last-bef-geno", "-rs-loc"}},
    {{"avgAD", "avgad"}, avgAd, {"-file", "-out", "-beg", "-end", "-last-bef-geno", "-rs-loc", "-show"}},
    {{"avgGEN", "avggen"}, avgGen, {"-file", "-out", "-beg", "-end", "-last-bef-geno", "-rs-loc", "-show"}},
    {{"gentoletters", "gentoLETTERS"}, genToLetters,
     {"-file", "-out", "-beg", "-end", "-last-bef-geno", "-rs-loc", "-gen1-loc", "-gen2-loc", "-flip",
      "-genodelim"}},
    {{"mixfit", "mf"}, mixFit,
     {"-step", "-plimit", "-file", "-out", "-ref", "-header", "-refheader", "-missing", "-delim", "-refpops",
      "-combinatorics"}},
    {{"gwas", "GWAS"}, gwas,
     {"-pfile", "-gfile", "-method", "-bintype", "-manualbins", "-autobins", "-out", "-missing", "-delim",
      "-slope", "-r2", "-statistic", "-statlimit", "-binfile", "-xmethod"}},
    {{"gwas2", "GWAS2"}, gwas2,
     {"-pfile", "-gfile", "-method", "-bintype", "-manualbins", "-autobins", "-out", "-missing", "-delim",
      "-slope", "-r2", "-statistic", "-statlimit", "-binfile", "-xmethod", "-format"}},
    {{"gwas3", "GWAS3"}, gwas3,
     {"-pfile", "-gfile", "-out", "-missing", "-delim", "-slope", "-statistic", "-statlimit"}},
    {{"regscan1", "REGSCAN1"}, regscan1,
     {"-pfile", "-gfile", "-method", "-bintype", "-manualbins", "-autobins", "-out", "-missing", "-delim",
      "-slope", "-statistic", "-statlimit", "-type", "-binfile", "-xmethod"}},
    {{"family", "fam"}, family,
     {"-file", "-out", "-delim", "-threshold", "-familysize", "-showmatrix", "-header"}},
    {{"corvex"}, corvex, {"-file", "-out", "-delim", "-header", "-columns"}},
    {{"relout5", "RELOUT5"}, relout5,
     {"-file", "-pfile", "-pdefault", "-out", "-limit", "-delim", "-mode", "-header", "-pidsize"}},
    {{"relout6", "RELOUT6"}, relout6,
     {"-file", "-pfile", "-pdefault", "-out", "-limit", "-delim", "-mode", "-header"}},
    {{"popsel"}, popSel,
     {"-file1", "-file2", "-out", "-delim", "-header1", "-header2", "-headers", "-missing", "-exact-rounds",
      "-exact-individuals", "-exact-order", "-group-match", "-hitnumber", "-log"}},
    {{"ldprune"}, ldPrune,
     {"-file", "-map", "-out", "-delim", "-log", "-threshold", "-pcolumn", "-poscolumn", "-dataheader"}},
    {{"gwamafilter"}, gwamaFilter, {"-file", "-out", "-delim", "-column", "-header"}},
    {{"peakscan3"}, peakScan3,
     {"-file", "-out", "-delim", "-lcolumn", "-pcolumn", "-chrcolumn", "-header", "-dots", "-gap", "-window",
      "-frame", "-threshold", "-peak-threshold", "-id1", "-id2", "-id3", "-clip", "-clip2"}},
};

const Mode* findMode(std::string_view name) {
    for (const Mode& m : kModes)
        for (auto n : m.names)
            if (n == name) return &m;
    return nullptr;
}

void welcome() {
    std::printf("\nTARVEN v. 1.3.7\n");
    std::printf("User guide and info: %s\n", TARVEN_GUIDE_URL);
    std::printf("Email: %s\n\n", TARVEN_CONTACT);
}

void printClock(const char* label) {
    QByteArray time = QTime::currentTime().toString("hh:mm:ss").toLatin1();
    QByteArray date = QDate::currentDate().toString().toLatin1();
    std::printf("%s%s, ", label, time.constData());
    std::printf("%s\n\n", date.constData());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt adopts the user's locale; numbers and texts here are always written the C way
    std::setlocale(LC_ALL, "C");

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
            for (auto opt : mode->options)
                if (opt == argv[x]) {
                    Switches.emplace_back(argv[x]);
                    Switches.emplace_back(argv[x + 1]);
                    break;
                }
    }

    QElapsedTimer clock;
    clock.start();
    printClock("\nSTART TIME: ");
    if (mode) mode->run();
    printClock("END TIME: ");
    std::fputs(elapsedLine(clock.elapsed()).c_str(), stdout);

    Switches.clear();
    return 0;
}
