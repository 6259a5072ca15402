#!/usr/bin/env bash
# Times family, relout5 and relout6 on generated pair tables, next to reading the file, and times the
# straightforward versions (tarven_relate_naive) on smaller tables, checking that both write the same
# bytes. With -limit 0 the values reach down to 0.0001 and sums are added up again over the pairs
# (the running sums are exact only for values of a similar scale).
# Usage: bench/relate.sh [BUILD_DIR]   (default build; data goes to bench/data/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
gen=$build/bench/tarven_gendata
naive=$build/bench/tarven_relate_naive
tarven=$(realpath "$build/tarven")
data=bench/data
mkdir -p "$data"

table() {  # table LINES INDIVIDUALS: writes the pair table and weight file once
  local p=$data/pairs-$1-$2.txt w=$data/weights-$2.txt
  [ -s "$p" ] || "$gen" pairs "$1" "$2" 7 >"$p"
  [ -s "$w" ] || "$gen" weights "$2" 7 >"$w"
}
kept() { awk -F'\t' -v l="$2" '$3 >= l' "$1" | wc -l; }

echo "== naive against indexed, same output bytes"
for size in "1250 250" "2500 500" "5000 1000"; do
  set -- $size
  table "$1" "$2"
  p=$data/pairs-$1-$2.txt w=$data/weights-$2.txt
  echo "-- $1 lines, $2 individuals, $(kept "$p" 0.05) pairs at 0.05 or above"
  for m in relout5 relout6; do
    for mode in 1 2; do
      t0=$(date +%s.%N)
      "$naive" "$m" "$p" 0.05 "$mode" "$data/naive.out" "$w" >"$data/naive.console"
      t1=$(date +%s.%N)
      "$tarven" -M "$m" -file "$p" -limit 0.05 -mode "$mode" -pfile "$w" -out "$data/fast.out" >"$data/fast.console"
      t2=$(date +%s.%N)
      cmp -s "$data/naive.out" "$data/fast.out" && same=identical || same=DIFFERENT
      printf '%s -mode %s: naive %.2f s, indexed %.3f s, %s lines %s\n' "$m" "$mode" \
        "$(echo "$t1 - $t0" | bc)" "$(echo "$t2 - $t1" | bc)" "$(wc -l <"$data/fast.out")" "$same"
    done
  done
  t0=$(date +%s.%N)
  "$naive" family "$p" 0.2 yes "$data/naive.fam" >/dev/null
  t1=$(date +%s.%N)
  "$tarven" -M family -file "$p" -threshold 0.2 -showmatrix yes -out "$data/fast.fam" >/dev/null
  t2=$(date +%s.%N)
  cmp -s "$data/naive.fam" "$data/fast.fam" && same=identical || same=DIFFERENT
  printf 'family -showmatrix yes: naive %.2f s, indexed %.3f s, %s\n' \
    "$(echo "$t1 - $t0" | bc)" "$(echo "$t2 - $t1" | bc)" "$same"
done

echo
echo "== large tables"
for size in "250000 50000" "1250000 250000"; do
  set -- $size
  table "$1" "$2"
  p=$data/pairs-$1-$2.txt w=$data/weights-$2.txt
  echo "-- $1 lines ($(du -h "$p" | cut -f1)), $2 individuals, $(kept "$p" 0.05) pairs at 0.05 or above"
  hyperfine --warmup 1 --runs 5 -N --style basic \
    "cat $p" \
    "$tarven -M relout5 -file $p -limit 0.05 -mode 0 -out $data/r5.out" \
    "$tarven -M relout5 -file $p -limit 0.05 -mode 1 -out $data/r5.out" \
    "$tarven -M relout5 -file $p -limit 0.05 -mode 2 -pfile $w -out $data/r5.out" \
    "$tarven -M relout5 -file $p -limit 0 -mode 1 -out $data/r5.out" \
    "$tarven -M relout6 -file $p -limit 0.05 -mode 1 -out $data/r6.out" \
    "$tarven -M relout6 -file $p -limit 0.05 -mode 2 -pfile $w -out $data/r6.out" \
    "$tarven -M family -file $p -threshold 0.05 -out $data/fam.out" \
    "$tarven -M family -file $p -threshold 0.2 -showmatrix yes -out $data/fam.out" \
    2>&1 | grep -E "Benchmark|Time \(mean"
  echo "relout5 -mode 1 removes $("$tarven" -M relout5 -file "$p" -limit 0.05 -out "$data/r5.out" >/dev/null; wc -l <"$data/r5.out") individuals"
done
