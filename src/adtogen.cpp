#include "adtogen.h"

void adToGen() {}
