#!/usr/bin/env bash
# Scaling of the threaded modes: wall time, rate and peak memory at -threads 1, 2, 4, 8 and every
# CPU of the process, each beside plink2 at the same --threads on the same files, in one run:
#   gentoAD (probability file to dosages; plink2 --export Av from the .gen),
#   gwas3, gwas2 (-format gen, and -format ad on the dosages), gwas (the dosages, MB/s of them
#   counted once per phenotype, as gwas on one thread reads them) and regscan1 -type full
#   (plink2 --glm alone, from a .pgen made once beforehand),
#   gentoAD on the file compressed with bgzip (many members) and with gzip (one member).
#   bench/threads.sh [INDIVIDUALS] [MARKERS] [PHENOTYPES]     default 2000 20000 20 (about 420 MB)
# Environment: RUNS (best of, default 3), COUNTS (default "1 2 4 8 all").
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-2000} m=${2:-20000} p=${3:-20} runs=${RUNS:-3}
all=$(nproc)
counts=${COUNTS:-1 2 4 8 all}
bin=$(realpath build/tarven) gendata=build/bench/tarven_gendata
[ -x "$bin" ] && [ -x "$gendata" ] || { echo "build first: scripts/setup.sh"; exit 1; }
command -v plink2 > /dev/null || { echo "plink2 is needed for the comparison"; exit 1; }
mkdir -p bench/data
d=$(realpath bench/data)
gen=$d/geno_${n}x${m}.gen pheno=$d/pheno_${p}x${n}.txt reg=$d/regpheno_${p}x${n}.txt
[ -f "$gen" ] || "$gendata" gen "$n" "$m" 1 > "$gen"
[ -f "$pheno" ] || "$gendata" pheno "$p" "$n" 2 | tr '\t' ' ' > "$pheno"
[ -f "$reg" ] || "$gendata" regpheno "$p" "$n" 2 > "$reg"
ad=$d/geno_${n}x${m}.ad
[ -f "$ad" ] || "$bin" -M gentoAD -file "$gen" -out "$ad" > /dev/null
[ -f "$gen.bgz" ] || bgzip -@ "$all" -c "$gen" > "$gen.bgz"
[ -f "$gen.gz" ] || gzip -1 -c "$gen" > "$gen.gz"
w=$(mktemp -d)
trap 'rm -rf "$w"' EXIT

# plink2's inputs: the individuals, the phenotypes by individual (NA missing), the genotypes as .pgen
{ echo "ID_1 ID_2 missing"; echo "0 0 0"; for i in $(seq 1 "$n"); do echo "s$i s$i 0"; done; } > "$w/g.sample"
phenoPlink() {  # phenoPlink TABLE: rows of a name and a value per individual, turned around
  awk '{ for (i = 1; i <= NF; ++i) v[NR, i] = $i; if (NF > nf) nf = NF }
       END { printf "FID IID"; for (r = 1; r <= NR; ++r) printf " %s", v[r, 1]; printf "\n";
             for (i = 2; i <= nf; ++i) { printf "s%d s%d", i - 1, i - 1;
               for (r = 1; r <= NR; ++r) printf " %s", (v[r, i] == "-999.999" ? "NA" : v[r, i]); printf "\n" } }' "$1"
}
phenoPlink "$pheno" > "$w/pheno.plink"
phenoPlink "$reg" > "$w/reg.plink"
plink2 --gen "$gen" ref-first --sample "$w/g.sample" --make-pgen --out "$w/imp" > /dev/null

# measure COMMAND...: best wall time of RUNS runs in $secs, the peak memory of that run in $mb.
# Each run writes its outputs afresh into an empty folder ($w/o), as a new run would; the wall
# time is taken in nanoseconds around /usr/bin/time, which gives the peak memory.
measure() {
  secs= mb=
  local r t k t0 t1
  for r in $(seq "$runs"); do
    rm -rf "$w/o" && mkdir "$w/o"
    t0=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$w/time" "$@" > /dev/null 2>&1 || true
    t1=$(date +%s%N)
    t=$(printf '%.3f' "$(echo "($t1 - $t0) / 1000000000" | bc -l)")
    read -r k < "$w/time"
    if [ -z "$secs" ] || [ "$(echo "$t < $secs" | bc -l)" = 1 ]; then secs=$t mb=$((k / 1024)); fi
  done
}
rate() { printf '%.0f' "$(echo "$1 / 1000000 / $2" | bc -l)"; }

