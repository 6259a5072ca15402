// Blocks of whole lines: a file read by chunks side by side gives the lines next() gives, in the
// mapped file and in buffers, and a file shortened while it is mapped ends the run with a
// message instead of a crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/line_blocks.h"

namespace {
std::string writeTemp(const std::string& name, const std::string& content) {
    const std::string path = ::testing::TempDir() + "tarven_chunks_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Every line of a block, and a check that the padding after its lines can be read.
void appendLines(const LineBlock& b, std::vector<std::string>& lines) {
    unsigned char pad = 0;
    for (size_t i = 0; i < LineBlock::kPadding; ++i) pad |= static_cast<unsigned char>(b.data()[b.size + i]);
    (void)pad;
    BlockLines in(b);
    while (auto line = in.next()) lines.emplace_back(*line);
}

std::vector<std::string> linesByNext(const std::string& path, size_t blockBytes) {
    LineBlockReader in;
    EXPECT_TRUE(in.open(path));
    in.setBlockSize(blockBytes);
    std::vector<std::string> lines;
    LineBlock b;
    while (in.next(b)) appendLines(b, lines);
    return lines;
}

// The lines of path read by chunks, after the first block read by next() when firstByNext.
std::vector<std::string> linesByChunks(const std::string& path, size_t blockBytes, bool firstByNext) {
    LineBlockReader in;
    EXPECT_TRUE(in.open(path));
    in.setBlockSize(blockBytes);
    std::vector<std::string> lines;
    LineBlock b;
    if (firstByNext) {
        if (!in.next(b)) return lines;
        in.unread(b);
        EXPECT_TRUE(in.hasPending());
        EXPECT_TRUE(in.next(b));
        appendLines(b, lines);
    }
    const uint64_t n = in.startChunks();
    for (uint64_t k = 0; k < n; ++k) {
        in.readChunk(k, b);
        EXPECT_TRUE(in.chunkShortened(k).empty());
        appendLines(b, lines);
        in.noteChunkDone(k);
    }
    in.endChunks();
    EXPECT_FALSE(in.next(b));
    return lines;
}

const std::string kLong(5000, 'x');
const std::vector<std::string> kContents = {
    "", "a", "a\n", "a\nbb\n\nccc", "\n\n\n", "one\r\ntwo\r\nthree",
    kLong + "\nshort\n" + kLong,  // lines longer than many chunks, the last without a line feed
    "s\n" + kLong + "\n" + kLong + "\n\n" + kLong + kLong + "\nend\n",
};
}  // namespace

TEST(LineChunks, SameLinesAsNextAtEveryBlockSize) {
    for (bool mapped : {true, false}) {
        // A reader holding the one mapping sends the others to their buffers.
        std::string held = "held\n";
        held.append(1000, 'h').append("\n");
        const std::string holderPath = writeTemp("holder", held);
        LineBlockReader holder;
        if (!mapped) {
            ASSERT_TRUE(holder.open(holderPath));
            holder.setBlockSize(64);
            ASSERT_GT(holder.startChunks(), 0u);
        }
        for (size_t c = 0; c < kContents.size(); ++c) {
            const std::string path = writeTemp(std::to_string(c), kContents[c]);
            for (size_t block : {1, 2, 3, 7, 64, 1000, 4096, 1 << 16}) {
                const auto want = linesByNext(path, block);
                EXPECT_EQ(linesByChunks(path, block, false), want) << "content " << c << ", block " << block << ", mapped " << mapped;
                EXPECT_EQ(linesByChunks(path, block, true), want) << "content " << c << ", block " << block << ", mapped " << mapped;
            }
            unlink(path.c_str());
        }
        holder.close();
        unlink(holderPath.c_str());
    }
}

TEST(LineChunks, FileShortenedWhileReadEndsWithAMessage) {
    std::string content;
    for (int i = 0; i < 2000; ++i) content += std::string(99, char('a' + i % 26)) + "\n";
    const std::string path = writeTemp("shortened", content);
    LineBlockReader in;
    ASSERT_TRUE(in.open(path));
    in.setBlockSize(16384);
    const uint64_t n = in.startChunks();
    ASSERT_EQ(n, (content.size() + 16383) / 16384);
    ASSERT_EQ(truncate(path.c_str(), 50000), 0);
    // the chunks past the new end read (zeros in place of the pages the file lost), no fault
    LineBlock b;
    size_t bytes = 0;
    for (uint64_t k = 0; k < n; ++k) {
        in.readChunk(k, b);
        std::vector<std::string> lines;
        appendLines(b, lines);
        for (const auto& line : lines) bytes += line.size();
    }
    EXPECT_GT(bytes, 0u);
    EXPECT_TRUE(in.chunkShortened(0).empty());  // its bytes, and the padding after them, are still there
    EXPECT_EQ(in.chunkShortened(n - 1), "Error reading " + path + ": the file became shorter while it was read\n");
    unlink(path.c_str());
}
