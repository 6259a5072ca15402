/*
 * Defines ldPrune() with an empty body, so calling it has no effect.
 */
#include "ldprune.h"

void ldPrune() {}
