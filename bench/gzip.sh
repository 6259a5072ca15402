#!/usr/bin/env bash
# Reading gzip-compressed inputs, on a generated genotype file of 2000 individuals x 20000 markers
# (about 420 MB, 100 MB compressed): the candidate decoders on their own (in memory), tarven's
# block and line readers, and gentoAD on the plain and the compressed file, next to cat and zcat.
#   bench/gzip.sh [BUILD_DIR]      default BUILD_DIR: build
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
data=bench/data
mkdir -p "$data"
[ -f "$data/big.gen" ] || "$build/bench/tarven_gendata" gen 2000 20000 1 >"$data/big.gen"
[ -f "$data/big.gen.gz" ] || gzip -c "$data/big.gen" >"$data/big.gen.gz"
ls -l "$data/big.gen" "$data/big.gen.gz"

echo "== decoders, compressed file in memory"
"$build/bench/tarven_gzipbench" inflate "$data/big.gen.gz"
echo "== tarven readers, from the disk cache"
"$build/bench/tarven_gzipbench" read "$data/big.gen.gz"
"$build/bench/tarven_gzipbench" read "$data/big.gen"
echo "== encoders, first 100 MB in 1 MiB blocks"
head -c 100000000 "$data/big.gen" >"$data/part.gen"
"$build/bench/tarven_gzipbench" deflate "$data/part.gen"
echo "== whole runs"
hyperfine -w 1 -r 3 -N \
  "cat $data/big.gen" \
  "zcat $data/big.gen.gz" \
  "$build/tarven -M gentoAD -file $data/big.gen -out $data/big.dosage" \
  "$build/tarven -M gentoAD -file $data/big.gen.gz -out $data/big.dosage" \
  "$build/tarven -M gentoAD -file $data/big.gen -out $data/big.dosage.gz"
