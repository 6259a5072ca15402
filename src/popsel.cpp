/*
 * Gives popSel an empty body, so calling it does nothing.
 */
#include "popsel.h"

void popSel() {}
