// guide.cpp: example commands, the output files of every mode and the notes on streams and
// p-values, for the help and the manual page.
#include "cli/guide.h"

namespace {

// Each entry pairs a description with the full command it explains. The commands are plain text,
// so a renamed option has to be changed here by hand. Some entries depend on others: the gwas3
// command writes sample.hits, which the plot command reads together with the same
// examples/sample.gen, so these names must stay in step. In the last entry, -out - makes runTarven
// move the console to standard error, so that gzip receives the dosages alone.
constexpr Example kExamples[] = {
    {"Conversions: dosages and a per-marker summary from genotype probabilities",
     "tarven -M gentoAD -file examples/sample.gen -out sample.dosage -statistics yes"},
    {"Scans: five phenotypes against every marker; hits in sample.hits, one line per marker in sample.hits.stats",
     "tarven -M gwas3 -pfile examples/sample.pheno -gfile examples/sample.gen -out sample.hits"},
    {"The regression scan on the same files, each individual's value regressed on its dosage",
     "tarven -M regscan1 -type full -pfile examples/sample.pheno -gfile examples/sample.gen -out full.hits"},
    {"Relatedness: families of individuals linked by a value of at least 0.2, with their matrices",
     "tarven -M family -file pairs.txt -threshold 0.2 -showmatrix yes -out families.txt"},
    {"Relatedness: the fewest individuals to remove so that no pair of 0.2 or more is left",
     "tarven -M relout5 -file pairs.txt -limit 0.2 -out removed.txt"},
    {"Association results: markers closer than 0.5 cM to a stronger one dropped",
     "tarven -M ldprune -file results.txt -map map.txt -pcolumn 3 -poscolumn 2 -dataheader yes -threshold 0.5 -out pruned.txt"},
    {"Association results: peaks along each chromosome, listed in peaks.txt.ranges",
     "tarven -M peakscan3 -file results.txt -chrcolumn 1 -lcolumn 2 -pcolumn 3 -header yes -out peaks.txt"},
    {"Matched controls: two controls per case",
     "tarven -M popsel -file1 cases.txt -file2 controls.txt -exact-rounds 2 -out matched.txt"},
    {"Mixtures: each sample as a mix of five reference populations",
     "tarven -M mixfit -file samples.txt -ref references.txt -refpops 5 -out mixtures.txt"},
    {"Pictures: Manhattan and QQ plots of a scan's hits, positions from the genotype file; lambda GC on the console",
     "tarven -M plot -file sample.hits -gfile examples/sample.gen -plot both -out sample.png -label 3"},
    {"Pipes: a compressed file read from standard input, dosages written to standard output",
     "zcat study.gen.gz | tarven -M gentoAD -file - -out - | gzip > study.dosage.gz"},
};

// Shared by the gwas, gwas2 and gwas3 rows of kFiles, so an edit here changes all three. Adjacent
// literals join without a separator, so each piece but the last has to end in its own blank. The
// slope condition is the one in fitBinMeans, which compares the absolute value: with three or more
// bins and the default limit of 0.1, a slope of -0.12 goes on to R² and t, while 0.08 returns with
// R², t and p at -1.
constexpr std::string_view kHits =
    "hit table: a header \"Pheno SNPID Slope R2 t-value p-value\" (tab-separated, ending in a tab), then a line "
    "per phenotype and marker whose statistic passes -statistic and -statlimit and whose |slope| is at least "
    "-slope; a t or p-value that is not computed is NA";

// Shared by gwas2 and gwas3, whose summaries have a line per marker; gwas has its own text in
// kFiles because its lines are per phenotype. The slope columns are bounded by multiples of
// -slope, not by fixed values: at the default of 0.1 the bounds are 0.025, 0.05 and 0.2. For the
// classes of gwas3, a dosage of 1.4 rounds to 1 and counts in the middle group.
constexpr std::string_view kMarkerSummary =
    "a header \"Marker MarkerID Hits TotHits <0.25*slope <0.5*slope >2*slope AbsMaxSlope <statistic> BestPheno "
    "group1 ...\" (tab-separated), then per marker whose steepest phenotype passes the statistic: its number, "
    "its hits, the phenotypes passing the statistic, how many of those have |slope| below a quarter and below "
    "half of -slope and above twice it, the steepest |slope| with its statistic and phenotype, and the "
    "individuals of each bin of that phenotype; in gwas3 the three bins are the marker's dosage classes, its "
    "dosage rounded to 0, 1 or 2 copies of B";

// Each row holds a mode, the option that names the file and the file's contents. An entry such as
// "-out + .stats" is no option of its own but the value of -out with that ending, the way
// readBinScanOptions builds Statsname. The dosage formula is that of dosageOf3 in avgad.cpp: a
// triplet 0.1 0.3 0.6 gives 0.3 + 2 * 0.6 = 1.5. For ADtogen, a dosage of 1.2 becomes the triplet
// 0 1 0, with a rounding deviation of 0.2.
constexpr OutputFile kFiles[] = {
    {"gentoAD", "-out",
     "the leading columns as read, then one dosage per individual, separated by blanks: P(AB) + 2 P(BB) of its "
     "triplet P(AA) P(AB) P(BB), the expected count of the second allele B (the allele of column 5 in the usual "
     "layout); with -to-hard-call yes the nearest whole count 0, 1 or 2"},
    {"gentoAD", "-out + .stats",
     "with -statistics yes: a header \"RS mean stdev CV min max AD=0 AD=1-2 AD=2 AD=err\" (tab-separated), then per "
     "marker its name (field -rs-loc), the mean, standard deviation, coefficient of variation, smallest and "
     "largest dosage, and how many dosages are 0, between 0 and 2, 2, and anything else"},
    {"ADtogen", "-out",
     "the leading columns, then per individual the triplet of the genotype its dosage rounds to (1 0 0, 0 1 0 or "
     "0 0 1 for a count of B of 0, 1 or 2), \"? ? ?\" for a dosage outside 0 to 2"},
    {"ADtogen", "-out + .stats",
     "the leading columns, then per individual the rounding deviation (dosage less the whole count), \"?\" where "
     "there is no genotype; the total absolute deviation is on the console"},
    {"avgAD", "-out",
     "per marker the leading columns, then the mean and standard deviation of the dosages of the individuals "
     "-beg to -end (-show chooses what is written)"},
    {"avgGEN", "-out",
     "as avgAD, from the dosages P(AB) + 2 P(BB) of the triplets, and also the means of the three probabilities"},
    {"gentoletters", "-out",
     "the leading columns, then per individual its most probable genotype as two base letters taken from fields "
     "-gen1-loc and -gen2-loc (AA, AB or BB; complemented with -flip yes), joined by -genodelim"},
    {"mixfit", "-out",
     "per test sample a line \"Best\" with the populations ranked by their distance, then the distances over the "
     "grid of weights for each population, pair and (with -combinatorics yes) triple, and the weights each "
     "population receives summed over all samples"},
    {"gwas", "-out", kHits},
    {"gwas", "-out + .stats",
     "a header \"Pheno PhenoID Hits TotHits <0.25*slope <0.5*slope >2*slope AbsMaxSlope BestSNP group1 ...\" "
     "(tab-separated), then per phenotype its number, its hits (Hits and TotHits alike), how many markers "
     "passing the statistic have |slope| below a quarter and below half of -slope and above twice it, the "
     "steepest |slope| with its marker, and the individuals of each bin"},
    {"gwas2", "-out", kHits},
    {"gwas2", "-out + .stats", kMarkerSummary},
    {"gwas3", "-out", kHits},
    {"gwas3", "-out + .stats", kMarkerSummary},
    {"regscan1", "-out",
     "type normal: no header, per marker and phenotype a line \"phenotype marker value\" (tabs), the value being "
     "the mean over individuals with a phenotype value of |dosage - value x mean dosage / mean value|, 6 "
     "decimals; other types: a header \"Pheno SNPID Slope R2 t-value p-value\" (tabs, no tab at the end), then the "
     "hits, numbers with 6 decimals and the p-value as 1.234e-05"},
    {"regscan1", "-out + .stats",
     "a header \"Marker MarkerID Hits TotHits <0.25*slope <0.5*slope >2*slope AbsMaxSlope <statistic> BestPheno\", "
     "for bygeno followed by AA AB BB and for bypheno by bin1 ...; then per marker the counts as in gwas2 (bypheno "
     "lines end in a tab)"},
    {"family", "-out",
     "the families of at least -familysize individuals, each as \"k) n x\" and its members; with -showmatrix "
     "yes each followed by the matrix of its relatedness values (tab-separated, 1 on the diagonal)"},
    {"family", "-out + .stats",
     "one line appended per run: \"fsize N thold X totind N famnum N avg X maxfam N\""},
    {"corvex", "-out",
     "a header \"N corr first_Y\" (tabs), then per cyclic shift its number, the correlation of the two columns and "
     "the row of the second column that comes first"},
    {"relout5", "-out",
     "one line per removed individual, in the order of removal, separated by blanks: its place among the tied "
     "candidates (0 for the first), its identifier, the related pairs it was in, their summed relatedness, the "
     "entries left before it went and the number of tied candidates, and with -mode 2 its weight"},
    {"relout6", "-out", "as relout5"},
    {"popsel", "-out",
     "one line per selected control: \"k) case ... control depth=d This: x Overall: y z\", the case and control "
     "rows with their scores and the running balance of the means"},
    {"popsel", "-log", "the column types, means and spreads of both tables and every row that was refused"},
    {"ldprune", "-out", "the rows kept, as read"},
    {"ldprune", "-out + .removed", "the rows removed, each followed by \" dCM x\", its map distance to the kept row"},
    {"gwamafilter", "-out", "the header (with -header yes) and the rows whose directions pass, as read"},
    {"peakscan3", "-out",
     "every row: its number, chromosome and position, then its -log10 p-value, the smoothed value (0 inside a "
     "peak), the -log10 p-value again inside a peak (0 elsewhere) and the smoothed slope left outside the peaks "
     "(tabs)"},
    {"plot", "-out",
     "the Manhattan plot (with -plot qq the QQ plot): SVG for a name ending in .svg, PDF for .pdf, PNG (2 pixels "
     "per point) for any other"},
    {"plot", "-qqout", "with -plot both, the QQ plot, in the format of its name's ending likewise"},
    {"peakscan3", "-out + .ranges",
     "one line per peak: \"SUM: max: row position value maxder: slope range: first last width rows\""},
};

}  // namespace

