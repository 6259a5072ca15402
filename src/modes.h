// modes.h: the entry of every mode. Each entry reads its settings from Switches, runs the mode
// over its files and returns when it is done; a problem ends the run through fatal().
#pragma once

// Conversions of genotype files (src/convert)
namespace convert {
void genoToAd();
void adToGen();
void avgAd();
void avgGen();
void genToLetters();
}  // namespace convert

// Association scans (src/scan)
namespace scan {
void gwas();
void gwas2();
void gwas3();
void regscan1();
}  // namespace scan

// Relatedness (src/relate)
namespace relate {
void family();
void relout5();
void relout6();
}  // namespace relate

// Results (src/post)
namespace post {
void ldPrune();
void gwamaFilter();
void peakScan3();
void corvex();
}  // namespace post

// Pictures of results (src/plot)
namespace plot {
void plot();
}  // namespace plot

// Case-control matching (src/popsel) and population mixtures (src/mixfit)
void popSel();
void mixFit();
