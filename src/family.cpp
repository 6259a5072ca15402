/*
 * Gives family() an empty body, so calling it changes nothing.
 */
#include "family.h"

void family() {}
