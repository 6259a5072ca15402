// token_stream.h: a text file as one stream of white-space-separated tokens, line ends included.
//
// Some genotype readers take a fixed number of tokens per record and let a record run over line
// ends. TokenStream walks the lines of a LineReader and finds where every token starts, 64 bytes
// at a time with vector compares, so a reader takes tokens by index without scanning between
// them. White space is blank, tab, line feed, vertical tab, form feed and carriage return; every
// other byte belongs to a token. Nothing is copied or allocated per token. DoubleCache
// (span_cache.h) keeps the values of the token texts seen, for readers of many numbers.
//
//     TokenStream tokens(in);                     // in: an open LineReader
//     while (tokens.more()) {                     // a token is left
//         if (tokens.available() >= 3) {          // three tokens without a line or window end
//             const char* b = tokens.start(1);    // the second of them
//             ... readProb<SpaceSep>(b, tokens.lineEnd(), value) ...
//             tokens.take(3);
//         }
//     }
//     tokens.skip(5);                             // five tokens on, over line ends; false at the end
//     double x = tokens.number(0);                // a token read as parseDouble reads it
//     DoubleCache cache;                          // the same value for a token with a known span:
//     x = cache.read(tokens.start(0), tokens.starts()[1] - tokens.starts()[0]);   // available() > 1
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/line_blocks.h"
#include "core/probs.h"
#include "core/span_cache.h"
#include "core/table.h"

class TokenStream {
public:
    // in must stay open while tokens are read; reading starts at its current line.
    explicit TokenStream(LineReader& in) : in_(&in), starts_(kWindow / 2 + 64) {}
    // The tokens of the lines of one block, from its current line.
    explicit TokenStream(BlockLines& lines) : lines_(&lines), starts_(kWindow / 2 + 64) {}
    // The tokens of the blocks of in, from its next block; its read errors (InputError) come
    // out of more() and skip().
    explicit TokenStream(LineBlockReader& in) : blocks_(&in), own_(std::make_unique<OwnBlock>()), starts_(kWindow / 2 + 64) {}

    // Whether a token is left; moves on to later lines (or the next part of a long line) when the
    // tokens found so far are all taken.
    bool more() { return pos_ < count_ || advance(); }

    // Untaken tokens found so far; 0 does not mean the end (ask more()).
    size_t available() const { return count_ - pos_; }
    // Start of the k-th untaken token, k < available(); the token ends at the next white space
    // or at lineEnd(), and at least 8 bytes after lineEnd() may be read.
    const char* start(size_t k) const { return base_ + starts_[pos_ + k]; }
    const char* lineEnd() const { return lineEnd_; }
    // The k-th untaken token as text.
    std::string_view text(size_t k) const {
        const char* p = start(k);
        return std::string_view(p, size_t(skipField<SpaceSep>(p, lineEnd_) - p));
    }
    // The k-th untaken token read as parseDouble reads it (text that is not a number reads as 0).
    double number(size_t k) const {
        double v;
        readDouble<SpaceSep>(start(k), lineEnd_, v);
        return v;
    }
    void take(size_t n) { pos_ += n; }
    // Takes the next n tokens, moving on over lines; false when fewer were left (all are taken).
    bool skip(size_t n) {
        while (n > available()) {
            n -= available();
            pos_ = count_;
            if (!advance()) return false;
        }
        pos_ += n;
        return true;
    }
    // The same starts for hot loops: starts()[k] is the offset of the k-th untaken token from
    // base(), k < available().
    const uint16_t* starts() const { return starts_.data() + pos_; }
    const char* base() const { return base_; }

    // Back to the first token of the file (rewinds the LineReader; not for a block).
    void rewind();

    // Bytes of a line indexed at a time; the starts are kept as offsets into that part.
    static constexpr size_t kWindow = 16384;

private:
    bool advance();  // indexes the next part of the line, or the next line with a token
    std::optional<std::string_view> nextLine();
    struct OwnBlock {
        LineBlock block;
        BlockLines lines{block};
    };

    LineReader* in_ = nullptr;     // the source of lines: a file
    BlockLines* lines_ = nullptr;  // or a block
    LineBlockReader* blocks_ = nullptr;  // or blocks read here, one at a time
    std::unique_ptr<OwnBlock> own_;
    std::vector<uint16_t> starts_;
    size_t pos_ = 0, count_ = 0;     // untaken tokens: starts_[pos_, count_)
    const char* base_ = nullptr;     // the part of the line the offsets count from
    const char* next_ = nullptr;     // first byte of the line not yet indexed
    const char* lineEnd_ = nullptr;
    bool afterSpace_ = true;         // whether the byte before next_ is white space
};

// Offsets of the token starts in [p, p + n), n <= TokenStream::kWindow, written to out (which
// has room for n / 2 + 64 entries; entries after the returned count are overwritten too).
// afterSpace tells whether the byte before p is white space and comes back set for the byte
// before p + n. Returns the number of starts found. Uses AVX2 at that vector level (core/cpu.h).
size_t findTokenStarts(const char* p, size_t n, bool& afterSpace, uint16_t* out);
