/*
 * Gives corvex() an empty body, so calling it changes nothing.
 */
#include "corvex.h"

void corvex() {}
