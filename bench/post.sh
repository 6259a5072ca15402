#!/usr/bin/env bash
# Times the result post-processing modes on generated result tables, next to reading the input:
#   ldprune     1,000,000 rows on one chromosome, a 100,000-point map, two thresholds
#   gwamafilter 1,000,000 rows
#   peakscan3   1,000,000 rows over 22 chromosomes, and 1,000,000 rows 10 bp apart on one
#   corvex      the first 50,000 rows (50,000 shifts of 50,000 products)
# Usage: bench/post.sh [BUILD_DIR]   (default build; data goes to bench/data, git-ignored)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
tarven=$build/tarven gen=$build/bench/tarven_gendata
data=$root/bench/data
mkdir -p "$data"
cd "$data"

[ -f results22.txt ] || "$gen" results 1000000 22 7 > results22.txt
[ -f results1.txt ] || "$gen" results 1000000 1 7 > results1.txt
[ -f dense1.txt ] || "$gen" results 1000000 1 7 10 > dense1.txt
[ -f map.txt ] || "$gen" map 100000 2100000000 7 > map.txt
[ -f results50k.txt ] || head -n 50001 results22.txt > results50k.txt

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run() { echo "$tarven -M $* > /dev/null"; }

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 5 --export-markdown "$data/post.md" \
    -n 'cat 1M rows' "cat results1.txt > /dev/null" \
    -n 'ldprune 1M, 0.002 cM' "$(run ldprune -file results1.txt -map map.txt -out "$out/ld" -pcolumn 4 -poscolumn 3 -dataheader yes -threshold 0.002)" \
    -n 'ldprune 1M, 0.05 cM' "$(run ldprune -file results1.txt -map map.txt -out "$out/ld" -pcolumn 4 -poscolumn 3 -dataheader yes -threshold 0.05)" \
    -n 'gwamafilter 1M' "$(run gwamafilter -file results22.txt -out "$out/gw" -column 7 -header yes)" \
    -n 'peakscan3 1M, 22 chr' "$(run peakscan3 -file results22.txt -out "$out/pk" -lcolumn 3 -pcolumn 4 -chrcolumn 1 -header yes)" \
    -n 'peakscan3 1M, 10 bp apart' "$(run peakscan3 -file dense1.txt -out "$out/pkd" -lcolumn 3 -pcolumn 4 -chrcolumn 1 -header yes)" \
    -n 'corvex 50k' "$(run corvex -file results50k.txt -out "$out/cv" -header yes -columns 5,6)"
  echo "table written to $data/post.md"
else
  echo "cat"; time cat results1.txt >/dev/null
  echo "ldprune 0.002 cM"; eval "time $(run ldprune -file results1.txt -map map.txt -out "$out/ld" -pcolumn 4 -poscolumn 3 -dataheader yes -threshold 0.002)"
  echo "gwamafilter"; eval "time $(run gwamafilter -file results22.txt -out "$out/gw" -column 7 -header yes)"
  echo "peakscan3"; eval "time $(run peakscan3 -file results22.txt -out "$out/pk" -lcolumn 3 -pcolumn 4 -chrcolumn 1 -header yes)"
  echo "corvex"; eval "time $(run corvex -file results50k.txt -out "$out/cv" -header yes -columns 5,6)"
fi
