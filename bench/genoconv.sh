#!/usr/bin/env bash
# Times the genotype conversions ADtogen, avgAD, avgGEN and gentoletters on a large generated file,
# next to reading the same input with cat and doing the same work with an awk one-liner, and checks
# that the awk results agree with the program's.
#   bench/genoconv.sh [N_INDIVIDUALS] [N_MARKERS] [RUNS]     defaults: 2000 20000 3
# The awk rows run AWK_RUNS times (default 1: they take minutes each on the default size).
# With BASELINE set to another tarven binary (an earlier build, say), each mode is timed with it
# too and its output files are compared with the program's byte for byte.
# Needs a Release build in build/ (tarven and bench/tarven_gendata). Data go to bench/data/.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-2000} m=${2:-20000} runs=${3:-3}
awk=${AWK:-gawk} awk_runs=${AWK_RUNS:-1}
tarven=build/tarven gendata=build/bench/tarven_gendata
data=bench/data
mkdir -p "$data"
gen=$data/geno_${n}x${m}.gen  # the file bench/gentoad.sh times too
dose=$data/geno_${n}x${m}.dose
[ -s "$gen" ] || "$gendata" gen "$n" "$m" 1 >"$gen"
[ -s "$dose" ] || "$tarven" -M gentoAD -file "$gen" -out "$dose" >/dev/null

# best wall time of $runs runs, in seconds
best() {
  local b="" t0 t1 t
  for ((r = 0; r < runs; r++)); do
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$b" ] || (($(echo "$t < $b" | bc -l))); then b=$t; fi
  done
  echo "$b"
}
# peak resident memory of one run, in MiB
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1 | awk '{printf "%.1f", $1 / 1024}'; }

row() {  # row LABEL INPUT_FILE COMMAND...
  local label=$1 file=$2
  shift 2
  local mb t
  mb=$(echo "$(stat -L -c %s "$file") / 1000000" | bc -l)
  t=$(best "$@")
  printf "%-34s %8.2f s %9.1f MB/s\n" "$label" "$t" "$(echo "$mb / $t" | bc -l)"
}

# agree PROGRAM_OUTPUT AWK_OUTPUT [lf]: with lf, the program's output lacks the awk output's final
# line feed (avgAD, avgGEN and gentoletters write none after the last line)
agree() {
  if cmp -s <(cat "$1"; [ "${3:-}" = lf ] && echo) "$2"; then
    echo "  awk and tarven outputs agree"
  else
    echo "  OUTPUTS DIFFER: $1 $2"
  fi
}

o=$data/out
base=${BASELINE:-}

# baseline LABEL INPUT OUTPUT ARGS...: with BASELINE set, the same run (ARGS without -out) with
# that binary, timed, and its outputs (OUTPUT, and OUTPUT.stats where there is one) compared
baseline() {
  [ -n "$base" ] || return 0
  local label=$1 file=$2 out=$3
  shift 3
  row "$label (baseline)" "$file" "$base" "$@" -out "$out.base"
  local f
  for f in "$out" "$out.stats"; do
    [ -e "$f" ] || continue
    if cmp -s "$f" "$out.base${f#"$out"}"; then
      echo "  baseline and tarven outputs identical: $(basename "$f")"
    else
      echo "  BASELINE OUTPUT DIFFERS: $f"
    fi
  done
}
cat_gen() { cat "$gen" >/dev/null; }
cat_dose() { cat "$dose" >/dev/null; }

adtogen_awk() {
  "$awk" -v stats="$o.awk.adtogen.stats" '{
    line = ""; dev = ""
    for (i = 1; i <= NF; i++) {
      if (i <= 5) { t = $i; v = $i }
      else {
        d = $i + 0; r = int(d + 0.5); e = d - r
        if (e != 0) nd++
        sum += e < 0 ? -e : e
        if (r == 0) { t = "1 0 0"; v = e } else if (r == 1) { t = "0 1 0"; v = e }
        else if (r == 2) { t = "0 0 1"; v = e } else { t = "? ? ?"; v = "?" }
      }
      line = line (i > 1 ? " " : "") t; dev = dev (i > 1 ? " " : "") v
    }
    print line; print dev > stats
  } END { print "Genotypes that deviate: " nd + 0 > "/dev/stderr"; print "Total absolute deviation: " sum + 0 > "/dev/stderr" }' "$dose" \
    >"$o.awk.adtogen" 2>/dev/null
}

