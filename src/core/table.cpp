// table.cpp: block reader, field splitter and buffered writer behind every mode.
#include "core/table.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/console.h"
#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/probs.h"

LineReader::~LineReader() { close(); }

// The buffer and its capacity survive from an earlier file; the positions, the end flag and the
// line count start afresh, so bytes left from that file cannot show up as lines of this one.
bool LineReader::open(const std::string& path, Passes passes) {
    close();
    begin_ = end_ = scanned_ = 0;
    eof_ = false;
    lines_ = 0;
    return src_.open(path, passes);
}

void LineReader::openOrFail(const std::string& path, std::string_view msg, Passes passes) {
    close();
    begin_ = end_ = scanned_ = 0;
    eof_ = false;
    lines_ = 0;
    src_.openOrFail(path, msg, passes);
}

void LineReader::close() { src_.close(); }

// The buffered bytes belong to the old position and are dropped. Clearing eof_ matters as much:
// fill() refuses to read while it is set, so a second pass would find no lines.
void LineReader::rewind() {
    if (!src_.isOpen()) return;
    src_.rewind();
    begin_ = end_ = scanned_ = 0;
    eof_ = false;
    lines_ = 0;
}

// Returns true when at least one byte was added. It may move the unread bytes or replace the
// buffer, so a view handed out by next() holds until next() is called again.
bool LineReader::fill() {
    if (eof_ || !src_.isOpen()) return false;
    // keep the unread bytes at the front, then make room for one more block
    if (begin_ > 0) {
        // The two ranges can overlap, hence memmove. scanned_ counts from begin_, so it stays
        // right after the move.
        std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // grown without filling it: only the bytes read and the padding after them are ever looked at
    if (cap_ < end_ + block_ + kPadding) {
        // At least doubling keeps the copying for one very long line proportional to its length,
        // however many blocks it spans.
        const size_t cap = std::max(end_ + block_ + kPadding, cap_ * 2);
        auto grown = std::make_unique_for_overwrite<char[]>(cap);
        if (end_ > 0) std::memcpy(grown.get(), buf_.get(), end_);
        buf_ = std::move(grown);
        cap_ = cap;
    }
    size_t n = src_.read(buf_.get() + end_, block_);
    end_ += n;
    std::memset(buf_.get() + end_, 0, kPadding);  // word loads past a line's end read known bytes
    if (n == 0) {
        eof_ = true;
        return false;
    }
    return true;
}

// Lines come back without their line end. With "ab\r\ncd" the LF is at 3, so the first call
// returns "ab" and sets begin_ to 4; the second finds no LF, gets nothing from fill() and returns
// "cd".
std::optional<std::string_view> LineReader::next() {
    for (;;) {
        const char* from = buf_.get() + begin_ + scanned_;
        size_t avail = end_ - begin_ - scanned_;
        const char* nl = avail ? static_cast<const char*>(std::memchr(from, '\n', avail)) : nullptr;
        if (nl) {
            const char* start = buf_.get() + begin_;
            size_t len = size_t(nl - start);
            begin_ += len + 1;
            scanned_ = 0;
            if (len && start[len - 1] == '\r') --len;  // a CR before the LF belongs to the line end
            ++lines_;
            return std::string_view(start, len);
        }
        // These bytes hold no LF; remembering that lets the search go on in the new block instead
        // of starting the line again.
        scanned_ = end_ - begin_;
        if (!fill()) {
            // Text that ends in a line feed leaves nothing here, so no extra empty line follows
            // it. Past this test len is at least 1, which the look at the last byte relies on.
            if (begin_ == end_) return std::nullopt;
            // last line without a line feed
            const char* start = buf_.get() + begin_;
            size_t len = end_ - begin_;
            begin_ = end_;
            scanned_ = 0;
            if (start[len - 1] == '\r') --len;
            ++lines_;
            return std::string_view(start, len);
        }
    }
}

// The fields are views into the line's memory and live no longer than it. Empty fields are kept,
// so n delimiters give n + 1 fields: "a,,b" gives "a", "" and "b", and an empty line gives one
// empty field.
void split(std::string_view line, std::string_view delim, std::vector<std::string_view>& fields) {
    fields.clear();
    // find() matches an empty delimiter at every position without advancing, so the general loop
    // below would not end.
    if (delim.empty()) {
        fields.push_back(line);
        return;
    }
    const char* p = line.data();
    const char* end = p + line.size();
    if (delim.size() == 1) {
        char d = delim[0];
        for (;;) {
            // an empty view may have no data at all, and memchr wants a pointer even for 0 bytes
            const char* q = p == end ? nullptr : static_cast<const char*>(std::memchr(p, d, size_t(end - p)));
            if (!q) break;
            fields.emplace_back(p, size_t(q - p));
            p = q + 1;
        }
        fields.emplace_back(p, size_t(end - p));
        return;
    }
    // Matches are taken from the left and do not overlap: "a:::b" cut at "::" gives "a" and ":b".
    size_t pos = 0;
    for (;;) {
        size_t q = line.find(delim, pos);
        if (q == std::string_view::npos) break;
        fields.push_back(line.substr(pos, q - pos));
        pos = q + delim.size();
    }
    fields.push_back(line.substr(pos));
}

// A run of blanks separates once, and blanks at either end add nothing: " a  b " gives two words,
// a blank line none. The words are views into the line.
void splitBlanks(std::string_view line, std::vector<std::string_view>& words) {
    words.clear();
    const char* p = line.data();
    const char* end = p + line.size();
    for (;;) {
        while (p != end && SpaceSep::is(*p)) ++p;
        if (p == end) return;
        const char* q = p;
        while (q != end && !SpaceSep::is(*q)) ++q;
        words.emplace_back(p, size_t(q - p));
        p = q;
    }
}

namespace {
// Names made from "-" by derivedName, with the suffix each was made with.
std::vector<std::pair<std::string, std::string>>& namesFromDash() {
    static std::vector<std::pair<std::string, std::string>> list;
    return list;
}

// The open Writers; the first to open registers their closing with fatal().
std::vector<Writer*>& openWriters() {
    static std::vector<Writer*> list = [] {
        atFatal(closeOpenWriters);
        return std::vector<Writer*>();
    }();
    return list;
}
// write() may take fewer bytes than asked, so the rest is offered again. On false, errno still
// holds the cause, which the callers put in their message.
bool writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}
}  // namespace

