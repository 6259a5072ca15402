#include "avggen.h"

void avgGen() {}