// The span refers to kExamples itself, which lives as long as the program, so callers may keep it
// and have nothing to free. Its length comes from the array type, so a new entry needs no count
// changed.
std::span<const Example> examples() { return kExamples; }
// Also a view without a copy, in table order. The rows of one mode need not be adjacent: those of
// plot stand between the two of peakscan3, so gathering a mode's files takes a pass over the whole
// table.
std::span<const OutputFile> outputFiles() { return kFiles; }

// The promise of a clean data stream rests on the order in runTarven: it looks for an output
// option with the value - and swaps the descriptors before the banner is printed; a later swap
// would let the banner into the data. refuseSharedStreams lets - serve one input and one output at
// most, so a command may use both at once, as the last of kExamples does. A const at namespace
// scope is local to its file unless declared extern first, so other files can link to these notes
// only while such a declaration is seen above.
const std::string_view kStreamsNote =
    "A file name of - is standard input for an input and standard output for -out; a pipe, a FIFO or "
    "process substitution works as any file. When an output goes to standard output, the banner, settings and "
    "messages go to standard error, so the data stream stays clean; names made from - (- + .stats and the like) "
    "are refused. A mode that reads an input twice keeps a copy of a pipe in memory, or beyond 64 MB in an "
    "unnamed temporary file under $TMPDIR (or /tmp) that is gone when the run ends, however it ends.";

