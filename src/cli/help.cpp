// help.cpp: help, version and manual page, all from the mode table.
#include "cli/help.h"

#include "cli/guide.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Prints the summary of all modes, the help of one mode and the manual page, each built from the
// mode table and the shared guide texts, so a changed row shows up in all three. The two help
// printers send options through printOptions and longer texts through wrapped, which breaks lines
// for a console. printManPage prints the same rows with roff requests around them and passes their
// text through roff, leaving line breaking to the formatter. Everything goes straight to standard
// output in reading order, and no state is kept between calls.
std::string namesText(const Mode& m) {
    std::string text(m.names[0]);
    for (size_t i = 1; i < m.names.size(); ++i) text += (i == 1 ? " (also " : ", ") + std::string(m.names[i]);
    if (m.names.size() > 1) text += ")";
    return text;
}

// Both passes of printOptions use this text, for example "-file FILE", so the width measured is
// the width printed.
std::string optionHead(const Option& o) { return std::string(o.name) + " " + std::string(o.arg); }

// The empty test comes first, so an option without a default gets no brackets. A default of 5
// gives " [default: 5]"; the leading blank lets callers append the result directly to the help
// text.
std::string defaultText(const Option& o) {
    if (o.dflt.empty()) return "";
    if (o.dflt == kRequired) return " (required)";
    return " [default: " + std::string(o.dflt) + "]";
}

// Measures the longest option head first, then pads every head to it so the help texts line up. In
// family the longest is "-showmatrix yes" with 15 characters, so at indent 4 each help text
// follows 4 + 15 + 2 = 21 characters. The texts are string views, so they are printed with an
// explicit length and need no terminating null.
void printOptions(const Mode& m, int indent) {
    size_t width = 0;
    for (const Option& o : m.options) width = std::max(width, optionHead(o).size());
    for (const Option& o : m.options)
        std::printf("%*s%-*s  %.*s%s\n", indent, "", int(width), optionHead(o).c_str(), int(o.help.size()),
                    o.help.data(), defaultText(o).c_str());
}

// The manual page says this in its own words under COMPRESSED FILES and PROGRESS, so a change here
// has to be made there too.
constexpr const char* kFilesNote =
    "Input files may be gzip-compressed (also bgzip files of many members); they are\n"
    "recognised by their content, not their name. An output name ending in .gz is written\n"
    "gzip-compressed; files named after it (NAME.gz.stats and the like) are written plain.\n"
    "While a large input is read, a progress line is shown on standard error when it is a terminal.\n";

// text in lines of at most kWidth characters, the first starting after first, the others indented
// by indent blanks.
constexpr size_t kWidth = 100;
// Keeps two strings: out collects the whole result, line only the current line, whose length
// decides the breaks. out must be declared first, because it copies first before line takes it
// over. Runs of blanks shrink to one, and empty text gives first and a newline.
std::string wrapped(std::string_view text, std::string first, size_t indent) {
    std::string out = first, line = std::move(first);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(pos, end - pos);
        // A line holding nothing but its indent takes the next word whatever its length. Without
        // this, a word too long for any line would leave a blank line above it; words are never
        // split.
        const bool fresh = line.size() <= indent && line.find_first_not_of(' ') == std::string::npos;
        // The 1 stands for the separating blank: after 94 characters a word of 5 still fits (94 +
        // 1 + 5 = 100), while one of 6 starts a new line.
        if (!fresh && line.size() + 1 + word.size() > kWidth) {
            out += '\n';
            out.append(indent, ' ');
            line.assign(indent, ' ');
        } else if (!line.empty() && line.back() != ' ') {
            // Skipped when the line already ends in a blank, as after a label such as "  corvex
            // -out: ", so no double blank appears.
            out += ' ';
            line += ' ';
        }
        out += word;
        line += word;
        // Steps over the blank. After the last word pos becomes one more than the text's size,
        // which ends the loop.
        pos = end + 1;
    }
    return out + "\n";
}

// An empty mode selects the rows of every mode. Otherwise the comparison is exact, so the caller
// has to pass the mode's first name and not an alias.
void printOutputFiles(std::string_view mode) {
    for (const OutputFile& f : outputFiles())
        if (mode.empty() || f.mode == mode)
            std::fputs(wrapped(f.text, "  " + std::string(f.mode) + " " + std::string(f.name) + ": ", 6).c_str(), stdout);
}

// The genotype modes, which read VCF and BCF too: the modes with a -vcf-field.
bool readsVcf(const Mode& m) {
    // Looking for the option instead of keeping a list of modes means a row that gains -vcf-field
    // gets the VCF paragraph by itself. Renaming the option would silently drop it.
    return std::any_of(m.options.begin(), m.options.end(), [](const Option& o) { return o.name == "-vcf-field"; });
}

