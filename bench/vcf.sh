#!/usr/bin/env bash
# Times the VCF input: gentoAD and gwas3 on a bgzipped VCF (and on its BCF twin) beside the htslib
# peer doing the conversion, `bcftools convert --tag GP -g`, and beside that conversion followed by
# gwas3 on the .gen it writes; first on one thread, then on THREADS threads (default: every CPU).
# Sizes are printed in MB; rates are MB/s of the file read.
#   bench/vcf.sh [INDIVIDUALS] [MARKERS] [PHENOTYPES]     defaults 2000 20000 20
# Needs a Release build in build/ with its tests (tarven, bench/tarven_gendata, tests/vcf_twin,
# which writes the VCF and BCF twins of the generated .gen through htslib) and bcftools.
# Data go to bench/data/.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
n=${1:-2000} m=${2:-20000} p=${3:-20}
threads=${THREADS:-$(nproc)}
bin=build/tarven gendata=build/bench/tarven_gendata twin=build/tests/vcf_twin
for t in "$bin" "$gendata" "$twin"; do [ -x "$t" ] || { echo "build first (missing $t)"; exit 1; }; done
command -v bcftools > /dev/null || { echo "bcftools is needed as the peer"; exit 1; }
mkdir -p bench/data
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

gen=bench/data/geno_${n}x${m}.gen
[ -s "$gen" ] || "$gendata" gen "$n" "$m" 1 > "$gen"
vcf=bench/data/geno_${n}x${m}.vcf.gz
[ -s "$vcf" ] || "$twin" gen "$gen" "$vcf" vcf.gz
bcf=bench/data/geno_${n}x${m}.bcf
[ -s "$bcf" ] || "$twin" gen "$gen" "$bcf" bcf
pheno=bench/data/pheno_${p}x${n}.txt
[ -s "$pheno" ] || "$gendata" pheno "$p" "$n" 2 | tr '\t' ' ' > "$pheno"

mb() { echo "$(stat -L -c %s "$1") / 1000000" | bc -l; }
row() {  # row LABEL FILE SECONDS
  printf '%-58s %8.2f s %8.1f MB/s\n' "$1" "$3" "$(echo "$(mb "$2") / $3" | bc -l)"
}
ratio() { printf '  %s: %.2f\n' "$1" "$(echo "$2 / $3" | bc -l)"; }

printf 'files: %s %.0f MB, %s %.0f MB, %s %.0f MB (%s individuals x %s markers), %s phenotypes\n' \
  "$gen" "$(mb "$gen")" "$vcf" "$(mb "$vcf")" "$bcf" "$(mb "$bcf")" "$n" "$m" "$p"

convert() {  # the peer: the .gen and .samples from the VCF, uncompressed (the faster output)
  bcftools convert --threads "$1" --tag GP -g "$out/peer.gen,$out/peer.samples" "$vcf"
}
convert_then_gwas3() {
  convert "$1" && "$bin" -M gwas3 -pfile "$pheno" -gfile "$out/peer.gen" -out "$out/peer.hits" -threads "$2"
}

for t in 1 "$threads"; do
  # bcftools' --threads counts threads beside the main one; tarven's -threads counts them all
  extra=$((t - 1))
  echo
  echo "threads: $t"
  best_of_three "$bin" -M gentoAD -file "$gen" -out "$out/gen.ad" -threads "$t"; row "gentoAD on the .gen" "$gen" "$best"
  best_of_three "$bin" -M gentoAD -file "$vcf" -out "$out/vcf.ad" -threads "$t"; t_vcf=$best
  row "gentoAD on the VCF.gz" "$vcf" "$best"
  best_of_three "$bin" -M gentoAD -file "$bcf" -out "$out/bcf.ad" -threads "$t"; row "gentoAD on the BCF" "$bcf" "$best"
  best_of_three convert "$extra"; t_conv=$best
  row "bcftools convert --tag GP -g (.gen written plain)" "$vcf" "$best"
  best_of_three "$bin" -M gwas3 -pfile "$pheno" -gfile "$vcf" -out "$out/vcf.hits" -threads "$t"; t_gwas3=$best
  row "gwas3 on the VCF.gz" "$vcf" "$best"
  best_of_three convert_then_gwas3 "$extra" "$t"; t_both=$best
  row "bcftools convert, then gwas3 on its .gen" "$vcf" "$best"
  ratio "bcftools convert time / gentoAD on the VCF.gz time" "$t_conv" "$t_vcf"
  ratio "(bcftools convert + gwas3 on .gen) time / gwas3 on the VCF.gz time" "$t_both" "$t_gwas3"
done
cmp -s "$out/gen.ad" "$out/vcf.ad" && cmp -s "$out/gen.ad" "$out/bcf.ad" &&
  echo "gentoAD writes the same bytes from the .gen, the VCF.gz and the BCF" ||
  echo "GENTOAD OUTPUTS DIFFER between the .gen and its VCF twins"
