// bin_scan.h: what the two bin-based association scans (gwas, gwas2) share: their common
// options, phenotype lines, dosage and probability markers from the genotype token stream, the
// bin membership of the individuals and the line fit over the bin means of a marker.
//
// Typical use, per phenotype and marker (gwas rereads the genotype file per phenotype with one
// PhenoBins), with the BinScanRun its entry made:
//     readBinScanOptions(run); /* the mode's own options */ readBinOptions(run.bins, run.set.delim);
//     ...
//     parsePhenotypeValues(fields, run.set.missing, values, present);
//     findBins(run.bins, present, borders);   // borders of this phenotype (bins.h)
//     bins.build(values, nIndividuals, borders);
//     while (auto have = readDosageMarker(tokens, numbers, glength, name, dosage)) {
//         bins.sums(dosage.data(), *have, sums);
//         BinFit fit = fitBinMeans(run, sums);  // slope, R², t, p
//         ... passesStatistic(run.set, fit.r2, fit.t, fit.p), writeHitLine (hits.h) ...
//     }
// gwas2 holds every phenotype in one PhenoBinTable and reads the genotype file once:
//     table.reset(nIndividuals, nPhenotypes, run.bins.testgroups);
//     for each phenotype: parsePhenotypeValues(...); findBins(run.bins, present, borders);
//                         table.add(values, borders);
//     table.finish();
//     while (auto have = readGenMarker(tokens, numbers, genolength, name, dosage)) {
//         table.sums(dosage.data(), *have, totals);
//         for each phenotype r: fitBinMeans(run, totals, r * table.bins(), table.bins()) ...
//     }
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/line_blocks.h"
#include "core/table.h"
#include "core/token_stream.h"
#include "scan/bins.h"
#include "scan/settings.h"
#include "scan/student_t.h"

namespace scan {

// What one run of gwas or gwas2 owns: its settings, its bin settings and its Student-t table.
struct BinScanRun {
    Settings set;
    BinDefs bins;
    StudentT table;
};

// Reads, in this order, "-pfile" (required: "You need to specify '-pfile'.\n\n"), "-out"
// (default the phenotype table's name + ".out"), "-gfile" (required: "You need to specify
// '-gfile'.\n\n"),
// "-delim" (short table, other text literal; default "space"), "-method", "-missing" (default
// "NA"), "-slope" (default 0.1, a negative value becomes 0), "-statlimit" (default 0.05),
// "-statistic" (default "p"), "-pvalue" (pvalue.h) and "-xmethod" (default "integer") into the
// run's settings, and
// sets statsName = outName + ".stats". "-r2" is accepted and not used. A mode reads its own
// options after these and the bin options (readBinOptions, bins.h) last.
void readBinScanOptions(BinScanRun& run);

// Number of non-empty fields of the first line of in split by delim (0 for an empty file): the
// tokens per marker, as a trailing blank or two blanks in a row make no token. in is rewound
// afterwards.
size_t firstLineFieldCount(LineReader& in, std::string_view delim);
// The same for a reader of blocks of lines; the block read stays in, handed out again first.
size_t firstLineFieldCount(LineBlockReader& in, std::string_view delim);

// Opens the genotype file set.genoName for passes: for nThreads above 1 as blocks of lines, its
// bgzip members inflated on nThreads, otherwise as lines; an input that cannot be opened ends
// the run ("Cannot open ..."). Returns firstLineFieldCount of the one opened.
size_t openGenotypes(const Settings& set, unsigned nThreads, Passes passes, LineReader& lines,
                     LineBlockReader& blocks);

// The values of a phenotype line already split by the delimiter (fields[0] is the name): values
// gets one entry per further field, kPhenoMissing for a missing one (empty, or equal to
// missing), any other text read as a number (0 when it is none); present gets the values that
// are not missing, in order, ready for findBins.
void parsePhenotypeValues(const std::vector<std::string_view>& fields, std::string_view missing,
                          std::vector<double>& values, std::vector<double>& present);

// Reads one marker of a dosage file as the next fieldCount tokens of the stream, with numbers
// holding the values of texts seen before (one cache serves any number of markers and files):
// token 1 is ignored, token 2 is the marker name, tokens 3 to 5 are ignored and tokens 6 ...
// fieldCount are the dosages of individuals 1 ... fieldCount - 5 (text that is not a number reads as 0); a marker
// always takes at least its five leading tokens. Returns how many dosages were read into dosage
// (resized to fieldCount - 5): all of them, or fewer when the stream ends inside the marker's
// dosages. Returns nothing when the stream ends before the marker's first dosage (or, without
// dosage columns, before its fifth token): there is no marker left to test.
std::optional<size_t> readDosageMarker(TokenStream& tokens, DoubleCache& numbers, size_t fieldCount,
                                       std::string& name, std::vector<double>& dosage);

// Reads one marker of a genotype-probability file as the next fieldCount tokens, the leading
// tokens as in readDosageMarker, then (fieldCount - 5) / 3 triplets: of each, the first value is
// skipped and the second (hetero) and third (homo) are read as numbers rounded to single
// precision, giving the dosage 2 homo + hetero computed in single precision. The one or two
// tokens left over after the triplets are skipped, so the next marker starts at its own first
// field. Returns how many dosages were read into dosage (resized to the number of triplets): all,
// or fewer when the stream ends inside the triplets (an incomplete triplet gives no dosage).
// Returns nothing when the stream ends before the marker's first complete triplet (or, without
// triplets, before its fifth token).
std::optional<size_t> readGenMarker(TokenStream& tokens, DoubleCache& numbers, size_t fieldCount,
                                    std::string& name, std::vector<double>& dosage);

// Per-bin totals of one marker against one phenotype: count[k] individuals, the sum of their
// dosages sum[k] and of their phenotype values sumX[k]. count and sumX have one entry per bin;
// sum has one more, a spare last entry that collects individuals in no bin and is not a bin.
struct BinSums {
    std::vector<long long> count;
    std::vector<double> sum, sumX;
};

// The bins of every individual of one phenotype under its borders, built once per phenotype.
// Individual i belongs to bin k when border1[k] < x_i <= border2[k] and x_i is not kPhenoMissing;
// it may be in several bins (overlapping bins) or in none. Every bin's totals are added up in
// individual order, so they come out exactly as a loop over the individuals that tests every bin
// gives them.
class PhenoBins {
public:
    // values: one per individual in column order. Individuals from nIndividuals on (those the
    // genotype file has no dosage for) and individuals beyond the end of values are in no bin.
    void build(const std::vector<double>& values, size_t nIndividuals, const Borders& borders);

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

// The bins of every individual under each of several phenotypes, for a scan that tests each
// marker against all of them. It holds the phenotype values as one dense table indexed
// [individual][phenotype] and every phenotype's bin borders; finish() works out, once, which
// individuals every bin of every phenotype holds, in individual order. A marker's total of a
// bin is then one running sum over that list, several bins at a time so that no addition waits
// for the one before; each bin still adds its individuals in individual order, so the totals
// equal those of PhenoBins (and of a loop over the individuals that tests every bin) bit for
// bit. The membership rule is PhenoBins'.
class PhenoBinTable {
public:
    // An empty table for nIndividuals individuals, nPhenotypes phenotypes and nBins bins per
    // phenotype. A table too large for memory or for 32-bit individual numbers ends the run.
    void reset(size_t nIndividuals, size_t nPhenotypes, size_t nBins);
    // The next phenotype: values one per individual in column order (those beyond
    // nIndividuals are ignored, missing ones are kPhenoMissing) and its borders.
    void add(const std::vector<double>& values, const Borders& borders);
    // Works out the individuals of every bin; call once after the last add.
    void finish();

