#!/usr/bin/env bash
# Robustness sweep of one row of modes.txt: sweep.sh BINARY SOURCE_ROOT NAME PART
#
# PART is one of
#   inputs     the row on hostile variants of its input (hostile.pl, and damaged gzip forms)
#   options    the row on its good input with each option of the mode (from --help) set to
#              each hostile value: huge and odd numbers, 10,000-character texts
#   outputs    every file the row writes turned into a directory, into a link to /dev/full, and
#              the output in a directory that does not exist; -out /dev/full where the row
#              writes no other file; a full tmpfs where this process may mount one
#   same-file  the output named as each input, through other spellings and links, and each
#              further output linked to an input or to the first output
# Every run must end by itself (no signal, no timeout) with status 0 or 1, leave its inputs as they
# were, and on status 1 end its standard output with a message. Failure cases also need status 1
# and a message that names the file. Runs are in fresh directories under a temporary one.
set -u
bin=$1 root=$2 name=$3 part=$4
table=$root/tests/robust/modes.txt
if [ "$part" = dispatch ]; then
  # command lines of the dispatcher itself, on a good gentoAD input
  line="dispatch gentoad/basic.gen"
else
  line=$(grep -E "^${name}[[:space:]]" "$table" | head -n 1)
fi
[ -n "$line" ] || { echo "row $name not found in $table"; exit 2; }
read -r _ good rest <<<"$line"
eval "set -- $rest"
template=("$@")

tmp=$(mktemp -d)
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# Plain builds get a memory cap, so that a runaway allocation is an abort and not a machine out of
# memory; sanitizer builds reserve far more address space than that and report such allocations
# themselves (tests/sanitizer_defaults.cpp).
sanitized=${TARVEN_SANITIZED:-0}
limit=${TARVEN_SWEEP_TIMEOUT:-60}

goodName=${good##*/}
inputs=("$goodName")  # names of the row's inputs inside a run directory
for a in "${template[@]}"; do
  case $a in @FIX/*) inputs+=("${a##*/}") ;; esac
done
mode=""
for ((i = 0; i + 1 < ${#template[@]}; i++)); do
  if [ "${template[i]}" = -M ]; then mode=${template[i + 1]}; break; fi
done

failures=0
runs=0
fail() {  # fail WHAT: reports the last run
  failures=$((failures + 1))
  echo "FAIL [$label]: $1"
  echo "  command: tarven ${args[*]:0:40}" | cut -c1-400
  echo "  stdout (end):"; tail -n 5 "$runDir.stdout" | cut -c1-300 | sed 's/^/    /'
  if [ -s "$runDir.stderr" ]; then echo "  stderr:"; head -n 30 "$runDir.stderr" | cut -c1-300 | sed 's/^/    /'; fi
}

# prepare LABEL INPUT: a fresh run directory holding INPUT under the good input's name and the
# row's fixtures; args gets the template with every placeholder replaced (@OUT by $outArg).
outArg=output
prepare() {
  label=$1
  runs=$((runs + 1))
  runDir=$tmp/run$runs
  mkdir -p "$runDir"
  cp "$2" "$runDir/$goodName"
  args=()
  for a in "${template[@]}"; do
    case $a in
      @IN) args+=("$goodName") ;;
      @OUT) args+=("$outArg") ;;
      @FIX/*) cp "$root/tests/cli/${a#@FIX/}" "$runDir/"; args+=("${a##*/}") ;;
      *) args+=("$a") ;;
    esac
  done
}

# execute: runs args in the run directory; sets status. Checks what every run must do.
execute() {
  local before after
  before=$(cd "$runDir" && md5sum "${inputs[@]}" 2>/dev/null)
  (
    cd "$runDir" || exit 99
    [ "$sanitized" = 1 ] || ulimit -v 8388608
    exec timeout -k 5 "$limit" "$bin" "${args[@]}"
  ) >"$runDir.stdout" 2>"$runDir.stderr" </dev/null
  status=$?
  after=$(cd "$runDir" && md5sum "${inputs[@]}" 2>/dev/null)
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    fail "no end within $limit s"
  elif [ "$status" -gt 128 ]; then
    fail "ended by signal $((status - 128))"
  elif [ "$status" != 0 ] && [ "$status" != 1 ]; then
    fail "exit status $status"
  elif [ "$before" != "$after" ]; then
    fail "an input was changed"
  elif [ "$status" = 1 ] && grep -q '^Out of memory$' "$runDir.stdout"; then
    fail "out of memory on a small input"  # a runaway allocation; the cap is 8 GB
  fi
}

