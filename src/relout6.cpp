/*
 * Defines a global relout6() with an empty body, separate from relate::relout6().
 */
#include "relout6.h"

void relout6() {}
