// relout.h: greedy removal of related individuals, one implementation for relout5 and relout6.
#pragma once
#include <string_view>

namespace relate {

// What sets the two pruning modes apart.
struct ReloutVariant {
    std::string_view runningLine;    // announcement after the settings
    std::string_view pfileReadLine;  // printed once the weight file is read
    std::string_view doneText;       // between the iteration number and the entry count
    // Reads -pidsize, raises a negative limit to 0, prints the "limit= " line; iterations go on while
    // pairs remain and at least pidsize entries are left, and individuals without pairs are dropped.
    bool withPidsize;
    // Removal by marking: an identifier "NA" counts as removed from the start, pairs with a value of
    // 0 or below stay for good, and iterations go on while at least two entries are involved in a
    // pair with a positive value.
    bool marking;
};

// Runs the mode: options from Switches, the pair table and weight file, the removal list.
void reloutRun(const ReloutVariant& variant);

}  // namespace relate
