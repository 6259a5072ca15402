// text_buffer.h: the text and number puts of every output (TextPuts), and TextBuffer, output
// gathered in memory: what a worker thread makes of one block, written to its file later, in
// input order, by the thread that owns the Writer.
#pragma once
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/numbers.h"

// The puts an output class gets from two functions of its own: room(n), the place for the next n
// bytes (making room as the class does: a Writer writes out its buffer, a TextBuffer grows), and
// commit(end), which takes the bytes up to end as written.
template <class Out>
class TextPuts {
public:
    void putG(double x) { self().commit(formatG(self().room(kNumberTextMax), x)); }  // as %g
    void putFloat(float x) { self().commit(formatGFloat(self().room(kNumberTextMax), x)); }
    void putFixed(double x, int decimals) {  // as %.Nf
        self().commit(formatFixed(self().room(kFixedTextMax), x, decimals));
    }
    void putExp(double x, int decimals) {  // as %.Ne
        self().commit(formatExp(self().room(kNumberTextMax), x, decimals));
    }
    void putInt(long long v) { self().commit(formatInt(self().room(kNumberTextMax), v)); }
    // The text [p, p + n) for n at most 16 with 16 readable bytes at p: one fixed-size copy, for
    // short texts written millions of times from a table.
    void putPadded(const char* p, size_t n) {
        char* at = self().room(16);
        std::memcpy(at, p, 16);
        self().commit(at + n);
    }

private:
    Out& self() { return static_cast<Out&>(*this); }
};

// Bytes put in memory, growing as needed; clear() keeps the memory for the next block.
class TextBuffer : public TextPuts<TextBuffer> {
public:
    void put(char c) {
        if (len_ == cap_) grow(1);
        buf_[len_++] = c;
    }
    void put(std::string_view s) {
        if (s.empty()) return;  // before the first growth there is no storage to copy to
        if (cap_ - len_ < s.size()) grow(s.size());
        std::memcpy(buf_.get() + len_, s.data(), s.size());
        len_ += s.size();
    }
    void clear() { len_ = 0; }
    size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    std::string_view view() const { return {buf_.get(), len_}; }

    char* room(size_t n) {
        if (cap_ - len_ < n) grow(n);
        return buf_.get() + len_;
    }
    void commit(char* end) { len_ = size_t(end - buf_.get()); }

private:
    void grow(size_t n);  // room for n more bytes
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0, cap_ = 0;
};
