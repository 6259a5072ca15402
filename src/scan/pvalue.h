// pvalue.h: the p-value of a scan's t statistic, by the rule "-pvalue" selects, and the hit test
// of the p statistic.
//
// Every scan turns its t statistic into the p column through scanPValue, with the degrees of
// freedom of the fit that gave t (the number of points in a fit over bin or class means, or of
// individuals in an individual-level fit, minus 2):
//     table   the built-in Student-t table the scan loaded (student_t.h); df is not used
//     exact   the two-sided Student-t tail P(|T| > t) with df degrees of freedom
//     log10   -log10 of that tail, worked out from its logarithm so that it never underflows
// The p statistic's test against the statistic limit (passesStatistic, summaryPasses in hits.h)
// goes through pValuePasses, which knows which of the three the value is.
//
// An exact tail costs about a microsecond, far more than the fit, so exact and log10 work one
// out only for a test that can be a hit; every other test gets kUnusedP (see scanPValue).
#pragma once
#include <string_view>

#include "scan/settings.h"
#include "scan/student_t.h"

namespace scan {

// "-pvalue": "table" (the default), "exact" or "log10". Any other text ends the run with
// "-pvalue must be table, exact or log10\n".
PValueKind readPValueOption();

// Two-sided Student-t tail P(|T| > t) with df degrees of freedom, for t > 0 and df > 0, from
// Boost.Math's regularised incomplete beta function: relative error below 1e-12 for t from 1e-6
// to 1e6 and df from 1 to 1e8 wherever the tail is a normal double; 0 only where the tail lies
// below the doubles.
double studentTail(double t, double df);

// -log10 of the tail, with the same relative accuracy and finite for every finite t > 0 and
// df > 0: where the tail underflows, from the logarithm of its continued fraction.
double studentTailLog10(double t, double df);

// The p column of a test whose fit gave the statistic t with df degrees of freedom and R² r2,
// by set.pvalue: -1 ("not computed") when t is not above 0 or not a number; under table the
// lookup in table; under exact and log10 the tail or -log10 of it, or kUnusedP for a test that
// cannot be a hit under set's statistic and limit (R² below the limit, t below the limit, or a
// tail surely above the limit).
double scanPValue(const Settings& set, const StudentT& table, double t, double df, double r2);

// A p column that was not worked out because no output can show it: not a number, so that it
// fails every limit and is never a hit, a member of a band or a summary's best statistic.
inline constexpr double kUnusedP = __builtin_nan("");

// The test of the p statistic: v is a p column value of scanPValue (-1 never passes). Table and
// exact: p <= L; log10: -log10 p >= -log10 L, so the limit L stays a p-value limit.
bool pValuePasses(const Settings& set, double v);

// Name of the p column in the headers: "p-value", or "log10p" under log10.
std::string_view pColumnName(PValueKind pvalue);

}  // namespace scan
