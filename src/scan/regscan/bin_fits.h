// bin_fits.h: the regression scan's analyses of type 3 (bypheno: mean dosage regressed on the
// bins of each phenotype's values) and type 4 (full: each individual's phenotype value
// regressed on its dosage).
#pragma once
#include "scan/regscan/run.h"

namespace scan {

// Writes both headers and computes every phenotype's bins (testgroups of them, from the bin
// settings); fewer than 2 bins end the run.
void initializeAnalysis3(RegscanRun& run);
// Types 3 and 4 analyse the markers in small batches: a marker's output may come after later
// calls, and the finish functions write out the rest when the genotype file ends.
void dataAnalysis3(RegscanRun& run);
void finishAnalysis3(RegscanRun& run);

// Writes both headers and the marker-independent sums of every phenotype.
void initializeAnalysis4(RegscanRun& run);
void dataAnalysis4(RegscanRun& run);
void finishAnalysis4(RegscanRun& run);

}  // namespace scan