bytes=$(stat -L -c %s "$gen")
echo "$(date -u '+%F %T') UTC, load $(cut -d' ' -f1-3 /proc/loadavg), $all CPUs; $gen: $((bytes / 1000000)) MB ($n x $m), $p phenotypes"
printf '%-22s %7s %8s %9s %7s | %-12s %7s %7s %7s\n' row threads "s" "MB/s" "peak MB" "plink2" "s" "peak MB" "ratio"
for c in $counts; do
  t=$c
  [ "$c" = all ] && t=$all
  measure "$bin" -M gentoAD -file "$gen" -out "$w/o/g.ad" -threads "$t"; ts=$secs tm=$mb
  measure plink2 --gen "$gen" ref-first --sample "$w/g.sample" --export Av --threads "$t" --out "$w/o/p2"; ps=$secs pm=$mb
  printf '%-22s %7s %8.3f %9s %7s | %-12s %7.3f %7s %7.2f\n' gentoAD "$c" "$ts" "$(rate "$bytes" "$ts")" "$tm" \
    "--export Av" "$ps" "$pm" "$(echo "$ps / $ts" | bc -l)"
  measure plink2 --pfile "$w/imp" --pheno "$w/pheno.plink" --glm allow-no-covars --threads "$t" --out "$w/o/p3"; gs=$secs gm=$mb
  measure "$bin" -M gwas3 -pfile "$pheno" -gfile "$gen" -out "$w/o/g3.out" -threads "$t"
  printf '%-22s %7s %8.3f %9s %7s | %-12s %7.3f %7s %7.2f\n' gwas3 "$c" "$secs" "$(rate "$bytes" "$secs")" "$mb" \
    "--glm" "$gs" "$gm" "$(echo "$gs / $secs" | bc -l)"
  measure "$bin" -M gwas2 -pfile "$pheno" -gfile "$gen" -out "$w/o/g2.out" -threads "$t"
  printf '%-22s %7s %8.3f %9s %7s | %-12s %7.3f %7s %7.2f\n' "gwas2 gen" "$c" "$secs" "$(rate "$bytes" "$secs")" \
    "$mb" "--glm" "$gs" "$gm" "$(echo "$gs / $secs" | bc -l)"
  measure "$bin" -M gwas2 -pfile "$pheno" -gfile "$ad" -format ad -out "$w/o/g2a.out" -threads "$t"
  printf '%-22s %7s %8.3f %9s %7s | %-12s %7.3f %7s %7.2f\n' "gwas2 ad" "$c" "$secs" \
    "$(rate "$(stat -L -c %s "$ad")" "$secs")" "$mb" "--glm" "$gs" "$gm" "$(echo "$gs / $secs" | bc -l)"
  measure "$bin" -M gwas -pfile "$pheno" -gfile "$ad" -missing -999.999 -out "$w/o/g1.out" -threads "$t"
  printf '%-22s %7s %8.3f %9s %7s | %-12s %7.3f %7s %7.2f\n' "gwas ad" "$c" "$secs" \
    "$(rate "$(($(stat -L -c %s "$ad") * p))" "$secs")" "$mb" "--glm" "$gs" "$gm" "$(echo "$gs / $secs" | bc -l)"
  measure plink2 --pfile "$w/imp" --pheno "$w/reg.plink" --glm allow-no-covars --threads "$t" --out "$w/o/p4"; gs=$secs gm=$mb
  measure "$bin" -M regscan1 -pfile "$reg" -gfile "$gen" -type full -out "$w/o/r.out" -threads "$t"
  printf '%-22s %7s %8.3f %9s %7s | %-12s %7.3f %7s %7.2f\n' "regscan1 -type full" "$c" "$secs" "$(rate "$bytes" "$secs")" \
    "$mb" "--glm" "$gs" "$gm" "$(echo "$gs / $secs" | bc -l)"
  measure "$bin" -M gentoAD -file "$gen.bgz" -out "$w/o/b.ad" -threads "$t"
  printf '%-22s %7s %8.3f %9s %7s |\n' "gentoAD, bgzip input" "$c" "$secs" "$(rate "$bytes" "$secs")" "$mb"
  measure "$bin" -M gentoAD -file "$gen.gz" -out "$w/o/z.ad" -threads "$t"
  printf '%-22s %7s %8.3f %9s %7s |\n' "gentoAD, gzip input" "$c" "$secs" "$(rate "$bytes" "$secs")" "$mb"
done
measure sh -c "gzip -dc '$gen.gz' > /dev/null"
echo "gzip -dc of the one-member file: $secs s, $(rate "$bytes" "$secs") MB/s of text; cat: $(
  measure sh -c "cat '$gen' > /dev/null"; echo "$secs s")"
