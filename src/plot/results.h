// results.h: the result tables a plot is drawn from, known by their header line.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plot {
// The kinds of result table:
//   Scan     a hit table of gwas, gwas2, gwas3 or regscan1: "Pheno SNPID Slope R2 t-value p-value",
//            or with a -log10 p column ("log10p") in place of the p-value; positions come from
//            the genotype file or a map
//   Plink2   plink2 --glm: "#CHROM POS ID ... P" (or LOG10_P), rows of every TEST
//   Regenie  regenie step 2: "CHROM GENPOS ID ... LOG10P" (or P)
enum class TableKind { Scan, Plink2, Regenie };

// Where a table keeps what a plot needs, as word numbers (from 0) of a line split at blanks and
// tabs; npos where the table has no such column.
struct ResultLayout {
    static constexpr size_t npos = size_t(-1);
    TableKind kind = TableKind::Scan;
    size_t name = npos, chrom = npos, pos = npos, p = npos, pheno = npos, test = npos;
    bool log10p = false;  // the p column holds -log10 p
    size_t words = 0;     // words a data line needs: one more than the last column used
};

// The layout of a table from its header words; false when the header is none of the kinds.
bool recogniseHeader(const std::vector<std::string_view>& header, ResultLayout& layout);

// A short name of the kind, for the console.
std::string_view kindName(TableKind kind);

// p and y = -log10 p from the text of a p column (a -log10 p column when isLog10): false for NA,
// text that is no number, and p-values outside [0, 1] (-log10 p below 0). A p of 0 gives y the
// -log10 of the smallest double, so the strongest hits stay on the plot.
bool readP(std::string_view text, bool isLog10, double& y, double& p);

}  // namespace plot
