// line_blocks.h: an input cut into blocks of whole lines, for work spread over threads, and the
// lines of one block.
//
//     LineBlockReader in;
//     in.openOrFail(name, kInputNotFound);
//     LineBlock block;
//     while (in.next(block)) {
//         BlockLines lines(block);
//         while (auto line = lines.next()) { /* as from LineReader::next */ }
//     }
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/input.h"

// Whole lines of an input in a buffer of their own, each with its line feed, but for the last
// line of a file that has none. kPadding initialised bytes follow, so field scanners can load
// whole words as on lines of a LineReader.
struct LineBlock {
    static constexpr size_t kPadding = 16;
    const char* data() const { return (mapped ? mapped : buf.get()) + offset; }
    const char* mapped = nullptr;  // the lines are in the mapped file from here on, not in buf
    std::unique_ptr<char[]> buf;
    size_t cap = 0;          // bytes at buf
    size_t offset = 0;       // where the lines start in buf (or after mapped)
    size_t size = 0;         // bytes of lines at buf + offset
    uint64_t firstLine = 0;  // 1-based number of the first line; 0 when lines are not numbered
};

// Reads an input (gzip decompressed, see InputFile) into LineBlocks of about blockBytes, cut after
// a line feed; a block is longer only where one line is. Each read from the file goes into one
// block, so a run that stops at a damaged or failing read has handed out exactly the lines a
// LineReader would have handed out before it. Read errors are deferred (InputError), so that
// the caller writes the output of the blocks before them first.
class LineBlockReader {
public:
    bool open(const std::string& path, Passes passes = Passes::One);
    // The same, ending the run when the input cannot be opened: msg (the mode's own text, may be
    // empty), then "Cannot open <path>: <reason>\n".
    void openOrFail(const std::string& path, std::string_view msg, Passes passes = Passes::One) {
        if (!open(path, passes)) src_.failedOpen(msg);
    }
    // Back to the first line, for an input opened for more than one pass (see Passes).
    void rewind();
    // Hands b out again at the next call of next(), for a caller that looks at the first block
    // before the work on all of them starts.
    void unread(LineBlock& b) {
        std::swap(pending_, b);
        hasPending_ = true;
    }
    void close() {
        map_.reset();
        src_.close();
    }
    bool isOpen() const { return src_.isOpen(); }
    bool compressed() const { return src_.compressed(); }
    const std::string& path() const { return src_.path(); }

    // Numbers the lines of every block (LineBlock::firstLine) and hands out no block after the
    // one holding line lastLine: for modes that select lines by number.
    void numberLines(uint64_t lastLine = std::numeric_limits<uint64_t>::max()) {
        numbered_ = true;
        lastLine_ = lastLine;
    }

    // The next block into b, whose buffer is reused; false at the end of the input.
    bool next(LineBlock& b);
    // Whether a block handed out again (unread) waits for the next call of next().
    bool hasPending() const { return hasPending_; }

    // Reading by chunks, for blocks read side by side on several threads. From the line after
    // those handed out (a block handed out again is taken by next() first), a plain regular file
    // (see InputFile::plainRegular) whose lines are not numbered is cut into chunks of the block
    // size: chunk k holds the lines that end in the k-th piece of blockBytes bytes (the last one
    // also the line the file ends in without a line feed). Chunk after chunk, these are the lines
    // next() would hand out, cut at the same places, but for a piece without a line feed, whose
    // chunk is empty (next() makes a longer block there). startChunks() returns the number of
    // chunks, the file taken as long as it is then; 0 when the input is not such a file or
    // nothing is left (read it with next()). The file is mapped into memory where it can be, so
    // that a chunk's lines are read where the system keeps the file, without a copy; otherwise
    // each chunk is read into its block's buffer.
    uint64_t startChunks();
    // Chunk k into b; from any thread, k below startChunks()'s count. A failing read throws
    // InputError, after no line of that chunk.
    void readChunk(uint64_t k, LineBlock& b) const;
    // On the calling thread, in chunk order, before the output of chunk k: the message the run
    // ends with when the file has become shorter than the chunk's bytes since startChunks() (then
    // what was read of it is not the file's), else an empty text.
    std::string chunkShortened(uint64_t k) const;
    // Progress and memory: the chunks up to k have been handed on.
    void noteChunkDone(uint64_t k);
    // After the last chunk: the input is at its end for next().
    void endChunks();

    // bgzip members inflated on n threads (see InputFile::setInflateThreads).
    void setInflateThreads(unsigned n) { src_.setInflateThreads(n); }

    void setBlockSize(size_t bytes) {
        block_ = bytes < 1 ? 1 : bytes;
        src_.setBlockSize(block_);
    }

private:
    InputFile src_;
    size_t block_ = size_t(1) << 20;
    std::vector<char> tail_;  // the unfinished line after the last block
    bool eof_ = false;
    bool numbered_ = false;
    uint64_t lastLine_ = 0, linesBefore_ = 0;
    std::string pendingError_;  // a read failure after the lines of the last block
    LineBlock pending_;         // a block handed out again
    bool hasPending_ = false;
    uint64_t chunkStart_ = 0, chunkEnd_ = 0;  // content bytes cut into chunks (see startChunks)
    struct Mapping;
    struct Unmap {
        void operator()(Mapping* m) const;
    };
    std::unique_ptr<Mapping, Unmap> map_;  // the file in memory while it is read by chunks
};

// The lines of a block, without their line end ("\n" or "\r\n"), as LineReader hands them out.
class BlockLines {
public:
    explicit BlockLines(const LineBlock& b) : p_(b.data()), end_(b.data() + b.size), first_(b.firstLine) {}
    std::optional<std::string_view> next() {
        if (p_ == end_) return std::nullopt;
        const char* start = p_;
        const char* nl = static_cast<const char*>(std::memchr(p_, '\n', size_t(end_ - p_)));
        size_t len = size_t((nl ? nl : end_) - start);
        p_ = nl ? nl + 1 : end_;
        if (len && start[len - 1] == '\r') --len;  // a CR before the LF belongs to the line end
        ++count_;
        return std::string_view(start, len);
    }
    // Lines handed out so far: the number of the last one within the block.
    uint64_t count() const { return count_; }
    // Number of the last line handed out in the file, for blocks whose lines are numbered.
    uint64_t lineNumber() const { return first_ + count_ - 1; }

private:
    const char* p_;
    const char* end_;
    uint64_t first_;
    uint64_t count_ = 0;
};

// The first line of in (without its line end), or nothing for an empty input, for a caller that
// looks at it before the work on all blocks: its block is handed out again by the next call of
// next(), and the view stays valid until that call. A failing read ends the run.
std::optional<std::string_view> peekFirstLine(LineBlockReader& in);

// Thrown by the work on a block at a line that ends the run; the engine ends it after the output
// of every earlier line (and what the work put for this one) is written. message gets the line's
// number in the file.
struct LineStop {
    uint64_t line;  // 1-based within the block
    std::function<std::string(uint64_t lineNo)> message;
};

// Stops at the last line lines handed out, with fatalShortLine's message.
[[noreturn]] void stopShortLine(const BlockLines& lines, const std::string& path, size_t nFields, size_t needed);
// Stops at that line with a message that names no line.
[[noreturn]] void stopAtLine(const BlockLines& lines, std::string message);
