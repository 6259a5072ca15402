#!/usr/bin/env bash
# Times two builds of tarven side by side on the same generated files, and compares their outputs
# byte for byte: the association scans (gwas, gwas2 in both formats, gwas3, regscan1 of every
# type; gwas2 and gwas3 also with every test a hit, as regscan1 is with its default limits) and
# the five conversions. Runs alternate between the builds, RUNS times each (default
# 3); each row gives the best wall time of each build and new/old.
#   bench/sidebyside.sh OLD_TARVEN NEW_TARVEN [INDIVIDUALS] [MARKERS]   default 2000 x 20000
# Environment: RUNS, ONLY (an extended regular expression for the rows to run), EXTRA (options
# for every run of both builds, such as "-threads 1"), CALLGRIND=1 (instructions counted by
# valgrind's callgrind, one run each, in place of wall times: the figure a loaded machine does not
# disturb; use smaller files then, such as 2000 x 1000).
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1") new=$(realpath "$2")
n=${3:-2000} m=${4:-20000} runs=${RUNS:-3}
gendata=build/bench/tarven_gendata
[ -x "$gendata" ] || { echo "build first: scripts/setup.sh"; exit 1; }
mkdir -p bench/data
d=$(realpath bench/data)
gen=$d/geno_${n}x${m}.gen ad=$d/geno_${n}x${m}.ad
pheno20=$d/pheno_20x${n}.txt pheno100=$d/pheno_100x${n}.txt reg=$d/regpheno_20x${n}.txt
[ -f "$gen" ] || "$gendata" gen "$n" "$m" 1 > "$gen"
[ -f "$ad" ] || "$new" -M gentoAD -file "$gen" -out "$ad" > /dev/null
[ -f "$pheno20" ] || "$gendata" pheno 20 "$n" 2 | tr '\t' ' ' > "$pheno20"
[ -f "$pheno100" ] || "$gendata" pheno 100 "$n" 2 | tr '\t' ' ' > "$pheno100"
[ -f "$reg" ] || "$gendata" regpheno 20 "$n" 2 > "$reg"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rows=(
  "gwas|-M gwas -pfile $pheno20 -gfile $ad -missing -999.999"
  "gwas2 gen|-M gwas2 -pfile $pheno20 -gfile $gen -missing -999.999"
  "gwas2 ad|-M gwas2 -pfile $pheno20 -gfile $ad -format ad -missing -999.999"
  "gwas2 all hits|-M gwas2 -pfile $pheno20 -gfile $gen -missing -999.999 -statistic r2 -slope 0 -statlimit 0"
  "gwas3|-M gwas3 -pfile $pheno100 -gfile $gen"
  "gwas3 all hits|-M gwas3 -pfile $pheno100 -gfile $gen -slope 0 -statlimit 1"
  "regscan1 normal|-M regscan1 -pfile $reg -gfile $gen -type normal"
  "regscan1 bygeno|-M regscan1 -pfile $reg -gfile $gen -type bygeno"
  "regscan1 bypheno|-M regscan1 -pfile $reg -gfile $gen -type bypheno"
  "regscan1 full|-M regscan1 -pfile $reg -gfile $gen -type full"
  "gentoAD|-M gentoAD -file $gen -stats yes"
  "ADtogen|-M ADtogen -file $ad"
  "avgAD|-M avgAD -file $ad"
  "avgGEN|-M avgGEN -file $gen"
  "gentoletters|-M gentoletters -file $gen"
)

# seconds BIN DIR ARGS...: one run in DIR, its wall time (or instruction count) on standard output
seconds() {
  local bin=$1 dir=$2 t0 t1
  shift 2
  rm -rf "$dir" && mkdir -p "$dir"
  if [ "${CALLGRIND:-0}" = 1 ]; then
    (cd "$dir" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" "$@" -out out \
      > console.txt 2> callgrind.txt) || true
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$dir/callgrind.txt"
    rm -f "$dir/callgrind.txt"
    return
  fi
  t0=$(date +%s.%N)
  (cd "$dir" && "$bin" "$@" -out out > console.txt 2>&1) || true
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

unit=s fmt=%9.2f
[ "${CALLGRIND:-0}" = 1 ] && { runs=1 unit=Minstr fmt=%9.1f; }
printf '%-18s %9s %9s %8s  %s\n' "mode" "old $unit" "new $unit" "new/old" "outputs"
for row in "${rows[@]}"; do
  label=${row%%|*}
  [[ -z "${ONLY:-}" || "$label" =~ $ONLY ]] || continue
  read -r -a args <<< "${row#*|} ${EXTRA:-}"
  bo= bn=
  for _ in $(seq "$runs"); do
    bo=$(min "$bo" "$(seconds "$old" "$work/old" "${args[@]}")")
    bn=$(min "$bn" "$(seconds "$new" "$work/new" "${args[@]}")")
  done
  # the console differs only in its start, end and elapsed lines
  for w in old new; do sed -i -E '/TIME:|^DONE in|TTT:/d' "$work/$w/console.txt"; done
  same=identical
  diff -r "$work/old" "$work/new" > /dev/null || same=DIFFERENT
  scale=1
  [ "${CALLGRIND:-0}" = 1 ] && scale=1000000
  printf "%-18s $fmt $fmt %8.3f  %s\n" "$label" "$(echo "$bo / $scale" | bc -l)" "$(echo "$bn / $scale" | bc -l)" \
    "$(echo "$bn / $bo" | bc -l)" "$same"
done
