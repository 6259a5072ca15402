// results.cpp: recognising result tables by their header and reading their p-values.
#include "plot/results.h"

#include <cmath>

#include "core/numbers.h"

namespace plot {
namespace {
// Column names that hold -log10 p: the scans' "log10p" and the usual spellings of other tools.
bool isLog10Name(std::string_view w) {
    for (std::string_view n : {"log10p", "-log10p", "log10_p", "-log10(p)", "log10(p)", "mlog10p", "neglog10p"}) {
        if (w.size() != n.size()) continue;
        bool same = true;
        // Setting bit 0x20 folds ASCII letters to lower case ('P' 0x50 becomes 'p' 0x70). Both
        // sides are folded, so the digits and signs of the names still match themselves, and
        // "LOG10_P" is found as "log10_p".
        for (size_t i = 0; i < w.size() && same; ++i) same = (w[i] | 0x20) == (n[i] | 0x20);
        if (same) return true;
    }
    return false;
}

// Unlike isLog10Name, this compares the case too; the first of several equal names wins.
size_t find(const std::vector<std::string_view>& header, std::string_view name) {
    for (size_t i = 0; i < header.size(); ++i)
        if (header[i] == name) return i;
    return ResultLayout::npos;
}

// The p column: a plain p-value column named pName, else a -log10 p column.
bool findP(const std::vector<std::string_view>& header, std::string_view pName, ResultLayout& l) {
    // The plain column is preferred even when the table also has a -log10 p column.
    l.p = find(header, pName);
    l.log10p = false;
    if (l.p != ResultLayout::npos) return true;
    for (size_t i = 0; i < header.size(); ++i)
        if (isLog10Name(header[i])) {
            l.p = i;
            l.log10p = true;
            return true;
        }
    return false;
}
}  // namespace

bool recogniseHeader(const std::vector<std::string_view>& header, ResultLayout& l) {
    // Starts from an empty layout, so a reused one keeps no columns of an earlier table. After a
    // false return it may be partly filled.
    l = ResultLayout{};
    if (header.empty()) return false;
    if (header[0] == "#CHROM") {
        l.kind = TableKind::Plink2;
        l.chrom = 0;
        l.pos = find(header, "POS");
        l.name = find(header, "ID");
        l.test = find(header, "TEST");
        if (!findP(header, "P", l)) return false;
    } else if (header[0] == "CHROM" && find(header, "GENPOS") != ResultLayout::npos) {
        l.kind = TableKind::Regenie;
        l.chrom = 0;
        l.pos = find(header, "GENPOS");
        l.name = find(header, "ID");
        l.test = find(header, "TEST");
        if (!findP(header, "P", l)) return false;
    } else if (header[0] == "Pheno" && header.size() > 1 && header[1] == "SNPID") {
        l.kind = TableKind::Scan;
        l.pheno = 0;
        l.name = 1;
        if (!findP(header, "p-value", l)) return false;
    } else {
        return false;
    }
    // Hit tables carry no positions, so only the other two kinds must have that column.
    if (l.name == ResultLayout::npos || (l.kind != TableKind::Scan && l.pos == ResultLayout::npos)) return false;
    // For "Pheno SNPID Slope R2 t-value p-value" the last column used is p at 5, so a data line
    // needs 6 words.
    l.words = 0;
    for (size_t c : {l.name, l.chrom, l.pos, l.p, l.pheno, l.test})
        if (c != ResultLayout::npos && c + 1 > l.words) l.words = c + 1;
    return true;
}

std::string_view kindName(TableKind kind) {
    switch (kind) {
        case TableKind::Scan: return "TARVEN hit table";
        case TableKind::Plink2: return "plink2 --glm table";
        case TableKind::Regenie: return "regenie table";
    }
    return "";
}

// y and p are written only once the value has passed its checks, so a false return leaves both as
// they were.
bool readP(std::string_view text, bool isLog10, double& y, double& p) {
    bool ok = false;
    double v = parseDouble(text, ok);
    if (!ok || std::isnan(v)) return false;
    // the smallest positive double, 4.9e-324
    constexpr double kLowest = 323.30621534311580;
    if (isLog10) {
        if (!(v >= 0)) return false;
        // Only infinity is replaced: a finite 400 stays as y = 400, although p then underflows to
        // 0.
        y = std::isinf(v) ? kLowest : v;  // the scans write -log10 p beyond the range of p itself
        p = std::pow(10.0, -v);
        return true;
    }
    if (!(v >= 0 && v <= 1)) return false;
    p = v;
    // Zero is split off because its logarithm is infinite. The cap that follows keeps rounding
    // from lifting a tiny positive p above the y given to 0.
    y = v > 0 ? -std::log10(v) : kLowest;
    if (y > kLowest) y = kLowest;
    return true;
}

}  // namespace plot
