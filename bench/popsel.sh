#!/usr/bin/env bash
# Times case-control matching on generated tables: 5,000 cases x 100,000 controls x 10 columns
# (positions, counts, categories and must-match texts), next to reading the same files with cat.
# Usage: bench/popsel.sh [BUILD_DIR]      (run from anywhere; BUILD_DIR defaults to build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
gen=$build/bench/tarven_gendata
bin=$build/tarven
data=$root/bench/data
mkdir -p "$data"
cd "$data"

[ -s pop.cases ] || "$gen" popcases 5000 10 11 >pop.cases
[ -s pop.controls ] || "$gen" popcontrols 100000 10 12 >pop.controls
# full ranked lists (-hitnumber 0) hold cases x controls entries, so they run on a smaller pool
[ -s pop-small.cases ] || "$gen" popcases 1000 10 21 >pop-small.cases
[ -s pop-small.controls ] || "$gen" popcontrols 20000 10 22 >pop-small.controls

run() { echo "$bin -M popsel -file2 $2 -file1 $1 -out bench.out -log bench.log ${*:3} >/dev/null"; }

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs 3 \
    -n "cat both tables" "cat pop.cases pop.controls >/dev/null" \
    -n "hitnumber 10, exact-rounds 2" "$(run pop.cases pop.controls -hitnumber 10 -exact-rounds 2)" \
    -n "hitnumber 50, exact-rounds 5, order max" \
       "$(run pop.cases pop.controls -hitnumber 50 -exact-rounds 5 -exact-order max)" \
    -n "hitnumber 1000, exact-rounds 5, order min" \
       "$(run pop.cases pop.controls -hitnumber 1000 -exact-rounds 5 -exact-order min)" \
    -n "hitnumber 10, exact-individuals 7500, group-match 1000" \
       "$(run pop.cases pop.controls -hitnumber 10 -exact-individuals 7500 -group-match 1000)" \
    -n "1000 x 20000, hitnumber 0, exact-rounds 3" \
       "$(run pop-small.cases pop-small.controls -exact-rounds 3)"
else
  for args in "-hitnumber 10 -exact-rounds 2" "-hitnumber 50 -exact-rounds 5 -exact-order max"; do
    echo "popsel $args"
    eval "time $(run pop.cases pop.controls $args)"
  done
fi
rm -f bench.out bench.log
