#pragma once

namespace convert {

// The two twin averaging modes read different line layouts; everything else is shared.
enum class AvgInput {
    Dosage,   // one dosage per individual
    Triplet,  // three genotype probabilities per individual
};

// Runs the averaging over the file named in Switches; avgAd and avgGen are this with their layout.
void averagePerMarker(AvgInput input);

}  // namespace convert