    size_t individuals() const { return nInd_; }
    size_t phenotypes() const { return nPheno_; }
    size_t bins() const { return n_; }

    // Totals of one marker against every phenotype whose first nDosages individuals have a
    // dosage (normally all): the bins of phenotype r are entries r * bins() ... of out.count,
    // out.sum and out.sumX (each phenotypes() * bins() long). Individuals from nDosages on count
    // in no bin.
    void sums(const double* dosage, size_t nDosages, BinSums& out) const;

private:
    size_t nInd_ = 0, nPheno_ = 0, n_ = 0, added_ = 0;
    std::vector<double> Matrix;          // phenotype values, [individual * phenotypes() + phenotype]
    std::vector<double> MinBin, MaxBin;  // borders, [phenotype * bins() + bin]
    std::vector<size_t> first_;          // individuals of bin t = phenotype * bins() + bin:
    std::vector<uint32_t> member_;       //   member_[first_[t], first_[t + 1]), ascending
    std::vector<long long> count_;       // per phenotype and bin over all individuals
    std::vector<double> sumX_;
};

// Result of a line fit through the bin means; r2, t and p are -1 when not computed. computed
// tells whether R² was worked out (|slope| at least the slope limit and at least 3 bins); t and p
// may still be -1 then.
struct BinFit {
    double slope = -1, r2 = -1, t = -1, p = -1;
    bool computed = false;
};

// The straight-line fit through the n bin means of a marker (n = sums.count.size()): y_k is the
// mean dosage of bin k, x_k its number k + 1 (XMethod::Integer) or its mean phenotype value
// (XMethod::Mean); an empty bin takes part with means 0. slope = (n Sxy - Sx Sy) / (n Sxx - Sx²).
// When |slope| is below the slope limit (or not a number) or n < 3, R², t and p stay -1. Otherwise
// R² = 1 - SSr/SSt (0 when SSt is 0, raised to 0 when negative); R² >= 1 leaves t and p at -1; else
// t = sqrt((n - 2) / (1 - R²)) R and p its p-value with n - 2 degrees of freedom (scanPValue,
// pvalue.h), both -1 when t is not above 0. The arithmetic follows that order exactly.
BinFit fitBinMeans(const BinScanRun& run, const BinSums& sums);
// The same fit over the n bins that start at entry first of sums (a PhenoBinTable's totals).
BinFit fitBinMeans(const BinScanRun& run, const BinSums& sums, size_t first, size_t n);

// Bytes of hit lines gwas on several threads holds for the later phenotypes of a pass over the
// genotype file until the phenotypes before them are written (64 MB); beyond them the last
// phenotypes leave the pass and are tested in the next one. Small values exercise that.
size_t gwasHeldHitsLimit();
void setGwasHeldHitsLimit(size_t bytes);

// The bin columns that end the summary headers: "group1\t" ... "group<n>\n" (only the line feed
// when there is no bin).
void writeGroupColumns(Writer& out, int n);

}  // namespace scan
