#!/usr/bin/env bash
# The examples of the help text: examples.sh BINARY SOURCE_ROOT
# Every example command names only options of its mode (no warning on standard error), and those
# on the shipped example files run to the end with status 0 and write their outputs.
set -u
bin=$1 root=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/examples"
cp "$root"/examples/sample.* "$tmp/examples/"
failed=0
n=0
while IFS= read -r cmd; do
  n=$((n + 1))
  eval "set -- ${cmd#tarven }"
  (cd "$tmp" && exec "$bin" "$@") >"$tmp/stdout" 2>"$tmp/stderr" </dev/null
  status=$?
  if grep -q "Unknown option\|is not a number\|is not a whole number\|leaves it\|is ignored" "$tmp/stderr"; then
    echo "FAIL: '$cmd' warns:"
    cat "$tmp/stderr"
    failed=1
  fi
  case $cmd in
    *examples/sample*)
      [ "$status" = 0 ] || { echo "FAIL: '$cmd' ends with status $status"; tail -n 3 "$tmp/stdout"; failed=1; } ;;
  esac
done < <("$bin" --help | sed -n '/^Examples:/,/^$/ s/^  \(tarven -M .*\)$/\1/p')
[ "$n" -ge 5 ] || { echo "FAIL: only $n examples found in the help text"; failed=1; }
exit $failed
