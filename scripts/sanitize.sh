#!/usr/bin/env bash
# The checked build: the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# then every libFuzzer target for a fixed time on its seeds.
#   scripts/sanitize.sh [BUILD_DIR]      default BUILD_DIR: build-asan
# Environment: FUZZ_SECONDS (default 20) per target, FUZZ_JOBS (default: the number of cores)
# targets at a time, FUZZ_ONLY (an extended regular expression) for the targets whose names match,
# SKIP_FUZZ=1 for the suite only, SKIP_SUITE=1 for the fuzzing only.
# The fuzz targets are the core ones of tests/fuzz (seeds in tests/fuzz/seeds/<target>) and
# fuzz_mode once per row of tests/robust/modes.txt (seeds: the row's good input and the files
# beside it with the same ending). Findings are kept in BUILD_DIR/fuzz-findings/<target>/; each
# becomes a regression case in the suite. Corpora grow in BUILD_DIR/fuzz-corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-asan}
seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-$(nproc)}

# clang 14 with its sanitizer and fuzzer runtimes, and the symbolizer for readable reports
packages=(clang-14 libclang-rt-14-dev llvm-14)
. scripts/packages.sh
install_missing "${packages[@]}"
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/bin/llvm-symbolizer-14}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEN_FUZZ=ON >/dev/null
cmake --build "$build"

if [ "${SKIP_SUITE:-0}" != 1 ]; then
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
fi
[ "${SKIP_FUZZ:-0}" = 1 ] && exit 0

fuzzdir=$root/$build/tests/fuzz
findings=$root/$build/fuzz-findings
corpora=$root/$build/fuzz-corpus
logs=$root/$build/fuzz-logs
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarven-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$findings" "$corpora" "$logs"

# One line per target: NAME BINARY MAX_LEN SEED_DIR [ROW]
targets=()
for t in fuzz_split fuzz_numbers fuzz_format fuzz_lines fuzz_tokens fuzz_probs fuzz_bins; do
  targets+=("$t $fuzzdir/$t 4096 $root/tests/fuzz/seeds/$t")
done
while read -r name good _; do
  case $name in ''|\#*) continue ;; esac
  targets+=("mode-$name $fuzzdir/fuzz_mode 16384 $root/tests/cli/$good $name")
done <"$root/tests/robust/modes.txt"

run_target() {  # run_target NAME BINARY MAX_LEN SEEDS [ROW]
  local name=$1 binary=$2 maxlen=$3 seeds=$4 row=${5:-}
  local corpus=$corpora/$name out=$findings/$name log=$logs/$name.log
  mkdir -p "$corpus" "$out"
  if [ -n "$row" ]; then  # the good input and its siblings with the same ending
    local dir=${seeds%/*} ext=${seeds##*.}
    find "$dir" -maxdepth 1 -type f -name "*.$ext" -exec cp -t "$corpus" {} +
  else
    cp "$seeds"/* "$corpus"/
  fi
  local status=0
  TARVEN_FUZZ_ROW=$row TARVEN_FUZZ_TMP=$scratch "$binary" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=3072 -max_len="$maxlen" -artifact_prefix="$out/" -print_final_stats=1 \
    "$corpus" >"$log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ "$status" != 0 ]; then
    echo "FUZZ FAIL $name (status $status); log $log, findings in $out:"
    grep -E "ERROR|FINDING|runtime error|SUMMARY|Test unit written" "$log" | head -n 20
    return 1
  fi
  printf 'fuzz %-24s %8s runs in %s s, %s\n' "$name" "${runs:-?}" "$seconds" \
    "$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)"
}
export -f run_target
export seconds corpora findings logs scratch

failed=0
printf '%s\n' "${targets[@]}" | grep -E "^(${FUZZ_ONLY:-.*}) " | xargs -r -P "$jobs" -L 1 bash -c 'run_target "$@"' _ || failed=1
if [ "$failed" != 0 ]; then
  echo "Fuzzing found problems; reproduce one with: BINARY FINDING_FILE (TARVEN_FUZZ_ROW=ROW for fuzz_mode)"
  exit 1
fi
echo "Fuzzing: every target ran clean"
