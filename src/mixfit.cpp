/*
 * Defines a mixFit() whose body is empty: it opens no file and fits nothing.
 */
#include "mixfit.h"

void mixFit() {}
