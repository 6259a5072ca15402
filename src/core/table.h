// table.h: reading text tables line by line, splitting lines into fields, writing outputs.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/input.h"
#include "core/numbers.h"
#include "core/text_buffer.h"

// Reads a file in large blocks and hands out its lines without their line end ("\n", or "\r\n").
// A last line without a line feed is a line too. Memory is the block plus the longest line.
// The blocks come from an InputFile, so gzip files are read as their decompressed text.
class LineReader {
public:
    LineReader() = default;
    explicit LineReader(const std::string& path) { open(path); }
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // False when the file cannot be opened for reading (also for a directory). The name "-" is
    // standard input; a mode that rewinds says so with passes (see Passes in input.h).
    bool open(const std::string& path, Passes passes = Passes::One);
    // The same, ending the run when the file cannot be opened: msg (the mode's own text, may be
    // empty), then "Cannot open <path>: <reason>\n".
    void openOrFail(const std::string& path, std::string_view msg, Passes passes = Passes::One);
    bool isOpen() const { return src_.isOpen(); }
    void close();
    // Back to the first line.
    void rewind();
    // The byte source under the lines, for a mode that reads the first lines and then blocks
    // (after rewind(), so that no line is held here).
    InputFile& source() { return src_; }
    // Whether the file is gzip, read decompressed.
    bool compressed() const { return src_.compressed(); }

    // The next line, valid until the next call; nothing at the end of the file. At least
    // kPadding bytes after the end of the line may be read (their values are unspecified but
    // initialised), so field scanners can load whole words.
    std::optional<std::string_view> next();
    static constexpr size_t kPadding = 16;
    // Lines handed out so far (1-based number of the last one).
    uint64_t lineNumber() const { return lines_; }
    const std::string& path() const { return src_.path(); }

    // Block size of reads (also of the compressed bytes of a gzip file); small values exercise
    // lines, headers and members that span blocks.
    void setBlockSize(size_t bytes) {
        block_ = bytes < 1 ? 1 : bytes;
        src_.setBlockSize(block_);
    }

private:
    bool fill();  // reads one more block after the kept bytes; false at the end of the file

    InputFile src_;
    std::unique_ptr<char[]> buf_;
    size_t cap_ = 0;              // bytes at buf_
    size_t begin_ = 0, end_ = 0;  // unread bytes are buf_[begin_, end_), kPadding zero bytes follow
    size_t scanned_ = 0;          // bytes after begin_ known to hold no line feed
    bool eof_ = false;
    uint64_t lines_ = 0;
    size_t block_ = size_t(1) << 20;
};

// Splits line at every occurrence of delim, keeping empty fields: "a,,b" gives three fields,
// ",a" two. An empty delimiter gives the whole line as one field. The views point into line.
void split(std::string_view line, std::string_view delim, std::vector<std::string_view>& fields);

// Splits line into the words between runs of white space (SpaceSep in probs.h: blank, tab, carriage
// return, vertical tab, form feed): "  a\t b " gives a and b, a line of blanks none. The views
// point into line.
void splitBlanks(std::string_view line, std::vector<std::string_view>& words);

// Buffered output file. Write and close failures end the run with a message naming the file.
// An open Writer is on a process-wide list so that fatal() writes out what it holds; a Writer
// belongs to the thread that opened it (worker threads put into TextBuffers instead).
// A path ending in ".gz" gets gzip-compressed content (ISA-L igzip, fast level); every other path
// gets the bytes as put. The compressor takes the content in pieces of kBuf bytes, whatever the
// puts were, so a compressed file is the same however its content was put (one byte at a time,
// or blocks gathered by threads). Appending to a ".gz" file adds a gzip member, which readers
// take as a continuation of the same content.
class Writer : public TextPuts<Writer> {
public:
    Writer();
    explicit Writer(const std::string& path);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Creates or empties the file; false when it cannot be opened for writing. A path that names
    // an input of the run or another open output ends the run with a message (see guard.h).
    // The name "-" is standard output (standardOutputFd() in console.h); a name made from "-" by
    // derivedName() ends the run with a message.
    bool open(const std::string& path, bool append = false);
    // The same, ending the run when the file cannot be opened: msg (the mode's own text, may be
    // empty), then "Cannot open <path> for writing: <reason>\n".
    void openOrFail(const std::string& path, std::string_view msg, bool append = false);
    bool isOpen() const { return fd_ >= 0; }
    bool compressed() const { return gz_ != nullptr; }
    void close();
    const std::string& path() const { return path_; }

    void put(char c) {
        if (len_ == kBuf) flush();
        buf_[len_++] = c;
    }
    void put(std::string_view s) {  // inline when it fits: genotype texts are a few bytes each
        if (kBuf - len_ >= s.size()) {
            if (s.empty()) return;  // an empty view may have no storage: no memcpy from null
            std::memcpy(buf_.get() + len_, s.data(), s.size());
            len_ += s.size();
        } else {
            putLong(s);
        }
    }
    void put(const TextBuffer& text) { put(text.view()); }
    void flush();

    // Writes out what is buffered and closes, ignoring errors; used when the run is ending anyway.
    void closeQuietly();

    // For TextPuts: room for n bytes (at most kBuf), and the end of the bytes written there.
    char* room(size_t n) {
        if (kBuf - len_ < n) flush();
        return buf_.get() + len_;
    }
    void commit(char* end) { len_ = size_t(end - buf_.get()); }

private:
    struct Gzip;
    void putLong(std::string_view s);  // put of text that does not fit in the buffer's free room
    bool emit(const char* p, size_t n);  // to the file, through the compressor if there is one
    bool deflatePiece(const char* p, size_t n);
    bool finishGzip();
    [[noreturn]] void failWrite(int err);
    static constexpr size_t kBuf = size_t(1) << 20;
    std::unique_ptr<Gzip> gz_;
    int fd_ = -1;
    std::string path_;
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0;
};

// Writes out and closes every open Writer, ignoring errors (the run is ending with a message).
void closeOpenWriters();

// base + suffix: the name of an output made from another file's name (NAME.stats, NAME.out).
// Made from "-", a standard stream and no name, it is remembered, and Writer::open refuses it.
std::string derivedName(std::string_view base, std::string_view suffix);
// Ends the run with a message when path is such a name (guardFiles checks its outputs with it).
void refuseNameFromDash(std::string_view path);
