// pvalue.cpp: p-values of t statistics by table lookup or exact Student-t tail, and the hit test
// of the p statistic.
#include "scan/pvalue.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <boost/math/distributions/students_t.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/tools/fraction.hpp>

#include "core/fatal.h"
#include "core/options.h"

namespace scan {

PValueKind readPValueOption() {
    const std::string_view text = lookup("-pvalue").value_or("table");
    if (text == "table") return PValueKind::Table;
    if (text == "exact") return PValueKind::Exact;
    if (text == "log10") return PValueKind::Log10;
    fatal("-pvalue must be table, exact or log10\n");
}

namespace {
namespace bmp = boost::math::policies;
// No exceptions: a result the library cannot give comes back as not a number or infinity. The
// library's default promotion of double arguments to long double inside its routines stays: without
// it the tails of the reference table are off by up to a relative 3e-11.
using Quiet = bmp::policy<bmp::domain_error<bmp::ignore_error>, bmp::pole_error<bmp::ignore_error>,
                          bmp::overflow_error<bmp::ignore_error>, bmp::underflow_error<bmp::ignore_error>,
                          bmp::denorm_error<bmp::ignore_error>, bmp::evaluation_error<bmp::ignore_error>,
                          bmp::rounding_error<bmp::ignore_error>,
                          bmp::indeterminate_result_error<bmp::ignore_error>>;

constexpr double kLn10 = 2.302585092994045684;
// Below this the library's tail has left the doubles' full precision; log10 then takes the
// logarithm of the continued fraction instead.
constexpr double kSmallestTail = 1e-300;

// log(1 + t² / df) without overflow for any finite t.
double log1pT2(double t, double df) {
    if (t < 1e100) return std::log1p(t * t / df);
    return 2 * std::log(t) - std::log(df) + std::log1p(df / t / t);
}

// The terms of the continued fraction of I_x(a, b), x = 1 / (1 + t² / df):
// I_x(a, b) = x^a (1 - x)^b / (a B(a, b)) / (1 + d1 / (1 + d2 / (1 + ...))) with
// d(2m+1) = -(a + m)(a + b + m) x / ((a + 2m)(a + 2m + 1)) and
// d(2m) = m (b - m) x / ((a + 2m - 1)(a + 2m)). It converges quickly for
// x < (a + 1) / (a + b + 2), which holds whenever t² > df.
class BetaFraction {
public:
    using result_type = std::pair<double, double>;
    BetaFraction(double a, double b, double x) : a_(a), b_(b), x_(x) {}
    std::pair<double, double> operator()() {
        const int n = n_++;
        if (n == 0) return {0.0, 1.0};
        const double m = double(n / 2);
        double d;
        if (n % 2 == 1)
            d = -(a_ + m) * (a_ + b_ + m) * x_ / ((a_ + 2 * m) * (a_ + 2 * m + 1));
        else
            d = m * (b_ - m) * x_ / ((a_ + 2 * m - 1) * (a_ + 2 * m));
        return {d, 1.0};
    }

private:
    double a_, b_, x_;
    int n_ = 0;
};

// Natural logarithm of the tail for t² > df, with a = df / 2 and b = 1 / 2: the logarithms of
// the power terms and of the beta function (which stays in range: B(a, 1/2) ~ sqrt(pi / a)),
// then of the continued fraction.
double logTailByFraction(double t, double df) {
    const double a = df / 2, b = 0.5;
    const double logX = -log1pT2(t, df);                       // x = df / (df + t²)
    const double logY = -std::log1p(df / t / t);               // 1 - x = t² / (df + t²)
    const double x = std::exp(logX);
    BetaFraction terms(a, b, x);
    const double fraction = boost::math::tools::continued_fraction_b(terms, 1e-16);
    return a * logX + b * logY - std::log(a) - std::log(boost::math::beta(a, b, Quiet())) - std::log(fraction);
}

// P(|T| < t), the central probability, for a tail above 1/2.
double centralProbability(double t, double df) {
    const double t2 = t * t;
    if (t2 < df) return boost::math::ibeta(0.5, df / 2, t2 / (df + t2), Quiet());
    return boost::math::ibetac(df / 2, 0.5, df / (df + t2), Quiet());
}
}  // namespace

double studentTail(double t, double df) {
    // the argument that keeps its digits: t² / (df + t²) for small t, df / (df + t²) for large
    const double t2 = t * t;
    if (t2 < df) return boost::math::ibetac(0.5, df / 2, t2 / (df + t2), Quiet());
    const double p = boost::math::ibeta(df / 2, 0.5, 1 / (1 + t / df * t), Quiet());
    // a tail near the end of the doubles (or a t whose square overflows) from its logarithm
    return p >= kSmallestTail ? p : std::exp(logTailByFraction(t, df));
}

double studentTailLog10(double t, double df) {
    const double p = studentTail(t, df);
    // near 1, -log10 p ~ (1 - p) / ln 10 needs 1 - p to full precision
    if (p > 0.5) return 0.0 - std::log1p(-centralProbability(t, df)) / kLn10;  // +0 for t near 0
    if (p >= kSmallestTail) return -std::log10(p);
    return -logTailByFraction(t, df) / kLn10;
}

namespace {
// The p statistic's limit as it applies to log10 values, for the limit it was worked out for.
struct LogLimit {
    double limit = __builtin_nan(""), log = 0;
};
thread_local LogLimit logLimit;

double log10Limit(double limit) {
    if (!(logLimit.limit == limit)) logLimit = {limit, -std::log10(limit)};
    return logLimit.log;
}

// Per degrees of freedom, the t below which the tail is surely above the limit L of the p
// statistic: the quantile of L less a relative 1e-6, far more than the quantile's error. Kept
// for 64 degrees of freedom at a time (a scan uses one, or one per phenotype).
struct LowT {
    double df = __builtin_nan(""), limit = 0, t = 0;
};
thread_local std::array<LowT, 64> lowTs;

double computeLowT(double df, double limit) {
    if (!(limit > 0)) return INFINITY;  // no tail is 0 or below
    if (limit >= 1) return 0;           // every tail is at most 1
    const boost::math::students_t_distribution<double, Quiet> dist(df);
    const double q = boost::math::quantile(boost::math::complement(dist, limit / 2));
    return std::isfinite(q) && q > 0 ? q * (1 - 1e-6) : 0;  // no quantile: work out every tail
}

double lowT(double df, double limit) {
    uint64_t bits;
    std::memcpy(&bits, &df, sizeof bits);
    LowT& e = lowTs[((bits ^ (bits >> 29)) * 0x9E3779B97F4A7C15ull) >> 58];
    if (!(e.df == df && e.limit == limit)) e = {df, limit, computeLowT(df, limit)};
    return e.t;
}
}  // namespace

double scanPValue(const Settings& set, const StudentT& table, double t, double df, double r2) {
    if (!(t > 0)) return -1;
    if (set.pvalue == PValueKind::Table) return pValue(table, t);
    // only a test that can be a hit shows its p-value
    switch (set.statistic) {
        case Statistic::R2:
            if (!(r2 >= set.statLim)) return kUnusedP;
            break;
        case Statistic::T:
            if (!(t >= set.statLim)) return kUnusedP;
            break;
        case Statistic::P:
            if (t < lowT(df, set.statLim)) return kUnusedP;
            break;
    }
    return set.pvalue == PValueKind::Exact ? studentTail(t, df) : studentTailLog10(t, df);
}

bool pValuePasses(const Settings& set, double v) {
    if (set.pvalue == PValueKind::Log10) return v != -1 && v >= log10Limit(set.statLim);
    return v <= set.statLim && v != -1;
}

std::string_view pColumnName(PValueKind pvalue) { return pvalue == PValueKind::Log10 ? "log10p" : "p-value"; }

}  // namespace scan
