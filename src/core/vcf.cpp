// vcf.cpp: VCF and BCF records through htslib, written out as genotype-file text lines.
#include "core/vcf.h"

#include <fcntl.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/vcf.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/fatal.h"
#include "core/input.h"
#include "core/options.h"
#include "core/threads.h"

VcfSettings vcfSettings;

void readVcfField(VcfReads reads, char sep) {
    vcfSettings.reads = reads;
    vcfSettings.sep = sep;
    vcfSettings.field = reads == VcfReads::Dosages ? VcfField::DS : VcfField::GP;
    auto value = lookupNonEmpty("-vcf-field", kShortCap);
    if (!value) return;
    if (*value == "GP")
        vcfSettings.field = VcfField::GP;
    else if (*value == "DS")
        vcfSettings.field = VcfField::DS;
    else
        fatal("Invalid value of '-vcf-field': '" + std::string(*value) + "' (GP or DS)\n");
}

bool looksLikeVcf(const char* p, size_t n) {
    constexpr std::string_view kVcf = "##fileformat=VCF", kBcf{"BCF\x02", 4};
    const std::string_view head(p, n);
    return head.starts_with(kVcf) || head.starts_with(kBcf);
}

uint64_t bcfHeaderLength(const char* p, size_t n) {
    if (n < 9 || std::string_view(p, 4) != std::string_view("BCF\x02", 4)) return 0;
    uint64_t len = 0;
    for (int k = 3; k >= 0; --k) len = len << 8 | uint8_t(p[5 + k]);
    return len;
}

namespace {
const char* fieldName(VcfField f) { return f == VcfField::GP ? "GP" : "DS"; }

// The last bytes of every bgzip file: an empty block, so a file cut at a block end is told.
constexpr std::string_view kBgzfEof{"\x1f\x8b\x08\x04\x00\x00\x00\x00\x00\xff\x06\x00\x42\x43\x02\x00\x1b\x00\x03"
                                    "\x00\x00\x00\x00\x00\x00\x00\x00\x00",
                                    28};

// Passes the bytes of a file that cannot seek (a pipe) to htslib through a pipe of its own: first
// the bytes already read to recognise the format, then the rest of the source. It keeps the last
// bytes it passed on, so the end of a bgzip stream can be checked.
class PipeFeeder {
public:
    PipeFeeder(int src, std::string_view head) : head_(head) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        stop_ = eventfd(0, EFD_CLOEXEC);
        if (stop_ < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        readEnd_ = fds[0];
        writeEnd_ = fds[1];
        thread_ = std::thread([this, src] { run(src); });
    }
    ~PipeFeeder() { finish(); }
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;

    // The read end, handed to htslib (which closes it); -1 when the pipe could not be made.
    int takeReadEnd() { return std::exchange(readEnd_, -1); }
    // Stops the thread (after the read end is closed) and waits for it.
    void finish() {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            (void)!::write(stop_, &one, sizeof one);
            thread_.join();
        }
        if (readEnd_ >= 0) ::close(std::exchange(readEnd_, -1));
        if (stop_ >= 0) ::close(std::exchange(stop_, -1));
    }
    // After finish(): the read error of the source (0 for none) and its last bytes.
    int error() const { return error_; }
    std::string_view tail() const { return std::string_view(tail_.data(), tail_.size()); }

private:
    void run(int src) {
        // a write to a pipe whose reader has gone fails with EPIPE here instead of a signal
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        std::vector<char> buf(size_t(1) << 16);
        bool ok = pass(head_.data(), head_.size());
        while (ok) {
            pollfd fds[2] = {{src, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                error_ = errno;
                break;
            }
            if (fds[1].revents) break;
            const ssize_t n = ::read(src, buf.data(), buf.size());
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                error_ = errno;
                break;
            }
            ok = pass(buf.data(), size_t(n));
        }
        ::close(std::exchange(writeEnd_, -1));
    }
    bool pass(const char* p, size_t n) {
        keepTail(p, n);
        while (n > 0) {
            const ssize_t k = ::write(writeEnd_, p, n);
            if (k < 0) {
                if (errno == EINTR) continue;
                return false;  // htslib has closed its end
            }
            p += k;
            n -= size_t(k);
        }
        return true;
    }
    void keepTail(const char* p, size_t n) {
        const size_t keep = kBgzfEof.size();
        if (n >= keep) {
            tail_.assign(p + n - keep, p + n);
            return;
        }
        tail_.insert(tail_.end(), p, p + n);
        if (tail_.size() > keep) tail_.erase(tail_.begin(), tail_.end() - std::ptrdiff_t(keep));
    }

