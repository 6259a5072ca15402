// Inputs that are pipes: bytes arriving in small pieces, kept copies for modes that read an input
// more than once (in memory and in a temporary file), standard input as "-", and the messages of
// inputs that cannot be opened or read again.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/fatal.h"
#include "core/input.h"
#include "core/table.h"

namespace {
// Lines of varying length, so that pieces and blocks end inside lines and inside numbers.
std::string sampleText() {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += 'm';
        text += std::to_string(i);
        text += " 0.25 ";
        text.append(size_t(i % 17), 'x');
        text += '\n';
    }
    return text;
}

std::string gzipped(const std::string& content) {
    char plain[] = "/tmp/tarven_pipe_testXXXXXX";
    int fd = mkstemp(plain);
    EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
    close(fd);
    std::string cmd = std::string("gzip -n -c < ") + plain;
    std::FILE* p = popen(cmd.c_str(), "r");
    std::string bytes;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) bytes.append(buf, n);
    pclose(p);
    unlink(plain);
    return bytes;
}

// A pipe fed by a thread in pieces of `piece` bytes, pausing now and then so that reads come
// back short. path() names the read end as process substitution does (/dev/fd/N).
class SlowPipe {
public:
    SlowPipe(std::string bytes, size_t piece) {
        std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early ends the writer's loop
        EXPECT_EQ(pipe(fds_), 0);
        writer_ = std::thread([this, bytes = std::move(bytes), piece] {
            for (size_t at = 0, n = 0; at < bytes.size(); at += piece, ++n) {
                const size_t len = std::min(piece, bytes.size() - at);
                if (write(fds_[1], bytes.data() + at, len) != ssize_t(len)) break;  // the reader left
                if (n % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            close(fds_[1]);
        });
    }
    ~SlowPipe() {
        close(fds_[0]);
        writer_.join();
    }
    std::string path() const { return "/dev/fd/" + std::to_string(fds_[0]); }
    int readEnd() const { return fds_[0]; }

private:
    int fds_[2];
    std::thread writer_;
};

std::string readAll(InputFile& in, size_t chunk) {
    std::string out(chunk, '\0'), got;
    while (size_t n = in.read(out.data(), chunk)) got.append(out.data(), n);
    return got;
}

size_t entries(const std::string& dir) {
    size_t n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    closedir(d);
    return n;
}

// Runs with TMPDIR set to a fresh directory and the given memory limit for kept copies.
class KeptCopies : public testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/tarven_kept_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        const char* old = std::getenv("TMPDIR");
        oldTmp_ = old ? old : "";
        hadTmp_ = old != nullptr;
        setenv("TMPDIR", dir_.c_str(), 1);
        oldLimit_ = InputFile::keptInMemoryLimit();
    }
    void TearDown() override {
        InputFile::setKeptInMemoryLimit(oldLimit_);
        if (hadTmp_)
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        rmdir(dir_.c_str());
    }
    std::string dir_, oldTmp_;
    bool hadTmp_ = false;
    size_t oldLimit_ = 0;
};
}  // namespace

// Every pass over a pipe gives the bytes of the file, whether the copy stays in memory, moves to
// a temporary file at the start or part way through, and whether the first pass stops early.
TEST_F(KeptCopies, EveryPassGivesTheSameBytes) {
    const std::string text = sampleText();
    const struct {
        size_t limit;      // bytes kept in memory
        bool gz;
        size_t firstPass;  // bytes read before the first rewind (0: all)
        size_t piece;      // bytes per write into the pipe
        size_t chunk;      // bytes per read
    } kCases[] = {
        {size_t(64) << 20, false, 0, 7, 4096},      // in memory
        {size_t(64) << 20, true, 0, 1000, 333},     // compressed, in memory
        {0, false, 0, 4096, 1 << 16},               // in a file from the first byte
        {20000, false, 0, 13, 1000},                // memory, then a file part way
        {20000, true, 0, 13, 1000},
        {size_t(64) << 20, false, 100, 5, 10},      // a first line only, then everything
        {0, true, 100, 5, 10},
    };
    for (const auto& c : kCases) {
        InputFile::setKeptInMemoryLimit(c.limit);
        for (Passes passes : {Passes::Two, Passes::Many}) {
            SlowPipe pipe(c.gz ? gzipped(text) : text, c.piece);
            InputFile in;
            ASSERT_TRUE(in.open(pipe.path(), passes));
            EXPECT_EQ(in.compressed(), c.gz);
            if (c.firstPass) {
                std::string head(c.firstPass, '\0');
                size_t got = 0;
                while (got < c.firstPass)
                    if (size_t n = in.read(head.data() + got, c.firstPass - got)) got += n;
                EXPECT_EQ(head, text.substr(0, c.firstPass));
            } else {
                EXPECT_EQ(readAll(in, c.chunk), text) << c.limit << ' ' << c.gz;
            }
            EXPECT_EQ(entries(dir_), 0u) << "a kept copy has no name";
            in.rewind();
            EXPECT_EQ(readAll(in, c.chunk), text) << "second pass " << c.limit << ' ' << c.gz << ' ' << c.firstPass;
            if (passes == Passes::Many) {
                in.rewind();
                EXPECT_EQ(readAll(in, c.chunk), text) << "third pass " << c.limit << ' ' << c.gz;
            }
        }
    }
}

TEST_F(KeptCopies, LinesOfAPipeReadTwiceMatchTheText) {
    InputFile::setKeptInMemoryLimit(1000);
    const std::string text = sampleText();
    SlowPipe pipe(text, 11);
    LineReader in;
    in.setBlockSize(97);
    ASSERT_TRUE(in.open(pipe.path(), Passes::Two));
    ASSERT_EQ(in.next().value(), "m0 0.25 ");
    in.rewind();
    std::string again;
    while (auto line = in.next()) again.append(*line).push_back('\n');
    EXPECT_EQ(again, text);
}

TEST(PipeInput, DashIsStandardInput) {
    const std::string text = sampleText();
    EXPECT_EXIT(
        {
            SlowPipe pipe(text, 50);
            dup2(pipe.readEnd(), STDIN_FILENO);
            InputFile in;
            if (!in.open("-", Passes::Two)) std::exit(3);
            if (readAll(in, 4096) != text) std::exit(4);
            in.rewind();
            std::exit(readAll(in, 100) == text ? 0 : 5);
        },
        testing::ExitedWithCode(0), "");
}

namespace {
void openInChild(const std::string& path, Passes passes, bool rewind) {
    dup2(STDERR_FILENO, STDOUT_FILENO);  // fatal() prints on standard output
    InputFile in;
    in.openOrFail(path, "Input file not found\n", passes);
    readAll(in, 4096);
    if (rewind) in.rewind();
    std::exit(0);
}
}  // namespace

TEST(PipeInputDeathTest, MessagesNameTheFileAndTheReason) {
    EXPECT_EXIT(openInChild("/nonexistent/x.gen", Passes::One, false), testing::ExitedWithCode(1),
                "^Input file not found\nCannot open /nonexistent/x.gen: No such file or directory\n$");
    EXPECT_EXIT(openInChild("/tmp", Passes::Many, false), testing::ExitedWithCode(1),
                "Cannot open /tmp: Is a directory\n$");
    const std::string text = sampleText();
    EXPECT_EXIT(
        {
            SlowPipe pipe(text, 4096);
            openInChild(pipe.path(), Passes::One, true);
        },
        testing::ExitedWithCode(1), "Error rewinding /dev/fd/[0-9]+: a pipe is read once; give a file name\n$");
}
