#!/usr/bin/env bash
# Times the regression scan (regscan1) of every analysis type on large generated files, next to
# the read limit (cat) and to plink2 doing the individual-level regression of type 4 (--glm on
# the same dosages and phenotypes, one thread).
#   bench/regscan.sh [INDIVIDUALS] [MARKERS] [PHENOTYPES]   default 2000 x 20000 x 20
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
n=${1:-2000} m=${2:-20000} np=${3:-20}
bin=build/tarven gendata=build/bench/tarven_gendata
[ -x "$bin" ] && [ -x "$gendata" ] || { echo "build first: scripts/setup.sh"; exit 1; }
mkdir -p bench/data
gen=bench/data/geno_${n}x${m}.gen
pheno=bench/data/regpheno_${np}x${n}.txt
[ -f "$gen" ] || "$gendata" gen "$n" "$m" 1 > "$gen"
[ -f "$pheno" ] || "$gendata" regpheno "$np" "$n" 2 > "$pheno"
bytes=$(stat -c %s "$gen")
tests=$((m * np))
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run KEY LABEL COMMAND...: best wall time of three runs (kept in time_KEY), tests per second and
# MB/s of genotype input
run() {
  local key=$1 label=$2 best=
  shift 2
  best_of_three "$@"
  printf '%-40s %8.3f s %11.0f tests/s %8.1f MB/s\n' "$label" "$best" \
    "$(echo "$tests / $best" | bc -l)" "$(echo "$bytes / 1000000 / $best" | bc -l)"
  eval "time_$key=$best"
}

echo "input: $gen ($n individuals x $m markers, $((bytes / 1000000)) MB), $np phenotypes: $tests tests"
run cat "cat" sh -c "cat '$gen' > /dev/null"
for type in normal bygeno bypheno full; do
  run "$type" "regscan1 -type $type" "$bin" -M regscan1 -pfile "$pheno" -gfile "$gen" -type "$type" -out "$out/r.$type"
done

if command -v plink2 > /dev/null; then
  { echo "ID_1 ID_2 missing"; echo "0 0 0"; for i in $(seq 1 "$n"); do echo "s$i s$i 0"; done; } > "$out/g.sample"
  # the phenotype table turned around: one line per individual, NA where missing
  awk '{ for (i = 1; i <= NF; i++) v[NR, i] = $i; if (NF > nf) nf = NF }
       END { printf "FID IID"; for (r = 1; r <= NR; r++) printf " %s", v[r, 1]; printf "\n"
             for (i = 2; i <= nf; i++) { printf "s%d s%d", i - 1, i - 1
               for (r = 1; r <= NR; r++) printf " %s", v[r, i]; printf "\n" } }' "$pheno" > "$out/p.pheno"
  common=(--threads 1 --memory 4000 --glm allow-no-covars --pheno "$out/p.pheno")
  run plink2all "plink2 import .gen + --glm (1 thread)" plink2 --gen "$gen" ref-first --sample "$out/g.sample" \
    "${common[@]}" --out "$out/p2a"
  plink2 --gen "$gen" ref-first --sample "$out/g.sample" --make-pgen --threads 1 --out "$out/p2" > /dev/null
  run plink2glm "plink2 --glm alone (1 thread)" plink2 --pfile "$out/p2" "${common[@]}" --out "$out/p2g"
  echo "type 4 vs plink2 import + --glm: $(echo "$time_plink2all / $time_full" | bc -l | cut -c1-4)x faster"
  echo "type 4 vs plink2 --glm alone:    $(echo "$time_plink2glm / $time_full" | bc -l | cut -c1-4)x faster"
else
  echo "plink2 not installed: apt-get install plink2 for the comparison"
fi
echo "type 4 vs cat:                   $(echo "$time_full / $time_cat" | bc -l | cut -c1-4)x the time of cat"
