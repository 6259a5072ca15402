// guard.cpp: identities of the run's inputs and outputs, and the refusal of an output that names
// one of them.
#include "core/guard.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "core/fatal.h"
#include "core/table.h"

namespace {
// A regular file by device and inode, with the name it was given under. Only regular files are
// compared: writing to a device or a pipe that is also read (/dev/null, a terminal) destroys
// nothing.
struct FileId {
    dev_t dev;
    ino_t ino;
    std::string path;
    const void* owner;  // the open InputFile or Writer; nullptr for a declared input
    bool isInput;
};

std::vector<FileId>& known() {
    static std::vector<FileId> list;
    return list;
}

bool regularId(const struct stat& st, dev_t& dev, ino_t& ino) {
    if (!S_ISREG(st.st_mode)) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

bool idOfPath(const std::string& path, dev_t& dev, ino_t& ino) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && regularId(st, dev, ino);
}

// The directory of path resolved, then its last component: two names of a file that does not
// exist yet are the same when this is.
std::string canonicalName(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    char buf[PATH_MAX];
    if (!realpath(dir.c_str(), buf)) return path;
    return std::string(buf) + "/" + base;
}

[[noreturn]] void refuseInput(const std::string& out, const std::string& in) {
    fatal("Output file " + out + " is the input file " + in + "; give the output another name\n");
}

[[noreturn]] void refuseOutput(const std::string& out, const std::string& other) {
    fatal("Output files " + other + " and " + out + " are the same file; give them different names\n");
}

void remember(dev_t dev, ino_t ino, const std::string& path, const void* owner, bool isInput) {
    auto& list = known();
    if (!owner)
        for (const FileId& f : list)
            if (!f.owner && f.isInput && f.dev == dev && f.ino == ino) return;  // declared already
    list.push_back({dev, ino, path, owner, isInput});
}
}  // namespace

void protectInput(std::string_view path) {
    dev_t dev;
    ino_t ino;
    if (!path.empty() && path != "-" && idOfPath(std::string(path), dev, ino)) remember(dev, ino, std::string(path), nullptr, true);
}

void guardFiles(std::initializer_list<std::string_view> inputs, std::initializer_list<std::string_view> outputs) {
    for (std::string_view in : inputs) protectInput(in);
    std::vector<std::string> outs;
    for (std::string_view o : outputs) {
        refuseNameFromDash(o);  // before anything is written to the output that is "-"
        if (!o.empty() && o != "-") outs.emplace_back(o);
    }  // "-" is standard output, no file
    for (size_t i = 0; i < outs.size(); ++i) {
        refuseOverwrite(outs[i]);
        struct stat st;
        if (stat(outs[i].c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;  // a device, a pipe
        dev_t dev, d2;
        ino_t ino, i2;
        const bool exists = idOfPath(outs[i], dev, ino);
        for (size_t j = 0; j < i; ++j) {
            const bool same = exists ? idOfPath(outs[j], d2, i2) && d2 == dev && i2 == ino
                                     : canonicalName(outs[j]) == canonicalName(outs[i]);
            if (same) refuseOutput(outs[i], outs[j]);
        }
    }
}

void refuseOverwrite(const std::string& path) {
    dev_t dev;
    ino_t ino;
    if (path.empty() || !idOfPath(path, dev, ino)) return;
    for (const FileId& f : known()) {
        if (f.dev != dev || f.ino != ino) continue;
        if (f.isInput) refuseInput(path, f.path);
        refuseOutput(path, f.path);
    }
}

void noteInputOpen(const void* who, int fd, const std::string& path) {
    struct stat st;
    dev_t dev;
    ino_t ino;
    if (fstat(fd, &st) == 0 && regularId(st, dev, ino)) remember(dev, ino, path, who, true);
}

void noteOutputOpen(const void* who, int fd, const std::string& path) {
    struct stat st;
    dev_t dev;
    ino_t ino;
    if (fstat(fd, &st) == 0 && regularId(st, dev, ino)) remember(dev, ino, path, who, false);
}

void noteClosed(const void* who) {
    std::erase_if(known(), [who](const FileId& f) { return f.owner == who; });
}

void resetGuard() {
    std::erase_if(known(), [](const FileId& f) { return f.owner == nullptr; });
}