# The last line written must be a message, not the start line or the mode's announcement.
hasMessage() {
  local last
  last=$(grep -v '^[[:space:]]*$' "$runDir.stdout" | tail -n 1)
  [ -n "$last" ] && ! [[ $last =~ ^START\ TIME: ]] && ! [[ $last =~ ^running\ [A-Za-z0-9_]+\(\)$ ]]
}

expectHandled() {  # a run that may succeed or fail; a failure explains itself unless $1 = silent
  execute
  if [ "$status" = 1 ] && [ "${1:-}" != silent ] && ! hasMessage; then fail "status 1 without a message"; fi
}

expectFailure() {  # expectFailure TEXT...: status 1 and stdout holding every TEXT
  execute
  [ "$status" = 0 ] && fail "status 0, expected 1"
  [ "$status" = 1 ] || return
  for t in "$@"; do
    grep -qF -- "$t" "$runDir.stdout" || fail "no message with '$t'"
  done
}

goodFile=$root/tests/cli/$good
[ -f "$goodFile" ] || { echo "good input $goodFile not found"; exit 2; }

case $part in
inputs)
  hostile=$tmp/hostile
  mkdir -p "$hostile"
  perl "$root/tests/robust/hostile.pl" "$goodFile" "$hostile" || exit 2
  gzip -n -c "$goodFile" >"$hostile/gzip"
  head -c $(( $(wc -c <"$hostile/gzip") / 2 )) "$hostile/gzip" >"$hostile/gzip-truncated"
  { head -c 12 "$hostile/gzip"; printf 'garbage in the middle of a member'; tail -c +40 "$hostile/gzip"; } >"$hostile/gzip-damaged"
  { cat "$hostile/gzip"; printf 'trailing bytes'; } >"$hostile/gzip-trailing"
  printf '\x1f\x8b' >"$hostile/gzip-magic-only"
  for f in "$hostile"/*; do
    prepare "input ${f##*/}" "$f"
    expectHandled
  done
  ;;
