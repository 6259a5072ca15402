// gwas on several threads: the phenotypes that leave a pass over the genotype file when their held
// hit lines are too many are tested in the next pass, with the output of one thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/options.h"
#include "modes.h"
#include "scan/bin_scan.h"

namespace {
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Dosages of 100 individuals for 4000 markers (a few blocks of lines), one marker a line or, with
// wrapped, every marker after the first over two lines; and 6 phenotypes.
struct GwasFiles {
    std::string dir;
    explicit GwasFiles(bool wrapped) {
        char name[] = "/tmp/tarven_gwas_XXXXXX";
        dir = mkdtemp(name);
        std::mt19937 gen(11);
        std::string g, p;
        char text[32];
        for (int m = 0; m < 4000; ++m) {
            std::snprintf(text, sizeof text, "1 rs%d 1 A G", m);
            g += text;
            for (int i = 0; i < 100; ++i) {
                std::snprintf(text, sizeof text, "%c%.3f", wrapped && m > 0 && i == 40 ? '\n' : ' ',
                              double(gen() % 2001) / 1000);
                g += text;
            }
            g += '\n';
        }
        for (int k = 0; k < 6; ++k) {
            std::snprintf(text, sizeof text, "pheno%d", k);
            p += text;
            for (int i = 0; i < 100; ++i) {
                std::snprintf(text, sizeof text, " %u", unsigned(gen() % 1000));
                p += text;
            }
            p += '\n';
        }
        std::ofstream(dir + "/geno.ad", std::ios::binary) << g;
        std::ofstream(dir + "/pheno.txt", std::ios::binary) << p;
    }
    ~GwasFiles() { std::filesystem::remove_all(dir); }

    // Both tables and the console of a run on threads (every marker a hit of every phenotype:
    // R2 >= -1 holds always), with the held hit lines limited to held bytes.
    std::string run(const char* threads, size_t held) const {
        const size_t before = scan::gwasHeldHitsLimit();
        scan::setGwasHeldHitsLimit(held);
        Switches = {"-pfile", dir + "/pheno.txt", "-gfile", dir + "/geno.ad", "-out", dir + "/out",
                    "-statistic", "r2", "-statlimit", "-1", "-slope", "0", "-threads", threads};
        std::fflush(stdout);
        const int saved = dup(1);
        const int fd = open((dir + "/console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
        scan::gwas();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        Switches.clear();
        scan::setGwasHeldHitsLimit(before);
        return slurp(dir + "/out") + "--\n" + slurp(dir + "/out.stats") + "--\n" + slurp(dir + "/console");
    }
};

TEST(GwasThreads, PhenotypesLeavingAPassGiveTheOutputOfOneThread) {
    for (bool wrapped : {false, true}) {
        const GwasFiles files(wrapped);
        const std::string one = files.run("1", scan::gwasHeldHitsLimit());
        ASSERT_GT(one.size(), size_t(6 * 4000 * 30)) << "every marker is a hit";
        // none held (one phenotype a pass), some held (phenotypes leave in the middle of a pass),
        // all held
        for (size_t held : {size_t(1), size_t(150000), scan::gwasHeldHitsLimit()})
            for (const char* threads : {"2", "5"})
                EXPECT_EQ(files.run(threads, held), one) << "wrapped " << wrapped << ", held " << held << ", "
                                                         << threads << " threads";
    }
}
}  // namespace