avgad_awk() {
  "$awk" '{
    s = 0; c = NF - 5
    for (i = 6; i <= NF; i++) s += $i
    mean = s / c; ss = 0
    for (i = 6; i <= NF; i++) ss += ($i - mean) * ($i - mean)
    print $1, $2, $3, $4, $5, mean, sqrt(ss / c)
  }' "$dose" >"$o.awk.avgad"
}

avggen_awk() {
  "$awk" '{
    s0 = s1 = s2 = sx = 0; c = 0
    for (i = 6; i + 2 <= NF; i += 3) { s0 += $i; s1 += $(i + 1); s2 += $(i + 2); x[c++] = $(i + 2) * 2 + $(i + 1) }
    for (k = 0; k < c; k++) sx += x[k]
    mean = sx / c; ss = 0
    for (k = 0; k < c; k++) ss += (x[k] - mean) * (x[k] - mean)
    print $1, $2, $3, $4, $5, s0 / c, s1 / c, s2 / c, mean, sqrt(ss / c)
  }' "$gen" >"$o.awk.avggen"
}

letters_awk() {
  "$awk" '{
    h1 = $4 $4; he = $4 $5; h2 = $5 $5; line = $1 " " $2 " " $3 " " $4 " " $5 " "
    for (i = 6; i + 2 <= NF; i += 3) {
      a = $i + 0; b = $(i + 1) + 0; c = $(i + 2) + 0
      g = (a > b && a > c) ? h1 : (b > a && b > c) ? he : h2
      line = line (i > 6 ? " " : "") g
    }
    print line
  }' "$gen" >"$o.awk.letters"
}

echo "input: $gen ($(du -hL "$gen" | cut -f1)), dosages: $dose ($(du -hL "$dose" | cut -f1))"
echo "best of $runs runs ($awk_runs for awk)"
echo "MB/s is input megabytes (10^6 bytes) per second; awk is $awk"
echo
row "cat dosage file" "$dose" cat_dose
row "ADtogen" "$dose" "$tarven" -M ADtogen -file "$dose" -out "$o.adtogen"
baseline "ADtogen" "$dose" "$o.adtogen" -M ADtogen -file "$dose"
runs=$awk_runs row "awk equivalent of ADtogen" "$dose" adtogen_awk
agree "$o.adtogen" "$o.awk.adtogen"
agree "$o.adtogen.stats" "$o.awk.adtogen.stats"
row "avgAD" "$dose" "$tarven" -M avgAD -file "$dose" -out "$o.avgad"
baseline "avgAD" "$dose" "$o.avgad" -M avgAD -file "$dose"
runs=$awk_runs row "awk equivalent of avgAD" "$dose" avgad_awk
agree "$o.avgad" "$o.awk.avgad" lf
echo
row "cat genotype file" "$gen" cat_gen
row "avgGEN" "$gen" "$tarven" -M avgGEN -file "$gen" -out "$o.avggen"
baseline "avgGEN" "$gen" "$o.avggen" -M avgGEN -file "$gen"
runs=$awk_runs row "awk equivalent of avgGEN" "$gen" avggen_awk
agree "$o.avggen" "$o.awk.avggen" lf
row "gentoletters" "$gen" "$tarven" -M gentoletters -file "$gen" -out "$o.letters"
baseline "gentoletters" "$gen" "$o.letters" -M gentoletters -file "$gen"
runs=$awk_runs row "awk equivalent of gentoletters" "$gen" letters_awk
agree "$o.letters" "$o.awk.letters" lf
echo
echo "peak resident memory (MiB): ADtogen $(peak "$tarven" -M ADtogen -file "$dose" -out "$o.adtogen")," \
  "avgAD $(peak "$tarven" -M avgAD -file "$dose" -out "$o.avgad")," \
  "avgGEN $(peak "$tarven" -M avgGEN -file "$gen" -out "$o.avggen")," \
  "gentoletters $(peak "$tarven" -M gentoletters -file "$gen" -out "$o.letters")"
