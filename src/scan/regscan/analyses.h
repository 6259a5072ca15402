// analyses.h: the regression scan's four analyses, each in three steps (see Analysis in run.h):
//   1 normal   mean_difference.cpp    mean absolute difference of dosages and scaled phenotype values
//   2 bygeno   class_means.cpp        line through the phenotype means of the three dosage classes
//   3 bypheno  bin_means.cpp          line through the mean dosages of the phenotype's bins
//   4 full     dosage_regression.cpp  each individual's phenotype value regressed on its dosage
// Every analysis works on small batches of markers: a marker's output may come after later
// calls, and the finish step writes out the rest. On several threads, each worker has the
// scratch of its own and makes the text of whole batches (see Analysis in run.h).
#pragma once
#include <memory>

#include "scan/regscan/run.h"

namespace scan {

// Prepares the batch; writes nothing.
void initializeAnalysis1(RegscanRun& run);
void dataAnalysis1(RegscanRun& run);
void finishAnalysis1(RegscanRun& run);
std::unique_ptr<AnalysisState> scratchAnalysis1(const RegscanRun& run);
bool batchTextAnalysis1(const RegscanRun& run, AnalysisState& scratch, const MarkerBatch& batch, BatchText& out);

// Writes both headers and prepares the batch.
void initializeAnalysis2(RegscanRun& run);
void dataAnalysis2(RegscanRun& run);
void finishAnalysis2(RegscanRun& run);
std::unique_ptr<AnalysisState> scratchAnalysis2(const RegscanRun& run);
bool batchTextAnalysis2(const RegscanRun& run, AnalysisState& scratch, const MarkerBatch& batch, BatchText& out);

// Writes both headers and computes every phenotype's bins (testgroups of them, from the bin
// settings); fewer than 2 bins end the run.
void initializeAnalysis3(RegscanRun& run);
void dataAnalysis3(RegscanRun& run);
void finishAnalysis3(RegscanRun& run);
std::unique_ptr<AnalysisState> scratchAnalysis3(const RegscanRun& run);
bool batchTextAnalysis3(const RegscanRun& run, AnalysisState& scratch, const MarkerBatch& batch, BatchText& out);

// Writes both headers and the marker-independent sums of every phenotype.
void initializeAnalysis4(RegscanRun& run);
void dataAnalysis4(RegscanRun& run);
void finishAnalysis4(RegscanRun& run);
std::unique_ptr<AnalysisState> scratchAnalysis4(const RegscanRun& run);
bool batchTextAnalysis4(const RegscanRun& run, AnalysisState& scratch, const MarkerBatch& batch, BatchText& out);

}  // namespace scan
