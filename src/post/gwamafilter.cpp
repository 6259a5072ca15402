// gwamafilter.cpp: keeps the rows of a meta-analysis result table whose direction column (one
// "+", "-" or "?" per study) shows at most two studies without data and a majority direction.
#include "modes.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/options.h"
#include "core/table.h"

namespace post {

namespace {
std::string inName, outName;
std::string delim = "\t";
long long column = 0;  // 1-based
bool header = false;

void readOptions() {
    inName = requiredOption("-file");
    outName = outNameAnnounced(inName);
    auto d = lookup("-delim");
    delim = d ? delimOrLiteral(*d, DelimTable::Full) : "\t";
    column = intOption(lookup("-column"), 0);
    if (column < 1) fatal("Incorrect column\n");
    header = flagOption(lookup("-header"));
}

// Characters other than the three direction signs are not counted.
bool passes(std::string_view directions) {
    int plus = 0, minus = 0, missing = 0;
    for (char c : directions) {
        if (c == '+')
            ++plus;
        else if (c == '-')
            ++minus;
        else if (c == '?')
            ++missing;
    }
    return missing <= 2 && plus != minus;
}
}  // namespace

void gwamaFilter() {
    readOptions();
    std::printf("running gwamaFilter()\n\n");

    guardFiles({inName}, {outName});
    Writer out;
    out.openOrFail(outName, "");
    LineReader in;
    in.openOrFail(inName, "");

    if (header) {
        if (auto line = in.next()) {
            out.put(*line);
            out.put('\n');
        }
    }
    const size_t needed = size_t(column);
    std::vector<std::string_view> f;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        split(*line, delim, f);
        if (f.size() < needed) fatalShortLine(inName, in.lineNumber(), f.size(), needed);
        if (passes(f[needed - 1])) {
            out.put(*line);
            out.put('\n');
        }
    }
    in.close();
    out.close();
}

}  // namespace post
