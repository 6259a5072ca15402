// hits.cpp: hit test, bands, hit lines, summary rule and per-marker tally of the association
// scans.
#include "scan/hits.h"

#include "scan/pvalue.h"

#include <cmath>

namespace scan {

// The t test excludes -1 explicitly because a limit of -1 or lower would otherwise let a t that
// was not computed pass. The p case leaves the switch for pValuePasses, since the direction of
// that comparison depends on the p-value kind.
bool passesStatistic(const Settings& set, double r2, double t, double p) {
    switch (set.statistic) {
        case Statistic::R2:
            return r2 >= set.statLim;
        case Statistic::T:
            return t >= set.statLim && t != -1;
        case Statistic::P:
            break;
    }
    return pValuePasses(set, p);
}

// With a slope limit of 2, a = 0.4 counts in hits02, 0.7 in hits03, 4 in hits04, and 1.5 in none.
// The order of the tests keeps the two lower bands disjoint.
void SlopeBands::add(double a, double slopeLim) {
    if (a < 0.25 * slopeLim)
        ++hits02;
    else if (a < 0.5 * slopeLim)
        ++hits03;
    else if (a >= 2 * slopeLim)
        ++hits04;
}

namespace {
// A slope, R², t or the largest |slope|.
template <class Out>
void putValue(Out& out, NumberFormat format, double x) {
    if (format == NumberFormat::General)
        out.putG(x);
    else
        out.putFixed(x, 6);
}
// A p-value or the best statistic.
template <class Out>
void putP(Out& out, NumberFormat format, double x) {
    // Six fixed decimals would print 0.00000012 as 0.000000; the exponent form keeps it as
    // 1.200e-07.
    if (format == NumberFormat::General)
        out.putG(x);
    else
        out.putExp(x, 3);
}
}  // namespace

template <class Out>
void writeHitLine(Out& out, std::string_view pheno, std::string_view marker, double slope, double r2,
                  double t, double p, NumberFormat format) {
    out.put(pheno);
    out.put('\t');
    out.put(marker);
    out.put('\t');
    putValue(out, format, slope);
    out.put('\t');
    putValue(out, format, r2);
    out.put('\t');
    if (t > 0)
        putValue(out, format, t);
    else
        out.put("NA");
    out.put('\t');
    // Zero is printed as a number: a tail can underflow to 0, and under log10 a 0 is the value of
    // p = 1.
    if (p >= 0)
        putP(out, format, p);
    else
        out.put("NA");
    out.put('\n');
}

bool summaryPasses(const Settings& set, double absMaxSlope, double bestStatistic) {
    // A tally in which no slope was above 0 still holds -1 here, so even a slope limit of 0 gives
    // it no summary line.
    if (absMaxSlope < set.slopeLim || bestStatistic == -1) return false;
    return set.statistic == Statistic::P ? pValuePasses(set, bestStatistic) : bestStatistic >= set.statLim;
}

// Call once per phenotype, after steepest, whose result is isBest. The hit test looks at every
// phenotype, not just the best one.
template <class Out>
void MarkerTally::record(const Settings& set, Out& hitsOut, NumberFormat format, std::string_view pheno,
                         std::string_view marker, bool isBest, bool computed, double slope, double r2, double t,
                         double p) {
    if (isBest) {
        if (computed) bestStatistic = r2;
        if (set.statistic == Statistic::T)
            bestStatistic = t;
        else if (set.statistic == Statistic::P)
            bestStatistic = p;
    }
    const double a = std::fabs(slope);
    const bool pass = passesStatistic(set, r2, t, p);
    if (pass && a >= set.slopeLim) {
        ++hits;
        writeHitLine(hitsOut, pheno, marker, slope, r2, t, p, format);
    }
    // Slopes below the limit count here too, although they are not hits; without them the two
    // lower bands would stay empty for a positive limit.
    if (pass) bands.add(a, set.slopeLim);
    // Hits in the first and third of three phenotypes give running counts 1, 1, 2, so totalHits
    // ends at 4 while hits is 2.
    totalHits += hits;  // the running count, summed over the phenotypes
}

template <class Out>
void MarkerTally::writeSummary(Out& out, NumberFormat format, std::string_view marker, long long markerNo,
                               std::string_view bestPheno) const {
    out.put(marker);
    out.put('\t');
    out.putInt(markerNo);
    writeSummaryMiddle(out, format);
    out.put(bestPheno);
}

template <class Out>
void MarkerTally::writeSummaryMiddle(Out& out, NumberFormat format) const {
    // This order must match the column names in putSummaryHeader.
    for (long long n : {hits, totalHits, bands.hits02, bands.hits03, bands.hits04}) {
        out.put('\t');
        out.putInt(n);
    }
    out.put('\t');
    putValue(out, format, absMaxSlope);
    out.put('\t');
    // The best statistic takes the p-value form even when it is R² or t: in the Fixed format an R²
    // of 0.25 appears as 2.500e-01.
    putP(out, format, bestStatistic);
    out.put('\t');
}

// The outputs of the calling thread and of worker threads.
void NumberedLines::writeTo(Writer& out, long long before) const {
    const std::string_view all = text.view();
    size_t at = 0;
    // Offsets ascend because hole() records the current end of the text. A hole takes up no
    // characters, so copying resumes at the same offset. With before = 100, marker 2 of the block
    // is written as 103.
    for (const auto& [offset, marker] : holes) {
        out.put(all.substr(at, offset - at));
        out.putInt(before + marker + 1);
        at = offset;
    }
    if (at < all.size()) out.put(all.substr(at));  // an empty buffer may have no storage
}

// The template bodies are in this source file, so other files can link only to the instantiations
// listed here; a new output type needs its own lines.
template void writeHitLine(Writer&, std::string_view, std::string_view, double, double, double, double, NumberFormat);
template void writeHitLine(TextBuffer&, std::string_view, std::string_view, double, double, double, double,
                           NumberFormat);
template void MarkerTally::record(const Settings&, Writer&, NumberFormat, std::string_view, std::string_view, bool,
                                  bool, double, double, double, double);
template void MarkerTally::record(const Settings&, TextBuffer&, NumberFormat, std::string_view, std::string_view,
                                  bool, bool, double, double, double, double);
template void MarkerTally::writeSummary(Writer&, NumberFormat, std::string_view, long long, std::string_view) const;
template void MarkerTally::writeSummary(TextBuffer&, NumberFormat, std::string_view, long long, std::string_view) const;
template void MarkerTally::writeSummaryMiddle(TextBuffer&, NumberFormat) const;

void putSummaryHeader(Writer& out, const Settings& set) {
    out.put("Marker\tMarkerID\tHits\tTotHits\t<0.25*slope\t<0.5*slope\t>2*slope\tAbsMaxSlope\t");
    out.put(statisticName(set.statistic, set.pvalue));
    out.put("\tBestPheno");
}

// The names follow the field order of writeHitLine, so change both together.
void putHitColumns(Writer& out, PValueKind pvalue) {
    out.put("Pheno\tSNPID\tSlope\tR2\tt-value\t");
    out.put(pColumnName(pvalue));
}

void putHitHeader(Writer& out, PValueKind pvalue) {
    putHitColumns(out, pvalue);
    out.put("\t\n");
}

}  // namespace scan
