// avggen.cpp: per-marker means of the genotype probabilities and of the dosage over a range of
// individuals of a genotype-probability file; the work is shared with avgAD.
#include "avggen.h"

#include "avgad.h"

void avgGen() { averagePerMarker(AvgInput::Triplet); }
