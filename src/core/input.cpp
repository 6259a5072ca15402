// input.cpp: block reads from a file descriptor, gzip members decoded with ISA-L's igzip, and the
// progress of the main input.
#include "core/input.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#include <string>
#include <system_error>
#include <thread>
#include <mutex>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/progress.h"
#include "core/vcf.h"

// The copy of a pipe that is read more than once: bytes [0, size) as taken from the source, in
// mem or, past the memory limit, in an unnamed temporary file; pos is where a replay stands
// (== size when reading live).
struct InputFile::Kept {
    std::vector<char> mem;
    int fd = -1;
    uint64_t size = 0, pos = 0;
    bool recording = true;  // false after the one rewind of an input opened for two passes
    ~Kept() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {
// Members of a bgzip file (each names its own compressed size in a "BC" extra field, so they are
// found without inflating them) inflated side by side: a batch of whole members is copied out of
// the file's bytes and inflated by a pool of threads while the batch before it is handed out.
// The threads touch only the batch they are given and an inflate state of their own.
struct MemberBatch {
    std::vector<char> comp;          // the members' bytes, one after the other
    std::vector<size_t> compOff;     // member i is comp[compOff[i], compOff[i + 1])
    std::vector<char> out;           // their content, at outOff (sizes from the members' trailers)
    std::vector<size_t> outOff;
    std::vector<std::string> error;  // per member: why it could not be inflated, or empty
    size_t given = 0;                // bytes of out handed out
    size_t members() const { return compOff.size() - 1; }
    void clear() {
        comp.clear();
        compOff.assign(1, 0);
        outOff.assign(1, 0);
        given = 0;
    }
};

// Inflates member i of b into its place; a failure is noted in b.error[i].
void inflateMember(MemberBatch& b, size_t i, inflate_state& st) {
    isal_inflate_init(&st);
    st.crc_flag = ISAL_GZIP;  // the CRC and length of the trailer are checked
    st.next_in = reinterpret_cast<uint8_t*>(b.comp.data() + b.compOff[i]);
    st.avail_in = uint32_t(b.compOff[i + 1] - b.compOff[i]);
    const size_t size = b.outOff[i + 1] - b.outOff[i];
    st.next_out = reinterpret_cast<uint8_t*>(b.out.data() + b.outOff[i]);
    st.avail_out = uint32_t(size);
    const int rc = isal_inflate(&st);
    if (rc == ISAL_INCORRECT_CHECKSUM)
        b.error[i] = "gzip checksum mismatch; the file is damaged";
    else if (rc < 0 || rc == ISAL_NEED_DICT)
        b.error[i] = "damaged gzip data (igzip error " + std::to_string(rc) + ")";
    else if (st.block_state != ISAL_BLOCK_FINISH || st.avail_in != 0 || st.avail_out != 0)
        b.error[i] = "damaged gzip data (a member's sizes do not match its content)";
}

class MemberInflater {
public:
    explicit MemberInflater(unsigned nThreads) {
        for (unsigned t = 1; t < nThreads; ++t) try {
                threads_.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break;  // fewer threads inflate the same bytes
            }
    }
    ~MemberInflater() {
        {
            std::lock_guard lock(m_);
            closing_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_) t.join();
    }
    // Starts the inflation of b; inline when there are no threads.
    void start(MemberBatch& b) {
        b.error.assign(b.members(), std::string());
        b.out.resize(b.outOff.back());
        if (threads_.empty()) {
            for (size_t i = 0; i < b.members(); ++i) inflateMember(b, i, own_);
            return;
        }
        std::lock_guard lock(m_);
        batch_ = &b;
        next_ = 0;
        count_ = left_ = b.members();
        ++round_;
        ready_.notify_all();
    }
    // Waits until the batch started last is inflated.
    void wait() {
        std::unique_lock lock(m_);
        done_.wait(lock, [&] { return left_ == 0; });
    }

private:
    void serve() {
        auto st = std::make_unique<inflate_state>();
        uint64_t seen = 0;
        for (;;) {
            MemberBatch* b;
            {
                std::unique_lock lock(m_);
                ready_.wait(lock, [&] { return closing_ || (round_ != seen && next_ < count_); });
                if (closing_) return;
                seen = round_;
                b = batch_;
            }
            for (;;) {
                size_t i;
                {
                    // the batch's own fields are the calling thread's once its members are taken
                    std::lock_guard lock(m_);
                    if (batch_ != b || next_ >= count_) break;
                    i = next_++;
                }
                inflateMember(*b, i, *st);
                std::lock_guard lock(m_);
                if (--left_ == 0) done_.notify_all();
            }
        }
    }

    std::vector<std::thread> threads_;
    inflate_state own_;
    std::mutex m_;
    std::condition_variable ready_, done_;
    MemberBatch* batch_ = nullptr;
    size_t next_ = 0, count_ = 0, left_ = 0;  // members of the batch: taken, all, not yet inflated
    uint64_t round_ = 0;
    bool closing_ = false;
};
}  // namespace

struct InputFile::Gzip {
    inflate_state state;  // about 100 kB, hence on the heap
    bool memberDone = false;
    bool fresh = true;  // no byte of the current member inflated yet
    // bgzip members inflated side by side (setInflateThreads): the batch handed out and the next
    // one, and the threads, stopped before the batches go
    MemberBatch batches[2];
    std::unique_ptr<MemberInflater> inflater;
    int current = -1;    // the batch being handed out, or none
    bool aheadStarted = false;
    bool membersOver = false;  // a member that is not bgzip's, or the end: the rest goes one by one
};

namespace {
// Bytes read to recognise the format; more than the longest signature below.
constexpr size_t kProbe = 4096;

// Open inputs, so that progress follows the main one: the largest file (a pipe counts as larger
// than any file, as its size is unknown).
std::vector<const InputFile*>& openInputs() {
    static std::vector<const InputFile*> list;
    return list;
}

uint64_t rank(const InputFile* f) {
    return f->fileSize() ? f->fileSize() : std::numeric_limits<uint64_t>::max();
}

bool isMainInput(const InputFile* f) {
    for (const InputFile* g : openInputs())
        if (rank(g) > rank(f)) return false;
    return true;
}

bool startsWith(const std::vector<char>& buf, size_t begin, size_t end, std::string_view sig) {
    return end - begin >= sig.size() && std::memcmp(buf.data() + begin, sig.data(), sig.size()) == 0;
}

constexpr std::string_view kGzipMagic{"\x1f\x8b", 2};

size_t keptLimit = size_t(64) << 20;

std::string tempDir() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// A temporary file without a name, so that nothing is left behind however the process ends;
// where the file system has no O_TMPFILE, a named one unlinked at once.
int unnamedTempFile(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = dir + "/tarven-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

bool writeAllAt(int fd, const char* p, size_t n, uint64_t at) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, off_t(at));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
        at += uint64_t(w);
    }
    return true;
}
}  // namespace

