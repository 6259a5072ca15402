// bin_fits.h: the regression scan's analyses of type 3 (bypheno: mean dosage regressed on the
// bins of each phenotype's values) and type 4 (full: each individual's phenotype value
// regressed on its dosage).
#pragma once

// Writes both headers and computes every phenotype's bins (testgroups of them, from the bin
// settings); fewer than 2 bins end the run.
void initializeAnalysis3();
// Types 3 and 4 analyse the markers in small batches: a marker's output may come after later
// calls, and the finish functions write out the rest when the genotype file ends.
void dataAnalysis3();
void finishAnalysis3();

// Writes both headers and the marker-independent sums of every phenotype.
void initializeAnalysis4();
void dataAnalysis4();
void finishAnalysis4();
