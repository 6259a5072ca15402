/*
 * Supplies a regscan1 that returns at once, touching no shared state.
 */
#include "regscan1.h"

void regscan1() {}
