// fuzz_mode.cpp: one mode's whole input path on a fuzzed file. The row of tests/robust/modes.txt
// named by TARVEN_FUZZ_ROW gives the command line: the fuzzed bytes become @IN, the outputs go
// to a scratch directory, and the dispatcher itself (runTarven, the whole program but main) runs
// the mode, exactly as the program does. A run must return or end with
// fatal() (status 1); anything else (a crash, a sanitizer report, another exit, a hang past
// -timeout) is a finding.
//     TARVEN_FUZZ_ROW=gentoAD-stats build-asan/tests/fuzz/fuzz_mode CORPUS_DIR
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "core/guard.h"
#include "core/options.h"
#include "fuzz_util.h"


namespace {
std::vector<std::string> words;  // the command line, placeholders replaced; argv[0] first
std::string inPath;

// Splits a line as the shell would for plain words, 'single' and "double" quotes and \ escapes.
std::vector<std::string> shellWords(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    bool inWord = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == ' ' || c == '\t') {
            if (inWord) out.push_back(cur);
            cur.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            size_t e = s.find('\'', i + 1);
            if (e == std::string::npos) e = s.size();
            cur += s.substr(i + 1, e - i - 1);
            i = e;
        } else if (c == '"') {
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && i + 1 < s.size() && std::string_view("\"\\$`").find(s[i + 1]) != std::string_view::npos) ++i;
                cur += s[i];
            }
        } else if (c == '\\' && i + 1 < s.size()) {
            cur += s[++i];
        } else {
            cur += c;
        }
    }
    if (inWord) out.push_back(cur);
    return out;
}

std::string baseName(const std::string& p) { return p.substr(p.rfind('/') + 1); }

void copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) finding("fixture " + from + " not found");
    std::ofstream(to, std::ios::binary) << in.rdbuf();
}

void setUp() {
    const char* row = getenv("TARVEN_FUZZ_ROW");
    if (!row || !*row) finding("set TARVEN_FUZZ_ROW to a row name of " TARVEN_ROBUST_TABLE);
    const char* table = getenv("TARVEN_FUZZ_TABLE");
    const std::string tablePath = table && *table ? table : TARVEN_ROBUST_TABLE;
    const std::string fixtures = tablePath.substr(0, tablePath.rfind('/')) + "/../cli/";
    std::ifstream in(tablePath);
    std::string line;
    std::vector<std::string> w;
    while (std::getline(in, line)) {
        w = shellWords(line);
        if (!w.empty() && w[0] == row) break;
        w.clear();
    }
    if (w.size() < 3) finding(std::string("row ") + row + " not found in " + tablePath);
    const std::string& dir = scratchDir();
    inPath = dir + "/" + baseName(w[1]);
    words = {"tarven"};
    for (size_t i = 2; i < w.size(); ++i) {
        const std::string& a = w[i];
        if (a == "@IN") {
            words.push_back(inPath);
        } else if (a == "@OUT") {
            words.push_back(dir + "/output");
        } else if (a.rfind("@FIX/", 0) == 0) {
            const std::string to = dir + "/" + baseName(a);
            copyFile(fixtures + a.substr(5), to);
            words.push_back(to);
        } else {
            words.push_back(a);
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setUp();
    catchFatal();
    quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeFile(inPath, data, size);
    // what a run that ends early leaves behind in process-wide state
    Switches.clear();
    resetGuard();
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    runsToEnd([&] { runTarven(int(argv.size() - 1), argv.data()); });
    return 0;
}