// The built-in tables do not cover every number of degrees of freedom: 7 bins have 5 and use 5,
// but 6 bins have 4 and also use 5, and 8 to 11 bins have 6 to 9 and use 10, where -pvalue exact
// keeps the fit's own number. With -pvalue log10 the scale turns round: a tail of 0.001 is written
// as 3, so a larger value means a stronger result. In fitBinMeans a p-value that is not computed
// is held as -1.
const std::string_view kPValueNote =
    "The p-values of gwas, gwas2, gwas3 and regscan1 are two-sided. By default (-pvalue table) they are "
    "looked up in built-in Student-t tables, with linear interpolation between their rows, and not computed "
    "from the data's own degrees of freedom: these are fixed by the test, the number of bins less 2 for gwas, "
    "gwas2 and regscan1 -type bypheno (3 bins: 1, 4: 2, 5: 3, 6 or 7: 5, 8 to 11: 10; other bin counts give no "
    "p-value, and the statistic becomes R2), 1 for gwas3 and regscan1 -type bygeno (the three dosage "
    "classes), 10 for regscan1 -type full whatever the number of individuals; -type normal computes none. The "
    "tables end at 5e-9: a larger t gives 5.1e-9, the smallest p-value written. -pvalue exact computes the "
    "Student-t tail with the fit's own degrees of freedom (its points less 2: bins, classes or individuals) "
    "and has no floor; -pvalue log10 writes -log10 of that tail, in a column named log10p. A p-value that is "
    "not computed is written as NA.";

