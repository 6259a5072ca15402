// vcf.h: VCF and BCF files read as the text of a genotype-probability or dosage file.
//
// A genotype mode names what it reads (probability triplets or dosages) and which FORMAT field
// gives it; InputFile recognises VCF and BCF by content (plain, gzip or bgzip, BCF) and hands out,
// in place of the file's bytes, one text line per record:
//     CHROM ID POS REF ALT v v v ...
// REF is the first allele and ALT the second ("." when there is none), so a dosage counts ALT
// copies. Probability modes get one triplet per sample from GP; dosage modes one dosage per
// sample from DS, or from GP as GP2 + 2 * GP3 in single precision. Each value is htslib's float
// written as the shortest decimal text that reads back as that float, so the mode's own reader
// and number rule see what they would see in a text file of short decimals. A missing GP ('.')
// is "0 0 0" (no call), a missing value inside a triplet 0; a missing dosage is written as '.',
// text that is not a number, which the dosage modes read by their own rule. Records with more
// than one ALT allele are skipped and counted (the count is printed when the input is closed);
// a record whose field has another number of values than the mode needs ends the run with a
// message naming the record's position. Header samples are the individuals, in header order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Sites: the five leading fields of each record alone, for modes that want only where the
// markers lie (the samples are not even unpacked).
enum class VcfReads { Nothing, Probabilities, Dosages, Sites };
enum class VcfField { GP, DS };

// How the run's VCF and BCF inputs become text. Nothing (the initial setting) leaves them as
// their bytes, as every mode that reads no genotypes wants.
struct VcfSettings {
    VcfReads reads = VcfReads::Nothing;
    VcfField field = VcfField::GP;
    char sep = ' ';  // between the fields of a line
};
extern VcfSettings vcfSettings;

// Sets vcfSettings for a genotype mode: what it reads, its separator, and the field from
// "-vcf-field" (GP or DS; the default GP for probabilities, DS for dosages). Another value ends
// the run with a message.
void readVcfField(VcfReads reads, char sep = ' ');

// The separator of the text a delimited scan reads: a tab for the tab delimiter, else a blank.
inline char vcfSeparator(std::string_view delim) { return delim == "\t" ? '\t' : ' '; }

// Back to the initial settings, and no file's skipped records reported yet: for the next run in
// the same process (the dispatcher calls it when a run ends).
void resetVcfSettings();

// Whether the n bytes at p (the decompressed start of a file) begin a VCF or BCF file.
bool looksLikeVcf(const char* p, size_t n);
// The length of the header text a BCF file starting with the n bytes at p declares (its bytes 5 to
// 8), or 0 when they are not the start of a BCF file.
uint64_t bcfHeaderLength(const char* p, size_t n);

// Where a VCF text comes from: the descriptor fd, whose first byte is at offset start when it is
// seekable; owned, when not -1, is a descriptor to close with the reader (a temporary copy).
struct VcfSource {
    int fd;
    long long start;
    bool seekable;
    int owned;
};

// The records of one VCF or BCF file as text lines, read through htslib.
class VcfText {
public:
    // Reads the file from its first byte; head holds the bytes already taken from the source to
    // recognise the format (all of them, from the first). A seekable source is read from its
    // start again; any other (a pipe) is fed to htslib by a thread that passes on head, then the
    // rest.
    VcfText(const VcfSource& src, const std::string& path, std::string_view head, const VcfSettings& settings);
    ~VcfText();
    VcfText(const VcfText&) = delete;
    VcfText& operator=(const VcfText&) = delete;

    // Up to n bytes of text; 0 at the end. Damaged data ends the run with a message.
    size_t read(char* buf, size_t n);
    // With on, failures after the header throw InputError instead of ending the run.
    void deferErrors(bool on);
    // Back to the first record; a source that cannot seek ends the run with a message.
    void rewind();
    // Bytes htslib has taken from the file, for progress.
    uint64_t fileBytesRead() const;
    // Prints the count of skipped records once per file and run, if a pass reached the end.
    void reportSkipped() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
