#!/usr/bin/env bash
# Times case-control matching on generated tables, 5,000 cases x 100,000 and x 400,000 controls x
# 10 columns (positions, counts, categories and must-match texts): wall time and peak resident
# memory of each setting, at one thread and at every core, next to reading the files with cat and
# to a nearest-neighbour match of the same tables with MatchIt (R), as such users otherwise run.
#   bench/popsel.sh [BUILD_DIR]            (run from anywhere; BUILD_DIR defaults to build)
# Environment:
#   BASELINE=BINARY  an earlier tarven beside every row, its outputs, logs and console text
#                    compared with the program's byte for byte. Above 100,000 controls it runs
#                    only the settings listed in BASELINE_BIG, separated by commas (default
#                    "-hitnumber 10 -exact-rounds 2"): an earlier build that reserves cases x
#                    controls x 8 bytes for full lists needs 16 GB at 400,000 controls; list the
#                    settings the machine has memory for.
#   SIZES="100000 400000"   control counts;  MATCHIT=0 leaves MatchIt out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
gen=$build/bench/tarven_gendata
bin=$build/tarven
base=${BASELINE:-}
baseBig=${BASELINE_BIG:--hitnumber 10 -exact-rounds 2}
sizes=${SIZES:-100000 400000}
data=$root/bench/data
mkdir -p "$data"
cd "$data"

# the default selects nobody (the run ends with a message); the others: short lists, full lists
# over two rounds, and full lists with the case order by score and additional controls
settings=("" "-hitnumber 10 -exact-rounds 2" "-exact-rounds 2"
          "-exact-individuals 7500 -exact-order min -group-match 1000")

[ -s pop.cases ] || "$gen" popcases 5000 10 11 >pop.cases
for n in $sizes; do
  [ -s "pop$n.controls" ] || "$gen" popcontrols "$n" 10 $((12 + n / 100000)) >"pop$n.controls"
done

# measure LABEL CONSOLE COMMAND...: one run; prints its wall time and peak memory, and keeps in
# CONSOLE its console text without the argument echo and the clock lines, and its exit status
measure() {
  local label=$1 con=$2
  shift 2
  local t
  /usr/bin/time -o "$con.time" -f "%e %M %x" "$@" >"$con.raw" 2>/dev/null || true
  t=$(tail -n 1 "$con.time")
  { grep -v -E '^([0-9]+  |START TIME|END TIME|DONE in)' "$con.raw" || true; echo "status ${t##* }"; } >"$con"
  rm -f "$con.raw" "$con.time"
  t=${t% *}
  printf "  %-38s %8.2f s %9.0f MiB\n" "$label" "${t% *}" "$(echo "${t#* } / 1024" | bc -l)"
}
run() {  # run BINARY CONTROLS NAME SETTINGS...: sets cmd to the command line
  local b=$1 controls=$2 name=$3
  shift 3
  cmd=("$b" -M popsel -file1 pop.cases -file2 "$controls" -out "bench.$name.out" -log "bench.$name.log" "$@")
}

for n in $sizes; do
  controls=pop$n.controls
  echo "5000 cases x $n controls x 10 columns"
  measure "cat both tables" bench.cat cat pop.cases "$controls"
  for s in "${settings[@]}"; do
    echo " setting: ${s:-(default: nothing selected)}"
    # shellcheck disable=SC2086
    run "$bin" "$controls" new -threads 1 $s
    measure "tarven -threads 1" bench.new.console "${cmd[@]}"
    # shellcheck disable=SC2086
    run "$bin" "$controls" all $s
    measure "tarven, every core" bench.all.console "${cmd[@]}"
    for f in out log console; do
      cmp -s "bench.new.$f" "bench.all.$f" || echo "  NOT THE SAME at one thread and every core: $f"
    done
    if [ -n "$base" ] && { [ "$n" -le 100000 ] || [[ ",$baseBig," == *",$s,"* ]]; }; then
      # shellcheck disable=SC2086
      run "$base" "$controls" base $s
      measure "baseline" bench.base.console "${cmd[@]}"
      same=yes
      for f in out log console; do cmp -s "bench.new.$f" "bench.base.$f" || same="NO: $f differs"; done
      echo "  outputs, log and console identical to the baseline: $same"
    elif [ -n "$base" ]; then
      echo "  baseline: not run (see BASELINE_BIG)"
    fi
  done
  if [ "${MATCHIT:-1}" != 0 ] && Rscript -e 'library(MatchIt)' >/dev/null 2>&1; then
    measure "MatchIt nearest, 2 controls per case" bench.matchit Rscript "$root/bench/popsel_matchit.R" pop.cases "$controls" 2
  fi
done
rm -f bench.new.* bench.all.* bench.base.* bench.cat bench.matchit
