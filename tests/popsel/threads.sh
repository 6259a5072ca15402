#!/usr/bin/env bash
# popsel at several thread counts on generated tables large enough for every way the scoring is
# shared out (case groups, control ranges, lists scored again deep into the pool): outputs, logs
# and console text must not depend on the count.
#   threads.sh TARVEN GENDATA
set -euo pipefail
bin=$1 gen=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$gen" popcases 150 10 5 >pop.cases
"$gen" popcontrols 70000 10 6 >pop.controls
status=0
while read -r args; do
  for n in 1 2 3 8; do
    # the console without the argument echo and the clock lines
    set +e
    "$bin" -M popsel -file1 pop.cases -file2 pop.controls -out "out.$n" -log "log.$n" -threads "$n" $args \
      | grep -v -E '^([0-9]+  |START TIME|END TIME|DONE in)' >"console.$n"
    echo "status ${PIPESTATUS[0]}" >>"console.$n"
    set -e
    [ "$n" = 1 ] && continue
    for f in out log console; do
      if ! cmp -s "$f.1" "$f.$n"; then
        echo "FAIL [$args]: $f differs between -threads 1 and -threads $n"
        status=1
      fi
    done
  done
  echo "ok [$args]: $(wc -l <out.1) output lines, $(tail -n 1 console.1)"
done <<'ROWS'
-exact-rounds 2
-exact-rounds 400 -exact-order max
-exact-individuals 200 -exact-order min -group-match 50
-hitnumber 30 -exact-rounds 3
-hitnumber 2 -exact-rounds 3
ROWS
exit $status
