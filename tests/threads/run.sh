#!/usr/bin/env bash
# Runs a command at several thread counts and compares everything it writes:
#   run.sh BINARY GENDATA SOURCE_ROOT golden MODE_DIR   every case of tests/cli/MODE_DIR/cases.txt
#   run.sh BINARY GENDATA SOURCE_ROOT row NAME          one row of tests/threads/modes.txt
# Each command runs with -threads 1, 2, 3 and 8 and without the option (every CPU); it passes when
# every run gives the -threads 1 run's exit status, standard output (time lines and the echo of
# the arguments masked), standard error and files, byte for byte. A row's -threads 1 run must
# also match expected/NAME.md5 (checksums of its outputs, of the content of compressed ones), so
# that the cuts between blocks, the same at every count, are checked too; TARVEN_UPDATE=1
# rewrites that file.
set -u
bin=$1 gendata=$2 root=$3 kind=$4 name=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
counts=(1 2 3 8 default)
masks=(-e '1,/^START TIME: /{/^START TIME: /!d}' -e 's/^(START TIME|END TIME): .*/\1: <time>/'
       -e 's/^DONE in .*/DONE in <elapsed>/' -e 's/^(TTT:[^=]*=)[0-9]+$/\1<ms>/')
failed=0

# compare LABEL INPUT_DIR ARGS...: runs ARGS at every count in copies of INPUT_DIR
compare() {
  local label=$1 inputs=$2 n dir
  shift 2
  for n in "${counts[@]}"; do
    dir=$tmp/run/$n
    rm -rf "$tmp/run/$n" && mkdir -p "$dir/files"
    cp -r "$inputs"/. "$dir/files/"
    (cd "$dir/files" && find . -type f -exec md5sum {} + | sort) >"$dir/inputs.md5"
    local extra=()
    [ "$n" = default ] || extra=(-threads "$n")
    (cd "$dir/files" && exec "$bin" "${extra[@]}" "$@") >"$dir/stdout" 2>"$dir/stderr" </dev/null
    echo $? >"$dir/status"
    sed -E -i "${masks[@]}" "$dir/stdout"
    # the inputs, unchanged, are left out; what is left was written by the run
    (cd "$dir/files" && md5sum -c --quiet "$dir/inputs.md5" >/dev/null 2>&1) &&
      (cd "$dir/files" && cut -c35- "$dir/inputs.md5" | xargs -r rm -f)
    rm -f "$dir/inputs.md5"
  done
  for n in "${counts[@]:1}"; do
    if ! diff -r "$tmp/run/1" "$tmp/run/$n" >"$tmp/diff"; then
      echo "FAIL [$label]: -threads $n differs from -threads 1: tarven $*"
      head -n 30 "$tmp/diff"
      failed=1
    fi
  done
}

case $kind in
golden)
  dir=$root/tests/cli/$name
  mkdir -p "$tmp/fixtures"
  for f in "$dir"/*; do
    case ${f##*/} in cases.txt|mask.sed|expected) continue ;; esac
    cp -r "$f" "$tmp/fixtures/"
  done
  while read -r case _ rest; do
    case $case in ''|'#'*) continue ;; esac
    eval "set -- $rest"
    compare "$name/$case" "$tmp/fixtures" "$@"
  done <"$dir/cases.txt"
  ;;
