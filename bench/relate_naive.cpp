// relate_naive.cpp: runs the straightforward versions of the relatedness modes, for timing them
// against the program and for comparing their outputs on tables too large for the unit tests.
//   tarven_relate_naive family FILE THRESHOLD SHOWMATRIX(yes|no) OUT
//   tarven_relate_naive relout5|relout6 FILE LIMIT MODE OUT [PFILE]
// Writes the output file (family: OUT and OUT.stats) and prints the console text.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/numbers.h"
#include "relate_reference.h"

namespace {
void save(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "family") == 0) {
        FamilyArgs a;
        a.file = argv[2];
        a.thold = parseDouble(argv[3]);
        a.showMatrix = std::strcmp(argv[4], "yes") == 0;
        RunText r = naiveFamily(a);
        save(argv[5], r.out);
        save(std::string(argv[5]) + ".stats", r.stats);
        std::fputs(r.console.c_str(), stdout);
        return r.status;
    }
    if ((argc == 6 || argc == 7) && (std::strcmp(argv[1], "relout5") == 0 || std::strcmp(argv[1], "relout6") == 0)) {
        ReloutArgs a;
        a.marking = std::strcmp(argv[1], "relout6") == 0;
        a.file = argv[2];
        double limit = parseDouble(argv[3]);
        if (!a.marking && limit < 0) limit = 0;
        a.limit = float(limit);
        a.mode = parseInt(argv[4]);
        if (argc == 7) a.pfile = argv[6];
        RunText r = naiveRelout(a);
        if (r.outWritten) save(argv[5], r.out);
        std::fputs(r.console.c_str(), stdout);
        return r.status;
    }
    std::fprintf(stderr, "usage: tarven_relate_naive family FILE THRESHOLD yes|no OUT | relout5|relout6 FILE LIMIT MODE OUT [PFILE]\n");
    return 2;
}
