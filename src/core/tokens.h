// tokens.h: a text file as a stream of whitespace-separated tokens, regardless of line ends.
//
// Some genotype readers take a fixed number of tokens per marker and let a marker run over line
// ends. TokenReader walks the lines of a LineReader and hands out one token at a time as a view
// into the current line, without copying or allocating.
//     LineReader in(path);
//     TokenReader tokens(in);
//     while (auto tok = tokens.next()) ... *tok ...
//     double v; while (tokens.nextNumber(v)) ...   // the same tokens read as parseDouble reads them
//     tokens.rewind();                  // back to the first token of the file
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/numbers.h"
#include "core/table.h"

// Blank, tab, line feed, vertical tab, form feed, carriage return.
struct TokenSpaceTable {
    bool space[256] = {};
    constexpr TokenSpaceTable() {
        for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) space[c] = true;
    }
};
inline constexpr TokenSpaceTable kTokenSpace;
inline bool isTokenSpace(char c) { return kTokenSpace.space[static_cast<unsigned char>(c)]; }

class TokenReader {
public:
    // in must stay open while tokens are read; its current position is where reading starts.
    explicit TokenReader(LineReader& in) : in_(&in) {}

    // The next token, valid until the next call; nothing when only white space is left.
    std::optional<std::string_view> next() {
        const char* p = pos_;
        while (!skipSpace(p)) {
            if (!nextLine()) return std::nullopt;
            p = pos_;
        }
        const char* start = p;
        while (p != end_ && !isTokenSpace(*p)) ++p;
        pos_ = p;
        return std::string_view(start, size_t(p - start));
    }

    // The next token read as a number, exactly as parseDouble reads it (text that is not a
    // number reads as 0); false when only white space is left. Plain decimals of at most 15
    // digits ("0", "1.25", "0.978") are read in the same pass that finds the token's end.
    bool nextNumber(double& v) {
        const char* p = pos_;
        while (!skipSpace(p)) {
            if (!nextLine()) return false;
            p = pos_;
        }
        // the line's terminating zero stops the digit loops
        const char* start = p;
        uint64_t m = 0;
        while (unsigned(*p - '0') < 10) m = m * 10 + unsigned(*p++ - '0');
        const long whole = long(p - start);
        long decimals = 0;
        if (*p == '.') {
            const char* first = ++p;
            while (unsigned(*p - '0') < 10) m = m * 10 + unsigned(*p++ - '0');
            decimals = long(p - first);
        }
        if ((isTokenSpace(*p) || p == end_) && whole + decimals > 0 && whole + decimals <= 15) {
            // the digits are exact in a double and one division by an exact power of ten
            // rounds once: the correctly rounded value, which parseDouble gives too
            static constexpr double kPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            v = double(m) / kPow10[decimals];
        } else {
            while (p != end_ && !isTokenSpace(*p)) ++p;
            v = parseDouble(std::string_view(start, size_t(p - start)));
        }
        pos_ = p;
        return true;
    }

    // Rewinds the underlying reader to the start of the file.
    void rewind() {
        in_->rewind();
        pos_ = end_ = kEmpty;
    }

private:
    // Moves p past white space; false when the line is used up.
    bool skipSpace(const char*& p) const {
        while (isTokenSpace(*p)) ++p;  // the terminating zero is no white space
        return p != end_;
    }

    // Copies the next line, with a terminating zero, as the current line; false at the end.
    bool nextLine() {
        auto line = in_->next();
        if (!line) {
            pos_ = end_ = kEmpty;
            return false;
        }
        line_.resize(line->size() + 1);
        std::memcpy(line_.data(), line->data(), line->size());
        line_[line->size()] = '\0';
        pos_ = line_.data();
        end_ = pos_ + line->size();
        return true;
    }

    static constexpr const char* kEmpty = "";
    LineReader* in_;
    std::vector<char> line_;  // the current line and a terminating zero
    const char* pos_ = kEmpty;  // unread part of the current line: [pos_, end_)
    const char* end_ = kEmpty;
};
