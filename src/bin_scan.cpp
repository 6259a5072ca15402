// bin_scan.cpp: options, phenotype lines, dosage markers, bin membership and the bin-mean fit of
// the bin-based scans.
#include "bin_scan.h"

#include <algorithm>
#include <cmath>

#include "bins.h"
#include "core/fatal.h"
#include "core/numbers.h"
#include "core/options.h"
#include "df.h"
#include "scan_settings.h"

// Order matters: Phenoname is set before defaultOutName derives a name from it, and Outname before
// Statsname is built. needOption must not return, since the line after it dereferences the value.
void readBinScanOptions() {
    auto pfile = lookup("-pfile");
    if (!pfile) needOption("-pfile");
    Phenoname = *pfile;
    auto out = lookup("-out");
    Outname = out ? std::string(*out) : defaultOutName(Phenoname);
    auto gfile = lookup("-gfile");
    if (!gfile) needOption("-gfile");
    Genoname = *gfile;
    Delim = delimOrLiteral(lookup("-delim").value_or("space"), DelimTable::Short);
    method = methodCode(lookup("-method").value_or("exact"));
    Missing = lookup("-missing").value_or("NA");
    slope_lim = floatOption(lookup("-slope"), 0.1);
    if (slope_lim < 0) slope_lim = 0;
    stat_lim = floatOption(lookup("-statlimit"), 0.05);
    statistic = statisticCode(lookup("-statistic").value_or("p"));
    xmethod = xmethodCode(lookup("-xmethod").value_or("integer"));
    Statsname = Outname + ".stats";
}

size_t firstLineFieldCount(LineReader& in) {
    size_t count = 0;
    if (auto line = in.next()) {
        std::vector<std::string_view> fields;
        split(*line, Delim, fields);
        count = fields.size();
    }
    in.rewind();
    return count;
}

// values keeps column positions, so its entry i pairs with dosage i, while present closes the
// gaps: with Missing as NA, the fields h, 1.5, NA, 2 give values 1.5, kPhenoMissing, 2 and present
// 1.5, 2.
void parsePhenotypeValues(const std::vector<std::string_view>& fields, std::vector<double>& values,
                          std::vector<double>& present) {
    values.clear();
    present.clear();
    for (size_t i = 1; i < fields.size(); ++i) {
        if (fields[i].empty() || fields[i] == Missing) {
            values.push_back(kPhenoMissing);
            continue;
        }
        const double v = parseDouble(fields[i]);
        values.push_back(v);
        present.push_back(v);
    }
}

std::optional<size_t> readDosageMarker(TokenReader& tokens, size_t fieldCount, std::string& name,
                                       std::vector<double>& dosage) {
    // Eight fields give 3 dosages; the test keeps the unsigned subtraction from wrapping below
    // five fields.
    const size_t nDosages = fieldCount > 5 ? fieldCount - 5 : 0;
    dosage.resize(nDosages);
    if (!tokens.next()) return std::nullopt;
    auto tok = tokens.next();
    if (!tok) return std::nullopt;
    name.assign(*tok);
    for (int k = 3; k <= 5; ++k)
        if (!tokens.next()) return std::nullopt;
    double* d = dosage.data();
    // On an early end the entries from i on may still hold an earlier marker's dosages, as resize
    // does not clear them, so callers must stop at the returned count.
    for (size_t i = 0; i < nDosages; ++i)
        if (!tokens.nextNumber(d[i])) return i == 0 ? std::nullopt : std::optional<size_t>(i);
    // Without dosage columns this is a present 0, not an empty result, so a caller's loop goes on.
    return nDosages;
}

