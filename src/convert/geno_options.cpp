// geno_options.cpp: shared option reading of the genotype conversions.
#include "convert/geno_options.h"

#include "core/fatal.h"
#include "core/options.h"

namespace convert {

// Looks up each option in turn and fills absent ones with defaults, except the input name, which
// must be given; without checkRange, out-of-range numbers reach the caller unchanged.
GenoOptions readGenoOptions(bool checkRange) {
    GenoOptions o;
    auto file = lookupNonEmpty("-file", kPathCap);
    if (!file) needOption("-file");
    o.inName = *file;
    auto out = lookupNonEmpty("-out", kPathCap);
    o.outName = out ? std::string(*out) : defaultOutName(o.inName);
    o.first = intOption(lookupNonEmpty("-beg", kShortCap), 1);
    if (checkRange && o.first < 1) fatal(kBegBelowOne);
    o.last = intOption(lookupNonEmpty("-end", kShortCap), 99999999);
    o.nLeading = intOption(lookupNonEmpty("-last-bef-geno", kShortCap), 5);
    // averageBlock casts this count to size_t, where -1 would become a huge loop bound; 0 passes
    // and means individuals start at the first field.
    if (checkRange && o.nLeading < 0) fatal(kLeadingBelowZero);
    lookupNonEmpty("-rs-loc", kShortCap);
    return o;
}

}  // namespace convert
