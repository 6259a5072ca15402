#!/usr/bin/env bash
# Times tarven -M plot beside qqman (R, Debian r-cran-qqman: manhattan() and qq() to PNG) on the
# same generated genome scan in the layout of plink2 --glm, side by side in one run:
#   1,000,000 rows: both plots to PNG with each tool, tarven also to SVG and through a hit table
#                   whose positions come from a map (-map)
#   10,000,000 rows: tarven only (qqman takes minutes there); peak memory of both sizes
# Usage: bench/plot.sh [BUILD_DIR] [ROWS_LARGE]   (default build, 10000000; data in bench/data)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
large=${2:-10000000}
tarven=$build/tarven gen=$build/bench/tarven_gendata
. "$root/bench/lib.sh"
data=$root/bench/data
mkdir -p "$data"
cd "$data"

[ -f glm1M.glm.linear ] || "$gen" glm 1000000 7 > glm1M.glm.linear
[ -f "glm$large.glm.linear" ] || "$gen" glm "$large" 7 > "glm$large.glm.linear"
if [ ! -f hits1M.txt ]; then  # the same scan as a TARVEN hit table and a map of its markers
  awk 'NR == 1 { print "Pheno\tSNPID\tSlope\tR2\tt-value\tp-value\t"; next }
       { print "trait\t" $3 "\t" $9 "\t0.5\t" $11 "\t" $12 }' glm1M.glm.linear > hits1M.txt
  awk 'NR > 1 { print $3, $1, $2 }' glm1M.glm.linear > map1M.txt
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
t() { best_of_three "$tarven" -M plot "$@"; echo "$best"; }

echo "rows       tool     what                                   seconds"
tPng=$(t -file glm1M.glm.linear -plot both -out "$out/t.png")
echo "1000000    tarven   manhattan + qq, PNG                    $tPng"
tSvg=$(t -file glm1M.glm.linear -plot both -out "$out/t.svg")
echo "1000000    tarven   manhattan + qq, SVG                    $tSvg"
tMap=$(t -file hits1M.txt -map map1M.txt -plot both -out "$out/h.png")
echo "1000000    tarven   hit table + map, manhattan + qq, PNG   $tMap"
t0=$(date +%s.%N)
r=$(Rscript "$root/bench/plot.R" glm1M.glm.linear "$out/q")
t1=$(date +%s.%N)
tR=$(echo "$t1 - $t0" | bc -l)
echo "1000000    qqman    manhattan + qq, PNG ($r)   $tR"
printf 'qqman / tarven, PNG, 1M rows: %.1f\n' "$(echo "$tR / $tPng" | bc -l)"
tL=$(t -file "glm$large.glm.linear" -plot both -out "$out/l.png")
echo "$large   tarven   manhattan + qq, PNG                    $tL"
tLs=$(t -file "glm$large.glm.linear" -plot both -out "$out/l.svg")
echo "$large   tarven   manhattan + qq, SVG                    $tLs  ($(stat -c %s "$out/l.svg") bytes of Manhattan SVG)"
for f in glm1M.glm.linear "glm$large.glm.linear"; do
  /usr/bin/time -f "%M" -o "$out/rss" "$tarven" -M plot -file "$f" -plot both -out "$out/m.png" > /dev/null
  echo "peak memory, $f: $(cat "$out/rss") KiB"
done