struct Writer::Gzip {
    isal_zstream stream;  // about 300 kB with its buffers, hence on the heap
    // The stream keeps a plain pointer to this memory, so it must not be resized while the stream
    // is in use.
    std::vector<uint8_t> levelBuf = std::vector<uint8_t>(ISAL_DEF_LVL1_DEFAULT);
    static constexpr size_t kOut = size_t(1) << 20;
    std::unique_ptr<uint8_t[]> out = std::make_unique_for_overwrite<uint8_t[]>(kOut);  // written before read
    std::unique_ptr<char[]> piece;  // content gathered until a whole piece can be compressed
    size_t pieceLen = 0;
};

namespace {
// The name needs something before the suffix: "a.gz" is compressed, a file called just ".gz" is
// not.
bool endsWithGz(std::string_view path) { return path.size() > 3 && path.substr(path.size() - 3) == ".gz"; }
}  // namespace

Writer::Writer() = default;
Writer::Writer(const std::string& path) { open(path); }

Writer::~Writer() {
    if (fd_ >= 0) close();
}

// A name built on "-" is noted here so that Writer::open can refuse it later: "-" with ".log"
// gives "-.log", which would otherwise become a file of that name.
std::string derivedName(std::string_view base, std::string_view suffix) {
    std::string name(base);
    name.append(suffix);
    if (base == "-") namesFromDash().emplace_back(name, suffix);
    return name;
}

void refuseNameFromDash(std::string_view path) {
    for (const auto& [name, suffix] : namesFromDash())
        if (name == path)
            fatal("No name for the " + suffix + " output: it is named after '-', a standard stream; give -out a file name\n");
}

