// fuzz_probs.cpp: the word-wise probability readers and the two genotype token scanners.
//   - readProb and skipField (blank and white-space separators) and probOfField on a fuzzed line
//     followed by fuzzed bytes: each field's end and value as a reference split and parseFloat
//     give them, whatever the bytes after the line; readDoubleWords and readTenThousandths the
//     same against parseDouble;
//   - TokenStream over the same text as a file: the tokens of a reference white-space split;
//   - the regression scan's GenoTokenizer fed the text in blocks of a fuzzed size: the same
//     markers, values and stop as when it is fed in one block.
// The first byte picks the block size and the number of probability fields per line.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/guard.h"
#include "core/probs.h"
#include "core/token_stream.h"
#include "scan/regscan/tokenizer.h"
#include "fuzz_util.h"

namespace {
bool same(float a, float b) { return (a != a && b != b) || std::memcmp(&a, &b, sizeof a) == 0; }
bool same(double a, double b) { return (a != a && b != b) || std::memcmp(&a, &b, sizeof a) == 0; }
bool white(char c) { return c == ' ' || (unsigned char)(c - '\t') <= '\r' - '\t'; }

template <class Sep, class IsSep>
void checkFields(std::string_view line, IsSep isSep, const char* what) {
    const char* p = line.data();
    const char* end = p + line.size();
    size_t start = 0;
    for (;;) {
        size_t stop = start;
        while (stop < line.size() && !isSep(line[stop])) ++stop;
        const std::string_view field = line.substr(start, stop - start);
        const float want = parseFloat(field);
        if (skipField<Sep>(p, end) != line.data() + stop) finding(std::string(what) + ": skipField ends elsewhere");
        float got;
        if (readProb<Sep>(p, end, got) != line.data() + stop) finding(std::string(what) + ": readProb ends elsewhere");
        if (!same(got, want)) finding(std::string(what) + ": readProb(\"" + std::string(field) + "\") differs from parseFloat");
        if (!same(probOfField(p, field.size()), want)) finding(std::string(what) + ": probOfField differs");
        double d;
        if (readDoubleWords<Sep>(p, end, d) != line.data() + stop) finding(std::string(what) + ": readDoubleWords ends elsewhere");
        if (!same(d, parseDouble(field))) finding(std::string(what) + ": readDoubleWords differs from parseDouble");
        int m;
        if (readTenThousandths<Sep>(p, end, m) != line.data() + stop) finding(std::string(what) + ": readTenThousandths ends elsewhere");
        if (m >= 0 && !same(double(m) / 1e4, parseDouble(field))) finding(std::string(what) + ": readTenThousandths differs");
        if (stop == line.size()) break;
        start = stop + 1;
        p = line.data() + start;
    }
}

struct Run {
    std::vector<std::string> markers;
    std::vector<float> probs;
    bool stopped = false;
};

Run tokenize(std::string_view text, int nProbs, size_t block) {
    Run r;
    const size_t nValues = 2 * size_t(nProbs / 3);
    scan::GenoTokenizer tok(nProbs, "fuzz.gen", [&](std::string_view m, const float* g) {
        r.markers.emplace_back(m);
        r.probs.insert(r.probs.end(), g, g + nValues);
    });
    std::vector<char> buf(block + scan::GenoTokenizer::kPadding, '7');
    r.stopped = !runsToEnd([&] {
        for (size_t off = 0; off < text.size(); off += block) {
            const size_t n = std::min(block, text.size() - off);
            std::memcpy(buf.data(), text.data() + off, n);
            tok.feed(buf.data(), n);
        }
        tok.finish();
    });
    return r;
}

const size_t kBlocks[] = {1, 2, 5, 8, 13, 64, 100, 4096};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    catchFatal();
    quietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    // the first line, in a buffer followed by 16 fuzzed bytes (the text again, or filler)
    const std::string_view line = text.substr(0, std::min(text.find('\n'), text.size()));
    std::vector<char> buf(line.begin(), line.end());
    for (size_t i = 0; i < 16; ++i) buf.push_back(i < text.size() ? text[text.size() - 1 - i] : ' ');
    const std::string_view inBuf(buf.data(), line.size());
    checkFields<BlankSep>(inBuf, [](char c) { return c == ' '; }, "blank fields");
    checkFields<SpaceSep>(inBuf, white, "white-space fields");

    // TokenStream over the text as a file (compressed-looking text is left to fuzz_lines)
    if (!(text.size() >= 2 && text[0] == '\x1f' && text[1] == '\x8b') && text.substr(0, 3) != "BZh" &&
        text.substr(0, 4) != "\x28\xb5\x2f\xfd" && text.substr(0, 6) != std::string_view("\xfd" "7zXZ\0", 6)) {
        resetGuard();
        const std::string path = scratchDir() + "/tokens.txt";
        writeFile(path, data + 1, size - 1);
        std::vector<std::string> want;
        for (size_t i = 0; i < text.size();) {
            while (i < text.size() && white(text[i])) ++i;
            size_t s = i;
            while (i < text.size() && !white(text[i])) ++i;
            if (i > s) want.emplace_back(text.substr(s, i - s));
        }
        LineReader in;
        if (!in.open(path)) finding("cannot open " + path);
        TokenStream tokens(in);
        size_t k = 0;
        while (tokens.more()) {
            if (tokens.available() == 0) finding("more() without an available token");
            if (k >= want.size() || tokens.text(0) != want[k]) finding("token " + std::to_string(k) + " differs");
            tokens.take(1);
            ++k;
        }
        if (k != want.size()) finding("fewer tokens than the reference");
    }

    // the regression scan's tokenizer: any block size gives what one block gives
    const int nProbs = 3 * (1 + (data[0] >> 3) % 6);  // 3 to 18 probability fields per line
    const size_t block = kBlocks[data[0] & 7];
    const Run whole = tokenize(text, nProbs, std::max<size_t>(text.size(), 1));
    const Run parts = tokenize(text, nProbs, block);
    if (whole.stopped != parts.stopped) finding("stops in one block and not in blocks of " + std::to_string(block));
    if (whole.markers != parts.markers) finding("markers differ in blocks of " + std::to_string(block));
    if (whole.probs.size() != parts.probs.size()) finding("probability counts differ");
    for (size_t i = 0; i < whole.probs.size(); ++i)
        if (!same(whole.probs[i], parts.probs[i])) finding("probability " + std::to_string(i) + " differs");
    return 0;
}