    std::string head_;
    int readEnd_ = -1, writeEnd_ = -1, stop_ = -1;
    int error_ = 0;
    std::vector<char> tail_;
    std::thread thread_;
};

// Shortest texts of the floats seen: genotype files repeat few values, so nearly every value is
// one lookup in a table indexed by the float's bits.
class FloatTexts {
    struct Slot {
        uint32_t bits = 0;
        uint8_t len = 0;  // 0: empty
        char text[19];
    };
    static constexpr unsigned kBits = 12;

public:
    FloatTexts() : slots_(size_t(1) << kBits) {}
    // Writes the text of x at p (room for 24 bytes) and returns its end.
    char* put(char* p, float x) {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        Slot& s = slots_[(bits * 0x9e3779b1u) >> (32 - kBits)];
        if (s.len == 0 || s.bits != bits) {
            const auto r = std::to_chars(s.text, s.text + sizeof s.text, x);
            s.len = uint8_t(r.ptr - s.text);
            s.bits = bits;
        }
        std::memcpy(p, s.text, sizeof s.text);
        return p + s.len;
    }

private:
    std::vector<Slot> slots_;
};

// Files whose skipped records were reported in this run.
std::set<std::string>& reportedFiles() {
    static std::set<std::string> files;
    return files;
}
}  // namespace

void resetVcfSettings() {
    vcfSettings = VcfSettings{};
    reportedFiles().clear();
}

struct VcfText::Impl {
    std::string path;
    VcfSettings settings;
    VcfSource src;
    std::unique_ptr<PipeFeeder> feeder;
    hFILE* hf = nullptr;
    htsFile* fp = nullptr;
    bcf_hdr_t* hdr = nullptr;
    bcf1_t* rec = nullptr;
    bool isBgzf = false;
    int bgzfEof = 2;           // hts_check_EOF of a seekable file: 1 present, 0 absent
    size_t nSamples = 0;
    float* values = nullptr;   // htslib's buffer of the record's values
    int nValues = 0;
    std::vector<char> text;    // text of the current record, [textBegin, textEnd) not yet handed out
    size_t textBegin = 0, textEnd = 0;
    bool atEnd = false;
    uint64_t skipped = 0;      // records with more than one ALT allele in this pass
    long long skippedAtEnd = -1;  // the count of the last pass that reached the end
    FloatTexts floats;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {  // also when the header fails and the run goes on (a test driver)
        closeHts();
        if (src.owned >= 0) ::close(src.owned);
    }

    bool deferErrors = false;  // hand failures to the caller as InputError (see InputFile)
    std::string pendingError;  // a failure after the text handed out with it, told by the next read
    // Failures are thrown and caught by the public members, which end the run or pass them on.
    [[noreturn]] void fail(const std::string& what) const {
        throw InputError("Error reading " + path + ": " + what + "\n");
    }
    [[noreturn]] void stop(const InputError& e) const {
        if (deferErrors) throw e;
        fatal(e.what());
    }
    std::string where() const {
        return std::string(bcf_seqname_safe(hdr, rec)) + ":" + std::to_string(rec->pos + 1);
    }

    void open(std::string_view head) {
        hts_set_log_level(HTS_LOG_ERROR);
        int readFd = -1;
        if (src.seekable) {
            if (lseek(src.fd, off_t(src.start), SEEK_SET) < 0) fail(std::strerror(errno));
            readFd = dup(src.fd);
        } else {
            feeder = std::make_unique<PipeFeeder>(src.fd, head);
            readFd = feeder->takeReadEnd();
        }
        if (readFd < 0) fail(std::strerror(errno));
        hf = hdopen(readFd, "r");
        if (!hf) {
            ::close(readFd);
            fail(std::strerror(errno));
        }
        fp = hts_hopen(hf, path.c_str(), "r");
        if (!fp) {
            hclose_abruptly(hf);
            hf = nullptr;
            fail("not a VCF or BCF file htslib can read");
        }
        const htsFormat* format = hts_get_format(fp);
        isBgzf = format->compression == bgzf;
        if (isBgzf) {
            const unsigned n = threadCount();
            if (n > 1) hts_set_threads(fp, int(std::min(n, 4u)));
            if (src.seekable) bgzfEof = hts_check_EOF(fp);
        }
        hdr = bcf_hdr_read(fp);
        if (!hdr) fail("the VCF header cannot be read");
        rec = bcf_init();
        if (!rec) fatalOutOfMemory();
        nSamples = size_t(bcf_hdr_nsamples(hdr));
        checkField();
    }

