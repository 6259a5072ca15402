// gendata.cpp: deterministic synthetic data of the shapes the modes read.
//   tarven_gendata gen N M SEED     genotype probabilities: M markers x N individuals
//   tarven_gendata pheno P N SEED   phenotype table: P phenotypes x N individuals
//   tarven_gendata pairs P N SEED   relatedness pair table over N individuals, about P lines
//   tarven_gendata weights N SEED   weight file for the individuals of a pair table
// The same arguments always give the same bytes (own generator, no library randomness).
#include <cinttypes>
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

void phenotypes(long p, long n, uint64_t seed) {
    Rng r{seed};
    for (long k = 0; k < p; ++k) {
        std::printf("pheno%ld", k + 1);
        for (long i = 0; i < n; ++i) {
            // a skewed trait with a few missing values
            double u = r.uniform();
            if (u < 0.01)
                std::printf("\t-999.999");
            else
                std::printf("\t%.3f", 20.0 + 10.0 * (r.uniform() + r.uniform() + r.uniform()));
        }
        std::printf("\n");
    }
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
}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "gen") == 0) {
        genotypes(std::atol(argv[2]), std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "pheno") == 0) {
        phenotypes(std::atol(argv[2]), std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10));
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
                 "usage: tarven_gendata gen N M SEED | pheno P N SEED | pairs P N SEED | weights N SEED\n");
    return 2;
}
