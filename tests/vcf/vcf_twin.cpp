// vcf_twin.cpp: writes the VCF or BCF twin of a small genotype-probability or dosage file through
// htslib, for the tests that compare a mode's outputs on both.
//
//   vcf_twin KIND IN OUT FORM
//     KIND  gen   lines CHROM ID POS REF ALT, then a triplet per sample: FORMAT GP
//           gen0  the same, with every triplet 0 0 0 written as a missing GP (.)
//           ad    lines CHROM ID POS REF ALT, then a dosage per sample: FORMAT DS ('.' missing)
//           vcf   IN is a VCF file already, written again in FORM
//     FORM  vcf (plain text), vcf.gz (bgzip), bcf
//
// The samples are S1, S2, ...; a value that is not a number (other than '.') cannot be written and
// ends the program with status 2, as does a line whose count of values differs from the first.
#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {
[[noreturn]] void fail(const std::string& msg) {
    std::fprintf(stderr, "vcf_twin: %s\n", msg.c_str());
    std::exit(2);
}

const char* writeMode(const std::string& form) {
    if (form == "vcf") return "w";
    if (form == "vcf.gz") return "wz";
    if (form == "bcf") return "wb";
    fail("unknown form " + form);
}

void copyVcf(const std::string& in, const std::string& out, const char* mode) {
    htsFile* src = hts_open(in.c_str(), "r");
    if (!src) fail("cannot open " + in);
    bcf_hdr_t* hdr = bcf_hdr_read(src);
    htsFile* dst = hts_open(out.c_str(), mode);
    if (!hdr || !dst || bcf_hdr_write(dst, hdr) != 0) fail("cannot copy the header of " + in);
    bcf1_t* rec = bcf_init();
    int rc;
    while ((rc = bcf_read(src, hdr, rec)) == 0)
        if (bcf_write(dst, hdr, rec) != 0) fail("cannot write " + out);
    if (rc < -1) fail("cannot read " + in);
    bcf_destroy(rec);
    bcf_hdr_destroy(hdr);
    hts_close(src);
    if (hts_close(dst) != 0) fail("cannot close " + out);
}

struct Line {
    std::vector<std::string> lead;  // CHROM ID POS REF ALT
    std::vector<float> values;
};

float valueOf(const std::string& text);

// Calls f with each non-empty line of the file at path: five leading words, then values.
template <class F>
void forEachLine(const std::string& path, size_t per, F f) {
    std::ifstream file(path);
    if (!file) fail("cannot open " + path);
    std::string text, w;
    Line line;
    while (std::getline(file, text)) {
        std::istringstream words(text);
        line.lead.clear();
        line.values.clear();
        while (words >> w) {
            if (line.lead.size() < 5)
                line.lead.push_back(w);
            else
                line.values.push_back(valueOf(w));
        }
        if (line.lead.empty()) continue;
        if (line.lead.size() < 5 || line.values.size() % per != 0) fail("a line of " + path + " is incomplete");
        f(line);
    }
}

float valueOf(const std::string& text) {
    float v;
    if (text == ".") {
        bcf_float_set_missing(v);
        return v;
    }
    char* end = nullptr;
    v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0') fail("'" + text + "' is not a number");
    return v;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) fail("usage: vcf_twin gen|gen0|ad|vcf IN OUT vcf|vcf.gz|bcf");
    const std::string kind = argv[1], in = argv[2], out = argv[3];
    const char* mode = writeMode(argv[4]);
    if (kind == "vcf") {
        copyVcf(in, out, mode);
        return 0;
    }
    const bool gen = kind == "gen" || kind == "gen0";
    if (!gen && kind != "ad") fail("unknown kind " + kind);
    const size_t per = gen ? 3 : 1;

    // first pass: the contigs and the number of samples; second pass: the records, line by line
    std::vector<std::string> contigs;
    size_t nValues = 0;
    bool any = false;
    forEachLine(in, per, [&](const Line& line) {
        if (any && line.values.size() != nValues) fail("lines of " + in + " differ in length");
        any = true;
        nValues = line.values.size();
        bool known = false;
        for (const auto& c : contigs) known |= c == line.lead[0];
        if (!known) contigs.push_back(line.lead[0]);
    });
    const size_t nSamples = nValues / per;

    bcf_hdr_t* hdr = bcf_hdr_init("w");
    for (const auto& c : contigs) bcf_hdr_printf(hdr, "##contig=<ID=%s>", c.c_str());
    bcf_hdr_append(hdr, "##FORMAT=<ID=GP,Number=G,Type=Float,Description=\"Genotype probabilities\">");
    bcf_hdr_append(hdr, "##FORMAT=<ID=DS,Number=A,Type=Float,Description=\"ALT dosage\">");
    for (size_t s = 0; s < nSamples; ++s) bcf_hdr_add_sample(hdr, std::string("S").append(std::to_string(s + 1)).c_str());
    bcf_hdr_add_sample(hdr, nullptr);
    htsFile* dst = hts_open(out.c_str(), mode);
    if (!dst || bcf_hdr_write(dst, hdr) != 0) fail("cannot write " + out);
    bcf1_t* rec = bcf_init();
    forEachLine(in, per, [&](Line& line) {
        bcf_clear(rec);
        rec->rid = bcf_hdr_name2id(hdr, line.lead[0].c_str());
        char* end = nullptr;
        rec->pos = std::strtoll(line.lead[2].c_str(), &end, 10) - 1;
        if (*end != '\0') fail("position '" + line.lead[2] + "' is not a number");
        bcf_update_id(hdr, rec, line.lead[1].c_str());
        std::string alleles = line.lead[3];
        if (line.lead[4] != ".") alleles.append(",").append(line.lead[4]);
        bcf_update_alleles_str(hdr, rec, alleles.c_str());
        if (kind == "gen0") {
            // a triplet 0 0 0 becomes '.', the missing value padded to the vector's end
            for (size_t s = 0; s < nSamples; ++s) {
                float* v = &line.values[3 * s];
                if (v[0] == 0 && v[1] == 0 && v[2] == 0) {
                    bcf_float_set_missing(v[0]);
                    bcf_float_set_vector_end(v[1]);
                    bcf_float_set_vector_end(v[2]);
                }
            }
        }
        if (nSamples > 0)
            bcf_update_format_float(hdr, rec, gen ? "GP" : "DS", line.values.data(), int(line.values.size()));
        if (bcf_write(dst, hdr, rec) != 0) fail("cannot write " + out);
    });
    bcf_destroy(rec);
    bcf_hdr_destroy(hdr);
    if (hts_close(dst) != 0) fail("cannot close " + out);
    return 0;
}
