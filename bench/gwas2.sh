#!/usr/bin/env bash
# Times the per-marker scan (gwas2) on a large generated genotype-probability file, the same
# markers as dosages, and a phenotype table. gwas2 reads the genotype file once and tests every
# marker against every phenotype, so it is shown next to cat reading the file once.
#   bench/gwas2.sh [INDIVIDUALS] [MARKERS] [PHENOTYPES]      default 2000 x 20000, 20 phenotypes
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
n=${1:-2000} m=${2:-20000} k=${3:-20}
bin=build/tarven gendata=build/bench/tarven_gendata
[ -x "$bin" ] && [ -x "$gendata" ] || { echo "build first: scripts/setup.sh"; exit 1; }
mkdir -p bench/data
gen=bench/data/geno_${n}x${m}.gen
ad=bench/data/geno_${n}x${m}.ad
pheno=bench/data/pheno_${k}x${n}.txt
[ -f "$gen" ] || "$gendata" gen "$n" "$m" 1 > "$gen"
[ -f "$ad" ] || "$bin" -M gentoAD -file "$gen" -out "$ad" > /dev/null
# gwas2 splits both files by one delimiter: blanks, as in the genotype files
[ -f "$pheno" ] || "$gendata" pheno "$k" "$n" 2 | tr '\t' ' ' > "$pheno"
tests=$((m * k))
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run LABEL BYTES COMMAND...: best wall time of three runs, with tests/s and MB/s of genotype text
run() {
  local label=$1 bytes=$2 best=
  shift 2
  best_of_three "$@"
  printf '%-44s %8.3f s %12.0f tests/s %8.1f MB/s\n' "$label" "$best" \
    "$(echo "$tests / $best" | bc -l)" "$(echo "$bytes / 1000000 / $best" | bc -l)"
  last=$best
}

gbytes=$(stat -c %s "$gen") abytes=$(stat -c %s "$ad")
echo "probabilities: $gen ($((gbytes / 1000000)) MB), dosages: $ad ($((abytes / 1000000)) MB);" \
  "$n individuals x $m markers, $k phenotypes: $tests marker x phenotype tests per run"
run "cat (probabilities)" "$gbytes" cat "$gen"
time_cat=$last
run "gwas2 gen, 3 exact bins" "$gbytes" "$bin" -M gwas2 -pfile "$pheno" -gfile "$gen" -missing -999.999 -out "$out/g"
time_gen=$last
# the console lines (three per test) written to a file instead of /dev/null
run "gwas2 gen, 3 exact bins, console to a file" "$gbytes" sh -c \
  "'$bin' -M gwas2 -pfile '$pheno' -gfile '$gen' -missing -999.999 -out '$out/g' > '$out/console'"
run "gwas2 gen, 10 quick bins, t statistic" "$gbytes" "$bin" -M gwas2 -pfile "$pheno" -gfile "$gen" \
  -missing -999.999 -autobins 10 -method quick -statistic t -statlimit 3 -out "$out/g10"
run "gwas2 gen, 3 overlapping quick bins" "$gbytes" "$bin" -M gwas2 -pfile "$pheno" -gfile "$gen" \
  -missing -999.999 -manualbins 0:0.5,0.3:0.8,0.6:1 -method quick -out "$out/go"
# every test a hit: a hit line per test and a summary line per marker
run "gwas2 gen, every test a hit (R2, limits 0)" "$gbytes" "$bin" -M gwas2 -pfile "$pheno" -gfile "$gen" \
  -missing -999.999 -statistic r2 -statlimit 0 -slope 0 -out "$out/gall"
run "cat (dosages)" "$abytes" cat "$ad"
run "gwas2 ad, 3 exact bins" "$abytes" "$bin" -M gwas2 -pfile "$pheno" -gfile "$ad" -format ad \
  -missing -999.999 -out "$out/a"
echo "gwas2 gen vs cat: $(echo "$time_gen / $time_cat" | bc -l | cut -c1-5)x the time of cat"
