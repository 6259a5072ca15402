// regscan4.h: the regression scan's analyses of type 3 (bypheno: mean dosage regressed on the
// bins of each phenotype's values) and type 4 (full: each individual's phenotype value
// regressed on its dosage).
#pragma once

// Writes both headers and computes every phenotype's bins (testgroups of them, from the bin
// settings); fewer than 2 bins end the run.
void initializeAnalysis3();
void dataAnalysis3();

// Writes both headers and the marker-independent sums of every phenotype.
void initializeAnalysis4();
// Markers are analysed in small batches: their output may come after later calls, and
// finishAnalysis4 writes out the rest when the genotype file ends.
void dataAnalysis4();
void finishAnalysis4();
