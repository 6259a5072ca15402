#include "gwas3.h"

void gwas3() {}
