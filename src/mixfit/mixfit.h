#pragma once
#include <vector>

// State the mixture fit shares with its weight grid searches. The mode fills the reference table
// and the current test values, the searches leave their results in minP and P1..P3.
namespace mixfit {
extern std::vector<std::vector<float>> myTable;  // reference values, [column][population]
extern std::vector<float> testValues;            // values of the current test line, by column
extern int rows;                                 // number of reference populations
extern int cols;                                 // number of columns compared
extern float minP;                               // smallest distance found
extern float P1, P2, P3;                         // weights of the first, second, third population
}  // namespace mixfit

// Best mixture of populations one, two and three with weights in steps of `step` (thousandths,
// truncated) summing to 1: distance in minP, weights in P1, P2, P3. Starts from 9999 and -9; the
// first grid point (first weight ascending, then second) reaching the smallest distance wins.
// A step below 0.001 searches nothing and leaves the starting values, as do population indices
// outside the table.
void combMatrix(int one, int two, int three, float step);
// The same for two populations; P3 is 0.
void combMatrix2(int one, int two, float step);
// Distance of population one alone: P1 is 1 when it is below 9999; P2 and P3 are 0.
void combMatrix1(int one, float step);

