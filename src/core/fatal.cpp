// fatal.cpp: ending a run with a message, without losing what was already written.
#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/console.h"
#include "core/progress.h"
#include "core/table.h"

void fatal(std::string_view msg) {
    progressMeter().clear();  // the message starts a line of its own on a shared terminal
    flushConsole();           // gathered console text comes before the message
    std::fflush(stdout);
    std::fwrite(msg.data(), 1, msg.size(), stdout);
    std::fflush(stdout);
    closeOpenWriters();
    std::fflush(nullptr);
    std::exit(1);
}

void needOption(std::string_view option) {
    std::string msg = "You need to specify '";
    msg.append(option);
    msg.append("'.\n\n");
    fatal(msg);
}

void fatalShortLine(std::string_view path, uint64_t lineNo, size_t nFields, size_t needed) {
    std::string msg = "Line " + std::to_string(lineNo) + " of ";
    msg.append(path);
    msg += " has " + std::to_string(nFields) + " fields, fewer than the " + std::to_string(needed) +
           " needed\n";
    fatal(msg);
}
