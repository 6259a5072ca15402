// regscan2.cpp: loading the regression scan's phenotype table into memory and streaming the
// genotype file, marker by marker, through the chosen analysis.
#include "regscan2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "core/fatal.h"
#include "core/numbers.h"
#include "df.h"
#include "regscan3.h"
#include "regscan4.h"
#include "scan_settings.h"

int type = 1;
int phenorows = 0, phenolength = 0, genolength = 0;
size_t phenoStride = 0;
std::vector<double> phenoMat;
std::vector<uint64_t> phenoUse;
std::vector<int> phenoCount;
std::vector<std::string> phenoNames;
std::vector<double> meanPdata;
std::vector<float> individual;
double mean_ad = 0;
std::string rsnumber;
Writer sF, sF2;

namespace {
// Single-precision values of the usual probability texts w.ddd (w 0 or 1), made by the general
// reader so that both paths agree: value[w * 1000 + ddd].
struct FixedProbs {
    float value[2000];
    FixedProbs() {
        for (int i = 0; i < 2000; ++i) {
            const char text[5] = {char('0' + i / 1000), '.', char('0' + i / 100 % 10), char('0' + i / 10 % 10),
                                  char('0' + i % 10)};
            value[i] = float(parseDouble(std::string_view(text, 5)));
        }
    }
};
const FixedProbs kFixed;

// Little-endian view of 8 bytes: the first byte is the lowest.
inline uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Position of the first blank or line feed among the 8 bytes of v, 8 when there is none.
inline size_t firstEnd(uint64_t v) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const uint64_t a = v ^ (kOnes * ' '), b = v ^ (kOnes * '\n');
    const uint64_t hit = (((a - kOnes) & ~a) | ((b - kOnes) & ~b)) & kHigh;
    return hit ? size_t(__builtin_ctzll(hit)) >> 3 : 8;
}

// The first blank or line feed in [p, end), or end.
inline const char* findEnd(const char* p, const char* end) {
    while (p != end && *p != ' ' && *p != '\n') ++p;
    return p;
}

// The value of a field of len bytes whose first bytes are v, when it has the form "0", "1",
// "0." or "1." followed by up to three decimals; false for any other text. Bytes of v beyond
// len are ignored.
inline bool fixedProb(uint64_t v, size_t len, float& out) {
    static constexpr uint32_t kKeep[6] = {0, 0, 0, 0xff, 0xffff, 0xffffff};  // decimals present
    const unsigned whole = unsigned(v & 0xff) - '0';
    if (len == 1) {
        out = float(whole);
        return whole <= 1;
    }
    // missing decimals count as zeros: "0.5" is read as 0.500
    uint32_t d = len <= 5 ? (uint32_t(v >> 16) & kKeep[len]) | (0x303030u & ~kKeep[len]) : 0;
    const bool ok = (len >= 2) & (len <= 5) & (whole <= 1) & (((v >> 8) & 0xff) == '.') &
                    ((d & 0xf0f0f0u) == 0x303030u) & (((d + 0x060606u) & 0xf0f0f0u) == 0x303030u);
    if (!ok) return false;
    d -= 0x303030u;
    out = kFixed.value[whole * 1000 + (d & 0xff) * 100 + ((d >> 8) & 0xff) * 10 + (d >> 16)];
    return true;
}

// The raw bytes of a file, read in blocks.
class RawFile {
public:
    ~RawFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open(const std::string& path) {
        path_ = path;
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd_ >= 0 && (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        return fd_ >= 0;
    }
    // Up to n bytes into dst; 0 at the end of the file.
    size_t read(char* dst, size_t n) {
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(fd_, dst + got, n - got);
            if (r == 0) break;
            if (r < 0) {
                if (errno == EINTR) continue;
                fatal("Error reading " + path_ + ": " + std::strerror(errno) + "\n");
            }
            got += size_t(r);
        }
        return got;
    }

private:
    int fd_ = -1;
    std::string path_;
};

// Runs f, which allocates; when memory runs out, writes msg to the error stream and ends the run.
template <class F>
void allocate(F&& f, const char* msg) {
    try {
        f();
    } catch (const std::exception&) {
        std::fputs(msg, stderr);
        fatal("");
    }
}

[[noreturn]] void fieldCountError(const std::string& file, uint64_t lineNo, size_t have, size_t want) {
    fatal("Line " + std::to_string(lineNo) + " of " + file + " has " + std::to_string(have) + " fields, " +
          std::to_string(want) + " expected\n");
}

