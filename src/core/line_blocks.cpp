// line_blocks.cpp: cutting an input into blocks of whole lines.
#include "core/line_blocks.h"

#include <algorithm>
#include <cstring>

#include "core/fatal.h"

#include <atomic>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

bool LineBlockReader::open(const std::string& path, Passes passes) {
    map_.reset();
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
    map_.reset();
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
    b.offset = 0;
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

// A file mapped into memory for reading by chunks. Another program may shorten the file while
// it is read: the pages past its new end then fault (SIGBUS). The handler puts a page of zeros in
// the place of such a page of the mapping, so the run goes on to its check of the file's size
// (chunkShortened), which ends it with a message after the output of every chunk before. One file
// at a time is mapped so; a second reader by chunks reads into its buffers instead.
struct LineBlockReader::Mapping {
    char* base = nullptr;  // the file from its first byte, on page boundaries
    size_t len = 0;
    size_t contentAt = 0;  // where content byte 0 is (standard input may start further on)
    size_t released = 0;   // bytes before this are given back to the system
};

namespace {
std::atomic<char*> mappedBase{nullptr};
std::atomic<size_t> mappedLen{0};
std::atomic<bool> mappingInUse{false};
struct sigaction previousBusAction;

void onBusError(int sig, siginfo_t* info, void* context) {
    char* const base = mappedBase.load();
    const size_t len = mappedLen.load();
    char* const at = static_cast<char*>(info->si_addr);
    if (base && at >= base && at < base + len) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        char* const p = base + size_t(at - base) / page * page;
        if (mmap(p, page, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) return;
    }
    // not a page of the mapped file: as the handler before would
    if (previousBusAction.sa_flags & SA_SIGINFO) {
        if (previousBusAction.sa_sigaction) return previousBusAction.sa_sigaction(sig, info, context);
    } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
        return previousBusAction.sa_handler(sig);
    }
    signal(SIGBUS, SIG_DFL);  // the fault happens again on return and ends the process
}

void installBusHandler() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &previousBusAction) == 0;
    }();
    (void)installed;
}
}  // namespace

void LineBlockReader::Unmap::operator()(Mapping* m) const {
    mappedBase = nullptr;
    mappedLen = 0;
    munmap(m->base, m->len);
    delete m;
    mappingInUse = false;
}

uint64_t LineBlockReader::startChunks() {
    map_.reset();
    if (numbered_ || eof_ || !pendingError_.empty() || !src_.plainRegular()) return 0;
    chunkStart_ = src_.contentOffset() - tail_.size();  // the unfinished line read already
    chunkEnd_ = src_.fileSize();
    if (chunkStart_ >= chunkEnd_) return 0;
    bool expected = false;
    if (mappingInUse.compare_exchange_strong(expected, true)) {
        const size_t contentAt = size_t(src_.contentStart());
        const size_t len = contentAt + size_t(chunkEnd_);
        void* p = mmap(nullptr, len, PROT_READ, MAP_SHARED, src_.descriptor(), 0);
        if (p == MAP_FAILED) {
            mappingInUse = false;
        } else {
            installBusHandler();
            madvise(p, len, MADV_SEQUENTIAL);
            map_.reset(new Mapping{static_cast<char*>(p), len, contentAt, 0});
            mappedLen = len;
            mappedBase = map_->base;
        }
    }
    return (chunkEnd_ - chunkStart_ + block_ - 1) / block_;
}

