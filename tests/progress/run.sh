#!/usr/bin/env bash
# The progress line of the main input: run.sh BINARY GENOTYPE_FILE (not-a-terminal | terminal)
# The input comes through a pipe that stalls for longer than the meter's first delay, so a meter
# that is on always draws. Standard error a file: it must stay empty. Standard error a terminal
# (a pseudo-terminal from script(1)): the line is drawn, then erased at the end of the input, and
# the output file and standard output are the same bytes as without a terminal.
set -u
bin=$1 input=$2 where=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# the stalling pipe is a script file, not a shell function: script(1) runs its command with
# $SHELL or /bin/sh, which need not be bash and then does not see exported functions
printf '%s\n' 'head -n 20 "$1"; sleep 2.5; tail -n +21 "$1"' >"$tmp/slow"
slow() { sh "$tmp/slow" "$input"; }
mask() { sed -E -e 's/^(START TIME|END TIME): .*/\1: <time>/' -e 's/^DONE in .*/DONE in <elapsed>/' "$1"; }

mkdir plain tty
(cd plain && slow | "$bin" -M gentoAD -file /dev/stdin -out dosages >stdout 2>stderr)
status=$?
[ "$status" = 0 ] || { echo "FAIL: exit status $status"; cat plain/stdout; exit 1; }

if [ "$where" = not-a-terminal ]; then
  if [ -s plain/stderr ]; then
    echo "FAIL: standard error is not a terminal, yet it got:"
    od -c plain/stderr | head -n 10
    exit 1
  fi
  exit 0
fi

export bin input tmp
# in the pseudo-terminal only standard error stays on the terminal
(cd tty && script -q -e -c 'sh "$tmp/slow" "$input" | "$bin" -M gentoAD -file /dev/stdin -out dosages >stdout' /dev/null >../typescript </dev/null)
status=$?
[ "$status" = 0 ] || { echo "FAIL: exit status $status under a terminal"; cat typescript; exit 1; }
failed=0
if ! grep -q $'\rstdin: [0-9.]* MB, [0-9.]* MB/s\e\[K' typescript; then
  echo "FAIL: no progress line on the terminal"
  failed=1
fi
if [ "$(tail -c 4 typescript | od -An -c | tr -d ' ')" != '\r033[K' ]; then
  echo "FAIL: the progress line is not erased at the end"
  failed=1
fi
cmp -s plain/dosages tty/dosages || { echo "FAIL: output differs under a terminal"; failed=1; }
cmp -s <(mask plain/stdout) <(mask tty/stdout) || { echo "FAIL: standard output differs under a terminal"; failed=1; }
[ "$failed" = 0 ] || { od -c typescript | head -n 20; exit 1; }
exit 0