options)
  [ -n "$mode" ] || { echo "row $name has no -M"; exit 2; }
  mapfile -t options < <("$bin" -M "$mode" --help | sed -n 's/^  \(-[^ ]*\) \([^ ]*\).*/\1 \2/p')
  [ ${#options[@]} -gt 0 ] || { echo "no options listed by tarven -M $mode --help"; exit 2; }
  long9=$(printf '9%.0s' {1..10000})
  longA=$(printf 'a%.0s' {1..10000})
  longBins=$(for i in $(seq 0 999); do printf '0.%03d:0.%03d,' "$i" "$i"; done)
  values=("" 0 -1 2 2147483648 -2147483649 4294967296 9223372036854775807 -9223372036854775808
          99999999999999999999999 1e308 -1e308 0.0001 nan inf -inf yes abc tab '|' 0:0.5,0.5:1
          "$long9" "$longA" "${longBins%,}")
  for o in "${options[@]}"; do
    opt=${o%% *} word=${o#* }
    vals=("${values[@]}")
    silent=""
    if [ "$word" = FILE ] && [ "$opt" != -out ]; then
      # an input that cannot be opened ends some modes without a message, by design
      vals=("$longA" "")
      silent=silent
    fi
    for v in "${vals[@]}"; do
      prepare "option $opt '${v:0:30}'" "$goodFile"
      replaced=0
      for ((i = 0; i + 1 < ${#args[@]}; i++)); do
        if [ "${args[i]}" = "$opt" ]; then args[i + 1]=$v; replaced=1; break; fi
      done
      [ "$replaced" = 1 ] || args+=("$opt" "$v")
      expectHandled $silent
    done
  done
  ;;
outputs)
  prepare "good input" "$goodFile"
  execute
  [ "$status" = 0 ] || { fail "the good input does not run"; exit 1; }
  mapfile -t written < <(cd "$runDir" && find . -type f | sed 's|^\./||' | grep -vxF -f <(printf '%s\n' "${inputs[@]}") | sort)
  [ ${#written[@]} -gt 0 ] || { fail "the good input writes no file"; exit 1; }
  goodDir=$runDir
  for f in "${written[@]}"; do
    prepare "$f is a directory" "$goodFile"
    mkdir -p "$runDir/$f"
    expectFailure "$f"
    prepare "$f is on a full disk" "$goodFile"
    ln -s /dev/full "$runDir/$f"
    if [ -s "$goodDir/$f" ]; then
      expectFailure "Error writing" "$f"
    else
      expectHandled  # an empty file loses nothing on a full disk
    fi
  done
  outArg=no/such/dir/output
  prepare "output in a missing directory" "$goodFile"
  expectFailure "$outArg"
  if [ "${written[*]}" = output ] && [ -s "$goodDir/output" ]; then
    # only where no further name is made from the output: /dev/full.stats would land in /dev
    outArg=/dev/full
    prepare "-out /dev/full" "$goodFile"
    expectFailure "Error writing /dev/full"
  fi
  # a real full file system, where this process may mount one
  full=$tmp/full
  mkdir -p "$full"
  if [ -s "$goodDir/output" ] && [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k tmpfs "$full" 2>/dev/null; then
    mounted=$full
    dd if=/dev/zero of="$full/filler" bs=4k 2>/dev/null
    outArg=$full/output
    prepare "output on a full tmpfs" "$goodFile"
    expectFailure "$full/output"
    umount "$full" && mounted=""
  fi
  ;;
same-file)
  prepare "good input" "$goodFile"
  execute
  [ "$status" = 0 ] || { fail "the good input does not run"; exit 1; }
  mapfile -t written < <(cd "$runDir" && find . -type f | sed 's|^\./||' | grep -vxF -f <(printf '%s\n' "${inputs[@]}") | sort)
  for x in "${inputs[@]}"; do
    for form in name dot absolute symlink hardlink; do
      case $form in
        name) outArg=$x ;;
        dot) outArg=./$x ;;
        absolute) outArg=ABSOLUTE ;;
        symlink) outArg=link-to-$x ;;
        hardlink) outArg=hard-link-to-$x ;;
      esac
      prepare "output is input $x ($form)" "$goodFile"
      case $form in
        absolute) for ((i = 0; i < ${#args[@]}; i++)); do [ "${args[i]}" = ABSOLUTE ] && args[i]=$runDir/$x; done ;;
        symlink) ln -s "$x" "$runDir/$outArg" ;;
        hardlink) ln "$runDir/$x" "$runDir/$outArg" ;;
      esac
      expectFailure "is the input file"
    done
  done
  outArg=output
  for f in "${written[@]}"; do
    [ "$f" = output ] && continue
    for x in "${inputs[@]}"; do
      prepare "$f is a link to input $x" "$goodFile"
      ln -s "$x" "$runDir/$f"
      expectFailure "is the input file"
    done
    prepare "$f is a link to the output" "$goodFile"
    ln -s output "$runDir/$f"
    expectFailure "are the same file"
  done
  ;;
dispatch)
  long=$(printf 'M%.0s' {1..10000})
  many=()
  for i in $(seq 1 5000); do many+=(-file @IN); done
  lines=("-M" "-M ''" "-m $long" "-M gentoAD -file $long" "-M $long -file @IN" "-M gentoAD -M mixfit -file @IN"
         "-M gentoAD ${many[*]}" "-M gentoAD -out @IN -file" "-file @IN -M" "$long -M gentoAD -file @IN"
         "-M gentoAD --help extra" "-M gentoAD -h" "-M nomode --help" "--help --help" "--version extra")
  for l in "${lines[@]}"; do
    eval "set -- $l"
    template=("$@")
    prepare "command line '${l:0:40}'" "$goodFile"
    expectHandled
  done
  # console text that cannot be written fails the run; a closed standard output takes no file's
  # place, so the output file is the same as in a run with a console
  template=(-M gentoAD -file @IN -out @OUT -statistics yes)
  prepare "console" "$goodFile"
  execute
  good=$runDir
  for how in closed full; do
    prepare "console $how" "$goodFile"
    if [ $how = closed ]; then
      (cd "$runDir" && exec "$bin" "${args[@]}") >&- 2>"$runDir.stderr" </dev/null
    else
      (cd "$runDir" && exec "$bin" "${args[@]}") >/dev/full 2>"$runDir.stderr" <&-
    fi
    status=$?
    [ "$status" = 1 ] || fail "status $status, expected 1"
    grep -q "^Error writing standard output: " "$runDir.stderr" || fail "no message on stderr"
    cmp -s "$good/output" "$runDir/output" && cmp -s "$good/output.stats" "$runDir/output.stats" || fail "outputs differ"
  done
  # a line too long for the memory is a message, not an abort (sanitizers reserve too much address
  # space for a cap)
  if [ "$sanitized" != 1 ]; then
    prepare "a line beyond the memory" "$goodFile"
    (
      cd "$runDir" || exit 99
      ulimit -v 1000000
      head -c 1500000000 /dev/zero | tr '\0' 7 | exec timeout -k 5 "$limit" "$bin" -M gentoAD -file /dev/stdin -out output
    ) >"$runDir.stdout" 2>"$runDir.stderr"
    status=$?
    [ "$status" = 1 ] || fail "status $status, expected 1"
    grep -q "^Out of memory$" "$runDir.stdout" || fail "no message"
  fi
  ;;
*)
  echo "unknown part $part"
  exit 2
  ;;
esac

echo "$runs runs, $failures failed"
[ "$failures" = 0 ]
