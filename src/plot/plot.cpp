// plot.cpp: Manhattan and QQ pictures (PNG, SVG or PDF) of the results of a scan, of plink2 --glm
// or of regenie, with the genomic inflation lambdaGC on the console.
#include "plot/plot.h"
#include "modes.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/math/distributions/chi_squared.hpp>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/table.h"
#include "core/vcf.h"
#include "plot/canvas.h"
#include "plot/positions.h"
#include "plot/results.h"

namespace plot {
namespace {
// Runs one plot command from options to finished pictures. readOptions() settles every name and
// size, then plot() recognises the table by its header and reads it once, feeding each usable
// p-value to the collector and, for a Manhattan plot, each placed marker to the thinner. Drawing
// starts only after the last row, because axes, chromosome widths and lambdaGC depend on all of
// them. An empty output name switches a picture off throughout, and positions is set only when a
// hit table needs its markers looked up elsewhere.
struct PlotRun {
    std::string inName, gfile, mapName, pheno;
    std::string manhattanOut, qqOut;  // empty: that picture is not drawn
    PositionColumns columns;
    double width = 800, height = 400;  // points
    PlotLook look;
};

constexpr double kMaxSize = 4000;  // points, both ways

std::string withQqEnding(const std::string& name) {
    if (name == "-") return derivedName(name, ".qq");  // refused: standard output takes one picture
    size_t dot = name.find_last_of('.');
    size_t slash = name.find_last_of('/');
    // A dot before the last slash belongs to a directory: "run.v2/scan" becomes "run.v2/scan.qq",
    // while "out/scan.png" becomes "out/scan.qq.png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ".qq";
    return name.substr(0, dot) + ".qq" + name.substr(dot);
}

size_t columnOption(const char* name, size_t dflt) {  // 1-based on the command line, 0-based here
    // The default goes in as a 1-based number so that it passes the same check and subtraction as
    // a given one: 2 becomes 3 and comes back as 2.
    long long v = intOption(lookup(name), (long long)dflt + 1);
    if (v < 1 || v > 1000000) fatal(std::string(name) + " must be a column number from 1 to 1000000\n");
    return size_t(v - 1);
}

double pOption(const char* name, double dflt) {
    double v = floatOption(lookup(name), dflt);
    // Written as a negation so that NaN is refused too. The bounds make -log10 of the value
    // positive and finite, which the axis and the thinner's rows are computed from.
    if (!(v > 0 && v < 1)) fatal(std::string(name) + " must be a p-value above 0 and below 1\n");
    return v;
}

double sizeOption(const char* name, double dflt, double least) {
    double v = floatOption(lookup(name), dflt);
    // NaN fails this test as well. The callers' least sizes, 240 and 200, leave a plot area above
    // zero once the margins are taken off.
    if (!(v >= least && v <= kMaxSize))
        fatal(std::string(name) + " must be from " + std::to_string(int(least)) + " to 4000 points\n");
    return v;
}

void notePictureName(const std::string& name) {
    if (name != "-" && !pictureFormat(name))
        std::printf("'%s' does not end in .png, .svg or .pdf: it is written as a PNG picture\n", name.c_str());
}

PlotRun readOptions() {
    PlotRun run;
    run.inName = requiredOption("-file");
    if (auto v = lookup("-gfile")) run.gfile = *v;
    if (auto v = lookup("-map")) run.mapName = *v;
    if (!run.gfile.empty() && !run.mapName.empty()) fatal("Give the positions by -gfile or by -map, not both\n");
    // a VCF or BCF genotype file reads as its records' leading fields: CHROM ID POS REF ALT
    vcfSettings = VcfSettings{VcfReads::Sites, VcfField::GP, ' '};
    bool map = !run.mapName.empty();
    // The defaults follow the usual column order of each source: name, chromosome, position for a
    // -map file, and chromosome, name, position otherwise.
    run.columns.name = columnOption("-namecol", map ? 0 : 1);
    run.columns.chrom = columnOption("-chrcol", map ? 1 : 0);
    run.columns.pos = columnOption("-poscol", 2);
    if (auto v = lookup("-pheno")) run.pheno = *v;

    std::string kind = std::string(lookup("-plot").value_or("manhattan"));
    if (kind != "manhattan" && kind != "qq" && kind != "both")
        fatal("-plot must be manhattan, qq or both, not '" + kind + "'\n");
    std::string out(lookup("-out").value_or(""));
    // An empty -out counts as none given, and the name is then derived from the input file.
    if (out.empty()) out = derivedName(run.inName, kind == "qq" ? ".qq.png" : ".manhattan.png");
    notePictureName(out);
    if (kind == "qq") {
        run.qqOut = out;
    } else {
        run.manhattanOut = out;
        if (kind == "both") {
            run.qqOut = std::string(lookup("-qqout").value_or(""));
            // Built from the Manhattan name, so the two pictures of one run get different names.
            if (run.qqOut.empty()) run.qqOut = withQqEnding(out);
            notePictureName(run.qqOut);
        }
    }

    run.look.genomeWideP = pOption("-genomewide", 5e-8);
    run.look.suggestiveP = pOption("-suggestive", 1e-5);
    // A negative count is taken as 0, which draws no names.
    run.look.labels = std::max(0LL, intOption(lookup("-label"), 0));
    run.width = sizeOption("-width", 800, 240);
    run.height = sizeOption("-height", 400, 200);
    if (auto v = lookup("-title")) {
        run.look.title = *v;
    } else {
        // Only the last part of the path goes into the default title, followed by the phenotype if
        // one was chosen.
        size_t slash = run.inName.find_last_of('/');
        run.look.title = slash == std::string::npos ? run.inName : run.inName.substr(slash + 1);
        if (!run.pheno.empty()) run.look.title += " \xe2\x80\x93 " + run.pheno;
    }
    return run;
}

// Counts of the rows that are not drawn, for the console.
struct RowCounts {
    // Every accepted row falls into exactly one of used, noP, otherPheno and otherTest. noPosition
    // counts rows that are also in used: they miss the Manhattan plot but still enter the QQ plot
    // and lambdaGC.
    uint64_t rows = 0, used = 0, noP = 0, noPosition = 0, otherPheno = 0, otherTest = 0;
};

void printCount(uint64_t n, const std::string& what) {
    if (n) std::printf("%llu %s\n", (unsigned long long)n, what.c_str());
}

// lambdaGC: the median of the 1-df chi-square values of the p-values over the median of that
// distribution (0.454936...).
double lambdaOf(const PValueCollector& pvalues) {
    uint64_t n = pvalues.count();
    if (n == 0) return std::nan("");
    boost::math::chi_squared chi1(1);
    // The p-value is the upper tail, so the complement is used; 1 - p would round to 1 for very
    // small p. Zero gives infinity directly, and values over 1 are lowered to stay within the
    // distribution's domain.
    auto chi = [&](double p) {
        if (p <= 0) return double(INFINITY);
        return boost::math::quantile(boost::math::complement(chi1, std::min(p, 1.0)));
    };
    // Ranks count from 0: five p-values use rank 2, four use the mean of ranks 1 and 2. The mean
    // is taken of the chi-square values, not of the p-values, as the two differ. A median p-value
    // of 0.5 gives a lambdaGC of 1.
    double med = n % 2 ? chi(pvalues.quantile(n / 2))
                       : 0.5 * (chi(pvalues.quantile(n / 2 - 1)) + chi(pvalues.quantile(n / 2)));
    return med / boost::math::median(chi1);
}

// The format is chosen from the Writer's path. finish() must come before close(), because it still
// hands bytes to the Writer.
void drawTo(Writer& out, double width, double height, auto draw) {
    Canvas canvas(pictureFormatOr(out.path()), out, width, height);
    draw(canvas);
    canvas.finish();
    out.close();
}
}  // namespace

void plot() {
    PlotRun run = readOptions();
    // Names are checked before any output is opened. Options that were not given go in as empty
    // strings.
    guardFiles({run.inName, run.gfile, run.mapName}, {run.manhattanOut, run.qqOut});
    std::printf("\nrunning plot() ...\n\n");

    LineReader in;
    if (!in.open(run.inName)) fatal("Cannot open " + run.inName + " for reading\n");
    std::vector<std::string_view> words;
    // Blank lines before the header are skipped. If the file has nothing else, words is empty when
    // the header is judged.
    while (auto line = in.next()) {
        splitBlanks(*line, words);
        if (!words.empty()) break;
    }
    ResultLayout layout;
    if (!recogniseHeader(words, layout))
        fatal(run.inName + " is not a result table of gwas, gwas2, gwas3, regscan1, plink2 --glm or regenie: "
                           "its header is none of theirs\n");
    std::printf("%s: %s\n", run.inName.c_str(), std::string(kindName(layout.kind)).c_str());
    bool manhattan = !run.manhattanOut.empty();
    // Past this check a chosen phenotype implies a hit table, so the row loop can use layout.pheno
    // whenever run.pheno is set.
    if (layout.kind != TableKind::Scan && !run.pheno.empty())
        fatal("-pheno chooses rows of a TARVEN hit table; " + run.inName + " holds one phenotype\n");
    std::unique_ptr<PositionSource> positions;
    // A QQ plot alone needs no positions, so a hit table can be drawn that way without -gfile or
    // -map.
    if (layout.kind == TableKind::Scan && manhattan) {
        if (run.gfile.empty() && run.mapName.empty())
            fatal("The positions of the markers of a hit table come from -gfile or -map\n");
        positions = std::make_unique<PositionSource>(run.gfile.empty() ? run.mapName : run.gfile, run.columns,
                                                     !run.mapName.empty());
    }

    // outputs created before the long read, so a picture that cannot be written fails at once
    Writer manhattanFile, qqFile;
    if (manhattan) manhattanFile.openOrFail(run.manhattanOut, "");
    if (!run.qqOut.empty()) qqFile.openOrFail(run.qqOut, "");

    const double ySuggestive = -std::log10(run.look.suggestiveP);
    PlotArea area = manhattanArea(run.width, run.height);
    // Must match the scale of the Canvas made later, so that the thinner's cells are the picture's
    // pixels.
    double ppp = manhattan && pictureFormatOr(run.manhattanOut) == PictureFormat::Png ? Canvas::kPngScale : 1;
    // the pixel rows below the suggestive line: fewest when no point reaches above the lines
    double rowsBelow = area.height * ppp * ySuggestive / manhattanTop(0, run.look);
    // With a highest point of 0 the axis is at its shortest and the suggestive line at its
    // highest, so this row count also suffices for a taller axis. The added 1 makes up for the cut
    // fraction. A PNG of 800 x 400 with default lines has 1457 columns and 409 rows.
    ManhattanThinner thinner(ySuggestive, uint32_t(area.width * ppp) + 1, uint32_t(rowsBelow) + 1);
    PValueCollector pvalues(run.look.suggestiveP);
    ChromTable chroms;
    RowCounts counts;
    // Without -pheno there is nothing to look for, so the check after the loop passes.
    bool phenoSeen = run.pheno.empty();

    while (auto line = in.next()) {
        splitBlanks(*line, words);
        if (words.empty()) continue;
        ++counts.rows;
        if (words.size() < layout.words) {
            // a scan writes "NA" for a missing p-value, so its rows are always whole
            fatalShortLine(run.inName, in.lineNumber(), words.size(), layout.words);
        }
        if (!run.pheno.empty() && words[layout.pheno] != run.pheno) {
            ++counts.otherPheno;
            continue;
        }
        // Set before the test and p-value checks, so a phenotype whose rows are all NA is still
        // found and ends in an empty plot, not in the error below.
        phenoSeen = true;
        // npos marks a table without a test column, whose rows all pass.
        if (layout.test != ResultLayout::npos && words[layout.test] != "ADD") {
            ++counts.otherTest;
            continue;
        }
        double y, p;
        // One call yields both scales: y for the Manhattan plot and p for the QQ plot and
        // lambdaGC. log10p tells it which of them the column holds.
        if (!readP(words[layout.p], layout.log10p, y, p)) {
            ++counts.noP;
            continue;
        }
        ++counts.used;
        // Added before the position is looked up, so a marker that cannot be placed still counts
        // in lambdaGC.
        pvalues.add(p);
        if (!manhattan) continue;
        std::string_view name = words[layout.name];
        if (positions) {
            auto locus = positions->find(name);
            if (!locus) {
                ++counts.noPosition;
                continue;
            }
            thinner.add(chroms.index(locus->chrom), locus->pos, y, name);
        } else {
            bool ok = false;
            double pos = parseDouble(words[layout.pos], ok);
            // The position must be a whole number from 0 up to a bound just under the largest
            // int64_t, so the cast below is defined. NaN fails the second test, and 12.5 fails the
            // last.
            if (!ok || !(pos >= 0) || pos > 9.2e18 || pos != std::floor(pos)) {
                ++counts.noPosition;
                continue;
            }
            thinner.add(chroms.index(words[layout.chrom]), int64_t(pos), y, name);
        }
    }
    in.close();
    if (!phenoSeen) fatal("No rows of phenotype '" + run.pheno + "' in " + run.inName + "\n");

    std::printf("%llu rows read, %llu of them used\n", (unsigned long long)counts.rows,
                (unsigned long long)counts.used);
    printCount(counts.otherPheno, "rows of other phenotypes left out");
    printCount(counts.otherTest, "rows of tests other than ADD left out");
    printCount(counts.noP, "rows without a p-value (NA or not one) left out");
    if (manhattan)
        printCount(counts.noPosition, "markers without a position" +
                                          (positions ? " in " + positions->path() : std::string()) +
                                          ": not on the Manhattan plot");
    double lambda = lambdaOf(pvalues);
    char buf[kNumberTextMax];
    // The same value is passed to the QQ plot, so the console and the picture agree up to
    // rounding.
    std::printf("lambda GC = %s\n", std::isnan(lambda) ? "NA" : std::string(buf, formatG(buf, lambda)).c_str());

    if (manhattan) {
        size_t drawn = 0;
        // The lambda passes the number of drawn dots out by reference, as drawTo() returns
        // nothing.
        drawTo(manhattanFile, run.width, run.height,
               [&](Canvas& c) { drawn = drawManhattan(c, thinner, chroms, run.look); });
        std::printf("Manhattan plot of %llu points, %zu drawn, in '%s'\n", (unsigned long long)thinner.added(),
                    drawn, run.manhattanOut.c_str());
    }
    if (!run.qqOut.empty()) {
        // The height serves as both sides, so the QQ picture is square and -width does not affect
        // it.
        drawTo(qqFile, run.height, run.height, [&](Canvas& c) { drawQq(c, pvalues, lambda, run.look); });
        std::printf("QQ plot in '%s'\n", run.qqOut.c_str());
    }
    std::printf("\n");
}

}  // namespace plot
