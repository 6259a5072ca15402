#include "gentoletters.h"

void genToLetters() {}