// The field count of the first non-empty line split by Delim, less the five leading fields.
int probFieldsOfFirstLine() {
    LineReader in;
    if (!in.open(Genoname)) fatal("");
    std::string_view first;
    while (auto line = in.next()) {
        if (!line->empty()) {
            first = *line;
            break;
        }
    }
    std::vector<std::string_view> f;
    split(first, Delim, f);
    if (f.size() > size_t(INT_MAX)) fatal("Line too long in " + Genoname + "\n");
    return int(f.size()) - 5;
}

// phenorows and phenolength from the non-empty lines of the phenotype table.
void countPhenotypes() {
    LineReader in;
    if (!in.open(Phenoname)) fatal("");
    phenorows = 0;
    phenolength = 0;
    std::vector<std::string_view> f;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        if (phenorows == 0) {
            split(*line, Delim, f);
            phenolength = int(std::min<size_t>(f.size() - 1, INT_MAX));
        }
        if (phenorows == INT_MAX) fatal("Too many phenotypes in " + Phenoname + "\n");
        ++phenorows;
    }
}

// Each non-empty line: a name and phenolength values, separated by blanks. A value equal to
// Missing (or to na_value) is missing; other text is read as a number (not a number reads as 0).
void readPhenotypes() {
    LineReader in;
    if (!in.open(Phenoname)) fatal("");
    std::vector<std::string_view> words;
    const size_t n = size_t(phenolength);
    size_t r = 0;
    while (auto line = in.next()) {
        if (line->empty()) continue;
        if (r == phenoNames.size()) fatal("Phenotype table " + Phenoname + " changed while read\n");
        splitBlanks(*line, words);
        if (words.size() != n + 1) {
            fatal("Line " + std::to_string(in.lineNumber()) + " of " + Phenoname + " has " +
                  std::to_string(words.empty() ? 0 : words.size() - 1) + " values after the name, " +
                  std::to_string(n) + " expected\n");
        }
        phenoNames[r] = words[0];
        double sum = 0;
        int count = 0, usable = 0;
        for (size_t i = 0; i < n; ++i) {
            if (words[i + 1] == Missing) continue;
            const double v = parseDouble(words[i + 1]);
            sum += v;
            ++count;
            if (v == na_value) continue;
            phenoMat[i * phenoStride + r] = v;
            phenoUse[i * phenoStride + r] = ~uint64_t(0);
            ++usable;
        }
        meanPdata[r] = sum / count;  // no value: 0/0, not a number
        phenoCount[r] = usable;
        ++r;
    }
}

void analyse() {
    switch (type) {
        case 1:
            dataAnalysis1();
            break;
        case 2:
            dataAnalysis2();
            break;
        case 3:
            dataAnalysis3();
            break;
        case 4:
            dataAnalysis4();
            break;
        default:
            break;
    }
}

void releaseTables() {
    phenoMat = {};
    phenoUse = {};
    phenoCount = {};
    phenoNames = {};
    meanPdata = {};
    individual = {};
    rsnumber = {};
}
}  // namespace

float probValue(std::string_view text) {
    if (!text.empty() && text.size() <= 5) {
        char bytes[8] = {};
        std::memcpy(bytes, text.data(), text.size());
        float x;
        if (fixedProb(load8(bytes), text.size(), x)) return x;
    }
    return float(parseDouble(text));
}

GenoTokenizer::GenoTokenizer(int nProbs, std::string fileName, MarkerFn onMarker)
    : gdata_(size_t(nProbs > 0 ? nProbs : 0)),
      nFields_(gdata_.size() + 5),
      fileName_(std::move(fileName)),
      onMarker_(std::move(onMarker)) {}

