// relout6.cpp: the removal of related individuals with removed pairs and individuals marked "NA";
// stops when fewer than two individuals are still in a pair with a positive value.
#include "modes.h"

#include "relate/relout.h"

namespace relate {

void relout6() {
    reloutRun({.runningLine = "running relout6()\n",
               .pfileReadLine = "Pfile read\n",
               .doneText = " done; pentrynum",
               .withPidsize = false,
               .marking = true});
}

}  // namespace relate