    // The field must be declared in the header as a float, and must give what the mode reads.
    void checkField() const {
        if (settings.reads == VcfReads::Sites) return;
        const char* name = fieldName(settings.field);
        if (settings.reads == VcfReads::Probabilities && settings.field == VcfField::DS)
            fail("-vcf-field DS gives dosages; this mode reads genotype probabilities (GP)");
        const int id = bcf_hdr_id2int(hdr, BCF_DT_ID, name);
        if (!bcf_hdr_idinfo_exists(hdr, BCF_HL_FMT, id)) {
            std::string hint;
            if (settings.reads == VcfReads::Dosages && settings.field == VcfField::DS) {
                const int gp = bcf_hdr_id2int(hdr, BCF_DT_ID, "GP");
                if (bcf_hdr_idinfo_exists(hdr, BCF_HL_FMT, gp)) hint = "; -vcf-field GP reads dosages from GP";
            }
            fail(std::string("no FORMAT field ") + name + " in the header" + hint);
        }
        if (bcf_hdr_id2type(hdr, BCF_HL_FMT, id) != BCF_HT_REAL)
            fail(std::string("the FORMAT field ") + name + " is not of Type=Float");
    }

    void closeHts() {
        if (rec) bcf_destroy(rec);
        if (hdr) bcf_hdr_destroy(hdr);
        if (fp) hts_close(fp);  // closes hf too
        std::free(values);  // grown by htslib with realloc
        values = nullptr;
        nValues = 0;
        rec = nullptr;
        hdr = nullptr;
        fp = nullptr;
        hf = nullptr;
        if (feeder) feeder->finish();
    }

    // A bgzip stream must end with its empty block; without it the file was cut short.
    void checkEnd() {
        if (!isBgzf) return;
        bool cut = src.seekable ? bgzfEof == 0 : false;
        if (feeder) {
            feeder->finish();
            if (feeder->error()) fail(std::strerror(feeder->error()));
            cut = feeder->tail() != kBgzfEof;
        }
        if (cut) fail("the compressed file ends early; it is truncated");
    }

    // Text of the next record with at most one ALT allele; false at the end.
    bool nextRecord() {
        for (;;) {
            const int rc = bcf_read(fp, hdr, rec);
            if (rc == -1) {
                checkEnd();
                skippedAtEnd = (long long)skipped;
                atEnd = true;
                return false;
            }
            if (rc < 0 || rec->errcode) fail("record " + std::to_string(records + 1) + " cannot be read (damaged data or a malformed line)");
            ++records;
            if (rec->n_allele > 2) {
                ++skipped;
                continue;
            }
            writeRecord();
            return true;
        }
    }

    void writeRecord() {
        if (bcf_unpack(rec, BCF_UN_STR) < 0) fail("damaged record at " + where());
        if (rec->n_allele == 0 || !rec->d.allele[0]) fail("record " + where() + " has no REF allele");
        const char sep = settings.sep;
        const char* chrom = bcf_seqname_safe(hdr, rec);
        const std::string_view fields[4] = {chrom, rec->d.id ? rec->d.id : ".", rec->d.allele[0],
                                            rec->n_allele > 1 ? rec->d.allele[1] : "."};
        size_t lead = 32;
        for (auto f : fields) lead += f.size() + 1;
        const size_t need = lead + nSamples * 3 * 25 + 1;
        if (text.size() < need) text.resize(need);
        char* p = text.data();
        auto putText = [&](std::string_view s) {
            std::memcpy(p, s.data(), s.size());
            p += s.size();
            *p++ = sep;
        };
        putText(fields[0]);
        putText(fields[1]);
        p = std::to_chars(p, p + 24, (long long)rec->pos + 1).ptr;
        *p++ = sep;
        putText(fields[2]);
        putText(fields[3]);
        p = writeValues(p, sep);
        p[-1] = '\n';  // the separator after the last field
        textBegin = 0;
        textEnd = size_t(p - text.data());
    }