void GenoTokenizer::feed(const char* p, size_t n) {
    const char* end = p + n;
    if (cut_) {
        const char* q = findEnd(p, end);
        carry_.append(p, size_t(q - p));
        if (q == end) return;
        cut_ = false;
        field(carry_.data(), carry_.size(), *q);
        p = q + 1;
    }
    const size_t lastProb = gdata_.size() + 5;  // fields below it fill gdata_
    while (p < end) {
        const uint64_t v = load8(p);
        size_t len = firstEnd(v);
        if (len >= size_t(end - p) || len == 8) {  // a long field, or one that may reach past the block
            const char* q = findEnd(p, end);
            if (q == end) {
                carry_.assign(p, size_t(end - p));
                cut_ = true;
                return;
            }
            len = size_t(q - p);
        }
        const char stop = p[len];
        if (stop == ' ' && field_ >= 5 && field_ < lastProb) {  // the bulk: a probability inside the line
            float x;
            if (len > 5 || !fixedProb(v, len, x)) x = probValue(std::string_view(p, len));
            gdata_[field_ - 5] = x;
            ++field_;
        } else {
            field(p, len, stop);
        }
        p += len + 1;
    }
}

void GenoTokenizer::field(const char* s, size_t len, char end) {
    if (end == '\n' && len > 0 && s[len - 1] == '\r') --len;  // a CR before the LF belongs to the line end
    if (field_ >= 5) {
        if (field_ - 5 < gdata_.size()) gdata_[field_ - 5] = probValue(std::string_view(s, len));
    } else if (field_ == 1) {
        marker_.assign(s, len);
    }
    if (end == '\n')
        lineEnd(len);
    else
        ++field_;
}

void GenoTokenizer::lineEnd(size_t lastLen) {
    ++lineNo_;
    const size_t fields = field_ + 1;
    field_ = 0;
    if (fields == 1 && lastLen == 0) return;  // an empty line
    if (fields != nFields_) fieldCountError(fileName_, lineNo_, fields, nFields_);
    onMarker_(marker_, gdata_.data());
}

void GenoTokenizer::finish() {
    if (cut_) {
        cut_ = false;
        field(carry_.data(), carry_.size(), '\n');
    } else if (field_ > 0) {
        field("", 0, '\n');
    }
}

bool scanGenotypes(const std::string& path, std::vector<char>& block, GenoTokenizer& tok) {
    RawFile in;
    if (!in.open(path)) return false;
    const size_t blockBytes = block.size() - GenoTokenizer::kPadding;
    while (const size_t n = in.read(block.data(), blockBytes)) tok.feed(block.data(), n);
    tok.finish();
    return true;
}

void getData() {
    genolength = probFieldsOfFirstLine();
    countPhenotypes();
    if (genolength / 3 != phenolength) fatal("Phenotype and genotype files contain different number of individuals\n");
    if (genolength < 3) fatal("No genotypes\n");

    const size_t nInd = size_t(genolength / 3), nPheno = size_t(phenorows);
    std::printf("Data for %i individuals\n", genolength / 3);
    auto onMarker = [nInd](std::string_view marker, const float* g) {
        rsnumber.assign(marker);
        double sum = 0;
        for (size_t i = 0; i < nInd; ++i) {
            const float d = float(double(g[3 * i + 1]) + 2.0 * double(g[3 * i + 2]));
            individual[i] = d;
            sum += d;
        }
        mean_ad = sum / double(nInd);
        analyse();
    };
    std::vector<char> block;
    allocate([&] { block.resize(kGenoBlock + GenoTokenizer::kPadding); }, "Memory error1");
    allocate([&] { individual.assign(nInd, 0.0f); }, "Memory error2");
    std::optional<GenoTokenizer> tok;
    allocate([&] { tok.emplace(genolength, Genoname, onMarker); }, "Memory error3");
    allocate([&] { meanPdata.assign(nPheno, 0.0); }, "Memory error4");
    phenoStride = (nPheno + kPhenoLanes - 1) / kPhenoLanes * kPhenoLanes;
    allocate(
        [&] {
            phenoMat.assign(nInd * phenoStride, 0.0);
            phenoUse.assign(nInd * phenoStride, 0);
            phenoCount.assign(nPheno, 0);
            phenoNames.assign(nPheno, std::string());
        },
        "");

    std::printf("Phenotypes from %s\n", Phenoname.c_str());
    readPhenotypes();

    if (!sF.open(Outname)) fatal("");
    if (!sF2.open(Statsname)) fatal("");
    if (type == 2) initializeAnalysis2();
    if (type == 3) initializeAnalysis3();
    if (type == 4) initializeAnalysis4();
    if (type == 2) sF.put(kRegHitHeader);

    if (!scanGenotypes(Genoname, block, *tok)) {
        std::fputs("File error", stderr);
        fatal("");
    }
    clearTable();
    sF.close();
    sF2.close();
    releaseTables();
}
