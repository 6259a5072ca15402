// line_blocks.cpp: cutting an input into blocks of whole lines.
#include "core/line_blocks.h"

#include <algorithm>
#include <cstring>

#include "core/fatal.h"

bool LineBlockReader::open(const std::string& path, Passes passes) {
    tail_.clear();
    eof_ = false;
    linesBefore_ = 0;
    pendingError_.clear();
    hasPending_ = false;
    if (!src_.open(path, passes)) return false;
    src_.deferErrors(true);
    return true;
}

void LineBlockReader::rewind() {
    src_.deferErrors(false);  // a failing rewind ends the run at once
    src_.rewind();
    src_.deferErrors(true);
    tail_.clear();
    eof_ = false;
    linesBefore_ = 0;
    pendingError_.clear();
    hasPending_ = false;
}

bool LineBlockReader::next(LineBlock& b) {
    if (hasPending_) {
        std::swap(pending_, b);
        hasPending_ = false;
        return true;
    }
    if (!pendingError_.empty()) throw InputError(pendingError_);
    if (eof_ || (numbered_ && linesBefore_ >= lastLine_)) return false;
    // the unfinished line of the previous block comes first
    const size_t need = std::max(tail_.size() + block_, block_ * 2) + LineBlock::kPadding;
    if (b.cap < need) {
        b.buf = std::make_unique_for_overwrite<char[]>(need);
        b.cap = need;
    }
    if (!tail_.empty()) std::memcpy(b.buf.get(), tail_.data(), tail_.size());
    size_t size = tail_.size();
    tail_.clear();
    for (;;) {
        if (b.cap < size + block_ + LineBlock::kPadding) {  // one line longer than the block
            const size_t cap = std::max(size + block_ + LineBlock::kPadding, b.cap * 2);
            auto grown = std::make_unique_for_overwrite<char[]>(cap);
            std::memcpy(grown.get(), b.buf.get(), size);
            b.buf = std::move(grown);
            b.cap = cap;
        }
        size_t n;
        try {
            n = src_.read(b.buf.get() + size, block_);
        } catch (const InputError& e) {
            // the lines read before the failure are handed out first; the next call fails
            const void* nl = size ? memrchr(b.buf.get(), '\n', size) : nullptr;
            if (!nl) throw;
            pendingError_ = e.what();
            size = size_t(static_cast<const char*>(nl) - b.buf.get()) + 1;
            break;
        }
        if (n == 0) {  // the end: the last line may lack its line feed
            eof_ = true;
            break;
        }
        const char* fresh = b.buf.get() + size;
        size += n;
        if (const void* nl = memrchr(fresh, '\n', n)) {
            const size_t cut = size_t(static_cast<const char*>(nl) - b.buf.get()) + 1;
            tail_.assign(b.buf.get() + cut, b.buf.get() + size);  // before the padding covers it
            size = cut;
            break;
        }
    }
    if (size == 0) return false;
    std::memset(b.buf.get() + size, 0, LineBlock::kPadding);
    b.size = size;
    if (numbered_) {
        b.firstLine = linesBefore_ + 1;
        linesBefore_ += uint64_t(std::count(b.buf.get(), b.buf.get() + size, '\n'));
        if (eof_ && b.buf[size - 1] != '\n') ++linesBefore_;
    } else {
        b.firstLine = 0;
    }
    return true;
}

void stopShortLine(const BlockLines& lines, const std::string& path, size_t nFields, size_t needed) {
    throw LineStop{lines.count(), [path, nFields, needed](uint64_t lineNo) {
                       return shortLineText(path, lineNo, nFields, needed);
                   }};
}

void stopAtLine(const BlockLines& lines, std::string message) {
    throw LineStop{lines.count(), [message = std::move(message)](uint64_t) { return message; }};
}
