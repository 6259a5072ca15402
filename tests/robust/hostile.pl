#!/usr/bin/perl
# Writes hostile variants of a good input file into a directory: hostile.pl GOOD OUTDIR
# Every file is made from fixed rules and a fixed random seed, so a failure names a file that the
# next run makes again byte for byte. Lines are split at the delimiter they use (a tab when the
# line holds one, else a blank), so the variants keep the shape the mode expects where they can.
use strict;
use warnings;

my ($good, $dir) = @ARGV;
open(my $in, '<:raw', $good) or die "cannot read $good\n";
my $text = do { local $/; <$in> };
close($in);
my @lines = grep { length } split(/\n/, $text);
my $first = @lines ? $lines[0] : "a b c";

sub put {
    my ($name, $content) = @_;
    open(my $out, '>:raw', "$dir/$name") or die "cannot write $dir/$name\n";
    print $out $content;
    close($out) or die "cannot write $dir/$name\n";
}

sub delimOf { return $_[0] =~ /\t/ ? "\t" : " "; }
sub fieldsOf { my $d = delimOf($_[0]); return ($d, split(/\Q$d\E/, $_[0], -1)); }

# every field that reads as a number, replaced by the values of a list in turn
sub numbersTo {
    my @values = @_;
    my $i = 0;
    my @out;
    for my $line (@lines) {
        my ($d, @f) = fieldsOf($line);
        for (@f) { $_ = $values[$i++ % @values] if /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/; }
        push @out, join($d, @f);
    }
    return join("\n", @out) . "\n";
}

srand(20240611);
my $random = join('', map { chr(int(rand(256))) } 1 .. 4096);

put('empty', '');
put('only-line-feeds', "\n" x 5);
put('only-crlf', "\r\n" x 5);
put('only-delimiters', "\t\t\t\n   \n,,,\n");
put('crlf', join("\r\n", @lines) . "\r\n");
put('cr-only', join("\r", @lines) . "\r");
put('no-final-line-feed', join("\n", @lines));
put('header-only', "$first\n");
put('first-field-only', join('', map { (fieldsOf($_))[1] . "\n" } @lines));
put('duplicated', join('', map { "$_\n" } (@lines) x 3));
put('nul-bytes', join('', map { my $l = $_; $l =~ s/([ \t])/$1\0/ for 1 .. 2; "$l\n" } @lines));
put('binary', $random);
put('binary-lines', join("\n", unpack('(a37)*', $random)) . "\n");
put('trailing-delimiters', join('', map { my $d = delimOf($_); "$_$d$d\n" } @lines));
put('leading-delimiters', join('', map { my $d = delimOf($_); "$d$_\n" } @lines));
put('double-delimiters', join('', map { my $d = delimOf($_); (my $l = $_) =~ s/\Q$d\E/$d$d/g; "$l\n" } @lines));

# lines of every length from no field to three fields beyond the longest good line
my @vary;
for my $line (@lines) {
    my ($d, @f) = fieldsOf($line);
    push @f, ('1') x 3;
    push @vary, join($d, @f[0 .. $_ - 1]) for 1 .. @f;
    push @vary, '';
}
put('varying-fields', join("\n", @vary) . "\n");

put('non-numbers', numbersTo('abc', 'x', '-', '', '1e', '0x10', '1,5', '.', '+-1', '1..2'));
put('special-numbers', numbersTo('nan', 'inf', '-inf', '1e999', '-1e999', '1e-999', '-0', 'NaN', 'INF', '+1'));
put('huge-integers', numbersTo('99999999999999999999999', '-9223372036854775808', '9223372036854775807',
                               '18446744073709551616', '4294967296', '2147483648', '-2147483649'));
put('large-values', numbersTo('1e300', '-1e300', '3.4e38', '-3.4e38', '1e-300', '123456789012345678'));
put('negative-numbers', numbersTo('-1', '-0.5', '-2', '-1000'));

# one line of a million bytes: the first line's fields after the first, repeated
my ($d, $head, @rest) = fieldsOf($first);
my $unit = @rest ? join($d, @rest) : 'x';
my $long = $head;
$long .= $d . $unit while length($long) < 1_000_000;
put('long-line', "$long\n" . join('', map { "$_\n" } @lines));
put('long-field', ('7' x 1_000_000) . "\n" . join('', map { "$_\n" } @lines));
put('many-lines', join('', map { "$_\n" } (@lines) x 2000));
