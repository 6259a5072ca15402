// fuzz_lines.cpp: the line reader and the block reader under it, on plain and gzip files.
// The first byte picks the block size and the form; the rest is the file content:
//   low bits not 3: the content as a file, read line by line twice (with a rewind) and as raw blocks. Plain
//         content must give exactly the lines of a reference split; content that starts like a
//         compressed file (gzip, xz, zstd, bzip2) may end the run with a message instead.
//   low bits 3: the content compressed by the gzip Writer, which the reader must give back line for
//         line (a quarter of the inputs: writing gzip costs ten times more than reading).
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/guard.h"
#include "core/input.h"
#include "core/table.h"
#include "fuzz_util.h"

namespace {
// Lines as LineReader defines them: split at "\n", a final piece without "\n" is a line when not
// empty, one "\r" before each line end dropped.
std::vector<std::string> referenceLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view l = text.substr(pos, end - pos);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines.emplace_back(l);
        pos = end + 1;
    }
    return lines;
}

std::vector<std::string> readLines(LineReader& in) {
    std::vector<std::string> lines;
    while (auto l = in.next()) lines.emplace_back(*l);
    return lines;
}

bool looksCompressed(std::string_view t) {
    for (std::string_view magic : {std::string_view("\x1f\x8b", 2), std::string_view("\xfd" "7zXZ\0", 6),
                                   std::string_view("\x28\xb5\x2f\xfd"), std::string_view("BZh")})
        if (t.substr(0, magic.size()) == magic) return true;
    return false;
}

// small blocks split lines, members and headers everywhere; large ones behave as the default
const size_t kBlocks[] = {1, 2, 3, 7, 16, 64, 4096, 65536};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    catchFatal();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    resetGuard();
    const size_t block = kBlocks[(data[0] >> 2) % 8];
    const bool gzipped = (data[0] & 3) == 3;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string path = scratchDir() + (gzipped ? "/lines.gz" : "/lines.txt");

    if (gzipped) {
        const bool written = runsToEnd([&] {
            Writer w;
            w.openOrFail(path, "");
            w.put(text);
            w.close();
        });
        if (!written) finding("the gzip writer failed");
    } else {
        writeFile(path, data + 1, size - 1);
    }
    const bool plain = !gzipped && !looksCompressed(text);
    const std::vector<std::string> want = referenceLines(text);

    bool ended = runsToEnd([&] {
        LineReader in;
        in.setBlockSize(block);
        if (!in.open(path)) finding("cannot open " + path);
        std::vector<std::string> got = readLines(in);
        if (in.lineNumber() != got.size()) finding("line count differs from lines read");
        in.rewind();
        if (readLines(in) != got) finding("lines after rewind differ");
        if (plain || gzipped) {
            if (got != want) finding("lines differ from the reference split");
        }
        // the raw blocks give the content itself
        InputFile raw;
        raw.setBlockSize(block);
        if (!raw.open(path)) finding("cannot reopen " + path);
        std::string all;
        std::vector<char> buf(block);
        while (size_t n = raw.read(buf.data(), buf.size())) all.append(buf.data(), n);
        if ((plain || gzipped) && all != text) finding("blocks differ from the content");
        if (!gzipped && !raw.compressed() && raw.fileBytesRead() != text.size())
            finding("byte count differs from the file size");
    });
    if (!ended && (plain || gzipped)) finding("a readable file ended the run");
    return 0;
}
