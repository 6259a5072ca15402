// relate_reference.h: straightforward versions of family, relout5 and relout6 on plain lists with
// linear searches, recounting everything in every iteration. Slow on purpose: they are the yardstick
// the indexed modes are compared with, in the unit tests and in the benchmark.
#pragma once
#include <string>

// What a run prints and writes.
struct RunText {
    int status = 0;          // 0, or 1 when the run ends early
    std::string console;     // standard output of the mode
    bool outWritten = false; // whether the output file exists after the run
    std::string out;         // the output file
    std::string stats;       // the line appended to the statistics file (family)
};

struct FamilyArgs {
    std::string file;
    bool outGiven = true;  // false prints the default-name notice
    std::string delim = "\t";
    double thold = 0.1;
    long long fsize = 2;   // already raised to at least 2
    bool showMatrix = false, header = false;
};

struct ReloutArgs {
    std::string file, pfile;  // pfile empty: no weight file
    bool marking = false;     // false: relout5, true: relout6
    bool pdefaultMean = false, header = false;
    float limit = 1.0f;       // already clamped where the mode clamps
    long long pidsize = 1, mode = 1;
    std::string delim = "\t";
};

RunText naiveFamily(const FamilyArgs& a);
RunText naiveRelout(const ReloutArgs& a);