size_t InputFile::keptInMemoryLimit() { return keptLimit; }
void InputFile::setKeptInMemoryLimit(size_t bytes) { keptLimit = bytes; }

InputFile::InputFile() = default;
InputFile::InputFile(const std::string& path) { open(path); }
InputFile::~InputFile() { close(); }

bool InputFile::open(const std::string& path, Passes passes) {
    close();
    path_ = path;
    openError_ = 0;
    const bool stdIn = path == "-";
    int fd = stdIn ? fcntl(0, F_DUPFD_CLOEXEC, 3) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        openError_ = errno;
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        openError_ = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    start_ = 0;
    regular_ = S_ISREG(st.st_mode);
    if (regular_) {
        // standard input may be a file another program has read a part of already
        if (stdIn) start_ = std::max<off_t>(0, lseek(fd, 0, SEEK_CUR));
        fileSize_ = uint64_t(st.st_size - std::min<off_t>(start_, st.st_size));
    } else {
        fileSize_ = 0;
    }
    passes_ = passes;
    if (passes != Passes::One && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) kept_ = std::make_unique<Kept>();
    fileRead_ = 0;
    pass_ = 1;
    openInputs().push_back(this);
    noteInputOpen(this, fd, path);
    detect();
    return true;
}

void InputFile::openOrFail(const std::string& path, std::string_view msg, Passes passes) {
    if (!open(path, passes)) failedOpen(msg);
}

void InputFile::failedOpen(std::string_view msg) const {
    std::string text(msg);
    text += "Cannot open " + path_ + ": " + std::strerror(openError_) + "\n";
    fatal(text);
}

void InputFile::close() {
    if (fd_ < 0) return;
    kept_.reset();
    progressMeter().clear(this);
    ::close(fd_);
    fd_ = -1;
    gz_.reset();
    if (vcf_) vcf_->reportSkipped();
    vcf_.reset();
    raw_.clear();
    raw_.shrink_to_fit();
    rawBegin_ = rawEnd_ = 0;
    std::erase(openInputs(), this);
    noteClosed(this);
}

