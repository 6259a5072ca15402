// fuzz_tokens.cpp: the token stream against a reference split of the file at white space (blank,
// tab, line feed, vertical tab, form feed, carriage return), read as texts, as numbers (also by
// their spans through DoubleCache) and skipped. The first byte picks the block size of the line
// reader and how each token is read; the rest is the file.
#include <string>
#include <string_view>
#include <vector>

#include "core/guard.h"
#include "core/numbers.h"
#include "core/token_stream.h"
#include "fuzz_util.h"

namespace {
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::vector<std::string> referenceTokens(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && space(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !space(text[i])) ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

bool same(double a, double b) { return (a != a && b != b) || std::memcmp(&a, &b, sizeof a) == 0; }

const size_t kBlocks[] = {1, 3, 16, 4096};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    catchFatal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    // a file that starts like a compressed one is read as such, which is not what this target tests
    if (text.size() >= 2 && ((text[0] == '\x1f' && text[1] == '\x8b') || text.substr(0, 3) == "BZh" ||
                             text.substr(0, 4) == "\x28\xb5\x2f\xfd" || text.substr(0, 6) == std::string_view("\xfd" "7zXZ\0", 6)))
        return 0;
    resetGuard();
    const std::string path = scratchDir() + "/tokens.txt";
    writeFile(path, data + 1, size - 1);
    const std::vector<std::string> want = referenceTokens(text);
    // token i is read as a number when bit i % 6 of mode is set, else as text, except that
    // every seventh one is skipped
    const unsigned mode = data[0] >> 2;
    DoubleCache cache;  // both passes: the second finds the values of the first

    for (int pass = 0; pass < 2; ++pass) {  // the second pass after a rewind
        LineReader in;
        in.setBlockSize(kBlocks[data[0] & 3]);
        if (!in.open(path)) finding("cannot open " + path);
        TokenStream tokens(in);
        if (pass == 1) {
            while (tokens.skip(3)) {
            }
            if (tokens.more()) finding("a token after a failed skip");
            tokens.rewind();
        }
        size_t i = 0;
        for (;; ++i) {
            if (i % 7 == 6) {
                if (!tokens.skip(1)) break;
                if (i >= want.size()) finding("more tokens than the reference");
                continue;
            }
            if (!tokens.more()) break;
            if (i >= want.size()) finding("more tokens than the reference");
            if ((mode >> (i % 6)) & 1) {
                const double value = parseDouble(want[i]);
                const std::string which = "token " + std::to_string(i) + " \"" + want[i] + "\" ";
                if (!same(tokens.number(0), value)) finding(which + "read as a number differs from parseDouble");
                const size_t span = tokens.available() > 1 ? size_t(tokens.starts()[1] - tokens.starts()[0]) : 0;
                if (span > 0 && !same(cache.read(tokens.start(0), span), value))
                    finding(which + "read from its span differs from parseDouble");
            } else if (tokens.text(0) != want[i]) {
                finding("token " + std::to_string(i) + " differs");
            }
            tokens.take(1);
        }
        if (i != want.size()) finding("fewer tokens than the reference");
    }
    return 0;
}
