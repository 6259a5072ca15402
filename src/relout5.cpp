/*
 * Defines a global relout5() with an empty body, separate from relate::relout5().
 */
#include "relout5.h"

void relout5() {}