row)
  line=$(grep -E "^${name}[[:space:]]" "$root/tests/threads/modes.txt" | head -n 1)
  [ -n "$line" ] || { echo "row $name not found"; exit 2; }
  read -r _ rest <<<"$line"
  # generated inputs, those of the row's family: several blocks or items each, and the same with
  # a bad line in the middle
  d=$tmp/fixtures
  mkdir -p "$d"
  case $rest in
  *.gen*|*.dose*)
    "$gendata" gen 150 3000 7 >"$d/medium.gen"
    awk 'NR == 1700 { print $1, $2, $3; next } { print }' "$d/medium.gen" >"$d/bad.gen"
    awk '{ print; print "" }' "$d/bad.gen" >"$d/bad-blanks.gen"
    (cd "$d" && "$bin" -M gentoAD -threads 1 -file medium.gen -out medium.dose >/dev/null)
    gzip -n -c "$d/medium.gen" >"$d/medium.gen.gz"
    { split -n 40 --filter='gzip -n -c' "$d/medium.gen"; } >"$d/members.gen.gz"
    head -c "$(($(stat -c %s "$d/medium.gen.gz") / 2))" "$d/medium.gen.gz" >"$d/cut.gen.gz"
    head -c "$(($(stat -c %s "$d/medium.gen") / 2))" "$d/medium.gen" >"$d/cut.gen"
    # bgzip members of 64 kB, and the same with one byte changed in the middle
    bgzip -c "$d/medium.gen" >"$d/medium.gen.bgz"
    size=$(stat -c %s "$d/medium.gen.bgz")
    { head -c $((size / 2)) "$d/medium.gen.bgz"; printf 'X'; tail -c $((size - size / 2 - 1)) "$d/medium.gen.bgz"; } \
      >"$d/damaged.gen.bgz"
    "$gendata" pheno 20 150 3 | tr '\t' ' ' >"$d/pheno.txt"
    "$gendata" regpheno 20 150 3 >"$d/regpheno.txt"
    # markers over two lines each, and one with a probability of no dosage class
    awk '{ for (i = 1; i <= NF; ++i) printf "%s%s", $i, (i == NF || (i == 200 && NR > 1) ? "\n" : " ") }' \
      "$d/medium.gen" >"$d/wrapped.gen"
    awk 'NR == 1700 { $8 = 9 } { print }' "$d/medium.gen" >"$d/bad-class.gen"
    ;;
  *.ad*)
    # gwas: dosages of 150 individuals x 6000 markers (a few blocks), and the same with markers
    # over two lines, cut in the middle of a marker, with line 2500 cut to three fields (the
    # markers after it read shifted), in bgzip members (one byte changed in the middle of
    # damaged.ad.bgz) and as the first half of a gzip file
    "$gendata" gen 150 6000 7 >"$d/scan.gen"
    (cd "$d" && "$bin" -M gentoAD -threads 1 -file scan.gen -out scan.ad >/dev/null && rm scan.gen)
    "$gendata" pheno 20 150 3 | tr '\t' ' ' >"$d/pheno.txt"
    awk '{ for (i = 1; i <= NF; ++i) printf "%s%s", $i, (i == NF || (i == 100 && NR > 1) ? "\n" : " ") }' \
      "$d/scan.ad" >"$d/wrapped.ad"
    head -c "$(($(stat -c %s "$d/scan.ad") / 2))" "$d/scan.ad" >"$d/cut.ad"
    awk 'NR == 2500 { print $1, $2, $3; next } { print }' "$d/scan.ad" >"$d/short.ad"
    bgzip -c "$d/scan.ad" >"$d/scan.ad.bgz"
    size=$(stat -c %s "$d/scan.ad.bgz")
    { head -c $((size / 2)) "$d/scan.ad.bgz"; printf 'X'; tail -c $((size - size / 2 - 1)) "$d/scan.ad.bgz"; } \
      >"$d/damaged.ad.bgz"
    gzip -n -c "$d/scan.ad" >"$d/scan.ad.gz"
    head -c "$(($(stat -c %s "$d/scan.ad.gz") / 2))" "$d/scan.ad.gz" >"$d/cut.ad.gz"
    rm "$d/scan.ad.gz"
    # 1100 phenotypes (several passes of phenotypes), with empty lines first, between and after
    # the 1000th, against the first 200 markers
    "$gendata" pheno 1100 150 5 | tr '\t' ' ' |
      awk 'NR == 1 || NR == 256 || NR == 513 { print "" } { print } NR == 1000 { print ""; print "" }' >"$d/many.txt"
    head -n 200 "$d/scan.ad" >"$d/small.ad"
    ;;
  *mix*)
    "$gendata" mixref 8 3 >"$d/mixref.txt"
    "$gendata" mixtest 8 600 3 >"$d/mixtest.txt"
    awk 'NR == 350 { print $1 "\t" $2 "\t" $3; next } { print }' "$d/mixtest.txt" >"$d/mixshort.txt"
    awk 'NR == 420 { $2 = 20000 } { print }' OFS='\t' "$d/mixtest.txt" >"$d/mixfar.txt"
    ;;
  *results*)
    "$gendata" results 30000 6 7 >"$d/results.txt"
    awk 'NR == 17000 { print $1 "\t" $2; next } { print }' "$d/results.txt" >"$d/results-short.txt"
    head -n 3001 "$d/results.txt" >"$d/results3k.txt"
    ;;
  esac
  eval "set -- $rest"
  compare "$name" "$d" "$@"
  run1=$tmp/run/1
  {
    echo "status $(cat "$run1/status")"
    for f in stdout stderr; do echo "$(md5sum <"$run1/$f" | cut -c1-32)  $f"; done
    (cd "$run1/files" && for f in *; do
      case $f in *.gz) echo "$(gzip -dc "$f" | md5sum | cut -c1-32)  $f (content)" ;;
                 *) echo "$(md5sum <"$f" | cut -c1-32)  $f" ;; esac
    done)
  } >"$tmp/sums"
  want=$root/tests/threads/expected/$name.md5
  if [ "${TARVEN_UPDATE:-0}" = 1 ]; then
    mkdir -p "${want%/*}" && cp "$tmp/sums" "$want"
  elif ! diff "$want" "$tmp/sums"; then
    echo "FAIL [$name]: outputs differ from $want"
    head -c 2000 "$run1/stdout"
    failed=1
  fi
  ;;
esac
exit $failed
