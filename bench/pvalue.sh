#!/usr/bin/env bash
# Cost of -pvalue exact and log10 against the built-in tables (table), side by side in one run, on
# generated files: gwas3 and regscan1 -type full, each with few hits (the p limit 5e-8, where the
# exact tail is worked out for almost no test) and with every test a hit (slope limit 0 and p
# limit 1, so every test gets its exact tail and a hit line). One thread, so that the ratios are
# those of the work per test.
#   bench/pvalue.sh [INDIVIDUALS] [MARKERS] [PHENOTYPES] [THREADS]   default 2000 20000 20 1
# Each row: the best wall time of three runs and its ratio to table in the same group.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
n=${1:-2000} m=${2:-20000} np=${3:-20} threads=${4:-1}
bin=build/tarven gendata=build/bench/tarven_gendata
[ -x "$bin" ] && [ -x "$gendata" ] || { echo "build first: scripts/setup.sh"; exit 1; }
mkdir -p bench/data
gen=bench/data/geno_${n}x${m}.gen
pheno=bench/data/pheno_${np}x${n}.txt
regpheno=bench/data/regpheno_${np}x${n}.txt
[ -f "$gen" ] || "$gendata" gen "$n" "$m" 1 > "$gen"
[ -f "$pheno" ] || "$gendata" pheno "$np" "$n" 2 | tr '\t' ' ' > "$pheno"
[ -f "$regpheno" ] || "$gendata" regpheno "$np" "$n" 2 > "$regpheno"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
echo "input: $gen ($n individuals x $m markers), $np phenotypes: $((m * np)) tests, -threads $threads"

# group LABEL ARGS...: table, exact and log10 on the same command line
group() {
  local label=$1 base=
  shift
  for pv in table exact log10; do
    best_of_three "$bin" "$@" -pvalue "$pv" -threads "$threads" -out "$out/$pv.out"
    [ -n "$base" ] || base=$best
    printf '%-44s %-6s %8.3f s  %5.3fx   %8d hit lines\n' "$label" "$pv" "$best" \
      "$(echo "$best / $base" | bc -l)" "$(($(wc -l < "$out/$pv.out") - 1))"
  done
}
group "gwas3, p <= 5e-8" -M gwas3 -pfile "$pheno" -gfile "$gen" -statlimit 5e-8
group "gwas3, every test a hit" -M gwas3 -pfile "$pheno" -gfile "$gen" -slope 0 -statlimit 1
group "regscan1 -type full, p <= 5e-8" -M regscan1 -pfile "$regpheno" -gfile "$gen" -type full -statlimit 5e-8
group "regscan1 -type full, every test a hit" -M regscan1 -pfile "$regpheno" -gfile "$gen" -type full