    // The samples' values after the leading fields, each followed by sep.
    char* writeValues(char* p, char sep) {
        if (nSamples == 0 || settings.reads == VcfReads::Sites) return p;
        // a text line cut within its first eight columns reads as a record without them
        if (rec->n_fmt == 0) fail("record " + where() + " has no FORMAT and sample columns");
        const char* name = fieldName(settings.field);
        const size_t per = settings.field == VcfField::GP ? 3 : 1;
        const int n = bcf_get_format_float(hdr, rec, name, &values, &nValues);
        if (n == -3) {  // absent from the record: missing for every sample
            for (size_t s = 0; s < nSamples; ++s) p = writeMissing(p, sep);
            return p;
        }
        if (n < 0 || size_t(n) % nSamples != 0) fail("damaged " + std::string(name) + " values at " + where());
        // a vector as long as its longest sample; shorter ones end in vector-end values, and a
        // record whose samples all have a lone missing value has vectors of one
        const size_t stride = size_t(n) / nSamples;
        const bool gpDosage = settings.reads == VcfReads::Dosages && per == 3;
        for (size_t s = 0; s < nSamples; ++s) {
            const float* v = values + s * stride;
            size_t k = 0;  // values before the end of the sample's vector
            bool allMissing = true;
            while (k < stride && !bcf_float_is_vector_end(v[k])) allMissing &= bool(bcf_float_is_missing(v[k++]));
            if (allMissing && k <= 1) {
                p = writeMissing(p, sep);
                continue;
            }
            if (k != per)
                fail("record " + where() + " has " + std::to_string(k) + " " + name + " values for sample " +
                     hdr->samples[s] + ", " + std::to_string(per) + " expected");
            if (allMissing) {
                p = writeMissing(p, sep);
            } else if (gpDosage) {
                // as the probability-to-dosage conversion computes it, in single precision
                const float h = valueOrZero(v[1]), b = valueOrZero(v[2]);
                p = floats.put(p, b + b + h);
                *p++ = sep;
            } else {
                for (size_t j = 0; j < per; ++j) {
                    p = floats.put(p, valueOrZero(v[j]));
                    *p++ = sep;
                }
            }
        }
        return p;
    }
    static float valueOrZero(float x) { return bcf_float_is_missing(x) ? 0.0f : x; }

    char* writeMissing(char* p, char sep) const {
        if (settings.reads == VcfReads::Probabilities) {
            const char triplet[6] = {'0', sep, '0', sep, '0', sep};
            std::memcpy(p, triplet, 6);
            return p + 6;
        }
        p[0] = '.';
        p[1] = sep;
        return p + 2;
    }

    uint64_t records = 0;  // records read in this pass
};

VcfText::VcfText(const VcfSource& src, const std::string& path, std::string_view head, const VcfSettings& settings)
    : impl_(std::make_unique<Impl>()) {
    impl_->path = path;
    impl_->settings = settings;
    impl_->src = src;
    try {
        impl_->open(head);
    } catch (const InputError& e) {
        fatal(e.what());
    }
}

VcfText::~VcfText() = default;

size_t VcfText::read(char* buf, size_t n) {
    Impl& m = *impl_;
    if (!m.pendingError.empty()) m.stop(InputError(std::exchange(m.pendingError, {})));
    size_t got = 0;
    while (got < n) {
        if (m.textBegin == m.textEnd) {
            if (m.atEnd) break;
            try {
                if (!m.nextRecord()) break;
            } catch (const InputError& e) {
                if (got == 0) m.stop(e);
                m.pendingError = e.what();  // the records before it are read first
                break;
            }
        }
        const size_t k = std::min(n - got, m.textEnd - m.textBegin);
        std::memcpy(buf + got, m.text.data() + m.textBegin, k);
        m.textBegin += k;
        got += k;
    }
    return got;
}

void VcfText::deferErrors(bool on) { impl_->deferErrors = on; }

void VcfText::rewind() {
    Impl& m = *impl_;
    if (!m.src.seekable) m.stop(InputError("Error rewinding " + m.path + ": a pipe is read once; give a file name\n"));
    m.closeHts();
    m.textBegin = m.textEnd = 0;
    m.atEnd = false;
    m.skipped = 0;
    m.records = 0;
    m.pendingError.clear();
    try {
        m.open({});
    } catch (const InputError& e) {
        m.stop(e);
    }
}

uint64_t VcfText::fileBytesRead() const {
    const Impl& m = *impl_;
    return m.hf && m.fp ? uint64_t(std::max<off_t>(0, htell(m.hf))) : 0;
}

void VcfText::reportSkipped() const {
    const Impl& m = *impl_;
    if (m.skippedAtEnd <= 0 || !reportedFiles().insert(m.path).second) return;
    std::printf("%lld records of %s with more than one ALT allele skipped\n", m.skippedAtEnd, m.path.c_str());
}