// The scans, whose hits carry p-values: the modes with a -statlimit.
bool givesPValues(const Mode& m) {
    return std::any_of(m.options.begin(), m.options.end(), [](const Option& o) { return o.name == "-statlimit"; });
}

// Text for roff: backslashes and minus signs escaped, no control character at a line start.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Without the escapes roff would read a backslash as the start of a command and could set
        // a minus as a hyphen, which breaks options copied from the page: "-file" becomes
        // "\-file".
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // roff takes a line starting with a dot or an apostrophe as a request and would not print it.
    // The zero-width \& goes in after the loop, so its own backslash is not escaped. Only the
    // start of the string is checked, not lines after a newline within it.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

// Goes from general to particular: usage, notes on files, each mode in table order, then the guide
// texts and examples.
void printHelp() {
    std::printf("TARVEN v. %s: a console toolbox for genetic-association data.\n\n", TARVEN_VERSION);
    std::printf(
        "Usage:\n"
        "  tarven -M MODE -option value ...   run one mode (-m works too)\n"
        "  tarven -M MODE --help              the options of one mode (-h too)\n"
        "  tarven --help                      this summary (-h too)\n"
        "  tarven --version                   the version line\n\n");
    std::fputs(kFilesNote, stdout);
    std::printf("\nModes, each with its options:\n");
    for (const Mode& m : modeTable()) {
        std::printf("\n  %s: %.*s\n", namesText(m).c_str(), int(m.summary.size()), m.summary.data());
        printOptions(m, 4);
    }
    std::printf("\nOutput files (a name made from -out is made from the input's name when -out is not given):\n");
    printOutputFiles("");
    std::printf("\nStandard streams and pipes:\n%s", wrapped(kStreamsNote, "  ", 2).c_str());
    std::printf("\nP-values:\n%s", wrapped(kPValueNote, "  ", 2).c_str());
    std::printf("\nVCF and BCF genotypes:\n%s", wrapped(kVcfNote, "  ", 2).c_str());
    std::printf("\nExamples:\n");
    for (const Example& e : examples())
        std::printf("  # %.*s\n  %.*s\n", int(e.what.size()), e.what.data(), int(e.command.size()), e.command.data());
    std::printf("\nUser guide and info: %s\nEmail: %s\n", TARVEN_GUIDE_URL, TARVEN_CONTACT);
}

// Uses the row's first name throughout, so asking for "gentoad" shows the usage line and output
// files of gentoAD.
void printModeHelp(const Mode& m) {
    std::printf("%s: %.*s\n\n", namesText(m).c_str(), int(m.summary.size()), m.summary.data());
    std::printf("Usage: tarven -M %.*s -option value ...\n\nOptions:\n", int(m.names[0].size()), m.names[0].data());
    printOptions(m, 2);
    std::printf("\nOutput files:\n");
    printOutputFiles(m.names[0]);
    // The two paragraphs depend on the mode's options: gwas2 prints both, avgAD only the one on
    // VCF, family neither.
    if (givesPValues(m)) std::printf("\nP-values:\n%s", wrapped(kPValueNote, "  ", 2).c_str());
    if (readsVcf(m)) std::printf("\nVCF and BCF genotypes:\n%s", wrapped(kVcfNote, "  ", 2).c_str());
    std::printf("\n");
    std::fputs(kFilesNote, stdout);
    std::fputs(wrapped(kStreamsNote, "", 0).c_str(), stdout);
}


