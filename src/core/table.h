// table.h: reading text tables line by line, splitting lines into fields, writing outputs.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/numbers.h"

// Reads a file in large blocks and hands out its lines without their line end ("\n", or "\r\n").
// A last line without a line feed is a line too. Memory is the block plus the longest line.
class LineReader {
public:
    LineReader() = default;
    explicit LineReader(const std::string& path) { open(path); }
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // False when the file cannot be opened for reading (also for a directory).
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    void close();
    // Back to the first line.
    void rewind();

    // The next line, valid until the next call; nothing at the end of the file. At least
    // kPadding bytes after the end of the line may be read (their values are unspecified), so
    // field scanners can load whole words.
    std::optional<std::string_view> next();
    static constexpr size_t kPadding = 16;
    // Lines handed out so far (1-based number of the last one).
    uint64_t lineNumber() const { return lines_; }
    const std::string& path() const { return path_; }

    // Block size of reads; small values exercise lines that span blocks.
    void setBlockSize(size_t bytes) { block_ = bytes < 1 ? 1 : bytes; }

private:
    bool fill();  // reads one more block after the kept bytes; false at the end of the file

    int fd_ = -1;
    std::string path_;
    std::vector<char> buf_;
    size_t begin_ = 0, end_ = 0;  // unread bytes are buf_[begin_, end_)
    size_t scanned_ = 0;          // bytes after begin_ known to hold no line feed
    bool eof_ = false;
    uint64_t lines_ = 0;
    size_t block_ = size_t(1) << 20;
};

// Splits line at every occurrence of delim, keeping empty fields: "a,,b" gives three fields,
// ",a" two. An empty delimiter gives the whole line as one field. The views point into line.
void split(std::string_view line, std::string_view delim, std::vector<std::string_view>& fields);

// Splits line into the words between runs of blanks (space, tab, carriage return, vertical tab,
// form feed): "  a\t b " gives a and b, a line of blanks none. The views point into line.
void splitBlanks(std::string_view line, std::vector<std::string_view>& words);

// Buffered output file. Write and close failures end the run with a message naming the file.
// An open Writer is on a process-wide list so that fatal() writes out what it holds.
class Writer {
public:
    Writer() = default;
    explicit Writer(const std::string& path) { open(path); }
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Creates or empties the file; false when it cannot be opened for writing.
    bool open(const std::string& path, bool append = false);
    bool isOpen() const { return fd_ >= 0; }
    void close();
    const std::string& path() const { return path_; }

    void put(char c) {
        if (len_ == kBuf) flush();
        buf_[len_++] = c;
    }
    void put(std::string_view s);
    void putG(double x);       // 6 significant digits, as %g
    void putFloat(float x) {   // the same for a single-precision value
        len_ = size_t(formatGFloat(room(kNumberTextMax), x) - buf_.get());
    }
    void putFixed(double x, int decimals);  // as %.Nf
    void putExp(double x, int decimals);    // as %.Ne
    void putInt(long long v);
    void flush();

    // Writes out what is buffered and closes, ignoring errors; used when the run is ending anyway.
    void closeQuietly();

private:
    char* room(size_t n) {
        if (kBuf - len_ < n) flush();
        return buf_.get() + len_;
    }
    static constexpr size_t kBuf = size_t(1) << 20;
    int fd_ = -1;
    std::string path_;
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0;
};

// Writes out and closes every open Writer, ignoring errors (the run is ending with a message).
void closeOpenWriters();
