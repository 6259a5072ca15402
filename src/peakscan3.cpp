#include "peakscan3.h"

void peakScan3() {}
