// bin_scan.cpp: options, phenotype lines, dosage markers, bin membership and the bin-mean fit of
// the bin-based scans.
#include "scan/bin_scan.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "scan/bins.h"
#include "core/fatal.h"
#include "core/genotype_reading.h"
#include "core/numbers.h"
#include "core/options.h"
#include "scan/student_t.h"
#include "scan/pvalue.h"
#include "scan/settings.h"

namespace scan {

namespace {
constexpr std::string_view kNoRoomForPhenotypes = "Not enough memory for the phenotype table\n";
}  // namespace

// The order carries dependencies: the default outName is built from phenoName, and statsName from
// outName, so each must be set before the next. bins.method is set here too, and readBinOptions
// tests it later to decide whether given bins are checked.
void readBinScanOptions(BinScanRun& run) {
    Settings& set = run.set;
    set.phenoName = requiredOption("-pfile");
    auto out = lookup("-out");
    set.outName = out ? std::string(*out) : defaultOutName(set.phenoName);
    set.genoName = requiredOption("-gfile");
    set.delim = delimOrLiteral(lookup("-delim").value_or("space"), DelimTable::Short);
    run.bins.method = methodCode(lookup("-method").value_or("exact"));
    set.missing = lookup("-missing").value_or("NA");
    set.slopeLim = floatOption(lookup("-slope"), 0.1);
    // At a limit of 0 the slope test in fitBinMeans lets through every slope except NaN.
    if (set.slopeLim < 0) set.slopeLim = 0;
    set.statLim = floatOption(lookup("-statlimit"), 0.05);
    set.statistic = statisticCode(lookup("-statistic").value_or("p"));
    set.pvalue = readPValueOption();
    set.xmethod = xmethodCode(lookup("-xmethod").value_or("integer"));
    set.statsName = derivedName(set.outName, ".stats");
    set.markers = markerRange();  // collected for gwas2 only: gwas always scans the whole file
}

namespace {
// The fields of a line split by delim, empty ones left out: the markers are read as white-space
// separated tokens, where an empty field is none.
size_t tokenFieldCount(std::string_view line, std::string_view delim) {
    std::vector<std::string_view> fields;
    split(line, delim, fields);
    // With a blank as delim, "a", two blanks and "b" split into three fields but count as 2.
    return size_t(std::count_if(fields.begin(), fields.end(), [](std::string_view f) { return !f.empty(); }));
}
}  // namespace

size_t firstLineFieldCount(LineReader& in, std::string_view delim) {
    size_t count = 0;
    if (auto line = in.next()) count = tokenFieldCount(*line, delim);
    // Without the rewind the first marker would be lost, as its line was consumed for counting.
    in.rewind();
    return count;
}

size_t firstLineFieldCount(LineBlockReader& in, std::string_view delim) {
    const auto line = peekFirstLine(in);
    return line ? tokenFieldCount(*line, delim) : 0;
}

// Opens just one of the two readers, so the caller must read from the one that the same nThreads
// test selects; the other is left untouched. A thread count of 0 is handled like 1.
size_t openGenotypes(const Settings& set, unsigned nThreads, Passes passes, LineReader& lines,
                     LineBlockReader& blocks) {
    if (nThreads <= 1) {
        lines.openOrFail(set.genoName, "", passes);
        return firstLineFieldCount(lines, set.delim);
    }
    blocks.openOrFail(set.genoName, "", passes);
    // Set before the first line is peeked at, because that peek already reads a block.
    blocks.setInflateThreads(nThreads);
    return firstLineFieldCount(blocks, set.delim);
}

// values keeps the column positions, so entry i - 1 belongs to field i even after missing fields;
// present loses them. With missing "NA", the fields bmi, 1.5, NA, (empty), 2 give four values, the
// middle two kPhenoMissing, and present = 1.5, 2.
void parsePhenotypeValues(const std::vector<std::string_view>& fields, std::string_view missing,
                          std::vector<double>& values, std::vector<double>& present) {
    values.clear();
    present.clear();
    for (size_t i = 1; i < fields.size(); ++i) {
        // The test for an empty field comes before parsing, as text without a number would read as
        // 0 and count as a real phenotype value.
        if (fields[i].empty() || fields[i] == missing) {
            values.push_back(kPhenoMissing);
            continue;
        }
        const double v = parseDouble(fields[i]);
        values.push_back(v);
        present.push_back(v);
    }
}

namespace {
// Token 1, the marker name (token 2) and tokens 3 to 5; false when the stream ends first.
bool readMarkerHead(TokenStream& tokens, std::string& name) {
    // more() must confirm that a token is there before text(0) looks at it.
    if (!tokens.skip(1) || !tokens.more()) return false;
    // The name is copied out of the stream before take moves past its token.
    name.assign(tokens.text(0));
    tokens.take(1);
    return tokens.skip(3);
}

// The dosage 2 homo + hetero in single precision, each probability read as a double and rounded
// to single precision.
double genDosage(double hetero, double homo) { return double(2 * float(homo) + float(hetero)); }
}  // namespace

std::optional<size_t> readDosageMarker(TokenStream& tokens, DoubleCache& numbers, size_t fieldCount,
                                       std::string& name, std::vector<double>& dosage) {
    // The guard keeps the unsigned subtraction from wrapping around: with 5 fields or fewer there
    // are no dosages, yet the five leading tokens are still consumed.
    const size_t nDosages = fieldCount > 5 ? fieldCount - 5 : 0;
    dosage.resize(nDosages);
    if (!readMarkerHead(tokens, name)) return std::nullopt;
    double* d = dosage.data();
    size_t i = 0;
    while (i < nDosages) {
        // Running out before the first dosage means no marker; running out later returns the
        // number read so far, and the entries of dosage from there on are not meaningful for this
        // marker.
        if (!tokens.more()) return i == 0 ? std::nullopt : std::optional<size_t>(i);
        // the dosages among the tokens found so far, from local copies of the starts; the last
        // token found has no span (the next start is not known yet)
        const size_t avail = tokens.available();
        // Example: with 4 tokens found and 10 dosages wanted, run is 4 and spans 3, so the fourth
        // goes through tokens.number. With 12 found and 10 wanted, run and spans are both 10 and
        // no token needs the separate read. avail must be at least 1 here, or avail - 1 would
        // wrap.
        const size_t run = std::min(avail, nDosages - i);
        const size_t spans = std::min(run, avail - 1);
        const uint16_t* starts = tokens.starts();
        const char* base = tokens.base();
        // The length runs up to the start of the next token, so the text handed to the cache
        // includes the white space between the two.
        for (size_t j = 0; j < spans; ++j) d[i + j] = numbers.read(base + starts[j], size_t(starts[j + 1] - starts[j]));
        if (run > spans) d[i + spans] = tokens.number(spans);
        // Taken only after the reads, because starts, base and the index spans all count from the
        // current stream position.
        tokens.take(run);
        i += run;
    }
    return nDosages;
}

std::optional<size_t> readGenMarker(TokenStream& tokens, DoubleCache& numbers, size_t fieldCount,
                                    std::string& name, std::vector<double>& dosage) {
    const size_t nFields = fieldCount > 5 ? fieldCount - 5 : 0;
    // Example: 12 fields leave 7 after the head, which makes 2 triplets and 1 surplus token; the
    // skip at the end removes that token so that it is not taken for the start of the next marker.
    const size_t nTriplets = nFields / 3;
    dosage.resize(nTriplets);
    if (!readMarkerHead(tokens, name)) return std::nullopt;
    double* d = dosage.data();
    StreamTriplets<DoubleCache> triplets(tokens, numbers);
    const size_t whole =
        walkTriplets(triplets, nTriplets, [d](size_t i, const Triplet<double>& t) { d[i] = genDosage(t.p1, t.p2); });
    if (whole < nTriplets) return whole == 0 ? std::nullopt : std::optional<size_t>(whole);
    tokens.skip(nFields - nTriplets * 3);  // the file may end in the surplus fields: the marker is complete
    return nTriplets;
}

namespace {
// Whether the bins are ascending and do not overlap, so that each value is in at most one bin:
// the first whose upper border is not below it. Written so that a border that is not a number
// fails the test.
bool ascendingBins(const double* lower, const double* upper, size_t n) {
    // Touching bins pass: (0,1] and (1,2] do, as 1 <= 1, while (0,2] and (1,3] fail, as 2 > 1. No
    // bins at all also pass.
    for (size_t k = 0; k < n; ++k)
        if (!(lower[k] <= upper[k] && (k + 1 == n || upper[k] <= lower[k + 1]))) return false;
    return true;
}

// Calls emit(k) for every bin k that holds x, in bin order.
template <class Emit>
void forBinsOf(const double* lower, const double* upper, size_t n, bool ascending, double x, Emit emit) {
    if (ascending) {
        // A missing value must not reach the search, which would place it like any other number if
        // a bin spanned it.
        if (x == kPhenoMissing || std::isnan(x)) return;
        // With upper borders 1, 2, 3, a value of 2 finds k = 1, since a bin includes its upper
        // border; 3.5 finds k = 3, which is no bin. The test of the lower border then rejects
        // values below the first bin or in a gap between two bins.
        const size_t k = size_t(std::lower_bound(upper, upper + n, x) - upper);
        if (k < n && lower[k] < x) emit(k);
        return;
    }
    for (size_t k = 0; k < n; ++k)
        if (inRange(lower[k], upper[k], x, kPhenoMissing)) emit(k);
}
}  // namespace

// Chooses between two layouts. Ascending bins need one number per individual in only_; otherwise
// start_ and in_ list every bin of each individual. several_ tells sums and countFirst which
// layout to read. All members are reset, so one object can serve phenotype after phenotype.
void PhenoBins::build(const std::vector<double>& values, size_t nIndividuals, const Borders& borders) {
    const std::vector<double>& border1 = borders.border1;
    const std::vector<double>& border2 = borders.border2;
    n_ = border1.size();
    const size_t n = n_;
    const size_t used = std::min(values.size(), nIndividuals);
    x_.assign(values.begin(), values.begin() + used);
    // The number n stands for no bin and is also the index of the spare entry in BinSums::sum.
    only_.assign(used, uint32_t(n));
    start_.clear();
    in_.clear();
    // Must be cleared: left set from an earlier phenotype, it would send sums to start_, which
    // stays empty when the bins are ascending.
    several_ = false;

    const bool ascending = ascendingBins(border1.data(), border2.data(), n);
    if (ascending) {
        for (size_t i = 0; i < used; ++i)
            forBinsOf(border1.data(), border2.data(), n, true, x_[i], [&](size_t k) { only_[i] = uint32_t(k); });
    } else {
        start_.reserve(used + 1);
        for (size_t i = 0; i < used; ++i) {
            // Example: individuals in bins {0}, {} and {0,1} give start_ = 0, 1, 1, 3 and in_ = 0,
            // 0, 1. The third keeps only_ = n although it has bins, so only_ may be used just
            // while several_ is false.
            start_.push_back(in_.size());
            forBinsOf(border1.data(), border2.data(), n, false, x_[i], [&](size_t k) { in_.push_back(uint32_t(k)); });
            const size_t found = in_.size() - start_.back();
            if (found == 1) only_[i] = in_.back();
            several_ = several_ || found > 1;
        }
        // The closing entry gives the last individual an end for its range.
        start_.push_back(in_.size());
    }

    // Counts and phenotype sums do not depend on the dosages, so they are worked out once here and
    // copied for each complete marker.
    countFirst(used, count_, sumX_);
}

// Follows the same choice of layout as sums; the two must agree, or the counts would not match the
// dosage sums they divide.
void PhenoBins::countFirst(size_t used, std::vector<long long>& count, std::vector<double>& sumX) const {
    const size_t n = bins();
    count.assign(n, 0);
    sumX.assign(n, 0.0);
    for (size_t i = 0; i < used; ++i) {
        if (several_) {
            for (size_t j = start_[i]; j < start_[i + 1]; ++j) {
                ++count[in_[j]];
                sumX[in_[j]] += x_[i];
            }
        } else if (only_[i] < n) {
            ++count[only_[i]];
            sumX[only_[i]] += x_[i];
        }
    }
}

void PhenoBins::sums(const double* dosage, size_t nDosages, BinSums& out) const {
    const size_t n = bins();
    const size_t used = std::min(nDosages, x_.size());
    // Assigning also zeroes the totals left in out by the previous marker.
    out.sum.assign(n + 1, 0.0);
    double* sum = out.sum.data();
    if (several_) {
        for (size_t i = 0; i < used; ++i)
            for (size_t j = start_[i]; j < start_[i + 1]; ++j) sum[in_[j]] += dosage[i];
    } else {
        const uint32_t* only = only_.data();
        // An individual without a bin adds to sum[n], which fitBinMeans does not read because it
        // takes the number of bins from count.
        for (size_t i = 0; i < used; ++i) sum[only[i]] += dosage[i];  // no bin: the spare entry
    }
    if (used == x_.size()) {
        out.count = count_;
        out.sumX = sumX_;
        return;
    }
    countFirst(used, out.count, out.sumX);  // the genotype file ended inside this marker
}

void PhenoBinTable::reset(size_t nIndividuals, size_t nPhenotypes, size_t nBins) {
    // member_ stores individual numbers in 32 bits.
    if (nIndividuals > size_t(UINT32_MAX)) fatal("At most 4294967295 individuals can be used\n");
    nInd_ = nIndividuals;
    nPheno_ = nPhenotypes;
    n_ = nBins;
    added_ = 0;
    try {
        // Filled with kPhenoMissing so that individuals for whom add brings no value end up in no
        // bin.
        Matrix.assign(nInd_ * nPheno_, kPhenoMissing);
        MinBin.assign(nPheno_ * n_, 0.0);
        MaxBin.assign(nPheno_ * n_, 0.0);
    } catch (const std::bad_alloc&) {
        fatal(kNoRoomForPhenotypes);
    } catch (const std::length_error&) {
        fatal(kNoRoomForPhenotypes);
    }
}

// The order of the calls numbers the phenotypes. At most nPhenotypes calls may follow a reset, as
// r goes into the index unchecked.
void PhenoBinTable::add(const std::vector<double>& values, const Borders& borders) {
    const size_t r = added_++;
    const size_t used = std::min(values.size(), nInd_);
    // Example: with 3 phenotypes, individual 2 under phenotype 1 is entry 2 * 3 + 1 = 7.
    for (size_t i = 0; i < used; ++i) Matrix[i * nPheno_ + r] = values[i];
    // A bin without given borders keeps 0 and 0, which no value can satisfy.
    for (size_t k = 0; k < n_ && k < borders.border1.size(); ++k) {
        MinBin[r * n_ + k] = borders.border1[k];
        MaxBin[r * n_ + k] = borders.border2[k];
    }
}

// Builds the member lists in two passes over the same values: the first gives each bin's size and
// thus its place in member_, the second writes the individuals there. Borders and values must not
// change between the passes.
void PhenoBinTable::finish() {
    std::vector<char> ascending(nPheno_);
    for (size_t r = 0; r < nPheno_; ++r)
        ascending[r] = ascendingBins(MinBin.data() + r * n_, MaxBin.data() + r * n_, n_);
    // every (individual, phenotype) in individual order, bin by bin: once to count, once to fill
    auto each = [&](auto&& emit) {
        for (size_t i = 0; i < nInd_; ++i)
            for (size_t r = 0; r < nPheno_; ++r)
                forBinsOf(MinBin.data() + r * n_, MaxBin.data() + r * n_, n_, ascending[r], Matrix[i * nPheno_ + r],
                          [&](size_t k) { emit(i, r, r * n_ + k); });
    };
    try {
        const size_t nTotals = nPheno_ * n_;
        count_.assign(nTotals, 0);
        sumX_.assign(nTotals, 0.0);
        each([&](size_t i, size_t r, size_t t) {
            ++count_[t];
            sumX_[t] += Matrix[i * nPheno_ + r];
        });
        first_.assign(nTotals + 1, 0);
        // Running totals of the counts: 2, 0, 3 give first_ = 0, 2, 2, 5, so the empty bin has an
        // empty range.
        for (size_t t = 0; t < nTotals; ++t) first_[t + 1] = first_[t] + size_t(count_[t]);
        member_.resize(first_[nTotals]);
        // A moving write position per bin; first_ itself has to stay as it is for sums.
        std::vector<size_t> next(first_.begin(), first_.end() - 1);
        // Individuals are visited in ascending order, so every list comes out ascending, which
        // sums needs for an incomplete marker.
        each([&](size_t i, size_t, size_t t) { member_[next[t]++] = uint32_t(i); });
    } catch (const std::bad_alloc&) {
        fatal(kNoRoomForPhenotypes);
    } catch (const std::length_error&) {
        fatal(kNoRoomForPhenotypes);
    }
}

void PhenoBinTable::sums(const double* dosage, size_t nDosages, BinSums& out) const {
    const size_t nTotals = nPheno_ * n_;
    // No zeroing is needed, as every entry is assigned below.
    out.sum.resize(nTotals);
    double* sum = out.sum.data();
    const uint32_t* m = member_.data();
    const size_t* first = first_.data();
    const double* d = dosage;
    if (nDosages < nInd_) {  // the genotype file ended inside this marker
        out.count.assign(nTotals, 0);
        out.sumX.assign(nTotals, 0.0);
        for (size_t t = 0; t < nTotals; ++t) {
            // Example: with 3 bins per phenotype, t = 7 belongs to phenotype 2.
            const size_t r = t / n_;
            double s = 0;
            // As the list is ascending, the first member without a dosage ends the bin.
            for (size_t j = first[t]; j < first[t + 1] && m[j] < nDosages; ++j) {
                s += d[m[j]];
                ++out.count[t];
                out.sumX[t] += Matrix[size_t(m[j]) * nPheno_ + r];
            }
            sum[t] = s;
        }
        return;
    }
    size_t t = 0;
    // Written as t + 4 because nTotals - 4 would wrap below four totals. With 10 totals, two
    // rounds cover 0 to 7 and the last loop does 8 and 9.
    for (; t + 4 <= nTotals; t += 4) {
        // four running sums side by side, then the rest of each on its own
        const uint32_t *m0 = m + first[t], *m1 = m + first[t + 1], *m2 = m + first[t + 2], *m3 = m + first[t + 3];
        const size_t l0 = first[t + 1] - first[t], l1 = first[t + 2] - first[t + 1];
        const size_t l2 = first[t + 3] - first[t + 2], l3 = first[t + 4] - first[t + 3];
        // Bins of 5, 3, 4 and 3 individuals share 3 steps, then add 2, 0, 1 and 0 more.
        const size_t common = std::min(std::min(l0, l1), std::min(l2, l3));
        double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (size_t e = 0; e < common; ++e) {
            s0 += d[m0[e]];
            s1 += d[m1[e]];
            s2 += d[m2[e]];
            s3 += d[m3[e]];
        }
        // Each remainder continues its own running sum, so the order of additions, and with it the
        // rounding, is that of a single loop.
        for (size_t e = common; e < l0; ++e) s0 += d[m0[e]];
        for (size_t e = common; e < l1; ++e) s1 += d[m1[e]];
        for (size_t e = common; e < l2; ++e) s2 += d[m2[e]];
        for (size_t e = common; e < l3; ++e) s3 += d[m3[e]];
        sum[t] = s0;
        sum[t + 1] = s1;
        sum[t + 2] = s2;
        sum[t + 3] = s3;
    }
    for (; t < nTotals; ++t) {
        double s = 0;
        for (size_t j = first[t]; j < first[t + 1]; ++j) s += d[m[j]];
        sum[t] = s;
    }
    out.count = count_;
    out.sumX = sumX_;
}

// The size is taken from count, since sum has a spare entry when the totals come from PhenoBins.
BinFit fitBinMeans(const BinScanRun& run, const BinSums& s) { return fitBinMeans(run, s, 0, s.count.size()); }

BinFit fitBinMeans(const BinScanRun& run, const BinSums& s, size_t first, size_t n) {
    const long long* count = s.count.data() + first;
    const double* sum = s.sum.data() + first;
    const double* sumX = s.sumX.data() + first;
    const double nd = double(n);
    // An empty bin gives 0 here instead of a division by zero.
    auto meanY = [&](size_t k) { return count[k] != 0 ? sum[k] / double(count[k]) : 0.0; };
    auto binX = [&](size_t k) {
        // Numbered from the start of this phenotype's bins, whatever first is.
        if (run.set.xmethod == XMethod::Integer) return double(k + 1);
        return count[k] != 0 ? sumX[k] / double(count[k]) : 0.0;
    };

    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (size_t k = 0; k < n; ++k) {
        const double x = binX(k), y = meanY(k);
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
    }
    BinFit fit;
    // Example: bin numbers 1, 2, 3 with means 1, 2, 2 give sx = 6, sy = 5, sxy = 11 and sxx = 14,
    // so the slope is (33 - 30) / (42 - 36) = 0.5. If every bin is empty and x is the mean
    // phenotype, this is 0 / 0 and the slope is NaN.
    fit.slope = (nd * sxy - sx * sy) / (nd * sxx - sx * sx);
    const double intercept = (sy - fit.slope * sx) / nd;
    // The negated comparison also stops a NaN slope. Fewer than 3 bins leave no degrees of freedom
    // for the test.
    if (!(std::fabs(fit.slope) >= run.set.slopeLim) || n < 3) return fit;
    fit.computed = true;

    const double mean = sy / nd;
    double ssr = 0, sst = 0;
    for (size_t k = 0; k < n; ++k) {
        const double y = meanY(k);
        const double residual = y - (fit.slope * binX(k) + intercept);
        const double deviation = y - mean;
        ssr += residual * residual;
        sst += deviation * deviation;
    }
    // Continuing the example, ssr is 1/6 and sst 2/3, so R² is 0.75. Equal bin means make sst 0,
    // and R² is then set to 0 rather than divided.
    double r2 = sst == 0 ? 0 : 1 - ssr / sst;
    if (r2 < 0) r2 = 0;
    fit.r2 = r2;
    // An R² of 1 would divide by zero in the next step.
    if (r2 >= 1) return fit;
    // The example gives sqrt(1 / 0.25) * sqrt(0.75), about 1.73, with 1 degree of freedom. Being a
    // product of square roots it carries no sign; the direction of the effect shows only in
    // fit.slope.
    const double tv = std::sqrt((nd - 2) / (1 - r2)) * std::sqrt(r2);
    if (tv <= 0) return fit;
    fit.t = tv;
    fit.p = scanPValue(run.set, run.table, tv, nd - 2, r2);
    return fit;
}

void writeGroupColumns(Writer& out, int n) {
    for (int k = 1; k <= n; ++k) {
        out.put("group");
        out.putInt(k);
        out.put(k < n ? '\t' : '\n');
    }
    if (n < 1) out.put('\n');
}

}  // namespace scan