// A Writer that is still open finishes its earlier file first. On false it stays closed, though
// path_ already holds the new name.
bool Writer::open(const std::string& path, bool append) {
    if (fd_ >= 0) close();
    path_ = path;
    refuseNameFromDash(path);
    int fd;
    if (path == "-") {
        // A duplicate lets close() treat both kinds of output alike while the standard output
        // descriptor itself stays open. The 3 keeps the copy off the numbers of the standard
        // streams.
        fd = fcntl(standardOutputFd(), F_DUPFD_CLOEXEC, 3);
    } else {
        refuseOverwrite(path);  // before O_TRUNC can empty an input
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
        fd = ::open(path.c_str(), flags, 0666);
    }
    if (fd < 0) return false;
    fd_ = fd;
    noteOutputOpen(this, fd, path);
    if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(kBuf);
    len_ = 0;
    gz_.reset();
    if (endsWithGz(path)) {
        gz_ = std::make_unique<Gzip>();
        // isal_deflate_init puts the settings back to their defaults, so it must come before they
        // are set. Levels above 0 need the caller to supply the level buffer.
        isal_zstream& z = gz_->stream;
        isal_deflate_init(&z);
        z.gzip_flag = IGZIP_GZIP;
        z.level = 1;  // the fast level: outputs are written at disk speed
        z.level_buf = gz_->levelBuf.data();
        z.level_buf_size = uint32_t(gz_->levelBuf.size());
    }
    openWriters().push_back(this);
    return true;
}

void Writer::openOrFail(const std::string& path, std::string_view msg, bool append) {
    if (open(path, append)) return;
    std::string text(msg);
    if (path.empty())
        text += "Cannot open the output file: its name is empty\n";
    else
        text += "Cannot open " + path + " for writing: " + std::strerror(errno) + "\n";
    fatal(text);
}

// Pieces are counted from the start of the content, not per call. After half a kBuf, a call with
// two more fills the piece and compresses it, compresses one kBuf straight from p, and keeps the
// last half for later.
bool Writer::emit(const char* p, size_t n) {
    if (!gz_) return writeAll(fd_, p, n);
    // the compressed bytes depend on where the content is cut: the compressor gets whole pieces
    while (n > 0) {
        // The shortcut without a copy is right only when nothing is waiting in the piece;
        // otherwise these bytes would overtake it.
        if (gz_->pieceLen == 0 && n >= kBuf) {
            if (!deflatePiece(p, kBuf)) return false;
            p += kBuf;
            n -= kBuf;
            continue;
        }
        if (!gz_->piece) gz_->piece = std::make_unique_for_overwrite<char[]>(kBuf);
        const size_t k = std::min(n, kBuf - gz_->pieceLen);
        std::memcpy(gz_->piece.get() + gz_->pieceLen, p, k);
        gz_->pieceLen += k;
        p += k;
        n -= k;
        if (gz_->pieceLen == kBuf) {
            gz_->pieceLen = 0;
            if (!deflatePiece(gz_->piece.get(), kBuf)) return false;
        }
    }
    return true;
}

// The compressor may hold bytes back, so no output after a piece is normal. A completely filled
// output buffer means more may be waiting, so the loop goes on even with all input taken.
bool Writer::deflatePiece(const char* p, size_t n) {
    isal_zstream& z = gz_->stream;
    z.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(p));
    z.avail_in = uint32_t(n);
    z.end_of_stream = 0;
    z.flush = NO_FLUSH;
    do {
        z.next_out = gz_->out.get();
        z.avail_out = uint32_t(Gzip::kOut);
        if (isal_deflate(&z) != COMP_OK) {
            // The library reports through its return value; errno is set because the callers build
            // their message from it.
            errno = EINVAL;
            return false;
        }
        size_t made = Gzip::kOut - z.avail_out;
        if (made && !writeAll(fd_, reinterpret_cast<const char*>(gz_->out.get()), made)) return false;
    } while (z.avail_in > 0 || z.avail_out == 0);
    return true;
}

