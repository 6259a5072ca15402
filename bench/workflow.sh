#!/usr/bin/env bash
# Times the chunked-scan workflow (workflow/Snakefile) against one run over the whole file, for
# gwas3 and regscan1 -type full on generated data:
#   - one run on 1 thread and one on T threads (-threads),
#   - the workflow in C chunks with --cores T (one thread per chunk job), with the cost of each
#     chunk job (wall time and peak memory, from the workflow's benchmark files) and the merge,
#   - and what -markers costs to reach the last chunk: plain text against gzip (inflated from
#     the start) and the whole run.
#   bench/workflow.sh [INDIVIDUALS] [MARKERS] [PHENOTYPES] [CHUNKS] [THREADS]
#   defaults 2000 20000 20 8 8
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
n=${1:-2000} m=${2:-20000} p=${3:-20} chunks=${4:-8} threads=${5:-8}
bin=$PWD/build/tarven gendata=build/bench/tarven_gendata
[ -x "$bin" ] && [ -x "$gendata" ] || { echo "build first: cmake -S . -B build -G Ninja && ninja -C build"; exit 1; }
command -v snakemake >/dev/null || { echo "needs snakemake (apt-get install snakemake)"; exit 1; }
mkdir -p bench/data
gen=bench/data/geno_${n}x${m}.gen
[ -f "$gen" ] || "$gendata" gen "$n" "$m" 1 > "$gen"
pheno=bench/data/regpheno_${p}x${n}.txt
[ -f "$pheno" ] || "$gendata" regpheno "$p" "$n" 2 > "$pheno"
gz=bench/data/geno_${n}x${m}.gen.gz
[ -f "$gz" ] || gzip -1 -c "$gen" > "$gz"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
per=$(( (m + chunks - 1) / chunks ))
echo "genotypes: $gen ($n individuals x $m markers, $(( $(stat -c %s "$gen") / 1000000 )) MB), $p phenotypes;" \
     "$chunks chunks of $per markers, $threads cores; load $(cut -d' ' -f1-3 /proc/loadavg)"

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" > /dev/null 2>&1; t1=$(date +%s.%N); echo "$t1 - $t0" | bc -l; }

for scan in "gwas3" "regscan1 -type full"; do
  set -- $scan
  name=$1 options="${*:2}"
  echo
  echo "== $scan"
  best_of_three "$bin" -M $name -pfile "$pheno" -gfile "$gen" -out "$work/one1.out" -threads 1 $options
  one=$best
  printf '%-44s %8.3f s\n' "one run, 1 thread" "$best"
  best_of_three "$bin" -M $name -pfile "$pheno" -gfile "$gen" -out "$work/oneT.out" -threads "$threads" $options
  printf '%-44s %8.3f s\n' "one run, $threads threads" "$best"
  cat > "$work/c.yaml" <<EOC
tarven: $bin
genotypes:
  g: $PWD/$gen
phenotypes: $PWD/$pheno
scan: $name
options: "$options"
chunk_markers: $per
threads: 1
mem_mb: 1000
results: $work/r
EOC
  rm -rf "$work/r"
  t=$(seconds snakemake -s workflow/Snakefile --cores "$threads" --configfile "$work/c.yaml" -d "$work")
  printf '%-44s %8.3f s\n' "workflow, $chunks chunks, --cores $threads" "$t"
  cmp "$work/one1.out" "$work/r/g.out" && cmp "$work/one1.out.stats" "$work/r/g.out.stats" && echo "merged tables identical to one run"
  # per chunk job: wall seconds and peak resident MB, as snakemake measured them
  awk 'FNR == 2 { s += $1; if ($1 > max) max = $1; if ($3 > mem) mem = $3; k++ }
       END { printf "chunk jobs: %d, mean %.3f s, slowest %.3f s, peak %.0f MB\n", k, s / k, max, mem }' \
    "$work"/r/g/chunk*.bench.tsv
  awk -v one="$one" 'FNR == 2 { s += $1 } END { printf "sum of chunk job times: %.3f s (%.2fx one run on 1 thread)\n", s, s / one }' \
    "$work"/r/g/chunk*.bench.tsv
done

echo
echo "== reaching the last chunk (gwas3 -markers $(( m - per + 1 )):)"
last="-markers $(( m - per + 1 )):"
best_of_three "$bin" -M gwas3 -pfile "$pheno" -gfile "$gen" -out "$work/l.out" -threads 1 $last
printf '%-44s %8.3f s\n' "plain text, last chunk" "$best"
best_of_three "$bin" -M gwas3 -pfile "$pheno" -gfile "$gz" -out "$work/l.out" -threads 1 $last
printf '%-44s %8.3f s\n' "gzip, last chunk" "$best"
best_of_three "$bin" -M gwas3 -pfile "$pheno" -gfile "$gz" -out "$work/l.out" -threads 1
printf '%-44s %8.3f s\n' "gzip, whole file" "$best"
best_of_three sh -c "zcat '$gz' > /dev/null"
printf '%-44s %8.3f s\n' "zcat of the gzip file" "$best"