// The five leading fields match the layout of the text files: readDosageMarker takes field 2 as
// the name and the dosages from field 6 on, so the . for an absent ALT keeps the later fields in
// place. A record with 3 samples gives 5 + 3 = 8 fields in a dosage mode and 5 + 9 = 14 in a
// probability mode. A missing DS takes part as a dosage of 0 and is not left out: PhenoBins still
// counts the individual, so 2, 2 and . in one bin average 4 / 3.
const std::string_view kVcfNote =
    "The modes with a -vcf-field option also read their genotype file as VCF or BCF (plain, gzip- or "
    "bgzip-compressed, or BCF; recognised by content) through htslib. Each record with at most one ALT allele "
    "reads as the text line CHROM ID POS REF ALT followed by one entry per sample, in the header's order of "
    "samples; REF is the first allele and ALT the second (. when there is none), so a dosage counts ALT copies. "
    "Probability modes take the triplets of the FORMAT field GP; dosage modes take DS, or with -vcf-field GP "
    "the dosage GP2 + 2 GP3 in single precision. Every value is the float htslib reads, written as the "
    "shortest decimal that reads back as that float, then read by the mode's own number rule, so a VCF "
    "written from a genotype file of short decimals gives the outputs of that file. A missing GP (.) reads "
    "as 0 0 0 (no call), a missing value inside a triplet as 0; a missing DS reads as ., text that is not a "
    "number, which the dosage modes read as 0. Records with more than one ALT allele are skipped and their "
    "count is printed when the file is closed. A sample with another number of values (a haploid GP, say), "
    "a probability mode given -vcf-field DS and a header without the field or with it not of Type=Float stop "
    "the run with a message. Under -delim tab the scans get the fields separated by tabs, otherwise every "
    "mode gets them separated by blanks. A VCF or BCF from a pipe that a mode reads more than once is copied "
    "whole to an unnamed temporary file under $TMPDIR (or /tmp) first. With -threads above 1, htslib inflates bgzip blocks on up to four "
    "threads of its own.";