void InputFile::rewind() {
    if (fd_ < 0) return;
    progressMeter().clear(this);
    if (vcf_) {
        fileRead_ = 0;
        ++pass_;
        vcf_->rewind();  // keeps the count of records skipped in the pass before
        return;
    }
    if (kept_) {
        if (!kept_->recording) fail("Error rewinding " + path_ + ": it was read twice already\n");
        kept_->pos = 0;
        if (passes_ == Passes::Two) kept_->recording = false;
    } else if (lseek(fd_, start_, SEEK_SET) < 0) {
        if (errno == ESPIPE)
            fail("Error rewinding " + path_ + ": a pipe is read once; give a file name\n");
        fail("Error rewinding " + path_ + ": " + std::strerror(errno) + "\n");
    }
    fileRead_ = 0;
    ++pass_;
    detect();
}

void InputFile::detect() {
    rawBegin_ = rawEnd_ = 0;
    rawEof_ = false;
    gz_.reset();
    if (raw_.size() < kProbe) raw_.resize(kProbe);
    // a pipe may deliver the first bytes in pieces
    while (rawEnd_ < 16 && fillRaw()) {
    }
    const bool genotypes = vcfSettings.reads != VcfReads::Nothing;
    if (startsWith(raw_, rawBegin_, rawEnd_, kGzipMagic)) {
        if (genotypes && gzipStartsVcf()) {
            startVcf();
            return;
        }
        gz_ = std::make_unique<Gzip>();
        startMember();
        return;
    }
    const char* other = nullptr;
    if (startsWith(raw_, rawBegin_, rawEnd_, std::string_view("\xfd" "7zXZ\0", 6)))
        other = "xz";
    else if (startsWith(raw_, rawBegin_, rawEnd_, "\x28\xb5\x2f\xfd"))
        other = "zstd";
    else if (rawEnd_ >= 10 && startsWith(raw_, rawBegin_, rawEnd_, "BZh") && raw_[3] >= '1' && raw_[3] <= '9' &&
             std::memcmp(raw_.data() + 4, "1AY&SY", 6) == 0)
        other = "bzip2";
    if (other)
        fail("Error reading " + path_ + ": " + other +
              "-compressed input is not read directly; decompress it, or compress it with gzip\n");
    if (genotypes && looksLikeVcf(raw_.data() + rawBegin_, rawEnd_ - rawBegin_)) {
        // a header longer than the file is a damaged one: refused before its space is asked for
        const uint64_t header = bcfHeaderLength(raw_.data() + rawBegin_, rawEnd_ - rawBegin_);
        if (header > 0 && fileSize_ > 0 && header > fileSize_) failBcfHeader(header);
        startVcf();
    }
}

void InputFile::failBcfHeader(uint64_t length) {
    fail("Error reading " + path_ + ": its BCF header declares " + std::to_string(length) +
         " bytes, more than the file can hold\n");
}

bool InputFile::gzipStartsVcf() {
    while (rawEnd_ < kProbe && fillRaw()) {
    }
    auto probe = std::make_unique<inflate_state>();
    isal_inflate_init(probe.get());
    probe->crc_flag = ISAL_GZIP;
    char head[16];
    probe->next_in = reinterpret_cast<uint8_t*>(raw_.data() + rawBegin_);
    probe->avail_in = uint32_t(rawEnd_ - rawBegin_);
    probe->next_out = reinterpret_cast<uint8_t*>(head);
    probe->avail_out = sizeof head;
    isal_inflate(probe.get());  // damaged data is told by the reader that follows
    const size_t got = sizeof head - probe->avail_out;
    // deflate makes at most about 1032 bytes of each byte, so a longer header is a damaged one
    const uint64_t header = bcfHeaderLength(head, got);
    if (header > 0 && fileSize_ > 0 && header / 1032 > fileSize_) failBcfHeader(header);
    return looksLikeVcf(head, got);
}

