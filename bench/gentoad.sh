#!/usr/bin/env bash
# Times gentoAD on a large generated genotype-probability file next to the read limit (cat, wc -l),
# an awk one-liner doing the same dosage conversion, and plink2 exporting text dosages.
#   bench/gentoad.sh [INDIVIDUALS] [MARKERS]      default 2000 x 20000 (about 420 MB)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
n=${1:-2000} m=${2:-20000}
bin=build/tarven gendata=build/bench/tarven_gendata
[ -x "$bin" ] && [ -x "$gendata" ] || { echo "build first: scripts/setup.sh"; exit 1; }
mkdir -p bench/data
gen=bench/data/geno_${n}x${m}.gen
[ -f "$gen" ] || "$gendata" gen "$n" "$m" 1 > "$gen"
bytes=$(stat -c %s "$gen")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run LABEL COMMAND...: best wall time of three runs, and MB/s of input
run() {
  local label=$1 best=
  shift
  best_of_three "$@"
  printf '%-34s %8.3f s %9.1f MB/s\n' "$label" "$best" "$(echo "$bytes / 1000000 / $best" | bc -l)"
  eval "time_${label//[^a-zA-Z0-9]/_}=$best"
}

echo "input: $gen ($n individuals x $m markers, $((bytes / 1000000)) MB)"
run "cat" sh -c "cat '$gen' > /dev/null"
run "wc -l" wc -l "$gen"
run "gentoAD" "$bin" -M gentoAD -file "$gen" -out "$out/g.ad"
run "gentoAD hard calls" "$bin" -M gentoAD -file "$gen" -out "$out/g.hc" -to-hard-call yes
run "gentoAD with summary" "$bin" -M gentoAD -file "$gen" -out "$out/g.ad2" -statistics yes
run "awk one-liner" sh -c "awk '{o=\$1; for(i=2;i<=5;i++) o=o\" \"\$i; for(i=6;i<NF;i+=3) o=o\" \"(\$(i+1)+2*\$(i+2)); print o}' '$gen' > '$out/awk.ad'"
if command -v plink2 > /dev/null; then
  { echo "ID_1 ID_2 missing"; echo "0 0 0"; for i in $(seq 1 "$n"); do echo "s$i s$i 0"; done; } > "$out/g.sample"
  run "plink2 --export Av (1 thread)" plink2 --gen "$gen" ref-first --sample "$out/g.sample" --export Av \
    --threads 1 --out "$out/p2"
  echo "gentoAD vs plink2: $(echo "$time_plink2___export_Av__1_thread_ / $time_gentoAD" | bc -l | cut -c1-4)x faster"
else
  echo "plink2 not installed: apt-get install plink2 for the comparison"
fi
echo "gentoAD vs awk:    $(echo "$time_awk_one_liner / $time_gentoAD" | bc -l | cut -c1-4)x faster"
echo "gentoAD vs cat:    $(echo "$time_gentoAD / $time_cat" | bc -l | cut -c1-4)x the time of cat"
