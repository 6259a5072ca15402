// help.cpp: help, version and manual page, all from the mode table.
#include "cli/help.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string namesText(const Mode& m) {
    std::string text(m.names[0]);
    for (size_t i = 1; i < m.names.size(); ++i) text += (i == 1 ? " (also " : ", ") + std::string(m.names[i]);
    if (m.names.size() > 1) text += ")";
    return text;
}

std::string optionHead(const Option& o) { return std::string(o.name) + " " + std::string(o.arg); }

std::string defaultText(const Option& o) {
    if (o.dflt.empty()) return "";
    if (o.dflt == kRequired) return " (required)";
    return " [default: " + std::string(o.dflt) + "]";
}

void printOptions(const Mode& m, int indent) {
    size_t width = 0;
    for (const Option& o : m.options) width = std::max(width, optionHead(o).size());
    for (const Option& o : m.options)
        std::printf("%*s%-*s  %.*s%s\n", indent, "", int(width), optionHead(o).c_str(), int(o.help.size()),
                    o.help.data(), defaultText(o).c_str());
}

constexpr const char* kFilesNote =
    "Input files may be gzip-compressed (also bgzip files of many members); they are\n"
    "recognised by their content, not their name. An output name ending in .gz is written\n"
    "gzip-compressed; files named after it (NAME.gz.stats and the like) are written plain.\n"
    "While a large input is read, a progress line is shown on standard error when it is a terminal.\n";

// Text for roff: backslashes and minus signs escaped, no control character at a line start.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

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
    std::printf("\nUser guide and info: %s\nEmail: %s\n", TARVEN_GUIDE_URL, TARVEN_CONTACT);
}

void printModeHelp(const Mode& m) {
    std::printf("%s: %.*s\n\n", namesText(m).c_str(), int(m.summary.size()), m.summary.data());
    std::printf("Usage: tarven -M %.*s -option value ...\n\nOptions:\n", int(m.names[0].size()), m.names[0].data());
    printOptions(m, 2);
    std::printf("\n");
    std::fputs(kFilesNote, stdout);
}


void printManPage() {
    std::printf(".TH TARVEN 1 \"\" \"TARVEN %s\" \"User Commands\"\n", TARVEN_VERSION);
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
        "settings, messages and summaries go to standard output.\n"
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
        ".SH PROGRESS\n"
        "While a large input is read and standard error is a terminal, a line on standard error\n"
        "shows the bytes read, the rate and the time left. It is never written elsewhere.\n"
        ".SH MODES\n");
    for (const Mode& m : modeTable()) {
        std::printf(".SS \"%s\"\n%s.\n", roff(namesText(m)).c_str(), roff(m.summary).c_str());
        for (const Option& o : m.options)
            std::printf(".TP\n.BI \"%s \" %s\n%s%s.\n", roff(o.name).c_str(), roff(o.arg).c_str(), roff(o.help).c_str(),
                        roff(defaultText(o)).c_str());
    }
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
