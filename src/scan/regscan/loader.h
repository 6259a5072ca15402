// loader.h: getData, which loads the regression scan's phenotype table and streams the genotype
// file through the chosen analysis.
//
// The phenotype table has one phenotype per line: its name and one value per individual,
// separated by blanks.
#pragma once
#include "scan/regscan/run.h"

namespace scan {

// Loads the phenotype table, opens both outputs, sets up the analysis, runs it for every
// genotype line and closes everything. Failures end the run.
void getData(RegscanRun& run, const Analysis& analysis);

}  // namespace scan