// Compresses the last, shorter piece, then runs the stream without input until its closing bytes
// are out. An output with no content thus still becomes a complete gzip file. The stream takes
// nothing more afterwards.
bool Writer::finishGzip() {
    if (gz_->pieceLen > 0) {
        const size_t n = gz_->pieceLen;
        gz_->pieceLen = 0;
        if (!deflatePiece(gz_->piece.get(), n)) return false;
    }
    isal_zstream& z = gz_->stream;
    z.next_in = nullptr;
    z.avail_in = 0;
    z.end_of_stream = 1;
    z.flush = NO_FLUSH;
    while (z.internal_state.state != ZSTATE_END) {
        z.next_out = gz_->out.get();
        z.avail_out = uint32_t(Gzip::kOut);
        if (isal_deflate(&z) != COMP_OK) {
            errno = EINVAL;
            return false;
        }
        size_t made = Gzip::kOut - z.avail_out;
        if (made && !writeAll(fd_, reinterpret_cast<const char*>(gz_->out.get()), made)) return false;
    }
    return true;
}

// The Writer is taken fully out of use before fatal(), which runs closeOpenWriters(); left in the
// list, it would be asked to write to the failed file again. The cause comes in as err because
// ::close can change errno.
void Writer::failWrite(int err) {
    std::string msg = "Error writing " + path_ + ": " + std::strerror(err) + "\n";
    len_ = 0;
    gz_.reset();
    ::close(fd_);
    fd_ = -1;
    std::erase(openWriters(), this);
    noteClosed(this);
    fatal(msg);
}

// For a compressed file this hands the bytes to emit(), where they may wait for a full piece; they
// need not be in the file yet.
void Writer::flush() {
    if (fd_ < 0 || len_ == 0) return;
    size_t n = len_;
    len_ = 0;
    if (!emit(buf_.get(), n)) failWrite(errno);
}

// The closing used while fatal() runs, so errors are dropped rather than reported through fatal()
// again. After a failed write the gzip ending is not attempted.
void Writer::closeQuietly() {
    if (fd_ < 0) return;
    // a compressed file stays readable up to what was written
    bool ok = len_ == 0 || emit(buf_.get(), len_);
    if (ok && gz_) finishGzip();
    len_ = 0;
    gz_.reset();
    ::close(fd_);
    fd_ = -1;
    std::erase(openWriters(), this);
    noteClosed(this);
}

void Writer::close() {
    if (fd_ < 0) return;
    flush();
    if (gz_ && !finishGzip()) failWrite(errno);
    gz_.reset();
    int fd = fd_;
    // The Writer leaves the list before ::close, so a fatal() for a failed close does not come
    // back to it. That result is checked because some file systems report a delayed write error
    // there.
    fd_ = -1;
    std::erase(openWriters(), this);
    noteClosed(this);
    if (::close(fd) != 0) fatal("Error writing " + path_ + ": " + std::strerror(errno) + "\n");
}

// Flushing first keeps the order of the output. Text larger than the whole buffer bypasses it;
// text of exactly kBuf bytes still fits, as the buffer is then empty.
void Writer::putLong(std::string_view s) {
    flush();
    if (s.size() > kBuf) {
        if (!emit(s.data(), s.size())) failWrite(errno);
        return;
    }
    std::memcpy(buf_.get() + len_, s.data(), s.size());
    len_ += s.size();
}

// Makes room for n more bytes, keeping the content but not its address. With len_ 60000 and cap_
// 65536, n = 10000 gives 131072 by doubling, while n = 100000 gives 160000.
void TextBuffer::grow(size_t n) {
    const size_t cap = std::max({len_ + n, cap_ * 2, size_t(1) << 16});
    auto grown = std::make_unique_for_overwrite<char[]>(cap);
    if (len_ > 0) std::memcpy(grown.get(), buf_.get(), len_);
    buf_ = std::move(grown);
    cap_ = cap;
}

// closeQuietly() removes its Writer from this list, which is what ends the loop; iterators over
// the list would not survive that.
void closeOpenWriters() {
    auto& list = openWriters();
    while (!list.empty()) list.back()->closeQuietly();
}
