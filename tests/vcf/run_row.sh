#!/usr/bin/env bash
# Runs one row of modes.txt: run_row.sh BINARY VCF_TWIN SOURCE_ROOT NAME
# Passes when the run on the text fixtures has the row's exit status and each VCF/BCF twin of the
# genotype input gives the same status, standard output (time lines masked), standard error and files.
set -u
bin=$1 twin=$2 root=$3 name=$4
table=$root/tests/vcf/modes.txt
line=$(grep -E "^${name}[[:space:]]" "$table" | head -n 1)
[ -n "$line" ] || { echo "row $name not found in $table"; exit 2; }
read -r _ want_status fixtures kind genotypes rest <<<"$line"
IFS=, read -r -a folders <<<"$fixtures"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
masks=(-e 's/^(START TIME|END TIME): .*/\1: <time>/' -e 's/^DONE in .*/DONE in <elapsed>/' -f "$root/tests/vcf/mask.sed")

run() {  # run FORM: copies the fixtures, writes the genotype input in that form, runs the row
  local form=$1 dir=$tmp/$1
  mkdir -p "$dir/files"
  for folder in "${folders[@]}"; do
    for f in "$root/$folder"/*; do
      case ${f##*/} in cases.txt|mask.sed|expected|modes.txt|*.sh|*.cpp) continue ;; esac
      cp -r "$f" "$dir/files/"
    done
  done
  local path=$dir/files/$genotypes feeder=
  case $form in
    text) ;;
    pipe)
      "$twin" "$kind" "$path" "$tmp/pipe.vcf.gz" vcf.gz || exit 2
      rm "$path" && mkfifo "$path"
      cat "$tmp/pipe.vcf.gz" >"$path" &
      feeder=$! ;;
    *)
      "$twin" "$kind" "$path" "$path.twin" "$form" || exit 2
      mv "$path.twin" "$path" ;;
  esac
  eval "set -- $rest"
  (cd "$dir/files" && exec "$bin" "$@") >"$dir/stdout" 2>"$dir/stderr" </dev/null
  echo $? >"$dir/status"
  [ -z "$feeder" ] || wait "$feeder"
  sed -E -i "${masks[@]}" "$dir/stdout"
  rm -f "$path"  # the inputs differ by design
}

run text
failed=0
if [ "$(cat "$tmp/text/status")" != "$want_status" ]; then
  echo "FAIL: run on the text fixture exit status $(cat "$tmp/text/status"), expected $want_status"
  head -c 2000 "$tmp/text/stdout"
  failed=1
fi
for form in vcf vcf.gz bcf pipe; do
  run "$form"
  if ! diff -r "$tmp/text" "$tmp/$form" >"$tmp/diff"; then
    echo "FAIL: the $form twin gives other results than the text fixture"
    head -n 40 "$tmp/diff"
    failed=1
  fi
done
exit $failed
