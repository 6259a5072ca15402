/*
 * Defines gwas2() with no statements: it reads no options and writes no output.
 */
#include "gwas2.h"

void gwas2() {}