void InputFile::startVcf() {
    VcfSource src{fd_, start_, lseek(fd_, start_, SEEK_SET) >= 0, -1};
    std::string_view head(raw_.data(), rawEnd_);
    if (!src.seekable && kept_) {
        // a pipe read more than once: htslib reads the whole of it from a temporary file
        const std::string dir = tempDir();
        int tmp = unnamedTempFile(dir);
        bool ok = tmp >= 0 && writeAllAt(tmp, head.data(), head.size(), 0);
        uint64_t size = head.size();
        std::vector<char> buf(ok ? block_ : 0);
        while (ok) {
            const ssize_t n = ::read(fd_, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail("Error reading " + path_ + ": " + std::strerror(errno) + "\n");
            if (n == 0) break;
            ok = writeAllAt(tmp, buf.data(), size_t(n), size);
            size += uint64_t(n);
        }
        if (!ok)
            fail("Error keeping a copy of " + path_ + " in " + dir + ": " + std::strerror(errno) +
                 " (TMPDIR names the directory)\n");
        kept_.reset();
        src = VcfSource{tmp, 0, true, tmp};
        head = {};
    }
    vcf_ = std::make_unique<VcfText>(src, path_, head, vcfSettings);
    vcf_->deferErrors(deferErrors_);
    rawBegin_ = rawEnd_ = 0;
    rawEof_ = true;
}

bool InputFile::fillRaw() {
    if (rawEof_) return false;
    if (rawBegin_ > 0) {  // keep the unread bytes at the front
        std::memmove(raw_.data(), raw_.data() + rawBegin_, rawEnd_ - rawBegin_);
        rawEnd_ -= rawBegin_;
        rawBegin_ = 0;
    }
    size_t want = gz_ ? block_ : std::min(block_, kProbe);
    if (raw_.size() < rawEnd_ + want) raw_.resize(rawEnd_ + want);
    for (;;) {
        ssize_t n = readSource(raw_.data() + rawEnd_, want);
        if (n > 0) {
            rawEnd_ += size_t(n);
            fileRead_ += uint64_t(n);
            return true;
        }
        if (n == 0) {
            rawEof_ = true;
            return false;
        }
        if (errno != EINTR) fail("Error reading " + path_ + ": " + std::strerror(errno) + "\n");
    }
}

size_t InputFile::read(char* buf, size_t n) {
    if (fd_ < 0 || n == 0) return 0;
    size_t got;
    if (vcf_) {
        got = vcf_->read(buf, n);
        fileRead_ = vcf_->fileBytesRead();
    } else {
        got = gz_ ? readGzip(buf, n) : readRaw(buf, n);
    }
    noteRead(got == 0);
    return got;
}

size_t InputFile::readRaw(char* buf, size_t n) {
    if (rawBegin_ < rawEnd_) {  // the bytes read to recognise the format come first
        size_t k = std::min(n, rawEnd_ - rawBegin_);
        std::memcpy(buf, raw_.data() + rawBegin_, k);
        rawBegin_ += k;
        return k;
    }
    if (rawEof_) return 0;
    for (;;) {
        ssize_t got = readSource(buf, n);
        if (got > 0) {
            fileRead_ += uint64_t(got);
            return size_t(got);
        }
        if (got == 0) {
            rawEof_ = true;
            return 0;
        }
        if (errno != EINTR) fail("Error reading " + path_ + ": " + std::strerror(errno) + "\n");
    }
}

ssize_t InputFile::readSource(char* buf, size_t n) {
    if (kept_ && kept_->pos < kept_->size) {
        Kept& k = *kept_;
        size_t len = size_t(std::min<uint64_t>(n, k.size - k.pos));
        if (k.fd < 0) {
            std::memcpy(buf, k.mem.data() + k.pos, len);
        } else {
            ssize_t got = ::pread(k.fd, buf, len, off_t(k.pos));
            if (got <= 0)
                fail("Error reading the copy of " + path_ + " in " + tempDir() + ": " +
                      (got < 0 ? std::strerror(errno) : "it is shorter than written") + "\n");
            len = size_t(got);
        }
        k.pos += len;
        if (k.pos == k.size && !k.recording) kept_.reset();  // the last pass goes on live
        return ssize_t(len);
    }
    ssize_t got = ::read(fd_, buf, n);
    if (got > 0 && kept_ && kept_->recording) keep(buf, size_t(got));
    return got;
}

void InputFile::keep(const char* p, size_t n) {
    Kept& k = *kept_;
    if (k.fd < 0 && k.size + n <= keptLimit) {
        k.mem.insert(k.mem.end(), p, p + n);
    } else {
        const std::string dir = tempDir();
        auto failed = [&] {
            fail("Error keeping a copy of " + path_ + " in " + dir + ": " + std::strerror(errno) +
                  " (TMPDIR names the directory)\n");
        };
        if (k.fd < 0) {
            k.fd = unnamedTempFile(dir);
            if (k.fd < 0 || !writeAllAt(k.fd, k.mem.data(), k.mem.size(), 0)) failed();
            std::vector<char>().swap(k.mem);
        }
        if (!writeAllAt(k.fd, p, n, k.size)) failed();
    }
    k.size += n;
    k.pos = k.size;
}

void InputFile::startMember() {
    isal_inflate_init(&gz_->state);
    gz_->state.crc_flag = ISAL_GZIP;  // parse the header, check the CRC and length in the trailer
    gz_->memberDone = false;
    gz_->fresh = true;
}

void InputFile::setInflateThreads(unsigned n) {
    inflateThreads_ = n;
    if (gz_ && !gz_->inflater && n > 0) gz_->inflater = std::make_unique<MemberInflater>(n);
}

namespace {
// The size of the bgzip member whose header starts at p, of which avail bytes are known: 0 when it
// is no bgzip member header (or the header is not complete in avail bytes and more is false).
size_t bgzfMemberSize(const char* p, size_t avail, bool& needMore) {
    needMore = false;
    if (avail < 18) {
        needMore = true;
        return 0;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    if (u[0] != 0x1f || u[1] != 0x8b || u[2] != 8 || !(u[3] & 4)) return 0;
    const size_t xlen = size_t(u[10]) | size_t(u[11]) << 8;
    if (avail < 12 + xlen) {
        needMore = true;
        return 0;
    }
    for (size_t q = 12; q + 4 <= 12 + xlen;) {
        const size_t slen = size_t(u[q + 2]) | size_t(u[q + 3]) << 8;
        if (u[q] == 'B' && u[q + 1] == 'C' && slen == 2 && q + 6 <= 12 + xlen)
            return (size_t(u[q + 4]) | size_t(u[q + 5]) << 8) + 1;
        q += 4 + slen;
    }
    return 0;
}
constexpr size_t kBatchBytes = size_t(1) << 20;  // compressed bytes of a batch, about
}  // namespace

bool InputFile::gatherMembers(int which) {
    MemberBatch& b = gz_->batches[which];
    b.clear();
    while (b.comp.size() < kBatchBytes * std::max(1u, inflateThreads_ / 4)) {
        bool needMore;
        size_t size;
        for (;;) {
            size = bgzfMemberSize(raw_.data() + rawBegin_, rawEnd_ - rawBegin_, needMore);
            if (size && rawEnd_ - rawBegin_ < size) needMore = true;
            if (!needMore || !fillRaw()) break;
        }
        // a member of another kind, a truncated one or the end: the rest is read member by member
        if (size < 28 || rawEnd_ - rawBegin_ < size) {
            gz_->membersOver = true;
            break;
        }
        const char* m = raw_.data() + rawBegin_;
        const auto* t = reinterpret_cast<const unsigned char*>(m + size - 4);
        const size_t isize = size_t(t[0]) | size_t(t[1]) << 8 | size_t(t[2]) << 16 | size_t(t[3]) << 24;
        if (isize > (size_t(1) << 16)) {  // more than a bgzip member holds: read it on its own
            gz_->membersOver = true;
            break;
        }
        b.comp.insert(b.comp.end(), m, m + size);
        b.compOff.push_back(b.comp.size());
        b.outOff.push_back(b.outOff.back() + isize);
        rawBegin_ += size;
    }
    return b.members() > 0;
}

size_t InputFile::readMembers(char* buf, size_t n) {
    Gzip& g = *gz_;
    for (;;) {
        if (g.current < 0) {
            MemberBatch& b = g.batches[0];
            if (!g.aheadStarted) {
                if (g.membersOver || !gatherMembers(0)) return 0;
                g.inflater->start(b);
            }
            g.inflater->wait();
            g.current = 0;
            g.aheadStarted = false;
            // the next batch inflates while this one is handed out
            MemberBatch& ahead = g.batches[1];
            if (!g.membersOver && gatherMembers(1)) {
                g.inflater->start(ahead);
                g.aheadStarted = true;
            }
        }
        MemberBatch& b = g.batches[g.current];
        // up to the first member that failed, whose content is never handed out
        size_t end = b.outOff.back();
        size_t failed = b.members();
        for (size_t i = 0; i < b.members(); ++i)
            if (!b.error[i].empty()) {
                failed = i;
                end = b.outOff[i];
                break;
            }
        if (b.given < end) {
            const size_t k = std::min(n, end - b.given);
            std::memcpy(buf, b.out.data() + b.given, k);
            b.given += k;
            return k;
        }
        if (failed < b.members()) damaged(b.error[failed]);
        // on to the batch inflating ahead, which becomes the first once its threads are done
        if (g.aheadStarted) g.inflater->wait();
        std::swap(g.batches[0], g.batches[1]);
        g.current = -1;
    }
}

void InputFile::deferErrors(bool on) {
    deferErrors_ = on;
    if (vcf_) vcf_->deferErrors(on);
}

void InputFile::damaged(const std::string& what) const {
    fail("Error reading " + path_ + ": " + what + "\n");
}

void InputFile::fail(const std::string& msg) const {
    if (deferErrors_) throw InputError(msg);
    fatal(msg);
}

size_t InputFile::readGzip(char* buf, size_t n) {
    inflate_state& st = gz_->state;
    n = std::min<size_t>(n, uint32_t(1) << 30);
    // at a member's start, a bgzip file's members are inflated side by side
    if (inflateThreads_ > 0 && !gz_->inflater) gz_->inflater = std::make_unique<MemberInflater>(inflateThreads_);
    if (gz_->inflater && (gz_->memberDone || gz_->fresh) && (gz_->current >= 0 || !gz_->membersOver)) {
        if (size_t got = readMembers(buf, n)) return got;
        gz_->memberDone = true;  // the members after the last bgzip one, one by one
    }
    for (;;) {
        if (gz_->memberDone) {
            // another member, or the end of the file
            while (rawEnd_ - rawBegin_ < kGzipMagic.size() && fillRaw()) {
            }
            if (rawBegin_ == rawEnd_) return 0;
            if (!startsWith(raw_, rawBegin_, rawEnd_, kGzipMagic))
                damaged("data after the end of the compressed stream is not gzip; the file is damaged");
            startMember();
        }
        if (rawBegin_ == rawEnd_ && !fillRaw()) damaged("the compressed file ends early; it is truncated");
        size_t inBefore = rawEnd_ - rawBegin_;
        st.next_in = reinterpret_cast<uint8_t*>(raw_.data() + rawBegin_);
        st.avail_in = uint32_t(std::min<size_t>(inBefore, UINT32_MAX));
        st.next_out = reinterpret_cast<uint8_t*>(buf);
        st.avail_out = uint32_t(n);
        int rc = isal_inflate(&st);
        gz_->fresh = false;
        size_t used = std::min<size_t>(inBefore, UINT32_MAX) - st.avail_in;
        size_t produced = n - st.avail_out;
        rawBegin_ += used;
        if (rc == ISAL_INCORRECT_CHECKSUM) damaged("gzip checksum mismatch; the file is damaged");
        if (rc < 0 || rc == ISAL_NEED_DICT)
            damaged("damaged gzip data (igzip error " + std::to_string(rc) + ")");
        if (st.block_state == ISAL_BLOCK_FINISH) gz_->memberDone = true;
        if (produced > 0) return produced;
        if (!gz_->memberDone && used == 0 && !fillRaw()) damaged("the compressed file ends early; it is truncated");
    }
}

size_t InputFile::readAt(char* buf, size_t n, uint64_t offset) const {
    size_t got = 0;
    while (got < n) {
        const ssize_t k = ::pread(fd_, buf + got, n - got, start_ + off_t(offset + got));
        if (k > 0) {
            got += size_t(k);
        } else if (k == 0) {
            break;
        } else if (errno != EINTR) {
            throw InputError("Error reading " + path_ + ": " + std::strerror(errno) + "\n");
        }
    }
    return got;
}

uint64_t InputFile::currentSize() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0 || st.st_size < start_) return 0;
    return uint64_t(st.st_size - start_);
}

void InputFile::noteReadTo(uint64_t offset, bool atEnd) {
    fileRead_ = offset;
    noteRead(atEnd);
}

void InputFile::noteRead(bool atEnd) {
    ProgressMeter& meter = progressMeter();
    if (!meter.enabled()) return;
    if (atEnd) {
        meter.clear(this);
        return;
    }
    if (!isMainInput(this)) return;
    meter.update(this, path_, fileRead_, fileSize_, pass_, ProgressMeter::Clock::now());
}
