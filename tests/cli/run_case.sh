#!/usr/bin/env bash
# Runs one golden-file case: run_case.sh BINARY CASE_DIR NAME
#
# CASE_DIR/cases.txt holds lines "name status arguments..." (arguments in shell quoting). The case
# runs in a fresh directory holding copies of the fixtures (every file of CASE_DIR except cases.txt,
# mask.sed and expected/). It passes when the exit status matches and every expected file matches:
#   expected/NAME.stdout           standard output, time lines masked
#   expected/NAME.stderr           standard error (must be empty when this file is absent)
#   expected/NAME.<file>           each file the run created or changed
# A created file without an expected twin fails too. A mismatch leaves <expected>.new beside the
# expected file; TARVEN_UPDATE=1 rewrites the expected files of the case instead.
set -u
bin=$1 dir=$2 name=$3
line=$(grep -E "^${name}[[:space:]]" "$dir/cases.txt" | head -n 1)
[ -n "$line" ] || { echo "case $name not found in $dir/cases.txt"; exit 2; }
read -r _ want_status rest <<<"$line"

work=$(mktemp -d)
capture=$(mktemp -d)
trap 'rm -rf "$work" "$capture"' EXIT
for f in "$dir"/*; do
  base=${f##*/}
  case $base in cases.txt|mask.sed|expected) continue ;; esac
  cp -r "$f" "$work/"
done
(cd "$work" && find . -maxdepth 1 -type f -exec md5sum {} + | sort) > "$capture/fixtures.md5"

eval "set -- $rest"
(cd "$work" && exec "$bin" "$@") >"$capture/stdout" 2>"$capture/stderr" </dev/null
status=$?

masks=(-e 's/^(START TIME|END TIME): .*/\1: <time>/' -e 's/^DONE in .*/DONE in <elapsed>/')
[ -f "$dir/mask.sed" ] && masks+=(-f "$dir/mask.sed")  # a mode's own timing lines
sed -E "${masks[@]}" <"$capture/stdout" >"$capture/stdout.masked"

expected="$dir/expected"
mkdir -p "$expected"
failed=0
update=${TARVEN_UPDATE:-0}
if [ "$update" = 1 ]; then
  rm -f "$expected/$name".*
fi

check() {  # check ACTUAL_FILE EXPECTED_NAME
  local actual=$1 exp="$expected/$name.$2"
  if [ "$update" = 1 ]; then
    cp "$actual" "$exp"
    return
  fi
  if [ ! -f "$exp" ]; then
    echo "FAIL: no expected file $exp"
    cp "$actual" "$exp.new"
    failed=1
  elif ! cmp -s "$actual" "$exp"; then
    echo "FAIL: $2 differs from $exp"
    diff -u "$exp" "$actual" | head -n 40
    cp "$actual" "$exp.new"
    failed=1
  else
    rm -f "$exp.new"
  fi
}

if [ "$status" != "$want_status" ]; then
  echo "FAIL: exit status $status, expected $want_status"
  failed=1
fi
check "$capture/stdout.masked" stdout
if [ -s "$capture/stderr" ] || [ -f "$expected/$name.stderr" ]; then
  check "$capture/stderr" stderr
fi

declare -A seen=()
while IFS= read -r f; do
  base=${f#./}
  sum=$(md5sum "$work/$base" | cut -d' ' -f1)
  if grep -q "^$sum  ./$base\$" "$capture/fixtures.md5"; then
    continue  # an unchanged fixture
  fi
  seen[$base]=1
  check "$work/$base" "$base"
done < <(cd "$work" && find . -maxdepth 1 -type f | sort)

if [ "$update" != 1 ]; then
  for exp in "$expected/$name".*; do
    [ -e "$exp" ] || continue
    base=${exp#"$expected/$name."}
    case $base in stdout|stderr|*.new) continue ;; esac
    if [ -z "${seen[$base]:-}" ]; then
      echo "FAIL: expected output $base was not written"
      failed=1
    fi
  done
fi

if [ "$failed" != 0 ]; then
  echo "--- stdout of: tarven $rest"
  head -c 4000 "$capture/stdout"
  exit 1
fi
exit 0
