// fatal.cpp: ending a run with a message, without losing what was already written.
#include "core/fatal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/progress.h"

namespace {
void (*fatalHandler)() = nullptr;
bool stdoutClosed = false;  // standard output was closed when the run started

// What atFatal registered, in that order.
std::vector<void (*)()>& fatalFlushes() {
    static std::vector<void (*)()> list;
    return list;
}
}  // namespace

void setFatalHandler(void (*handler)()) { fatalHandler = handler; }

void atFatal(void (*f)()) { fatalFlushes().push_back(f); }

void fatal(std::string_view msg) {
    progressMeter().clear();  // the message starts a line of its own on a shared terminal
    flushConsole();           // gathered console text comes before the message
    std::fflush(stdout);
    std::fwrite(msg.data(), 1, msg.size(), stdout);
    std::fflush(stdout);
    for (void (*f)() : fatalFlushes()) f();
    std::fflush(nullptr);
    if (fatalHandler) fatalHandler();
    std::exit(1);
}

void guardProcess() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // the lowest free number is fd itself, as the lower ones are open by now
        if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) == fd && fd == 1) stdoutClosed = true;
    }
}

void fatalOutOfMemory() { fatal("Out of memory\n"); }

int finishStdout() {
    bool flushFailed = std::fflush(stdout) != 0;
    int err = errno;
    if (stdoutClosed) {
        flushFailed = true;
        err = EBADF;
    }
    if (!flushFailed && !std::ferror(stdout)) return 0;
    std::string msg = "Error writing standard output";
    if (flushFailed) msg += std::string(": ") + std::strerror(err);
    msg += "\n";
    std::fputs(msg.c_str(), stderr);
    return 1;
}

void needOption(std::string_view option) {
    std::string msg = "You need to specify '";
    msg.append(option);
    msg.append("'.\n\n");
    fatal(msg);
}

std::string shortLineText(std::string_view path, uint64_t lineNo, size_t nFields, size_t needed) {
    std::string msg = "Line " + std::to_string(lineNo) + " of ";
    msg.append(path);
    msg += " has " + std::to_string(nFields) + " fields, fewer than the " + std::to_string(needed) +
           " needed\n";
    return msg;
}

void fatalShortLine(std::string_view path, uint64_t lineNo, size_t nFields, size_t needed) {
    fatal(shortLineText(path, lineNo, nFields, needed));
}
