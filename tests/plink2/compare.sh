#!/usr/bin/env bash
# regscan1 -type full -pvalue exact and log10 against plink2 --glm allow-no-covars on the same
# generated data: 300 individuals, 200 markers, 3 phenotypes with missing values (so the fits
# have 298 or 299 individuals and as many degrees of freedom minus 2).
#   tests/plink2/compare.sh TARVEN GENDATA ROOT
# plink2 (Debian package plink2) is installed when missing.
#
# Tolerances, for every marker and phenotype:
#   |t| within 1e-3 max(1, |t|) of plink2's T_STAT: plink2 stores dosages in units of 1/16384,
#       so its dosages differ from the text's by up to 3e-5 each; over 300 individuals t moves by
#       about 1e-4 at most.
#   p within a relative 1e-3 of plink2's P: the hit lines write p with 4 significant digits
#       (%.3e, a relative 5e-4 at most), plink2 writes 6; the dosage rounding adds far less.
#   -log10 p within 1e-3 -log10 p + 5e-5 of -log10 of plink2's P: the same 4 digits; near p = 1,
#       where -log10 p is about (1 - p) / ln 10, the shift of t by up to 1e-4 moves p by up to
#       8e-5 (the density of t at 0 is 0.4), that is -log10 p by up to 3.5e-5.
# The built-in table (10 degrees of freedom for this analysis) misses these bounds by far, so the
# comparison also shows that the exact tails use the fit's degrees of freedom.
set -euo pipefail
tarven=$(realpath "$1") gendata=$(realpath "$2") root=$(realpath "$3")
. "$root/scripts/packages.sh"
install_missing plink2

work=$(mktemp -d "${TMPDIR:-/tmp}/tarven-plink2.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$gendata" gen 300 200 11 > g.gen
"$gendata" regpheno 3 300 12 > p.txt

# the same individuals for plink2: an Oxford sample file, and the phenotypes one line each
{ echo "ID_1 ID_2 missing"; echo "0 0 0"; for i in $(seq 1 300); do echo "i$i i$i 0"; done; } > s.sample
awk '{ name[NR] = $1; for (i = 2; i <= NF; ++i) v[NR, i - 1] = $i; n = NF - 1 }
     END { printf "#FID IID"; for (r = 1; r <= NR; ++r) printf " %s", name[r]; printf "\n"
           for (i = 1; i <= n; ++i) { printf "i%d i%d", i, i; for (r = 1; r <= NR; ++r) printf " %s", v[r, i]; printf "\n" } }' \
    p.txt > p.pheno
plink2 --gen g.gen ref-first --sample s.sample --oxford-single-chr 1 --make-pgen --out d > /dev/null
plink2 --pfile d --pheno p.pheno --glm allow-no-covars --out r > /dev/null

"$tarven" -M regscan1 -pfile p.txt -gfile g.gen -type full -pvalue exact -out exact.out > /dev/null
"$tarven" -M regscan1 -pfile p.txt -gfile g.gen -type full -pvalue log10 -out log10.out > /dev/null

# the hit tables hold every test (the default -statlimit 1 lets every p through)
compare() {  # compare HITS LOG10: prints the tests outside the bounds, then how many were compared
    awk -v log10="$2" '
        FNR == 1 { next }
        FILENAME ~ /glm\.linear$/ {
            n = split(FILENAME, part, "."); key = part[n - 2] "\t" $3
            tp[key] = $11 < 0 ? -$11 : $11; pp[key] = $12; next
        }
        {
            key = $1 "\t" $2
            if (!(key in pp)) { print "no plink2 result for " key; bad++; next }
            ++compared
            t = $5; d = t - tp[key]; if (d < 0) d = -d
            if (d > 1e-3 * (t > 1 ? t : 1)) { print key ": t " t " against " tp[key]; bad++ }
            if (log10) {
                want = -log(pp[key]) / log(10); d = $6 - want; if (d < 0) d = -d
                if (d > 1e-3 * want + 5e-5) { print key ": -log10 p " $6 " against " want; bad++ }
            } else {
                d = $6 - pp[key]; if (d < 0) d = -d
                if (d > 1e-3 * pp[key]) { print key ": p " $6 " against " pp[key]; bad++ }
            }
        }
        END { print compared " tests compared"; exit bad > 0 || compared != 600 }' \
        r.pheno1.glm.linear r.pheno2.glm.linear r.pheno3.glm.linear "$1"
}
compare exact.out 0
compare log10.out 1
