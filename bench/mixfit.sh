#!/usr/bin/env bash
# Times the mixture fit on generated reference and test tables, with and without the search over
# every triple of populations, next to reading the test table.
#   bench/mixfit.sh [BUILD_DIR] [K] [SAMPLES] [STEP]     defaults: build 12 1000 0.01
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
. "$root/bench/lib.sh"
k=${2:-12} n=${3:-1000} step=${4:-0.01}
bin=$build/tarven gen=$build/bench/tarven_gendata
data=$root/bench/data
mkdir -p "$data"
ref=$data/mixref_$k.txt test=$data/mixtest_${k}_$n.txt
[ -s "$ref" ] || "$gen" mixref "$k" 1 >"$ref"
[ -s "$test" ] || "$gen" mixtest "$k" "$n" 1 >"$test"
echo "K=$k populations, $n samples, step $step ($(wc -c <"$test") bytes of test table)"

run() {  # run LABEL COMMAND...: best of three wall-clock times, in seconds
  local label=$1 best=
  shift
  best_of_three "$@"
  printf '%-22s %8.3f s  %10.1f samples/s\n' "$label" "$best" "$(echo "$n / $best" | bc -l)"
}

run "cat test table" cat "$test"
run "mixfit" "$bin" -M mixfit -file "$test" -ref "$ref" -refpops "$k" -step "$step" -out "$data/mixfit.out"
run "mixfit -combinatorics" "$bin" -M mixfit -file "$test" -ref "$ref" -refpops "$k" -step "$step" \
  -combinatorics yes -out "$data/mixfit_combi.out"
