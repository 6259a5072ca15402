// elapsed.h: the run's closing "DONE in ..." line.
#pragma once
#include <string>

// "DONE in ...\n\n" for ms milliseconds, in the largest unit that is not zero:
// hours, minutes, seconds or milliseconds alone.
std::string elapsedLine(long long ms);
