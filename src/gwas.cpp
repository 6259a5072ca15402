/*
 * Defines gwas() as an empty function that returns at once.
 */
#include "gwas.h"

void gwas() {}