void LineBlockReader::readChunk(uint64_t k, LineBlock& b) const {
    const uint64_t lo = chunkStart_ + k * block_;
    const uint64_t hi = std::min<uint64_t>(lo + block_, chunkEnd_);
    b.firstLine = 0;
    b.mapped = nullptr;
    // In the mapped file the lines are read in place, but for a chunk too near the end of the
    // file for the padding after its lines, which is read into the buffer.
    if (map_ && hi + LineBlock::kPadding <= chunkEnd_) {
        const char* const content = map_->base + map_->contentAt;
        // the first line starts after the last line feed before lo
        size_t first = size_t(chunkStart_);
        if (lo > chunkStart_) {
            const void* nl = memrchr(content + chunkStart_, '\n', size_t(lo - chunkStart_));
            if (nl) first = size_t(static_cast<const char*>(nl) - content) + 1;
        }
        const void* nl = memrchr(content + lo, '\n', size_t(hi - lo));
        const size_t end = nl ? size_t(static_cast<const char*>(nl) - content) + 1 : first;
        b.mapped = content;
        b.offset = first;
        b.size = end > first ? end - first : 0;
        return;
    }
    // The first line of the chunk starts after the last line feed before lo: the bytes before lo
    // are read too, a few kilobytes, more only where a line is longer.
    uint64_t back = std::min<uint64_t>(lo - chunkStart_, std::min<size_t>(block_, size_t(1) << 16));
    for (;;) {
        const uint64_t from = lo - back;
        const size_t want = size_t(hi - from);
        if (b.cap < want + LineBlock::kPadding) {
            b.cap = want + LineBlock::kPadding;
            b.buf = std::make_unique_for_overwrite<char[]>(b.cap);
        }
        char* base = b.buf.get();
        const size_t got = src_.readAt(base, want, from);
        std::memset(base + got, 0, LineBlock::kPadding);
        b.offset = b.size = 0;
        if (from + got <= lo && lo > chunkStart_) return;  // the file is shorter now: nothing is left
        size_t first = 0;
        if (back > 0) {
            const void* nl = memrchr(base, '\n', size_t(back));
            if (!nl && from > chunkStart_) {  // a line longer than what was read before lo
                back = std::min<uint64_t>(lo - chunkStart_, back * 2);
                continue;
            }
            first = nl ? size_t(static_cast<const char*>(nl) - base) + 1 : 0;
        }
        size_t end;
        if (got < want || hi == chunkEnd_) {
            end = got;  // the end of the file, where the last line may lack its line feed
        } else {
            const void* nl = memrchr(base + back, '\n', got - size_t(back));
            end = nl ? size_t(static_cast<const char*>(nl) - base) + 1 : first;
        }
        b.offset = first;
        b.size = end > first ? end - first : 0;
        return;
    }
}

std::string LineBlockReader::chunkShortened(uint64_t k) const {
    if (!map_) return {};  // chunks read into buffers end where the file ends, as next() would
    const uint64_t hi = std::min<uint64_t>(chunkStart_ + (k + 1) * block_ + LineBlock::kPadding, chunkEnd_);
    if (src_.currentSize() >= hi) return {};
    return "Error reading " + src_.path() + ": the file became shorter while it was read\n";
}

void LineBlockReader::noteChunkDone(uint64_t k) {
    const uint64_t done = std::min<uint64_t>(chunkStart_ + (k + 1) * block_, chunkEnd_);
    src_.noteReadTo(done);
    if (!map_) return;
    // The pages before chunk k's first byte are read by no later chunk but for a line longer
    // than a chunk: they are given back, so that memory holds a few chunks of the file, not all
    // of it (a page read again is mapped again).
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t upto = (map_->contentAt + size_t(chunkStart_ + k * block_)) / page * page;
    if (upto >= map_->released + (size_t(8) << 20)) {
        madvise(map_->base + map_->released, upto - map_->released, MADV_DONTNEED);
        map_->released = upto;
    }
}

void LineBlockReader::endChunks() {
    eof_ = true;
    tail_.clear();
    map_.reset();
    src_.noteReadTo(chunkEnd_, true);
}

std::optional<std::string_view> peekFirstLine(LineBlockReader& in) {
    LineBlock first;
    try {
        if (!in.next(first)) return std::nullopt;
    } catch (const InputError& e) {
        fatal(e.what());
    }
    BlockLines lines(first);
    const auto line = lines.next();  // a block holds at least one line
    in.unread(first);                // the buffer moves to the reader, its bytes stay in place
    return line;
}

void stopShortLine(const BlockLines& lines, const std::string& path, size_t nFields, size_t needed) {
    throw LineStop{lines.count(), [path, nFields, needed](uint64_t lineNo) {
                       return shortLineText(path, lineNo, nFields, needed);
                   }};
}

void stopAtLine(const BlockLines& lines, std::string message) {
    throw LineStop{lines.count(), [message = std::move(message)](uint64_t) { return message; }};
}