void PhenoBins::build(const std::vector<double>& values, size_t nIndividuals) {
    n_ = border1.size();
    const size_t n = n_;
    const size_t used = std::min(values.size(), nIndividuals);
    x_.assign(values.begin(), values.begin() + used);
    only_.assign(used, uint32_t(n));
    start_.clear();
    in_.clear();
    several_ = false;

    // Ascending bins that do not overlap hold each value in at most one bin: the first bin whose
    // upper border is not below x. Written so that a border that is not a number fails the test.
    bool ascending = true;
    // Bins may touch, as (0, 1] and (1, 2] do: the shared border belongs to the first bin only.
    for (size_t k = 0; k < n && ascending; ++k)
        ascending = border1[k] <= border2[k] && (k + 1 == n || border2[k] <= border1[k + 1]);

    if (ascending) {
        for (size_t i = 0; i < used; ++i) {
            const double x = x_[i];
            if (x == kPhenoMissing || std::isnan(x)) continue;
            // The ascending test also proves border2 sorted, which lower_bound needs. With bins
            // (0, 1] and (2, 3], x = 1 finds k = 0 and belongs to it; x = 1.5 finds k = 1 but
            // fails border1[1] < x and stays in no bin.
            const size_t k = size_t(std::lower_bound(border2.begin(), border2.end(), x) - border2.begin());
            if (k < n && border1[k] < x) only_[i] = uint32_t(k);
        }
    } else {
        start_.reserve(used + 1);
        for (size_t i = 0; i < used; ++i) {
            start_.push_back(in_.size());
            for (size_t k = 0; k < n; ++k)
                if (inBin(k, x_[i], kPhenoMissing)) in_.push_back(uint32_t(k));
            const size_t found = in_.size() - start_.back();
            // Filled here too, so overlapping borders that put no individual in two bins still
            // take the single-bin path in sums.
            if (found == 1) only_[i] = in_.back();
            several_ = several_ || found > 1;
        }
        // Closing offset, so that start_[i + 1] exists for the last individual: three individuals
        // in bins 0 and 1, in none and in 1 give in_ 0 1 1 and start_ 0 2 2 3.
        start_.push_back(in_.size());
    }

    countFirst(used, count_, sumX_);
}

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
    out.sum.assign(n + 1, 0.0);
    double* sum = out.sum.data();
    if (several_) {
        for (size_t i = 0; i < used; ++i)
            for (size_t j = start_[i]; j < start_[i + 1]; ++j) sum[in_[j]] += dosage[i];
    } else {
        const uint32_t* only = only_.data();
        for (size_t i = 0; i < used; ++i) sum[only[i]] += dosage[i];  // no bin: the spare entry
    }
    // Counts and phenotype sums do not depend on the marker, so the totals from build are reused
    // when no individual is cut off.
    if (used == x_.size()) {
        out.count = count_;
        out.sumX = sumX_;
        return;
    }
    countFirst(used, out.count, out.sumX);  // the genotype file ended inside this marker
}

BinFit fitBinMeans(const BinSums& s) {
    const size_t n = s.count.size();
    const double nd = double(n);
    auto meanY = [&](size_t k) { return s.count[k] != 0 ? s.sum[k] / double(s.count[k]) : 0.0; };
    auto binX = [&](size_t k) {
        if (xmethod == 0) return double(k + 1);
        return s.count[k] != 0 ? s.sumX[k] / double(s.count[k]) : 0.0;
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
    // For x 1, 2, 3 and bin means 0.5, 1, 1.8 this is (3 * 7.9 - 6 * 3.3) / (3 * 14 - 36) = 0.65,
    // with an intercept of -0.2.
    fit.slope = (nd * sxy - sx * sy) / (nd * sxx - sx * sx);
    const double intercept = (sy - fit.slope * sx) / nd;
    // Negated so that a slope that is not a number, as from 0 / 0 with a single bin, also returns
    // here.
    if (!(std::fabs(fit.slope) >= slope_lim) || n < 3) return fit;

    const double mean = sy / nd;
    double ssr = 0, sst = 0;
    for (size_t k = 0; k < n; ++k) {
        const double y = meanY(k);
        const double residual = y - (fit.slope * binX(k) + intercept);
        const double deviation = y - mean;
        ssr += residual * residual;
        sst += deviation * deviation;
    }
    double r2 = sst == 0 ? 0 : 1 - ssr / sst;
    if (r2 < 0) r2 = 0;
    fit.r2 = r2;
    // A perfect fit would divide by zero below.
    if (r2 >= 1) return fit;
    // In the example above, ssr 0.015 and sst 0.86 give R² 0.983 and t about 7.5. The root has no
    // sign, so the direction of the effect is in slope alone.
    const double tv = std::sqrt((nd - 2) / (1 - r2)) * std::sqrt(r2);
    if (tv <= 0) return fit;
    fit.t = tv;
    fit.p = pValue(tv);
    return fit;
}
