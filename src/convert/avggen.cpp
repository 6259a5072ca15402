// avggen.cpp: per-marker means of the genotype probabilities and of the dosage over a range of
// individuals of a genotype-probability file; the work is shared with avgAD.
#include "modes.h"

#include "convert/avgad.h"

namespace convert {

void avgGen() { averagePerMarker(AvgInput::Triplet); }

}  // namespace convert
