// relout5.cpp: removes related individuals one at a time until no pair reaching the limit is left.
#include "modes.h"

#include "relate/relout.h"

namespace relate {

void relout5() {
    reloutRun({.runningLine = "running relout5()\n",
               .pfileReadLine = "Pfile read in\n",
               .doneText = " done; remaining ",
               .withPidsize = true,
               .marking = false});
}

}  // namespace relate
