#!/usr/bin/env bash
# The chunked-scan workflow (workflow/Snakefile) against one run over the whole file:
#   run.sh BINARY GENDATA SOURCE_ROOT CASE
# CASE is a scan with its options (gwas2-gen, gwas2-ad, gwas3, regscan1-normal, -bygeno, -bypheno,
# -full), run by the workflow with the local executor in 3 and in 7 chunks; the merged tables must
# be byte-identical (cmp) to the tables of one run. Then:
#   failures   the merge stops at a missing chunk and at a chunk whose run did not finish
#   slurm      the cluster profile: a dry run lists the submissions, and a run through a stand-in
#              sbatch (which runs each job script here) gives the same merged tables
#   setup      installs snakemake when it is missing (the other cases depend on it)
set -euo pipefail
bin=$(realpath "$1") gendata=$(realpath "$2") root=$(realpath "$3") case=$4

if [ "$case" = setup ]; then
  . "$root/scripts/packages.sh"
  install_missing snakemake
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 60 individuals x 70 markers. Markers 21, 25, 26 and 49 are heterozygous in everyone, so every
# phenotype's slope is 0 there: with -slope 0 their summary lines name the best phenotype of an
# earlier marker, across the chunk borders (11, 21, ..., 61 for 7 chunks; 25 and 49 for 3).
"$gendata" gen 60 70 11 > base.gen
het=$(awk 'BEGIN { for (i = 0; i < 60; ++i) printf " 0 1 0" }')
awk -v het="$het" 'NR == 21 || NR == 25 || NR == 26 || NR == 49 { $0 = $1 " " $2 " " $3 " " $4 " " $5 het } { print }' \
  base.gen > geno.gen
"$gendata" regpheno 5 60 12 > pheno.txt
"$bin" -M gentoAD -file geno.gen -out geno.ad >/dev/null

case $case in
  gwas2-gen) scan=gwas2 geno=geno.gen options="-format gen -slope 0 -statlimit 0.9" ;;
  gwas2-ad) scan=gwas2 geno=geno.ad options="-format ad -slope 0 -statistic t -statlimit 0" ;;
  gwas3) scan=gwas3 geno=geno.gen options="-slope 0 -statlimit 0.9" ;;
  regscan1-*) scan=regscan1 geno=geno.gen options="-type ${case#regscan1-} -statlimit 1" ;;
  failures | slurm) scan=gwas3 geno=geno.gen options="-slope 0 -statlimit 0.9" ;;
  *) echo "unknown case $case"; exit 2 ;;
esac

# one run over the whole file
"$bin" -M "$scan" -pfile pheno.txt -gfile "$geno" -out whole.out $options > whole.log
grep -q '^DONE in' whole.log || { echo "the whole run failed:"; cat whole.log; exit 1; }

config() {  # config CHUNK_MARKERS RESULTS
  cat <<EOC
tarven: $bin
genotypes:
  g: $geno
phenotypes: pheno.txt
scan: $scan
options: "$options"
chunk_markers: $1
threads: 2
mem_mb: 500
results: $2
EOC
}

compare() {  # compare RESULTS CHUNKS
  local n
  n=$(ls "$1"/g/chunk*.log | wc -l)
  [ "$n" = "$2" ] || { echo "$1: $n chunks, $2 expected"; exit 1; }
  cmp whole.out "$1/g.out"
  cmp whole.out.stats "$1/g.out.stats"
  grep -q "Hit lines by phenotype" "$1/g.report"
}

snake() { snakemake -s "$root/workflow/Snakefile" --quiet "$@" >snake.log 2>&1 || { cat snake.log; exit 1; }; }

case $case in
  failures)
    config 10 r > c.yaml
    snake --cores 2 --configfile c.yaml
    logs=(r/g/chunk{1..7}.log)
    mv r/g/chunk4.log chunk4.log
    if python3 "$root/workflow/scripts/merge_chunks.py" --out m.out --report m.report "${logs[@]}" 2>err.txt; then
      echo "merge went on without chunk 4"; exit 1
    fi
    grep -q "chunk r/g/chunk4.log is missing" err.txt || { cat err.txt; exit 1; }
    grep -v '^DONE in' chunk4.log > r/g/chunk4.log
    if python3 "$root/workflow/scripts/merge_chunks.py" --out m.out --report m.report "${logs[@]}" 2>err.txt; then
      echo "merge took a chunk that did not finish"; exit 1
    fi
    grep -q "chunk r/g/chunk4.log did not finish" err.txt || { cat err.txt; exit 1; }
    ;;
  slurm)
    config 24 r > c.yaml
    # the profile's submissions, planned: one counting job first (the chunks follow from its count)
    snakemake -s "$root/workflow/Snakefile" --profile "$root/workflow/profiles/slurm" --configfile c.yaml \
      --dry-run > dry.txt 2>&1 || { cat dry.txt; exit 1; }
    grep -q "checkpoint count_markers" dry.txt || { cat dry.txt; exit 1; }
    # a stand-in sbatch that records its arguments and runs the job script here
    mkdir bin
    cat > bin/sbatch <<'EOS'
#!/usr/bin/env bash
echo "$*" >> "$SUBMISSIONS"
id=$RANDOM
bash "${@: -1}" > "sbatch-$id.log" 2>&1 &
echo "$id"
EOS
    chmod +x bin/sbatch
    PATH=$PWD/bin:$PATH SUBMISSIONS=$PWD/submissions.txt snake --profile "$root/workflow/profiles/slurm" \
      --configfile c.yaml --latency-wait 5
    compare r 3
    # every chunk job asked for the configured threads and memory
    [ "$(grep -c -- '--job-name=tarven-scan_chunk' submissions.txt)" = 3 ] || { cat submissions.txt; exit 1; }
    grep -- '--job-name=tarven-scan_chunk' submissions.txt | grep -v -- '--cpus-per-task=2 --mem=500M' && exit 1
    # with the count known, a dry run plans the three chunk submissions and the merge
    rm -f r/g.out r/g.out.stats r/g.report r/g/chunk*
    snakemake -s "$root/workflow/Snakefile" --profile "$root/workflow/profiles/slurm" --configfile c.yaml \
      --dry-run > dry.txt 2>&1 || { cat dry.txt; exit 1; }
    [ "$(grep -c "^rule scan_chunk:" dry.txt)" = 3 ] || { cat dry.txt; exit 1; }
    grep -q -- "-markers 49: -threads" dry.txt && grep -q "resources: mem_mb=500," dry.txt || { cat dry.txt; exit 1; }
    ;;
  *)
    for chunks in 3:24 7:10; do
      config "${chunks#*:}" "r${chunks%:*}" > "c${chunks%:*}.yaml"
      snake --cores 4 --configfile "c${chunks%:*}.yaml"
      compare "r${chunks%:*}" "${chunks%:*}"
    done
    ;;
esac
echo "workflow case $case passed"