// Fixed passages are written with their roff escapes in place, while text from the tables and
// macros goes through roff, except the version in the title line. Escaping a fixed passage again
// would print its font commands as text.
void printManPage() {
    std::printf(".TH TARVEN 1 \"\" \"TARVEN %s\" \"User Commands\"\n", TARVEN_VERSION);
    // This text is a printf format, so a percent sign added to it has to be doubled.
    std::printf(
        ".SH NAME\n"
        "tarven \\- console toolbox for genetic\\-association data\n"
        ".SH SYNOPSIS\n"
        ".B tarven \\-M\n.I mode\n.RI [ option\\ value \" ...]\"\n"
        ".br\n.B tarven \\-M\n.I mode\n.B \\-\\-help\n"
        ".br\n.B tarven \\-\\-help\n"
        ".br\n.B tarven \\-\\-version\n"
        ".SH DESCRIPTION\n"
        "TARVEN reads genotype files, phenotype tables, relatedness tables and association results,\n"
        "and runs one mode over them per call.\n"
        "The mode is named after \\fB\\-M\\fR (or \\fB\\-m\\fR);\n"
        "the mode's settings follow as pairs of an option name and its value, in any order.\n"
        "Results go to files named by \\fB\\-out\\fR or after the input;\n"
        "settings, messages and summaries go to standard output\n"
        "(to standard error when an output is \\fB\\-\\fR, standard output).\n"
        ".PP\n"
        "\\fB\\-\\-help\\fR (or \\fB\\-h\\fR) and \\fB\\-\\-version\\fR are understood as the only argument,\n"
        "and \\fB\\-\\-help\\fR after \\fB\\-M\\fR \\fImode\\fR as the third and last;\n"
        "anywhere else they are ordinary words, so an option's value is never taken for them.\n"
        ".SH COMPRESSED FILES\n"
        "Input files may be gzip\\-compressed, also as many members (bgzip);\n"
        "they are recognised by their first bytes, not their name, and read as their decompressed text.\n"
        "A damaged or truncated compressed file ends the run with a message.\n"
        "An output name ending in \\fI.gz\\fR is written gzip\\-compressed;\n"
        "files whose names are made from it by appending a suffix, such as\n"
        "\\fINAME.gz.stats\\fR, are written plain.\n"
        ".SH THREADS\n"
        "Modes with a \\fB\\-threads\\fR option run on that many threads,\n"
        "by default on every CPU the process may use (its CPU affinity, as \\fBtaskset\\fR sets it).\n"
        "Every output file and every console line is the same at every thread count.\n"
        "With more than one thread, a plain (not compressed) input file is read where the system\n"
        "keeps it, mapped into memory; a file that another program shortens while it is read\n"
        "ends the run with \\(lqError reading \\fIFILE\\fR: the file became shorter while it was read\\(rq,\n"
        "after the output of everything before.\n"
        ".SH PROGRESS\n"
        "While a large input is read and standard error is a terminal, a line on standard error\n"
        "shows the bytes read, the rate and the time left. It is never written elsewhere.\n"
        ".SH MODES\n");
    // The format adds the closing full stop, so summaries and option helps in the table must not
    // end in one.
    for (const Mode& m : modeTable()) {
        std::printf(".SS \"%s\"\n%s.\n", roff(namesText(m)).c_str(), roff(m.summary).c_str());
        // .BI sets its arguments in bold and italic by turns and joins them without a gap, hence
        // the blank inside the quotes after the option name. The argument word stands unquoted and
        // so must not contain a blank.
        for (const Option& o : m.options)
            std::printf(".TP\n.BI \"%s \" %s\n%s%s.\n", roff(o.name).c_str(), roff(o.arg).c_str(), roff(o.help).c_str(),
                        roff(defaultText(o)).c_str());
    }
    std::printf(".SH OUTPUT FILES\n"
                "A name made from \\fB\\-out\\fR is made from the input's name when \\fB\\-out\\fR is not given.\n");
    // Remembers the mode of the previous row, so a heading is printed only when the mode changes.
    // The rows of one mode must stand together in the guide, or its heading would appear again.
    std::string_view mode;
    for (const OutputFile& f : outputFiles()) {
        if (f.mode != mode) std::printf(".SS \"%s\"\n", roff(f.mode).c_str());
        mode = f.mode;
        std::printf(".TP\n.B \"%s\"\n%s.\n", roff(f.name).c_str(), roff(f.text).c_str());
    }
    std::printf(".SH STANDARD STREAMS AND PIPES\n%s\n", roff(kStreamsNote).c_str());
    std::printf(".SH P-VALUES\n%s\n", roff(kPValueNote).c_str());
    std::printf(".SH VCF AND BCF GENOTYPES\n%s\n", roff(kVcfNote).c_str());
    std::printf(".SH EXAMPLES\n");
    // The .nf and .fi requests switch line filling off and on again, so a command keeps its own
    // line instead of being joined with its neighbours.
    for (const Example& e : examples())
        std::printf(".PP\n%s:\n.RS 4\n.nf\n%s\n.fi\n.RE\n", roff(e.what).c_str(), roff(e.command).c_str());
    std::printf(
        ".SH EXIT STATUS\n"
        "0 when the mode ran to its end, for a command line without arguments and for the help texts;\n"
        "1 when a run stops at a problem or names no mode, with a message on standard output.\n"
        ".SH SEE ALSO\n"
        "User guide: %s\n"
        ".SH AUTHORS\n"
        "%s\n",
        roff(TARVEN_GUIDE_URL).c_str(), roff(TARVEN_CONTACT).c_str());
}
