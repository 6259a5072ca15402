#!/usr/bin/env bash
# Times the modes that read an input more than once with that input as a regular file and as a
# FIFO fed by cat, side by side in one run, and checks that both give the same bytes. The FIFO
# run keeps a copy of the pipe (in memory up to 64 MB, then in an unnamed file under $TMPDIR).
#   bench/pipes.sh [INDIVIDUALS] [MARKERS] [PHENOTYPES]    defaults 1000 10000 20 (about 105 MB)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
n=${1:-1000} m=${2:-10000} p=${3:-20}
bin=$PWD/build/tarven gendata=build/bench/tarven_gendata
[ -x "$bin" ] && [ -x "$gendata" ] || { echo "build first: cmake -S . -B build -G Ninja && ninja -C build"; exit 1; }
mkdir -p bench/data
gen=bench/data/geno_${n}x${m}.gen
[ -f "$gen" ] || "$gendata" gen "$n" "$m" 1 > "$gen"
pheno=bench/data/pheno_${p}x${n}.txt
[ -f "$pheno" ] || "$gendata" pheno "$p" "$n" 2 | tr '\t' ' ' > "$pheno"
dose=bench/data/geno_${n}x${m}.dose
[ -f "$dose" ] || "$bin" -M gentoAD -file "$gen" -out "$dose" > /dev/null
pairs=bench/data/pairs_${n}.txt
[ -f "$pairs" ] || "$gendata" pairs "$n" 200 4 > "$pairs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkfifo "$work/fifo"

# compare LABEL FILE ARGS...: ARGS with @ for the input, once on FILE and once on a FIFO fed by cat
compare() {
  local label=$1 file=$2
  shift 2
  local onFile=() onPipe=()
  for a in "$@"; do
    if [ "$a" = @ ]; then onFile+=("$PWD/$file"); onPipe+=("$work/fifo"); else onFile+=("$a"); onPipe+=("$a"); fi
  done
  best_of_three "$bin" "${onFile[@]}" -out "$work/file.out"
  local tFile=$best
  best_of_three bash -c 'cat "$1" > "$2" & shift 2; exec "$@"' _ "$file" "$work/fifo" "$bin" "${onPipe[@]}" -out "$work/pipe.out"
  local tPipe=$best
  local same=same
  for f in "$work"/file.out*; do cmp -s "$f" "${f/file.out/pipe.out}" || same=DIFFER; done
  printf '%-28s %8.2f s %8.2f s %6.2f  %s\n' "$label" "$tFile" "$tPipe" "$(echo "$tPipe / $tFile" | bc -l)" "$same"
}

printf '%-28s %10s %10s %6s\n' "mode (input on a pipe)" "file" "FIFO" "ratio"
compare "gwas3 -gfile" "$gen" -M gwas3 -pfile "$pheno" -gfile @ -threads 1
compare "gwas3 -pfile" "$pheno" -M gwas3 -pfile @ -gfile "$gen" -threads 1
compare "gwas2 -gfile" "$gen" -M gwas2 -pfile "$pheno" -gfile @
compare "regscan1 -type full -gfile" "$gen" -M regscan1 -type full -pfile "$pheno" -gfile @
compare "gwas -gfile (a pass each)" "$dose" -M gwas -pfile "$pheno" -gfile @
compare "family -showmatrix" "$pairs" -M family -file @ -showmatrix yes -threshold 0.1
