#!/usr/bin/env bash
# Runs one row of tests/gzip/modes.txt with its inputs as pipes: run_row.sh BINARY SOURCE_ROOT NAME
# Each input of the row in turn becomes a FIFO of the same name, fed in pieces of 1 to 512 bytes
# with pauses, so that every read of it comes back short; then all of them at once, fed with
# their gzip form. Each run must give the status, standard output (time lines masked), standard
# error and files of the run on the regular files.
set -u
bin=$1 root=$2 name=$3
table=$root/tests/gzip/modes.txt
line=$(grep -E "^${name}[[:space:]]" "$table" | head -n 1)
[ -n "$line" ] || { echo "row $name not found in $table"; exit 2; }
read -r _ want_status fixtures piped rest <<<"$line"
IFS=, read -r -a inputs <<<"$piped"

tmp=$(mktemp -d)
feeders=()
cleanup() {
  for p in "${feeders[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
masks=(-e 's/^(START TIME|END TIME): .*/\1: <time>/' -e 's/^DONE in .*/DONE in <elapsed>/')
[ -f "$root/$fixtures/mask.sed" ] && masks+=(-f "$root/$fixtures/mask.sed")

# feed FIFO SOURCE: writes SOURCE into FIFO in pieces of 1 to 512 bytes, pausing every 32 pieces
feed() {
  perl -e 'srand(19); open(my $in, "<", $ARGV[1]) or die; binmode $in; local $/; my $d = <$in>;
           $SIG{PIPE} = sub { exit 0 }; open(my $out, ">", $ARGV[0]) or die; binmode $out;
           my ($at, $n) = (0, 0);
           while ($at < length $d) { my $k = 1 + int(rand(512)); syswrite($out, substr($d, $at, $k)) // exit 0;
             $at += $k; select(undef, undef, undef, 0.001) if ++$n % 32 == 0; }' "$1" "$2" &
  feeders+=($!)
}

run() {  # run FORM [INPUT]: copies the fixtures, turns the input (or every input) into a FIFO
  local form=$1 only=${2:-} dir=$tmp/$1
  mkdir -p "$dir/files" "$tmp/src-$form"
  for f in "$root/$fixtures"/*; do
    case ${f##*/} in cases.txt|mask.sed|expected|modes.txt|*.sh) continue ;; esac
    cp -r "$f" "$dir/files/"
  done
  for f in "${inputs[@]}"; do
    [ "$form" = file ] && continue
    [ -n "$only" ] && [ "$f" != "$only" ] && continue
    local src=$tmp/src-$form/$f
    if [ "$form" = gzip ]; then gzip -n -c "$dir/files/$f" >"$src"; else cp "$dir/files/$f" "$src"; fi
    rm "$dir/files/$f"
    mkfifo "$dir/files/$f"
    feed "$dir/files/$f" "$src"
  done
  eval "set -- $rest"
  (cd "$dir/files" && exec "$bin" "$@") >"$dir/stdout" 2>"$dir/stderr" </dev/null
  echo $? >"$dir/status"
  sed -E -i "${masks[@]}" "$dir/stdout"
  for f in "${inputs[@]}"; do rm -f "$dir/files/$f"; done  # the inputs differ by design
  for p in "${feeders[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done  # an input never opened
  feeders=()
}

run file
failed=0
if [ "$(cat "$tmp/file/status")" != "$want_status" ]; then
  echo "FAIL: run on files: exit status $(cat "$tmp/file/status"), expected $want_status"
  head -c 2000 "$tmp/file/stdout"
  failed=1
fi
forms=()
for i in "${!inputs[@]}"; do forms+=("pipe$i:${inputs[i]}"); done
forms+=("gzip:")
for entry in "${forms[@]}"; do
  form=${entry%%:*} only=${entry#*:}
  run "$form" "$only"
  if ! diff -r "$tmp/file" "$tmp/$form" >"$tmp/diff"; then
    echo "FAIL: ${only:-every input, gzip-compressed,} through a pipe differs from the run on files"
    head -n 40 "$tmp/diff"
    failed=1
  fi
done
exit $failed
