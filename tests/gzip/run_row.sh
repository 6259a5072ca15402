#!/usr/bin/env bash
# Runs one row of modes.txt: run_row.sh BINARY SOURCE_ROOT NAME
# Passes when the run on the plain fixtures has the row's exit status and each compressed form of
# the inputs gives the same status, standard output (time lines masked), standard error and files.
set -u
bin=$1 root=$2 name=$3
table=$root/tests/gzip/modes.txt
line=$(grep -E "^${name}[[:space:]]" "$table" | head -n 1)
[ -n "$line" ] || { echo "row $name not found in $table"; exit 2; }
read -r _ want_status fixtures compressed rest <<<"$line"
IFS=, read -r -a inputs <<<"$compressed"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bgzip_eof='\x1f\x8b\x08\x04\x00\x00\x00\x00\x00\xff\x06\x00\x42\x43\x02\x00\x1b\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00'
masks=(-e 's/^(START TIME|END TIME): .*/\1: <time>/' -e 's/^DONE in .*/DONE in <elapsed>/')
[ -f "$root/$fixtures/mask.sed" ] && masks+=(-f "$root/$fixtures/mask.sed")

run() {  # run FORM: copies the fixtures, compresses the inputs in that form, runs the row
  local form=$1 dir=$tmp/$1
  mkdir -p "$dir/files"
  for f in "$root/$fixtures"/*; do
    case ${f##*/} in cases.txt|mask.sed|expected|modes.txt|*.sh) continue ;; esac
    cp -r "$f" "$dir/files/"
  done
  for f in "${inputs[@]}"; do
    local path=$dir/files/$f
    case $form in
      gzip) gzip -n -c "$path" >"$path.z" ;;
      members) { split -n 7 --filter='gzip -n -c' "$path"; printf "$bgzip_eof"; } >"$path.z" ;;
    esac
    [ "$form" = plain ] || mv "$path.z" "$path"
  done
  eval "set -- $rest"
  (cd "$dir/files" && exec "$bin" "$@") >"$dir/stdout" 2>"$dir/stderr" </dev/null
  echo $? >"$dir/status"
  sed -E -i "${masks[@]}" "$dir/stdout"
  for f in "${inputs[@]}"; do rm -f "$dir/files/$f"; done  # the inputs differ by design
}

run plain
failed=0
if [ "$(cat "$tmp/plain/status")" != "$want_status" ]; then
  echo "FAIL: plain run exit status $(cat "$tmp/plain/status"), expected $want_status"
  head -c 2000 "$tmp/plain/stdout"
  failed=1
fi
for form in gzip members; do
  run $form
  if ! diff -r "$tmp/plain" "$tmp/$form" >"$tmp/diff"; then
    echo "FAIL: $form inputs differ from plain inputs"
    head -n 40 "$tmp/diff"
    failed=1
  fi
done
exit $failed
