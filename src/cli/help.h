// help.h: the help texts and the manual page, written from the mode table.
#pragma once
#include "cli/mode_table.h"

// The summary of every mode with its options (tarven --help).
void printHelp();
// One mode's options (tarven -M MODE --help).
void printModeHelp(const Mode& m);
// The manual page in roff (tarven --man; the build installs it).
void printManPage();
