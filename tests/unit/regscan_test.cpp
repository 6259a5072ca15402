// The regression scan's genotype tokenizer and its kernels.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/options.h"
#include "modes.h"
#include "scan/regscan/lanes.h"
#include "scan/regscan/tokenizer.h"

using namespace scan;

namespace {
// What the C library reads from the whole text as a float, 0 when it is not a number (strtof
// would skip leading blanks; a field with blanks is not a number).
float libraryValue(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return 0.0f;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    return *end == '\0' ? v : 0.0f;
}

// One digit, a point and up to three decimals.
bool fixedForm(const std::string& text) {
    if (text.size() < 2 || text.size() > 5 || !std::isdigit(static_cast<unsigned char>(text[0])) || text[1] != '.')
        return false;
    for (size_t k = 2; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    return true;
}

// The value a probability field must get: a fixed form read decimal by decimal, each step a
// double sum rounded to float; any other text as the C library reads it whole.
float expectedProb(const std::string& text) {
    static const double kStep[3][10] = {
        {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9},
        {0, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06, 0.07, 0.08, 0.09},
        {0, 0.001, 0.002, 0.003, 0.004, 0.005, 0.006, 0.007, 0.008, 0.009},
    };
    if (!fixedForm(text)) return libraryValue(text);
    float v = text[0] == '1' ? 1.0f : 0.0f;
    for (size_t k = 2; k < text.size(); ++k) v = float(double(v) + kStep[k - 2][text[k] - '0']);
    return v;
}

uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

struct Marker {
    std::string name;
    std::vector<float> probs;
    bool operator==(const Marker&) const = default;
};

// The markers the tokenizer hands on when fed `bytes` in blocks of `block` bytes. The bytes after
// each block are blanks and line feeds, which must never be taken for part of the input.
std::vector<Marker> tokenize(const std::string& bytes, int nProbs, size_t block) {
    std::vector<Marker> seen;
    const size_t nKept = 2 * size_t(nProbs / 3);
    GenoTokenizer tok(nProbs, "test.gen", [&](std::string_view name, const float* probs) {
        seen.push_back({std::string(name), std::vector<float>(probs, probs + nKept)});
    });
    std::vector<char> buf(block + GenoTokenizer::kPadding);
    for (size_t at = 0; at < bytes.size(); at += block) {
        const size_t n = std::min(block, bytes.size() - at);
        std::memcpy(buf.data(), bytes.data() + at, n);
        for (size_t k = n; k < buf.size(); ++k) buf[k] = k % 2 ? ' ' : '\n';
        tok.feed(buf.data(), n);
    }
    tok.finish();
    return seen;
}
}  // namespace

// A fixed form read step by step, every other field whole.
TEST(GenoTokenizer, ProbabilitiesOfEveryForm) {
    const char* kTexts[] = {"0",     "1",       "0.",     "1.",   "0.5",  "0.25", "0.125", "0.013", "1.000",
                            "1e-05", "5e-01",   "2.5E-1", "0.1234", "0.99999", "1.0000", "0.0001", "2.5",
                            "2",     "9.999",   "-0.5",   "-0",   "10",   "1e2",  "abc",   "0.5\t", "0.5x",
                            "\r0.5", "0.5.",   "1..",    "0,5",  "0.5e", "01",   "00.5",  "0.0130",
                            "0.73",  "0.7300",  "0.999",  "1.73"};
    std::string bytes = "1 m 1 A G";
    std::vector<float> want;
    for (const char* s : kTexts) {
        bytes += " 0 ";
        bytes += s;
        bytes += " 0";
        want.push_back(expectedProb(s));
        want.push_back(0);
    }
    const int nProbs = int(3 * std::size(kTexts));
    for (size_t block : {1, 7, 1 << 20}) {
        const auto seen = tokenize(bytes, nProbs, block);
        ASSERT_EQ(seen.size(), 1u);
        for (size_t k = 0; k < std::size(kTexts); ++k)
            EXPECT_EQ(bitsOf(seen[0].probs[2 * k]), bitsOf(want[2 * k])) << '"' << kTexts[k] << "\" block " << block;
    }
}

TEST(CtextToFloat, EveryFixedFormStepByStep) {
    char text[8];
    for (int i = 0; i < 10000; ++i) {
        const int d = i / 1000, frac = i % 1000;
        // "d.", "d.x", "d.xy" where the later decimals are zeros, and "d.xyz"
        for (int decimals = 0; decimals <= 3; ++decimals) {
            static const int kDrop[4] = {1000, 100, 10, 1};
            if (decimals < 3 && frac % kDrop[decimals] != 0) continue;
            std::snprintf(text, sizeof text, "%d.%03d", d, frac);
            const std::string field(text, size_t(2 + decimals));
            const std::string bytes = field + "99999999";  // what follows the field must not count
            EXPECT_EQ(bitsOf(ctextToFloat(bytes.data(), field.size())), bitsOf(expectedProb(field))) << field;
        }
    }
    // values worked out by hand: "0.73" one float step below 0.73f (0.7 + 0.03 rounds down twice),
    // the four-decimal text read whole, a leading digit other than 1 counting as 0 in the fixed
    // form only
    const struct {
        const char* field;
        uint32_t bits;
    } kKnown[] = {{"0.73", 0x3f3ae147},         {"0.7300", bitsOf(0.73f)}, {"2.5", bitsOf(0.5f)},
                  {"2.5000", bitsOf(2.5f)},      {"2", bitsOf(2.0f)},       {"1.", bitsOf(1.0f)},
                  {"0.04", bitsOf(0.04f)}};
    for (const auto& k : kKnown) {
        const std::string bytes = std::string(k.field) + "        ";
        EXPECT_EQ(bitsOf(ctextToFloat(bytes.data(), std::strlen(k.field))), k.bits) << k.field;
    }
}

TEST(GenoTokenizer, SameMarkersAtEveryBlockSize) {
    const std::string longName(300, 'm');
    const std::string bytes = "1 rs1 10 A G 1 0 0 0 0.5 0.5 0.25 0.75 0\n"
                              "\n"
                              "\r\n"
                              "1 " + longName + " 20 A G 0 1 0 0 0 1 1e-01 2.5E-1 0.65\r\n"
                              "1 rs3 30 A G 0.000000000001 0.9999999 0.0000001 x y z 0 0.5 0.5\n"
                              "1 last 40 A G 0 1 0 1 0 0 0 0 1";
    const std::vector<Marker> want = {
        {"rs1", {0, 0, 0.5f, 0.5f, 0.75f, 0}},
        {longName, {1, 0, 0, 1, 0.25f, expectedProb("0.65")}},
        {"rs3", {0.9999999f, 0.0000001f, 0, 0, 0.5f, 0.5f}},
        {"last", {1, 0, 0, 0, 0, 1}},
    };
    for (size_t block : {1, 2, 3, 5, 7, 8, 13, 63, 64, 65, 100, 1 << 20})
        EXPECT_EQ(tokenize(bytes, 9, block), want) << "block " << block;
}

TEST(GenoTokenizer, FieldsAfterTheLastTripletAreCountedNotRead) {
    const std::string bytes = "1 a 1 A G 0 1 0 0 0 1 1 0 0 7\n1 b 1 A G 0 0 1 0 1 0 0 0.5 0.5 x";
    const std::vector<Marker> want = {{"a", {1, 0, 0, 1, 0, 0}}, {"b", {0, 1, 1, 0, 0.5f, 0.5f}}};
    for (size_t block : {1, 4, 1 << 20}) EXPECT_EQ(tokenize(bytes, 10, block), want) << "block " << block;
}

// Lines of every field count around 12 (two triplets and one field after them): each count but
// 12 is named, wherever the line ends, inside a triplet before the last, inside the last or after it.
TEST(GenoTokenizer, EveryWrongFieldCountIsNamed) {
    for (size_t fields = 6; fields <= 16; ++fields) {
        std::string line = "1 a 1 A G";
        for (size_t k = 5; k < fields; ++k) line += k % 3 == 2 ? " 0" : " 0.5";
        std::string message;
        GenoTokenizer tok(7, "test.gen", [](std::string_view, const float*) {});
        tok.holdStops();
        std::vector<char> buf(line.size() + GenoTokenizer::kPadding, ' ');
        std::memcpy(buf.data(), line.data(), line.size());
        try {
            tok.feed(buf.data(), line.size());
            tok.finish();
        } catch (const GenoStop& stop) {
            message = stop.message;
        }
        EXPECT_EQ(message, fields == 12 ? "" : "Line 1 of test.gen has " + std::to_string(fields) + " fields, 12 expected\n");
    }
}

TEST(GenoTokenizer, LastLineEndingInCarriageReturn) {
    EXPECT_EQ(tokenize("1 a 1 A G 0 0.5 0.5\r", 3, 1 << 20), (std::vector<Marker>{{"a", {0.5f, 0.5f}}}));
    EXPECT_EQ(tokenize("1 a 1 A G 0 0.5 0.5\r", 3, 1), (std::vector<Marker>{{"a", {0.5f, 0.5f}}}));
}

TEST(GenoTokenizerDeath, WrongFieldCountStopsAfterHeldBackWork) {
    auto run = [](const std::string& bytes, size_t block) {
        GenoTokenizer tok(
            3, "test.gen", [](std::string_view, const float*) {}, [] { std::fputs("held back work written", stderr); });
        std::vector<char> buf(bytes.size() + GenoTokenizer::kPadding);
        for (size_t at = 0; at < bytes.size(); at += block) {
            const size_t n = std::min(block, bytes.size() - at);
            std::memcpy(buf.data(), bytes.data() + at, n);
            tok.feed(buf.data(), n);
        }
        tok.finish();
        std::exit(0);
    };
    for (size_t block : {1, 1 << 20}) {
        EXPECT_EXIT(run("1 a 1 A G 0 1 0\n1 b 1 A G 0 1\n", block), testing::ExitedWithCode(1), "held back work");
        EXPECT_EXIT(run("1 a 1 A G 0 1 0 0\n", block), testing::ExitedWithCode(1), "held back work");
        EXPECT_EXIT(run("1 a 1 A G 0 1 0\n \n", block), testing::ExitedWithCode(1), "held back work");
        EXPECT_EXIT(run("1 a 1 A G 0 1 0\n\n\r\n1 b 1 A G 0 1 0", block), testing::ExitedWithCode(0), "");
    }
}

namespace {
std::string readFile(const std::string& path) {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

void writeFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A scan of 37 individuals, 30 markers and 11 phenotypes (not a multiple of any vector width),
// with missing values, values of -99.99 and a value that is not a number.
struct ScanFiles {
    std::string dir, pheno, geno;
    ScanFiles() {
        char name[] = "/tmp/tarven_regscan_testXXXXXX";
        dir = mkdtemp(name);
        pheno = dir + "/pheno.txt";
        geno = dir + "/geno.gen";
        unsigned seed = 12345;
        auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
        char text[64];
        std::string p;
        for (int r = 0; r < 11; ++r) {
            p += "ph";
            p += std::to_string(r);
            for (int i = 0; i < 37; ++i) {
                const unsigned u = next();
                if (u < 80)
                    std::snprintf(text, sizeof text, " NA");
                else if (u < 90)
                    std::snprintf(text, sizeof text, " -99.99");
                else if (r == 3 && i == 5)
                    std::snprintf(text, sizeof text, " nan");
                else
                    std::snprintf(text, sizeof text, " %.2f", u % 97 * 0.37);
                p += text;
            }
            p += '\n';
        }
        writeFile(pheno, p);
        std::string g;
        for (int m = 0; m < 30; ++m) {
            std::snprintf(text, sizeof text, "1 rs%d 1 A G", m);
            g += text;
            for (int i = 0; i < 37; ++i) {
                const unsigned a = next(), b = next() % (1001 - a);
                std::snprintf(text, sizeof text, " %g %g %g", a / 1000.0, b / 1000.0, (1000 - a - b) / 1000.0);
                g += text;
            }
            g += '\n';
        }
        writeFile(geno, g);
    }
    ~ScanFiles() {
        for (const char* f : {"/pheno.txt", "/geno.gen", "/out", "/out.stats"}) std::remove((dir + f).c_str());
        std::remove(dir.c_str());
    }
};

// Both outputs of one scan of type `type` with the kernels of isa.
std::string scanOutputs(const ScanFiles& files, const char* type, Isa isa) {
    EXPECT_TRUE(useIsa(isa));
    Switches = {"-pfile", files.pheno, "-gfile", files.geno, "-out", files.dir + "/out", "-type", type,
                "-statistic", "r2", "-statlimit", "0"};
    regscan1();
    Switches.clear();
    return readFile(files.dir + "/out") + "\n--\n" + readFile(files.dir + "/out.stats");
}
}  // namespace

TEST(RegscanKernels, EveryInstructionSetGivesTheSameDigits) {
    ScanFiles files;
    for (const char* type : {"normal", "bygeno", "full"}) {
        const std::string base = scanOutputs(files, type, Isa::Base);
        EXPECT_GT(base.size(), 1000u) << type;
        for (Isa isa : {Isa::Avx2, Isa::Avx512}) {
            if (int(isa) > int(widestIsa())) continue;
            EXPECT_EQ(scanOutputs(files, type, isa), base) << type << " " << int(isa);
        }
    }
    useIsa(widestIsa());
}
