#!/usr/bin/env bash
# Times gwas3 on large generated files: marker x phenotype tests per second and genotype MB/s,
# next to `cat` of the same bytes, and side by side with plink2 on the same genotypes and
# phenotypes (importing the .gen file and running --glm, and --glm alone), all on one core.
#   bench/gwas3.sh [INDIVIDUALS] [MARKERS] [PHENOTYPES] [PLINK_MARKERS] [PLINK_PHENOTYPES]
#   defaults 2000 20000 100 5000 20 (about 420 MB of genotypes)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
n=${1:-2000} m=${2:-20000} p=${3:-100} pm=${4:-5000} pp=${5:-20}
bin=build/tarven gendata=build/bench/tarven_gendata
[ -x "$bin" ] && [ -x "$gendata" ] || { echo "build first: cmake -S . -B build -G Ninja && ninja -C build"; exit 1; }
mkdir -p bench/data
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# data: genotypes, and phenotypes with blanks between the values (the genotype file's delimiter)
gen=bench/data/geno_${n}x${m}.gen
[ -f "$gen" ] || "$gendata" gen "$n" "$m" 1 > "$gen"
pheno=bench/data/pheno_${p}x${n}.txt
[ -f "$pheno" ] || "$gendata" pheno "$p" "$n" 2 | tr '\t' ' ' > "$pheno"
gen_small=bench/data/geno_${n}x${pm}.gen
[ -f "$gen_small" ] || head -n "$pm" "$gen" > "$gen_small"
pheno_small=bench/data/pheno_${pp}x${n}.txt
[ -f "$pheno_small" ] || head -n "$pp" "$pheno" > "$pheno_small"

# row LABEL SECONDS BYTES TESTS
row() {
  local rate=- tests=-
  [ "$3" -gt 0 ] && rate=$(printf '%.1f' "$(echo "$3 / 1000000 / $2" | bc -l)")
  [ "$4" -gt 0 ] && tests=$(printf '%.0f' "$(echo "$4 / $2" | bc -l)")
  printf '%-44s %8.3f s %9s MB/s %10s tests/s\n' "$1" "$2" "$rate" "$tests"
}

bytes=$(stat -c %s "$gen")
echo "genotypes: $gen ($n individuals x $m markers, $((bytes / 1000000)) MB), $p phenotypes"
best_of_three sh -c "cat '$gen' > /dev/null"; row "cat" "$best" "$bytes" 0
best_of_three "$bin" -M gwas3 -pfile "$pheno" -gfile "$gen" -out "$out/big.out"
row "gwas3, $p phenotypes" "$best" "$bytes" $((m * p))
best_of_three "$bin" -M gwas3 -pfile "$pheno" -gfile "$gen" -out "$out/big0.out" -slope 0 -statlimit 1
row "gwas3, $p phenotypes, every test a hit line" "$best" "$bytes" $((m * p))
echo "hit lines: $(($(wc -l < "$out/big0.out") - 1)) of $((m * p)) tests"

echo
bytes=$(stat -c %s "$gen_small")
echo "side by side: $gen_small ($n individuals x $pm markers, $((bytes / 1000000)) MB), $pp phenotypes"
best_of_three sh -c "cat '$gen_small' > /dev/null"; row "cat" "$best" "$bytes" 0
best_of_three "$bin" -M gwas3 -pfile "$pheno_small" -gfile "$gen_small" -out "$out/small.out"
t_gwas3=$best
row "gwas3" "$best" "$bytes" $((pm * pp))
if command -v plink2 > /dev/null; then
  # plink2 reads the individuals from a .sample file and the phenotypes by individual, NA missing
  { echo "ID_1 ID_2 missing"; echo "0 0 0"; for i in $(seq 1 "$n"); do echo "s$i s$i 0"; done; } > "$out/g.sample"
  awk '{ for (i = 1; i <= NF; ++i) v[NR, i] = $i; if (NF > nf) nf = NF }
       END { printf "FID IID"; for (r = 1; r <= NR; ++r) printf " %s", v[r, 1]; printf "\n";
             for (i = 2; i <= nf; ++i) { printf "s%d s%d", i - 1, i - 1;
               for (r = 1; r <= NR; ++r) printf " %s", (v[r, i] == "-999.999" ? "NA" : v[r, i]); printf "\n" } }' \
    "$pheno_small" > "$out/pheno.plink"
  best_of_three plink2 --gen "$gen_small" ref-first --sample "$out/g.sample" --pheno "$out/pheno.plink" \
    --glm allow-no-covars --threads 1 --out "$out/p2"
  t_plink=$best
  row "plink2 import .gen + --glm (1 thread)" "$best" "$bytes" $((pm * pp))
  plink2 --gen "$gen_small" ref-first --sample "$out/g.sample" --make-pgen --threads 1 --out "$out/imp" > /dev/null
  best_of_three plink2 --pfile "$out/imp" --pheno "$out/pheno.plink" --glm allow-no-covars --threads 1 --out "$out/p3"
  t_glm=$best
  row "plink2 --glm alone, from .pgen (1 thread)" "$best" 0 $((pm * pp))
  echo "gwas3 vs plink2 import + --glm: $(echo "$t_plink / $t_gwas3" | bc -l | cut -c1-4)x faster"
  echo "gwas3 vs plink2 --glm alone:    $(echo "$t_glm / $t_gwas3" | bc -l | cut -c1-4)x faster"
else
  echo "plink2 not installed: apt-get install plink2 for the comparison"
fi
