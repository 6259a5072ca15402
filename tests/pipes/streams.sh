#!/usr/bin/env bash
# "-" as a file name: streams.sh BINARY SOURCE_ROOT
# Standard input for an input option (fed through a slow pipe), standard output for -out with the
# console moved to standard error, and names made from "-" refused before anything is written.
set -u
bin=$1 root=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
cd "$tmp" || exit 2
cp "$root/tests/cli/gentoad/basic.gen" "$root/tests/cli/gwas3/pheno.txt" "$root/tests/cli/gwas3/geno.gen" .
slow() { perl -e 'local $/; my $d = <STDIN>; $| = 1;
                  for (my $at = 0; $at < length $d; $at += 7) { print substr($d, $at, 7); select(undef, undef, undef, 0.0005) }'; }

"$bin" -M gentoAD -file basic.gen -out file.txt -statistics yes >/dev/null 2>&1 || fail "run on the file"

# standard input, for a mode that reads once and for one that rereads both of its inputs
slow <basic.gen | "$bin" -M gentoAD -file - -out stdin.txt -statistics yes >/dev/null 2>stdin.err
[ $? = 0 ] && cmp -s file.txt stdin.txt && cmp -s file.txt.stats stdin.txt.stats || fail "-file - differs from the file"
[ -s stdin.err ] && fail "-file - wrote to standard error: $(head -c 300 stdin.err)"
"$bin" -M gwas3 -pfile pheno.txt -gfile geno.gen -out g1.txt -slope 0 -statlimit 1 >/dev/null 2>&1
slow <pheno.txt | "$bin" -M gwas3 -pfile - -gfile geno.gen -out g2.txt -slope 0 -statlimit 1 >/dev/null 2>&1
slow <geno.gen | "$bin" -M gwas3 -pfile pheno.txt -gfile - -out g3.txt -slope 0 -statlimit 1 >/dev/null 2>&1
for g in g2 g3; do
  cmp -s g1.txt $g.txt && cmp -s g1.txt.stats $g.txt.stats || fail "gwas3 with an input on standard input ($g)"
done

# standard output: the data alone; banner, echo and time lines on standard error
"$bin" -M gentoAD -file basic.gen -out - >stdout.txt 2>console.txt
[ $? = 0 ] || fail "-out - status"
(cd "$tmp" && "$bin" -M gentoAD -file basic.gen -out plain.txt >/dev/null)
cmp -s stdout.txt plain.txt || fail "-out - data differ from the file output"
grep -q '^TARVEN v\.' console.txt && grep -q '^END TIME: ' console.txt || fail "console text not on standard error"
gzip -c basic.gen | slow | "$bin" -M gentoAD -file - -out - >both.txt 2>/dev/null
cmp -s both.txt plain.txt || fail "-file - -out - on a compressed pipe differs from the file output"

# names made from "-": refused before anything is written, status 1
check_refused() {  # check_refused MESSAGE ARGS...
  local msg=$1
  shift
  "$bin" "$@" >out.data 2>out.console </dev/null
  local status=$?
  [ $status = 1 ] || fail "'$*': status $status, expected 1"
  grep -qF "$msg" out.console out.data || fail "'$*': no message '$msg'"
  [ -s out.data ] && grep -q -- "-out -" <<<"$*" && fail "'$*': data on standard output"
  ls -- -.* 2>/dev/null && fail "'$*': wrote a file named after '-'"
}
check_refused "No name for the .stats output: it is named after '-'" -M gwas3 -pfile pheno.txt -gfile geno.gen -out -
check_refused "No name for the .stats output: it is named after '-'" -M gentoAD -file basic.gen -out - -statistics yes
check_refused "No name for the .out output: it is named after '-'" -M gentoAD -file -
exit $failed
