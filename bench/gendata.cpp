// gendata.cpp: deterministic synthetic data of the shapes the modes read.
//   tarven_gendata gen N M SEED     genotype probabilities: M markers x N individuals
//   tarven_gendata pheno P N SEED   phenotype table: P phenotypes x N individuals
//   tarven_gendata regpheno P N SEED  the same values separated by blanks, NA where missing,
//                                   as the regression scan reads them
//   tarven_gendata mixref K SEED    mixture-fit reference table: K populations x K values
//   tarven_gendata mixtest K N SEED mixture-fit test table: N samples mixed from that reference
//   tarven_gendata popcases F K SEED     matching case table: weight and type lines, F rows
//   tarven_gendata popcontrols N K SEED  matching control table: N rows of the same K columns
//   tarven_gendata pairs P N SEED        relatedness pair table over N individuals, about P lines
//   tarven_gendata weights N SEED        weight file for the individuals of a pair table
//   tarven_gendata results N CHROMS SEED [SPACING]   association results: N rows over CHROMS
//                                          chromosomes, SPACING bp apart on average (2000)
//   tarven_gendata map M MAXPOS SEED       genetic map: M points over base pairs 0 .. MAXPOS
//   tarven_gendata glm N SEED              a genome scan as plink2 --glm writes it: N markers over
//                                          the autosomes and X, uniform p-values with two peaks
// The same arguments always give the same bytes (own generator, no library randomness).
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {
struct Rng {  // splitmix64
    uint64_t s;
    uint64_t next() {
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform() { return double(next() >> 11) * 0x1.0p-53; }
    unsigned below(unsigned n) { return unsigned(uniform() * n); }
};

// Probabilities in thousandths: mostly confident calls as imputation gives them, some uncertain.
void triplet(Rng& r, double freq, unsigned out[3]) {
    double u = r.uniform();
    unsigned g = u < (1 - freq) * (1 - freq) ? 0 : u < 1 - freq * freq ? 1 : 2;
    unsigned kind = r.below(10);
    if (kind < 6) {  // certain
        out[0] = out[1] = out[2] = 0;
        out[g] = 1000;
    } else if (kind < 9) {  // confident
        unsigned main = 900 + r.below(100);
        unsigned rest = 1000 - main;
        unsigned a = r.below(rest + 1);
        out[g] = main;
        out[(g + 1) % 3] = a;
        out[(g + 2) % 3] = rest - a;
    } else {  // uncertain
        unsigned a = r.below(1001), b = r.below(1001 - a);
        out[0] = a;
        out[1] = b;
        out[2] = 1000 - a - b;
    }
}

void putProb(std::string& line, unsigned thousandths) {
    char buf[8];
    if (thousandths == 1000)
        line += '1';
    else if (thousandths == 0)
        line += '0';
    else {
        int n = std::snprintf(buf, sizeof buf, "0.%03u", thousandths);
        while (buf[n - 1] == '0') --n;  // 0.250 is written 0.25
        line.append(buf, size_t(n));
    }
}

void genotypes(long n, long m, uint64_t seed) {
    Rng r{seed};
    std::string line;
    static const char* kBases = "ACGT";
    for (long j = 0; j < m; ++j) {
        double freq = 0.05 + 0.45 * r.uniform();
        char a = kBases[r.below(4)], b = kBases[(r.below(3) + 1 + std::strchr(kBases, a) - kBases) % 4];
        line = "1 rs" + std::to_string(100000 + j) + " " + std::to_string(10000 + 137 * j) + " " + a + " " + b;
        for (long i = 0; i < n; ++i) {
            unsigned t[3];
            triplet(r, freq, t);
            for (unsigned k : t) {
                line += ' ';
                putProb(line, k);
            }
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
}

// sep separates the fields, missing marks a missing value.
void phenotypes(long p, long n, uint64_t seed, char sep = '\t', const char* missing = "-999.999") {
    Rng r{seed};
    for (long k = 0; k < p; ++k) {
        std::printf("pheno%ld", k + 1);
        for (long i = 0; i < n; ++i) {
            // a skewed trait with a few missing values
            double u = r.uniform();
            if (u < 0.01)
                std::printf("%c%s", sep, missing);
            else
                std::printf("%c%.3f", sep, 20.0 + 10.0 * (r.uniform() + r.uniform() + r.uniform()));
        }
        std::printf("\n");
    }
}
// Profile of population i of K: mostly its own component, a little of every other, summing to 1.
void profile(Rng& r, long k, long i, std::vector<double>& v) {
    v.assign(size_t(k), 0.0);
    double sum = 0;
    for (long j = 0; j < k; ++j) {
        v[size_t(j)] = j == i ? 0.6 + 0.3 * r.uniform() : 0.1 * r.uniform() / double(k) * 4;
        sum += v[size_t(j)];
    }
    for (double& x : v) x /= sum;
}

std::vector<std::vector<double>> mixReference(long k, uint64_t seed) {
    Rng r{seed};
    std::vector<std::vector<double>> pops(static_cast<size_t>(k));
    for (long i = 0; i < k; ++i) profile(r, k, i, pops[size_t(i)]);
    return pops;
}

void mixRef(long k, uint64_t seed) {
    auto pops = mixReference(k, seed);
    for (long i = 0; i < k; ++i) {
        std::printf("pop%ld", i + 1);
        for (double x : pops[size_t(i)]) std::printf("\t%.4f", x);
        std::printf("\n");
    }
}

// Samples mixed from one to three reference populations with a little noise.
void mixTest(long k, long n, uint64_t seed) {
    auto pops = mixReference(k, seed);
    Rng r{seed ^ 0x5bd1e995u};
    std::vector<double> mix(static_cast<size_t>(k));
    for (long s = 0; s < n; ++s) {
        std::fill(mix.begin(), mix.end(), 0.0);
        unsigned parts = 1 + r.below(3);
        double left = 1;
        for (unsigned p = 0; p < parts; ++p) {
            double share = p + 1 == parts ? left : left * (0.3 + 0.5 * r.uniform());
            left -= share;
            const auto& pop = pops[r.below(unsigned(k))];
            for (long j = 0; j < k; ++j) mix[size_t(j)] += share * pop[size_t(j)];
        }
        std::printf("sample%ld", s + 1);
        for (double x : mix) std::printf("\t%.4f", std::max(0.0, x + 0.02 * (r.uniform() - 0.5)));
        std::printf("\n");
    }
}

// Column kinds of the matching tables, cycling over the columns: positions (age-like), counts,
// categories and must-match texts (sites).
const char kKinds[] = "CBDMC";

void matchRows(long rows, long k, uint64_t seed, const char* prefix) {
    Rng r{seed};
    std::string line;
    char buf[32];
    for (long i = 0; i < rows; ++i) {
        line = prefix + std::to_string(i + 1);
        for (long c = 0; c < k; ++c) {
            line += '\t';
            if (r.below(100) == 0) {  // a few missing values
                line += "NA";
                continue;
            }
            switch (kKinds[c % 5]) {
            case 'C':
                std::snprintf(buf, sizeof buf, "%.1f", 18.0 + 72.0 * r.uniform());
                line += buf;
                break;
            case 'B':
                line += std::to_string(r.below(6));
                break;
            case 'D':
                line += std::to_string(1 + r.below(4));
                break;
            default:
                line += "site" + std::to_string(r.below(5));
            }
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
}

void matchCases(long f, long k, uint64_t seed) {
    std::printf("weight");
    for (long c = 0; c < k; ++c) std::printf("\t%ld", 1 + c % 3);
    std::printf("\ntype");
    for (long c = 0; c < k; ++c) std::printf("\t%c", kKinds[c % 5]);
    std::printf("\n");
    std::fflush(stdout);
    matchRows(f, k, seed, "case");
}

// Individuals ind1..indN in families of 1 to 6 members: every pair inside a family with a value in
// [0.2, 0.5], then random pairs across families with values in [0, 0.19] until P lines are reached;
// a hundredth of the individuals take a tenth of the random pairs, as over-related samples do. The
// lines come out shuffled, tab-separated, values with 4 decimals.
void pairTable(long p, long n, uint64_t seed) {
    Rng r{seed};
    std::vector<std::pair<std::pair<unsigned, unsigned>, unsigned>> lines;  // (individuals, value x 1e4)
    for (unsigned first = 0; first < unsigned(n);) {
        unsigned size = 1 + r.below(6);
        unsigned end = first + size < unsigned(n) ? first + size : unsigned(n);
        for (unsigned i = first; i < end; ++i)
            for (unsigned j = i + 1; j < end; ++j) lines.push_back({{i, j}, 2000 + r.below(3001)});
        first = end;
    }
    unsigned hubs = n >= 100 ? unsigned(n / 100) : 1;
    while (long(lines.size()) < p) {
        unsigned i = r.below(10) == 0 ? r.below(hubs) : r.below(unsigned(n));
        unsigned j = r.below(unsigned(n));
        if (i == j) continue;
        lines.push_back({{i, j}, r.below(1901)});
    }
    for (size_t k = lines.size(); k > 1; --k) std::swap(lines[k - 1], lines[r.below(unsigned(k))]);
    for (const auto& l : lines)
        std::printf("ind%u\tind%u\t%u.%04u\n", l.first.first + 1, l.first.second + 1, l.second / 10000,
                    l.second % 10000);
}

// One weight per individual of pairTable, in [0, 10) with 2 decimals; every twentieth one is left out.
void weightFile(long n, uint64_t seed) {
    Rng r{seed};
    for (long i = 0; i < n; ++i) {
        unsigned w = r.below(1000);
        if (r.below(20) == 0) continue;
        std::printf("ind%ld\t%u.%02u\n", i + 1, w / 100, w % 100);
    }
}
// Tab-separated results sorted by chromosome and position, with peaks of strong association
// among uniform background p-values; about 1 in 1,000 p-values NA.
void results(long n, long chroms, uint64_t seed, long spacing) {
    Rng r{seed};
    std::printf("CHR\tSNP\tPOS\tP\tBETA\tSE\tDIR\n");
    long row = 0;
    for (long c = 1; c <= chroms; ++c) {
        long rows = n / chroms + (c <= n % chroms ? 1 : 0);
        long pos = 10000;
        long peakLeft = 0, peakLen = 0;
        double peakTop = 0;
        for (long i = 0; i < rows; ++i, ++row) {
            pos += 1 + long(r.below(unsigned(2 * spacing - 1)));
            if (peakLeft == 0 && r.below(2000) == 0) {
                peakLen = peakLeft = 20 + long(r.below(60));
                peakTop = 6 + 14 * r.uniform();
            }
            double logp = -std::log10(1e-300 + r.uniform());  // background: uniform p
            if (peakLeft > 0) {
                double t = double(peakLen - peakLeft) / double(peakLen);  // 0 .. 1 over the peak
                double bump = peakTop * (1 - (2 * t - 1) * (2 * t - 1));
                if (bump > logp) logp = bump * (0.8 + 0.4 * r.uniform());
                --peakLeft;
            }
            double beta = (r.uniform() - 0.5) * 0.2, se = 0.01 + 0.05 * r.uniform();
            char dir[9];
            for (int k = 0; k < 8; ++k) {
                unsigned u = r.below(20);
                dir[k] = u < 2 ? '?' : u < 11 ? '+' : '-';
            }
            dir[8] = 0;
            if (r.below(1000) == 0)
                std::printf("%ld\trs%ld\t%ld\tNA\t%.5f\t%.5f\t%s\n", c, 100000 + row, pos, beta, se, dir);
            else
                std::printf("%ld\trs%ld\t%ld\t%.4g\t%.5f\t%.5f\t%s\n", c, 100000 + row, pos, std::pow(10.0, -logp),
                            beta, se, dir);
        }
    }
}

// Space-separated map with a header: position, local rate (cM per Mb), cumulative cM.
void geneticMap(long m, long maxPos, uint64_t seed) {
    Rng r{seed};
    std::printf("position COMBINED_rate(cM/Mb) Genetic_Map(cM)\n");
    double cm = 0;
    long prev = 0;
    for (long j = 0; j < m; ++j) {
        long pos = m > 1 ? long(double(maxPos) * double(j) / double(m - 1)) : 0;
        double rate = 0.1 + 2.9 * r.uniform();
        cm += rate * double(pos - prev) / 1e6;
        prev = pos;
        std::printf("%ld %.4f %.6f\n", pos, rate, cm);
    }
}
// Lengths of the chromosomes 1 ... 22 and X in megabases (human genome, build 37, rounded).
constexpr double kChromMb[23] = {249, 243, 198, 191, 181, 171, 159, 146, 141, 136, 135, 134,
                                 115, 107, 103, 90,  81,  78,  59,  63,  48,  51,  155};

// A scan in the layout of plink2 --glm linear output: markers spread evenly in number over the
// genome, p-values uniform but for two peaks of association (chromosome 6 at 32.5 Mb, -log10 p
// 28 at the lead marker; chromosome 16 at 53.8 Mb, 11), each a tower of markers in linkage with the
// lead one, weaker further away.
void glm(long n, uint64_t seed) {
    Rng r{seed};
    std::printf("#CHROM\tPOS\tID\tREF\tALT\tA1\tTEST\tOBS_CT\tBETA\tSE\tT_STAT\tP\tERRCODE\n");
    double genome = 0;
    for (double mb : kChromMb) genome += mb;
    const struct { int chrom; double mb, top; } peaks[] = {{6, 32.5, 28}, {16, 53.8, 11}};
    const char* bases = "ACGT";
    long row = 0;
    for (int c = 0; c < 23; ++c) {
        long rows = long(double(n) * kChromMb[c] / genome);
        if (c == 22) rows = n - row;
        double step = kChromMb[c] * 1e6 / double(rows + 1);
        for (long i = 0; i < rows; ++i, ++row) {
            long pos = long(step * (double(i) + 0.2 + 0.6 * r.uniform()));
            double logp = -std::log10(1e-300 + r.uniform());
            for (const auto& pk : peaks) {
                double d = std::fabs(double(pos) - pk.mb * 1e6);
                if (pk.chrom != c + 1 || d > 4e5) continue;
                double r2 = std::exp(-d / 6e4) * std::sqrt(r.uniform());
                logp = std::max(logp, pk.top * r2 * (0.9 + 0.2 * r.uniform()));
            }
            double p = std::pow(10.0, -logp);
            double se = 0.02 + 0.01 * r.uniform();
            double t = (r.below(2) ? 1 : -1) * std::sqrt(std::max(0.0, 2 * logp * std::log(10.0)));
            unsigned ref = r.below(4), alt = (ref + 1 + r.below(3)) % 4;
            std::string chrom = c == 22 ? "X" : std::to_string(c + 1);
            std::printf("%s\t%ld\trs%ld\t%c\t%c\t%c\tADD\t4000\t%.5g\t%.5g\t%.5g\t%.6g\t.\n", chrom.c_str(), pos, 1000000 + row,
                        bases[ref], bases[alt], bases[alt], t * se, se, t, p);
        }
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "glm") == 0) {
        glm(std::atol(argv[2]), std::strtoull(argv[3], nullptr, 10));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "gen") == 0) {
        genotypes(std::atol(argv[2]), std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "pheno") == 0) {
        phenotypes(std::atol(argv[2]), std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "regpheno") == 0) {
        phenotypes(std::atol(argv[2]), std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10), ' ', "NA");
        return 0;
    }
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "results") == 0) {
        long spacing = argc == 6 ? std::atol(argv[5]) : 2000;
        if (spacing < 1) spacing = 1;
        results(std::atol(argv[2]), std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10), spacing);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "map") == 0) {
        geneticMap(std::atol(argv[2]), std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "mixref") == 0) {
        mixRef(std::atol(argv[2]), std::strtoull(argv[3], nullptr, 10));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "mixtest") == 0) {
        mixTest(std::atol(argv[2]), std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "popcases") == 0) {
        matchCases(std::atol(argv[2]), std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "popcontrols") == 0) {
        matchRows(std::atol(argv[2]), std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10), "ctrl");
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "pairs") == 0) {
        pairTable(std::atol(argv[2]), std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "weights") == 0) {
        weightFile(std::atol(argv[2]), std::strtoull(argv[3], nullptr, 10));
        return 0;
    }
    std::fprintf(stderr,
                 "usage: tarven_gendata gen N M SEED | pheno P N SEED | regpheno P N SEED | mixref K SEED |"
                 " mixtest K N SEED | popcases F K SEED | popcontrols N K SEED | pairs P N SEED |"
                 " weights N SEED | results N CHROMS SEED [SPACING] | map M MAXPOS SEED | glm N SEED\n");
    return 2;
}
