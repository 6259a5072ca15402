#!/usr/bin/env bash
# Sets up, builds, and converts the shipped example genotype file to dosages with a summary.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
out=$(mktemp -d)
build/tarven -M gentoAD -file examples/sample.gen -out "$out/sample.dosage" -statistics yes
echo "Dosages: $out/sample.dosage (first line, first fields):"
head -n 1 "$out/sample.dosage" | cut -d' ' -f1-12
echo "Per-marker summary: $out/sample.dosage.stats (first lines):"
head -n 4 "$out/sample.dosage.stats"
