// regscan2.h: the regression scan's data in memory, the genotype byte tokenizer, and getData,
// which loads the phenotype table and streams the genotype file through the chosen analysis.
//
// The genotype file has one marker per line: fields end at a blank (byte 32), lines at a line
// feed (byte 10); field 2 is the marker name, fields 6 on are probabilities, three per
// individual (classes 0, 1, 2). The dosage of an individual is P(class 1) + 2 P(class 2).
// The phenotype table has one phenotype per line, its name and one value per individual.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table.h"

extern int type;  // analysis: 1 normal, 2 bygeno, 3 bypheno, 4 full; any other runs none

extern int phenorows;    // phenotypes (non-empty lines of the phenotype table)
extern int phenolength;  // individuals in the phenotype table
extern int genolength;   // probability fields per genotype line

// A missing phenotype value. A value read as exactly -99.99 is treated as missing too.
inline constexpr double na_value = -99.99;

// Phenotype values laid out per individual, so that one pass over the individuals updates the
// sums of every phenotype: the value of phenotype r for individual i is
// phenoMat[i * phenoStride + r]. phenoUse holds all bits set where the value is usable and 0
// where it is missing (the value is then stored as 0). phenoStride is phenorows rounded up to
// kPhenoLanes; the padding phenotypes are missing everywhere.
inline constexpr size_t kPhenoLanes = 8;
extern size_t phenoStride;
extern std::vector<double> phenoMat;
extern std::vector<uint64_t> phenoUse;
extern std::vector<int> phenoCount;  // usable values per phenotype
extern std::vector<std::string> phenoNames;
extern std::vector<double> meanPdata;  // mean of the values read (missing ones left out)

// The current marker: dosage per individual, their mean, and the marker name.
extern std::vector<float> individual;
extern double mean_ad;
extern std::string rsnumber;

// The hit table (Outname) and the summary table (Statsname).
extern Writer sF, sF2;

// The value of one probability field. The usual forms ("0", "1", or 0 or 1 with a point and up
// to three decimals) are read from a table; any other text is read whole as a number (text
// that is not a number reads as 0). Both give the single-precision value nearest the number.
float probValue(std::string_view text);

// Splits the bytes of a genotype file into marker lines and hands each one on. A carriage
// return right before a line feed belongs to the line end; empty lines are skipped; a last line
// without a line feed is a line too. Every line must have nProbs + 5 fields: any other count
// ends the run with a message naming the line. Bytes may come in blocks of any size.
class GenoTokenizer {
public:
    // Called for every marker line with its name and its nProbs probabilities.
    using MarkerFn = std::function<void(std::string_view marker, const float* probs)>;
    static constexpr size_t kPadding = 16;

    GenoTokenizer(int nProbs, std::string fileName, MarkerFn onMarker);
    // Parses n bytes at p; the kPadding bytes after them must be readable (any values).
    void feed(const char* p, size_t n);
    // End of the input.
    void finish();

private:
    void field(const char* s, size_t len, char end);  // one field, ended by a blank or a line feed
    void lineEnd(size_t lastLen);

    std::vector<float> gdata_;  // probabilities of the current line
    size_t nFields_;            // fields a line must have
    std::string fileName_;
    MarkerFn onMarker_;
    size_t field_ = 0;    // 0-based field of the current line
    bool cut_ = false;    // the current field continues in the next block
    std::string carry_;   // its bytes so far
    std::string marker_;
    uint64_t lineNo_ = 0;  // 1-based, empty lines included
};

// Feeds the genotype file to tok in blocks of block.size() - kPadding bytes (block must be
// larger than kPadding). False when the file cannot be opened.
bool scanGenotypes(const std::string& path, std::vector<char>& block, GenoTokenizer& tok);

// Block size of the genotype reads.
inline constexpr size_t kGenoBlock = size_t(1) << 22;

// Loads the phenotype table, opens both outputs, prepares the analysis of `type`, runs it for
// every genotype line, closes everything and empties the Student-t table. Failures end the run.
void getData();
