// Inputs beyond 4 GiB: the block reader, the line reader and the gzip path count bytes and lines in
// 64 bits. The data is a generated stream (a pipe fed by a thread, or a gzip file of repeated
// lines that stays a few megabytes), never a fixture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/guard.h"
#include "core/input.h"
#include "core/table.h"

namespace {
// 1048 lines of 999 characters and a line feed: 1,048,000 bytes, repeated.
constexpr size_t kLineLen = 999;
constexpr size_t kLinesPerChunk = 1048;
constexpr size_t kChunk = kLinesPerChunk * (kLineLen + 1);
constexpr uint64_t kChunks = 4100;  // 4,296,800,000 bytes: past 2^32
constexpr uint64_t kTotal = kChunks * kChunk + 3;  // and "end" without a line feed
static_assert(kTotal > (uint64_t(1) << 32));

std::vector<char> chunk() {
    std::vector<char> c(kChunk);
    for (size_t i = 0; i < kLinesPerChunk; ++i) {
        char* line = c.data() + i * (kLineLen + 1);
        for (size_t j = 0; j < kLineLen; ++j) line[j] = char('a' + (i + j) % 26);
        line[kLineLen] = '\n';
    }
    return c;
}

// A pipe that a thread fills with the stream; path names its read end.
struct Stream {
    int fds[2];
    std::thread writer;
    std::string path;
    Stream() {
        signal(SIGPIPE, SIG_IGN);  // a reader that stops early ends the writer with EPIPE
        EXPECT_EQ(pipe(fds), 0);
        path = "/proc/self/fd/" + std::to_string(fds[0]);
        writer = std::thread([w = fds[1]] {
            const std::vector<char> c = chunk();
            bool ok = true;
            for (uint64_t k = 0; ok && k < kChunks; ++k)
                for (size_t off = 0; ok && off < c.size();) {
                    ssize_t n = write(w, c.data() + off, c.size() - off);
                    ok = n > 0;
                    if (ok) off += size_t(n);
                }
            if (ok && write(w, "end", 3) != 3) ok = false;
            close(w);  // the end of the stream
        });
    }
    ~Stream() {
        close(fds[0]);
        writer.join();
    }
};
}  // namespace

TEST(LargeInput, BlockReaderCountsBytesPastFourGiB) {
    Stream s;
    {
        InputFile in;
        ASSERT_TRUE(in.open(s.path));
        EXPECT_EQ(in.fileSize(), 0u);  // a pipe has no size
        std::vector<char> buf(size_t(1) << 20);
        uint64_t total = 0;
        while (size_t n = in.read(buf.data(), buf.size())) total += n;
        EXPECT_EQ(total, kTotal);
        EXPECT_EQ(in.fileBytesRead(), kTotal);
    }
}

TEST(LargeInput, SparseFileSizeAndBytesPastFourGiB) {
    // a hole of 4 GiB, then a few bytes: size, byte count and content past 2^32, and a rewind
    const std::string path = ::testing::TempDir() + "tarven_sparse_" + std::to_string(getpid());
    const uint64_t hole = uint64_t(1) << 32;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "tail\n", 5, off_t(hole)), 5);
    close(fd);
    InputFile in;
    ASSERT_TRUE(in.open(path));
    EXPECT_EQ(in.fileSize(), hole + 5);
    std::vector<char> buf(size_t(1) << 20);
    uint64_t total = 0;
    std::string end;
    while (size_t n = in.read(buf.data(), buf.size())) {
        total += n;
        end.append(buf.data(), n);
        if (end.size() > 5) end.erase(0, end.size() - 5);
    }
    EXPECT_EQ(total, hole + 5);
    EXPECT_EQ(in.fileBytesRead(), hole + 5);
    EXPECT_EQ(end, "tail\n");
    in.rewind();  // a seek back from beyond 2^32
    EXPECT_LT(in.fileBytesRead(), hole);
    EXPECT_EQ(in.read(buf.data(), 4), 4u);
    EXPECT_EQ(std::string(buf.data(), 4), std::string(4, '\0'));
    in.close();
    unlink(path.c_str());
}

TEST(LargeInput, LineReaderPastFourGiB) {
    Stream s;
    LineReader in;
    ASSERT_TRUE(in.open(s.path));
    uint64_t lines = 0, wrongLength = 0;
    std::string last;
    while (auto l = in.next()) {
        ++lines;
        if (l->size() != kLineLen) {
            ++wrongLength;
            last.assign(*l);
        }
    }
    EXPECT_EQ(lines, kChunks * kLinesPerChunk + 1);
    EXPECT_EQ(in.lineNumber(), lines);
    EXPECT_EQ(wrongLength, 1u);
    EXPECT_EQ(last, "end");
}

TEST(LargeInput, GzipPastFourGiBRoundTrips) {
    // one member whose content is beyond 2^32 bytes: its length field holds the size modulo 2^32
    resetGuard();
    char name[] = "/tmp/tarven_large_testXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string path = std::string(name) + ".gz";
    unlink(name);
    {
        const std::vector<char> c = chunk();
        Writer w;
        ASSERT_TRUE(w.open(path));
        for (uint64_t k = 0; k < kChunks; ++k) w.put(std::string_view(c.data(), c.size()));
        w.put("end");
        w.close();
    }
    LineReader in;
    ASSERT_TRUE(in.open(path));
    ASSERT_TRUE(in.compressed());
    uint64_t lines = 0;
    std::string last;
    while (auto l = in.next()) {
        ++lines;
        if (l->size() != kLineLen) last.assign(*l);
    }
    EXPECT_EQ(lines, kChunks * kLinesPerChunk + 1);
    EXPECT_EQ(last, "end");
    in.close();
    unlink(path.c_str());
}
