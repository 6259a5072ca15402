// fuzz_util.h: what the fuzz targets share. A run that ends with fatal() returns to the target
// through an exception instead of leaving the process, so the fuzzer goes on with the next input
// and a run that ends with a message counts as handled.
#pragma once
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/fatal.h"

struct FatalExit {};

// Installs the handler once; call from LLVMFuzzerInitialize.
inline void catchFatal() {
    setFatalHandler([] { throw FatalExit{}; });
}

// Runs f; true when it returned, false when it ended the run with fatal().
template <class F>
bool runsToEnd(F&& f) {
    try {
        f();
        return true;
    } catch (const FatalExit&) {
        return false;
    }
}

// A directory of the process's own for the files a target writes, reused by every input and
// removed at exit. It lives under TARVEN_FUZZ_TMP, else /dev/shm where it exists (emptying and
// rewriting a file on ext4 waits for the disk at every close), else /tmp.
inline const std::string& scratchDir() {
    static const std::string dir = [] {
        const char* base = getenv("TARVEN_FUZZ_TMP");
        if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = std::string(base) + "/tarven-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            perror("mkdtemp");
            abort();
        }
        static std::string made;
        made = tmpl;
        atexit([] {  // the targets write plain files only
            if (DIR* d = opendir(made.c_str())) {
                while (dirent* e = readdir(d))
                    if (e->d_name[0] != '.') unlink((made + "/" + e->d_name).c_str());
                closedir(d);
            }
            rmdir(made.c_str());
        });
        return tmpl;
    }();
    return dir;
}

inline void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) {
        perror(path.c_str());
        abort();
    }
}

// Aborts with a message: a finding.
[[noreturn]] inline void finding(const std::string& what) {
    fprintf(stderr, "FINDING: %s\n", what.c_str());
    abort();
}

// The console of the code under test goes nowhere; the fuzzer writes to standard error.
inline void quietStdout() {
    if (!freopen("/dev/null", "w", stdout)) abort();
}
