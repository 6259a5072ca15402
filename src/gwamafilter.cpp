/*
 * Defines gwamaFilter() with an empty body, so a call changes nothing.
 */
#include "gwamafilter.h"

void gwamaFilter() {}
