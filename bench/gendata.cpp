// gendata.cpp: deterministic synthetic data of the shapes the modes read.
//   tarven_gendata gen N M SEED     genotype probabilities: M markers x N individuals
//   tarven_gendata pheno P N SEED   phenotype table: P phenotypes x N individuals
//   tarven_gendata regpheno P N SEED  the same values separated by blanks, NA where missing,
//                                   as the regression scan reads them
//   tarven_gendata mixref K SEED    mixture-fit reference table: K populations x K values
//   tarven_gendata mixtest K N SEED mixture-fit test table: N samples mixed from that reference
// The same arguments always give the same bytes (own generator, no library randomness).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
    if (argc == 5 && std::strcmp(argv[1], "regpheno") == 0) {
        phenotypes(std::atol(argv[2]), std::atol(argv[3]), std::strtoull(argv[4], nullptr, 10), ' ', "NA");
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
    std::fprintf(stderr,
                 "usage: tarven_gendata gen N M SEED | pheno P N SEED | regpheno P N SEED | mixref K SEED |"
                 " mixtest K N SEED\n");
    return 2;
}
