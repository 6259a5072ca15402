// geno_options.h: the options the genotype conversions share, read with the non-empty lookup.
#pragma once
#include <string>
#include <string_view>

namespace convert {

// Checks of the modes that select individuals on genotype lines by number.
inline constexpr std::string_view kBegBelowOne = "Invalid range selected: beg < 1\n";
inline constexpr std::string_view kLeadingBelowZero = "Invalid number of leading columns selected\n";

struct GenoOptions {
    std::string inName, outName;
    long long first = 1, last = 99999999;  // range, 1-based (lines or individuals, by mode)
    long long nLeading = 5;                // leading columns copied unchanged
};

// Reads "-file" (required), "-out" (input + ".out"), "-beg", "-end", "-last-bef-geno" and
// "-rs-loc" (collected, no effect). With checkRange, a "-beg" below 1 and a "-last-bef-geno"
// below 0 end the run: in the modes that select individuals they would point into the
// leading columns or before the line.
GenoOptions readGenoOptions(bool checkRange);

}  // namespace convert
