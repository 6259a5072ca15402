// input.h: the raw block reader under every input file, with gzip read transparently.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Reads a file as a stream of bytes in blocks of the caller's size. A gzip file, known by its
// first two bytes (1f 8b) and not by its name, is decompressed on the fly: read() hands out
// the decompressed bytes, so callers see the same content as from the uncompressed file. Files
// of several gzip members (bgzip output, `cat a.gz b.gz`) are read member after member to the
// end. A damaged, truncated or corrupt compressed file, data after the last member, and xz,
// zstd or bzip2 input end the run with a message naming the file: nothing is ever cut short
// silently.
//
// Typical use, for a mode that works on raw blocks:
//     InputFile in;
//     if (!in.open(name)) fatal(kInputNotFound);
//     std::vector<char> block(1 << 20);
//     while (size_t n = in.read(block.data(), block.size())) { /* block[0, n) */ }
//     in.rewind();    // the same bytes again, from the first one
//
// Reading the main input draws a progress line on standard error when that is a terminal
// (see progress.h); nothing else is written anywhere.
// A read failure of an InputFile that defers its errors: the message the run ends with.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class InputFile {
public:
    InputFile();
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False when the file cannot be opened for reading (also for a directory).
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    void close();

    // Up to n bytes of content into buf; fewer than n do not mean the end, 0 does.
    // Read errors and damaged compressed data end the run with a message.
    size_t read(char* buf, size_t n);
    // Back to the first byte; ends the run with a message where the input cannot seek (a pipe).
    void rewind();

    // With on, read failures throw InputError instead of ending the run, so that a reader ahead of
    // the output can end the run after the output of everything read before the failure.
    void deferErrors(bool on) { deferErrors_ = on; }

    const std::string& path() const { return path_; }
    // Whether the content is decompressed from gzip.
    bool compressed() const { return gz_ != nullptr; }
    // Bytes taken from the file itself so far (compressed bytes for gzip), for progress.
    uint64_t fileBytesRead() const { return fileRead_; }
    // Size of the file in bytes; 0 where it is not known (a pipe).
    uint64_t fileSize() const { return fileSize_; }

    // Size of the reads from the file for compressed input; small values exercise members
    // and headers that span blocks. Plain input is read at the caller's size.
    void setBlockSize(size_t bytes) { block_ = bytes < 1 ? 1 : bytes; }

private:
    struct Gzip;
    void detect();                 // reads the first bytes and sets up decompression for gzip
    bool fillRaw();                // appends one block to raw_; false at the end of the file
    size_t readRaw(char* buf, size_t n);
    size_t readGzip(char* buf, size_t n);
    void startMember();
    [[noreturn]] void damaged(const std::string& what) const;
    [[noreturn]] void fail(const std::string& msg) const;  // fatal, or InputError when deferred
    void noteRead(bool atEnd);

    int fd_ = -1;
    std::string path_;
    uint64_t fileSize_ = 0, fileRead_ = 0;
    unsigned pass_ = 1;            // 1 + number of rewinds
    std::vector<char> raw_;        // bytes read from the file and not yet handed on
    size_t rawBegin_ = 0, rawEnd_ = 0;
    bool rawEof_ = false;
    std::unique_ptr<Gzip> gz_;
    size_t block_ = size_t(1) << 20;
    bool deferErrors_ = false;
};
