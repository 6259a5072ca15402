// input.h: the raw block reader under every input file, with gzip read transparently.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class VcfText;

// How often a mode reads an input: once from start to end, or again after rewind() (Two: one
// rewind at most; Many: any number). A regular file is simply read again. A pipe, a FIFO or a
// terminal cannot be read twice, so an input opened for more than one pass keeps a copy of the
// bytes it takes from such a source, in memory up to keptInMemoryLimit() and beyond that in a
// temporary file under $TMPDIR (or /tmp) that has no name from the start, so it is gone whenever
// the process ends: normally, after fatal(), on an interrupt or when killed. A rewind reads the
// copy first and then the rest of the source. An input read once streams and keeps nothing.
enum class Passes { One, Two, Many };

// A read failure of an InputFile that defers its errors: the message the run ends with.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads a file as a stream of bytes in blocks of the caller's size. A gzip file, known by its
// first two bytes (1f 8b) and not by its name, is decompressed on the fly: read() hands out
// the decompressed bytes, so callers see the same content as from the uncompressed file. Files
// of several gzip members (bgzip output, `cat a.gz b.gz`) are read member after member to the
// end. A damaged, truncated or corrupt compressed file, data after the last member, and xz,
// zstd or bzip2 input end the run with a message naming the file: nothing is ever cut short
// silently. When the run reads genotypes (vcfSettings, see vcf.h), a VCF or BCF file, plain or
// compressed and known by its content too, is read as the text of a genotype file, one line per
// record.
//
// Typical use, for a mode that works on raw blocks:
//     InputFile in;
//     in.openOrFail(name, kInputNotFound);     // or: if (!in.open(name)) ...
//     std::vector<char> block(1 << 20);
//     while (size_t n = in.read(block.data(), block.size())) { /* block[0, n) */ }
//     in.rewind();    // the same bytes again, from the first one
//
// Reading the main input draws a progress line on standard error when that is a terminal
// (see progress.h); nothing else is written anywhere.
class InputFile {
public:
    InputFile();
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False when the file cannot be opened for reading (also for a directory); openError() then
    // tells why. The name "-" is standard input.
    bool open(const std::string& path, Passes passes = Passes::One);
    // The same, ending the run when the file cannot be opened: msg (the mode's own text, may be
    // empty), then "Cannot open <path>: <reason>\n".
    void openOrFail(const std::string& path, std::string_view msg, Passes passes = Passes::One);
    // The errno of the last failed open (EISDIR for a directory).
    int openError() const { return openError_; }
    // After a failed open: ends the run with msg, then "Cannot open <path>: <reason>\n".
    [[noreturn]] void failedOpen(std::string_view msg) const;
    bool isOpen() const { return fd_ >= 0; }
    void close();

    // Up to n bytes of content into buf; fewer than n do not mean the end, 0 does.
    // Read errors and damaged compressed data end the run with a message.
    size_t read(char* buf, size_t n);
    // Back to the first byte. A pipe opened for one pass cannot go back: the run ends with a
    // message (a mode that rereads opens its inputs for more passes).
    void rewind();

    // With on, read failures throw InputError instead of ending the run, so that a reader ahead of
    // the output can end the run after the output of everything read before the failure.
    void deferErrors(bool on);

    const std::string& path() const { return path_; }
    // Inflates the members of a bgzip file (those that name their size) on n threads side by
    // side, in batches, with the same content and the same errors at every n; 0 (the initial
    // setting) reads them one by one.
    void setInflateThreads(unsigned n);

    // Whether the content is decompressed from gzip.
    bool compressed() const { return gz_ != nullptr; }
    // Whether the content is the text of VCF or BCF records.
    bool vcf() const { return vcf_ != nullptr; }
    // Bytes taken from the file itself so far (compressed bytes for gzip), for progress.
    uint64_t fileBytesRead() const { return fileRead_; }
    // Size of the file in bytes; 0 where it is not known (a pipe).
    uint64_t fileSize() const { return fileSize_; }

    // Reading at given places, for readers that cut a plain file into pieces on several threads.
    // Whether the content is the file's bytes as they are, in a regular file (not compressed,
    // not VCF or BCF, no kept copy), so that readAt() can serve.
    bool plainRegular() const { return fd_ >= 0 && regular_ && !gz_ && !vcf_ && !kept_; }
    // Of such a file: the place, counted in content bytes, of the next byte read() hands out.
    uint64_t contentOffset() const { return fileRead_ - (rawEnd_ - rawBegin_); }
    // Where content byte 0 is in the file (standard input may start further on), its
    // descriptor, and its size now, for reading such a file mapped into memory.
    uint64_t contentStart() const { return uint64_t(start_); }
    int descriptor() const { return fd_; }
    uint64_t currentSize() const;
    // Up to n bytes of the content from place offset into buf, fewer only at the end of the file;
    // callable from any thread (the reading position of read() is left alone). A failing read
    // throws InputError with the message read() ends the run with.
    size_t readAt(char* buf, size_t n, uint64_t offset) const;
    // Progress of a file read by readAt: the content up to place offset has been handed on
    // (atEnd: all of it).
    void noteReadTo(uint64_t offset, bool atEnd = false);

    // Size of the reads from the file for compressed input; small values exercise members
    // and headers that span blocks. Plain input is read at the caller's size.
    void setBlockSize(size_t bytes) { block_ = bytes < 1 ? 1 : bytes; }

    // Bytes of a pipe's copy held in memory before it moves to a temporary file (see Passes);
    // small values exercise the file.
    static size_t keptInMemoryLimit();
    static void setKeptInMemoryLimit(size_t bytes);

private:
    struct Gzip;
    struct Kept;
    ssize_t readSource(char* buf, size_t n);  // ::read, or the kept copy of a pipe after a rewind
    void keep(const char* p, size_t n);
    void detect();                 // reads the first bytes and sets up decompression for gzip
    bool fillRaw();                // appends one block to raw_; false at the end of the file
    size_t readRaw(char* buf, size_t n);
    size_t readGzip(char* buf, size_t n);
    void startMember();
    bool gzipStartsVcf();          // whether the decompressed first bytes begin a VCF or BCF file
    [[noreturn]] void failBcfHeader(uint64_t length);  // a BCF header longer than the file
    void startVcf();
    [[noreturn]] void damaged(const std::string& what) const;
    [[noreturn]] void fail(const std::string& msg) const;
    bool gatherMembers(int which);            // the next bgzip members into a batch; false for none
    size_t readMembers(char* buf, size_t n);    // content of bgzip members; 0 when there are none  // fatal, or InputError when deferred
    void noteRead(bool atEnd);

    int fd_ = -1;
    int openError_ = 0;
    std::string path_;
    off_t start_ = 0;              // offset of the first byte (standard input may start further on)
    bool regular_ = false;         // a regular file
    Passes passes_ = Passes::One;
    std::unique_ptr<Kept> kept_;   // the copy of a pipe read more than once
    uint64_t fileSize_ = 0, fileRead_ = 0;
    unsigned pass_ = 1;            // 1 + number of rewinds
    std::vector<char> raw_;        // bytes read from the file and not yet handed on
    size_t rawBegin_ = 0, rawEnd_ = 0;
    bool rawEof_ = false;
    std::unique_ptr<Gzip> gz_;
    std::unique_ptr<VcfText> vcf_;
    size_t block_ = size_t(1) << 20;
    bool deferErrors_ = false;
    unsigned inflateThreads_ = 0;
};
