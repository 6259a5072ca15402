// bin_scan.h: what the two bin-based association scans (gwas, gwas2) share: their common
// options, phenotype lines, dosage markers from the genotype token stream, the bin membership of
// one phenotype's individuals and the line fit over the bin means of a marker.
//
// Typical use, per phenotype and marker (gwas rereads the genotype file per phenotype, gwas2
// keeps one PhenoBins per phenotype and reads the genotype file once):
//     readBinScanOptions(); /* the mode's own options */ readBinOptions();
//     ...
//     parsePhenotypeValues(fields, values, present);
//     findBins(present);                       // borders of this phenotype (bins.h)
//     bins.build(values, nIndividuals);
//     while (auto have = readDosageMarker(tokens, glength, name, dosage)) {
//         bins.sums(dosage.data(), *have, sums);
//         BinFit fit = fitBinMeans(sums);      // slope, R², t, p
//         ... passesStatistic(fit.r2, fit.t, fit.p), writeHitLine (scan_hits.h) ...
//     }
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table.h"
#include "core/tokens.h"

// Reads, in this order, "-pfile" (required: "You need to specify '-pfile'.\n\n"), "-out"
// (default Phenoname + ".out"), "-gfile" (required: "You need to specify '-gfile'.\n\n"),
// "-delim" (short table, other text literal; default "space"), "-method", "-missing" (default
// "NA"), "-slope" (default 0.1, a negative value becomes 0), "-statlimit" (default 0.05),
// "-statistic" (default "p") and "-xmethod" (default "integer") into the scan settings, and sets
// Statsname = Outname + ".stats". "-r2" is accepted and not used. A mode reads its own options
// after these and the bin options (readBinOptions, bins.h) last.
void readBinScanOptions();

// Number of fields of the first line of in, split by Delim with empty fields kept (0 for an
// empty file); in is rewound afterwards.
size_t firstLineFieldCount(LineReader& in);

// The values of a phenotype line already split by Delim (fields[0] is the name): values gets one
// entry per further field, kPhenoMissing for a missing one (empty, or equal to Missing), any other
// text read as a number (0 when it is none); present gets the values that are not missing, in
// order, ready for findBins.
void parsePhenotypeValues(const std::vector<std::string_view>& fields, std::vector<double>& values,
                          std::vector<double>& present);

// Reads one marker of a dosage file as the next fieldCount tokens of the stream: token 1 is
// ignored, token 2 is the marker name, tokens 3 to 5 are ignored and tokens 6 ... fieldCount are
// the dosages of individuals 1 ... fieldCount - 5 (text that is not a number reads as 0); a marker
// always takes at least its five leading tokens. Returns how many dosages were read into dosage
// (resized to fieldCount - 5): all of them, or fewer when the stream ends inside the marker's
// dosages. Returns nothing when the stream ends before the marker's first dosage (or, without
// dosage columns, before its fifth token): there is no marker left to test.
std::optional<size_t> readDosageMarker(TokenReader& tokens, size_t fieldCount, std::string& name,
                                       std::vector<double>& dosage);

// Per-bin totals of one marker against one phenotype: count[k] individuals, the sum of their
// dosages sum[k] and of their phenotype values sumX[k]. count and sumX have one entry per bin;
// sum has one more, a spare last entry that collects individuals in no bin and is not a bin.
struct BinSums {
    std::vector<long long> count;
    std::vector<double> sum, sumX;
};

// The bins of every individual of one phenotype under the borders in border1/border2, built
// once per phenotype. Individual i belongs to bin k when border1[k] < x_i <= border2[k] and x_i
// is not kPhenoMissing; it may be in several bins (overlapping bins) or in none. Every bin's
// totals are added up in individual order, so they come out exactly as a loop over the
// individuals that tests every bin gives them.
class PhenoBins {
public:
    // values: one per individual in column order. Individuals from nIndividuals on (those the
    // genotype file has no dosage for) and individuals beyond the end of values are in no bin.
    void build(const std::vector<double>& values, size_t nIndividuals);

    size_t bins() const { return n_; }

    // Totals of one marker whose first nDosages individuals have a dosage (normally all of them;
    // fewer when the genotype file ends inside the marker): individuals from nDosages on count in
    // no bin.
    void sums(const double* dosage, size_t nDosages, BinSums& out) const;

private:
    // count and sumX over the individuals i < used
    void countFirst(size_t used, std::vector<long long>& count, std::vector<double>& sumX) const;

    size_t n_ = 0;
    std::vector<double> x_;            // phenotype value per individual that can be in a bin
    std::vector<uint32_t> only_;       // the one bin of individual i, or bins() for none
    std::vector<size_t> start_;        // bins of individual i: in_[start_[i], start_[i + 1])
    std::vector<uint32_t> in_;
    bool several_ = false;             // some individual is in more than one bin: use start_/in_
    std::vector<long long> count_;     // per bin over all individuals
    std::vector<double> sumX_;
};

// Result of a line fit through the bin means; r2, t and p are -1 when not computed.
struct BinFit {
    double slope = -1, r2 = -1, t = -1, p = -1;
};

// The straight-line fit through the n bin means of a marker (n = sums.count.size()): y_k is the
// mean dosage of bin k, x_k its number k + 1 (xmethod 0) or its mean phenotype value (xmethod 1);
// an empty bin takes part with means 0. slope = (n Sxy - Sx Sy) / (n Sxx - Sx²). When |slope| is
// below slope_lim (or not a number) or n < 3, R², t and p stay -1. Otherwise R² = 1 - SSr/SSt (0
// when SSt is 0, raised to 0 when negative); R² >= 1 leaves t and p at -1; else
// t = sqrt((n - 2) / (1 - R²)) R and p its p-value in the loaded Student-t table (df.h), both -1
// when t is not above 0. The arithmetic follows that order exactly.
BinFit fitBinMeans(const BinSums& sums);
