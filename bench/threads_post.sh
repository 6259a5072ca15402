#!/usr/bin/env bash
# Thread scaling of the modes that share out samples, chromosomes and shifts: mixfit, peakscan3
# and corvex at -threads 1, 2, 4, 8 and without the option (every CPU of the affinity mask),
# each beside a previous binary on one thread, on generated inputs:
#   mixfit          K=12 populations, 10,000 samples, step 0.01; and 2,000 with -combinatorics
#   peakscan3       4,000,000 result rows over 22 chromosomes
#   corvex          the first 200,000 of those rows (200,000 shifts of 200,000 products)
# Each row: the best wall time of three runs, the speed-up over -threads 1 measured in the same
# run, the CPU time (user and system) of the best run, which more threads should not raise much
# (on a busy machine it tells overhead from waiting for cores), and the peak memory (largest
# resident set of the three). Every count's outputs are
# compared with those of -threads 1, and those with the previous binary's: a difference is a row
# of its own.
# Usage: bench/threads_post.sh [BUILD_DIR] [PREVIOUS_BINARY]   (default build; data in bench/data)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
previous=${2:-}
tarven=$build/tarven gen=$build/bench/tarven_gendata
data=$root/bench/data
mkdir -p "$data"
cd "$data"
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time) for peak memory"; exit 1; }

[ -f mixref_12.txt ] || "$gen" mixref 12 1 >mixref_12.txt
[ -f mixtest_12_10000.txt ] || "$gen" mixtest 12 10000 1 >mixtest_12_10000.txt
[ -f mixtest_12_2000.txt ] || head -n 2000 mixtest_12_10000.txt >mixtest_12_2000.txt
[ -f results4m.txt ] || "$gen" results 4000000 22 7 >results4m.txt
[ -f results200k.txt ] || head -n 200001 results4m.txt >results200k.txt

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# measure BINARY THREADS ARGS...: best wall time in $best and its CPU time in $cpu (seconds), peak
# memory in $peak (MB); the outputs of the last run stay in $out/run
measure() {
  local bin=$1 threads=$2 t rss user sys
  shift 2
  local extra=()
  [ "$threads" = all ] || extra=(-threads "$threads")
  best= cpu= peak=0
  for _ in 1 2 3; do
    rm -rf "$out/run" && mkdir "$out/run"
    (cd "$out/run" && /usr/bin/time -f '%e %M %U %S' -o ../time "$bin" "$@" "${extra[@]}" >stdout 2>&1)
    read -r t rss user sys <"$out/time"
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then
      best=$t
      cpu=$(echo "$user + $sys" | bc -l)
    fi
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  peak=$(echo "scale=1; $peak / 1024" | bc -l)
  sed -i -E '/^(START TIME|END TIME|DONE in)/d; /^[0-9]+  /d' "$out/run/stdout"  # times, argument echo
}

echo "| mode | threads | seconds | speed-up | CPU s | peak MB |"
echo "|---|---|---|---|---|---|"
row() {  # row LABEL ARGS...: every count of one command
  local label=$1 one
  shift
  if [ -n "$previous" ]; then
    measure "$previous" 1 "$@"
    printf '| %s | previous, 1 | %.3f | | %.2f | %s |\n' "$label" "$best" "$cpu" "$peak"
    rm -rf "$out/previous" && cp -r "$out/run" "$out/previous"
  fi
  for n in 1 2 4 8 all; do
    measure "$tarven" "$n" "$@"
    if [ "$n" = 1 ]; then
      one=$best
      rm -rf "$out/one" && cp -r "$out/run" "$out/one"
      [ -z "$previous" ] || diff -r -q "$out/previous" "$out/one" >/dev/null ||
        echo "| $label | 1 | outputs differ from the previous binary's | | | |"
    fi
    diff -r -q "$out/one" "$out/run" >/dev/null || echo "| $label | $n | outputs differ from -threads 1 | | | |"
    local shown=$n
    [ "$n" = all ] && shown="all ($(nproc))"
    printf '| %s | %s | %.3f | %.2fx | %.2f | %s |\n' "$label" "$shown" "$best" "$(echo "$one / $best" | bc -l)" "$cpu" \
      "$peak"
  done
}

row "mixfit 10,000 samples" -M mixfit -file "$data/mixtest_12_10000.txt" -ref "$data/mixref_12.txt" -refpops 12 \
  -step 0.01 -out mix.txt
row "mixfit 2,000, combinatorics" -M mixfit -file "$data/mixtest_12_2000.txt" -ref "$data/mixref_12.txt" -refpops 12 \
  -step 0.01 -combinatorics yes -out mix.txt
row "peakscan3 4M rows, 22 chr" -M peakscan3 -file "$data/results4m.txt" -out peaks.txt -lcolumn 3 -pcolumn 4 \
  -chrcolumn 1 -header yes
row "corvex 200k" -M corvex -file "$data/results200k.txt" -out corvex.txt -header yes -columns 5,6
