#!/usr/bin/env bash
# Sets up and builds, then runs the shipped example files through a conversion and a scan and says
# what to look at next.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
out=$(mktemp -d)

build/tarven -M gentoAD -file examples/sample.gen -out "$out/sample.dosage" -statistics yes
echo "Dosages: $out/sample.dosage (first line, first fields):"
head -n 1 "$out/sample.dosage" | cut -d' ' -f1-12
echo "Per-marker summary: $out/sample.dosage.stats (first lines):"
head -n 4 "$out/sample.dosage.stats"

# five phenotypes of the 300 individuals against each of the 400 markers
build/tarven -M gwas3 -pfile examples/sample.pheno -gfile examples/sample.gen -out "$out/sample.hits"
echo
echo "Hits: $out/sample.hits (phenotype, marker, slope, R2, t, p), the strongest first:"
{ head -n 1 "$out/sample.hits"; tail -n +2 "$out/sample.hits" | sort -t$'\t' -k6,6g | head -n 5; }
echo "Per-marker summary: $out/sample.hits.stats (first lines):"
head -n 4 "$out/sample.hits.stats"
cat <<NEXT

What to look at next:
  - the hits with the smallest p-values above; the p-values come from built-in Student-t tables
    (1 degree of freedom for gwas3, none below 5.1e-9): 'build/tarven --help' explains them
  - the same files in the regression scan, each individual's value regressed on its dosage:
      build/tarven -M regscan1 -type full -pfile examples/sample.pheno -gfile examples/sample.gen -out $out/full.hits
  - the columns of every output file: 'build/tarven --help' (OUTPUT FILES in 'build/tarven --man')
NEXT
