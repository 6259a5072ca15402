#!/usr/bin/env bash
# Times the per-phenotype scan (gwas) on a large generated dosage file and phenotype table. gwas
# reads the whole dosage file once per phenotype, so it is shown next to cat reading the same
# bytes (the file as many times as there are phenotypes).
#   bench/gwas.sh [INDIVIDUALS] [MARKERS] [PHENOTYPES]      default 2000 x 20000, 20 phenotypes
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
# gwas splits both files by one delimiter: blanks, as in the dosage file
[ -f "$pheno" ] || "$gendata" pheno "$k" "$n" 2 | tr '\t' ' ' > "$pheno"
bytes=$(stat -L -c %s "$ad")
read_bytes=$((bytes * k))
tests=$((m * k))
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run LABEL COMMAND...: best wall time of three runs, with tests/s and MB/s of dosage text read
run() {
  local label=$1 best=
  shift
  best_of_three "$@"
  printf '%-46s %8.3f s %12.0f tests/s %8.1f MB/s\n' "$label" "$best" \
    "$(echo "$tests / $best" | bc -l)" "$(echo "$read_bytes / 1000000 / $best" | bc -l)"
  last=$best
}

echo "dosages: $ad ($n individuals x $m markers, $((bytes / 1000000)) MB); $k phenotypes;" \
  "$tests marker x phenotype tests, $((read_bytes / 1000000)) MB of dosage text read per run"
run "cat (file x $k)" sh -c "for i in \$(seq $k); do cat '$ad'; done > /dev/null"
time_cat=$last
run "gwas 3 exact bins" "$bin" -M gwas -pfile "$pheno" -gfile "$ad" -missing -999.999 -out "$out/g3" -threads 1
time_gwas=$last
run "gwas 10 quick bins, t statistic" "$bin" -M gwas -pfile "$pheno" -gfile "$ad" -missing -999.999 \
  -autobins 10 -method quick -statistic t -statlimit 3 -out "$out/g10" -threads 1
echo "gwas vs cat: $(echo "$time_gwas / $time_cat" | bc -l | cut -c1-5)x the time of cat"

# On every CPU: gwas itself (several phenotypes a pass, blocks of markers on every thread), and
# the best that running phenotypes side by side gives: the table cut into as many parts as CPUs,
# one single-thread run per part, all at once (wall time of the slowest).
all=$(nproc)
run "gwas 3 exact bins, -threads $all" "$bin" -M gwas -pfile "$pheno" -gfile "$ad" -missing -999.999 \
  -out "$out/g3" -threads "$all"
split -n "l/$all" -d "$pheno" "$out/part."
run "$all single-thread runs on parts of the table" sh -c "for f in '$out'/part.*; do
  '$bin' -M gwas -pfile \$f -gfile '$ad' -missing -999.999 -out \$f.out -threads 1 > /dev/null & done; wait"
