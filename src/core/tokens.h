// tokens.h: a text file as a stream of whitespace-separated tokens, regardless of line ends.
//
// Some genotype readers take a fixed number of tokens per marker and let a marker run over line
// ends. TokenReader walks the lines of a LineReader and hands out one token at a time as a view
// into the current line, without copying or allocating.
//     LineReader in(path);
//     TokenReader tokens(in);
//     while (auto tok = tokens.next()) ... parseDouble(*tok) ...
//     tokens.rewind();                  // back to the first token of the file
#pragma once
#include <optional>
#include <string_view>

#include "core/table.h"

// Blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool isTokenSpace(char c) { return c == ' ' || unsigned(c - '\t') <= unsigned('\r' - '\t'); }

class TokenReader {
public:
    // in must stay open while tokens are read; its current position is where reading starts.
    explicit TokenReader(LineReader& in) : in_(&in) {}

    // The next token, valid until the next call; nothing when only white space is left.
    std::optional<std::string_view> next() {
        for (;;) {
            while (pos_ != end_ && isTokenSpace(*pos_)) ++pos_;
            if (pos_ != end_) {
                const char* start = pos_;
                while (pos_ != end_ && !isTokenSpace(*pos_)) ++pos_;
                return std::string_view(start, size_t(pos_ - start));
            }
            auto line = in_->next();
            if (!line) return std::nullopt;
            pos_ = line->data();
            end_ = pos_ + line->size();
        }
    }

    // Rewinds the underlying reader to the start of the file.
    void rewind() {
        in_->rewind();
        pos_ = end_ = nullptr;
    }

private:
    LineReader* in_;
    const char* pos_ = nullptr;  // unread part of the current line: [pos_, end_)
    const char* end_ = nullptr;
};
