#include "avgad.h"

void avgAd() {}
