// tokenizer.h: the regression scan's genotype byte tokenizer.
//
// The genotype file has one marker per line: fields end at a blank (byte 32), lines at a line
// feed (byte 10); field 2 is the marker name, fields 6 on are probabilities, three per
// individual (classes 0, 1, 2). This is the third of the reading rules of core/genotype_reading.h;
// its triplets are walked by walkTriplets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/input.h"


namespace scan {

// A probability field of len bytes at p (8 bytes from p must be readable). The fixed form, one
// digit, a point and up to three decimals ("0.", "1.5", "0.25", "0.973"), is read step by step:
// 1.0 if the digit is 1, otherwise 0.0, then each decimal d in turn adds d/10, d/100 or d/1000,
// each sum computed in double precision and rounded to float. That differs from the correctly
// rounded value by one float step for many three-decimal texts ("0.73" reads as 0.72999996), and
// a digit other than 1 counts as 0 ("2.5" reads as 0.5). Any other text is read whole as a number
// (not a number reads as 0).
float ctextToFloat(const char* p, size_t len);

// Splits the bytes of a genotype file into marker lines and hands each one on. A carriage
// return right before a line feed belongs to the line end; empty lines are skipped; a last line
// without a line feed is a line too. Every line must have nProbs + 5 fields: any other count
// ends the run with a message naming the line. Bytes may come in blocks of any size; a line
// that spans blocks is put together in a buffer of its own, so memory is the block plus the
// longest line.
//
// Only what the dosages need is read: of the nProbs / 3 complete triplets, P(class 1) and
// P(class 2); the P(class 0) fields and one or two fields after the last triplet are counted
// but not read.
// What stop() throws for a tokenizer whose stops are held (holdStops): the message of the run's end.
struct GenoStop {
    std::string message;
};

class GenoTokenizer {
public:
    // Called for every marker line with its name and probs[2i] = P(class 1), probs[2i + 1] =
    // P(class 2) of individual i.
    using MarkerFn = std::function<void(std::string_view marker, const float* probs)>;
    static constexpr size_t kPadding = 64;

    // beforeStop runs before a malformed line or a read error ends the run, so that markers
    // whose output is still held back get written first.
    GenoTokenizer(int nProbs, std::string fileName, MarkerFn onMarker, std::function<void()> beforeStop = {});
    // Parses n bytes at p; the kPadding bytes after them must be readable (any values).
    void feed(const char* p, size_t n);
    // End of the input.
    void finish();
    // Ends the run with msg, after beforeStop; or, with stops held, throws GenoStop{msg}, for a
    // caller that writes the output of earlier lines before it ends the run.
    [[noreturn]] void stop(const std::string& msg);
    void holdStops() { holdStops_ = true; }
    // Only the marker lines first to last (1-based, inclusive) go to onMarker; the lines before
    // are passed by their line ends alone, and reading may stop after the last (see done()).
    void limit(long long first, long long last) {
        first_ = first;
        last_ = last;
    }
    // Goes on as if lineNo lines, markerLines of them marker lines, came before the next byte fed:
    // for a worker given a block of whole lines from within the file.
    void resumeAt(uint64_t lineNo, long long markerLines) {
        lineNo_ = lineNo;
        markerLines_ = markerLines;
        done_ = false;
        cut_ = false;
        carry_.clear();
    }
    // Whether the marker lines asked for have all been seen.
    bool done() const { return done_; }

private:
    // One whole line [s, e) without its line feed; kPadding bytes after e must be readable.
    void line(const char* s, const char* e);
    [[noreturn]] void fieldCountError(size_t fields);
    void carry(const char* p, const char* end, bool pad);  // appends to carry_, padded if pad

    std::vector<float> probs_;  // the class 1 and 2 probabilities of the current line
    size_t nTriplets_;          // 3 * nTriplets_ of the probability fields are read as triplets
    size_t nFields_;            // fields a line must have
    std::string fileName_;
    MarkerFn onMarker_;
    std::function<void()> beforeStop_;
    std::vector<char> carry_;  // the start of a line that continues in the next block
    bool cut_ = false;         // whether carry_ holds such a start
    std::string marker_;
    uint64_t lineNo_ = 0;  // 1-based, empty lines included
    long long markerLines_ = 0;  // non-empty lines so far
    long long first_ = 1, last_ = std::numeric_limits<long long>::max();
    bool done_ = false;
    bool holdStops_ = false;
};

// Feeds the genotype file in (open, at its start; gzip read transparently) to tok in blocks of
// block.size() - kPadding bytes (block must be larger than kPadding). A read error stops tok
// with its message, so that markers held back are written first.
void scanGenotypes(InputFile& in, std::vector<char>& block, GenoTokenizer& tok);
// One step of that: the next block fed to tok; false, after tok.finish(), at the end of the
// input or of the marker lines asked for. in must defer its errors (InputFile::deferErrors).
bool feedNextBlock(InputFile& in, std::vector<char>& block, GenoTokenizer& tok);

// Block size of the genotype reads, the same on every number of threads: a read error (damaged
// compressed input) then comes after the same bytes, also where a -markers range ends reading early.
inline constexpr size_t kGenoBlock = size_t(1) << 18;

}  // namespace scan
