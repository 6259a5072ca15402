// elapsed.cpp: the elapsed-time line of the dispatcher.
#include "core/elapsed.h"

#include <cstdio>

// Each unit is what the larger ones leave over: 3723004 ms gives 1 h, 62 - 60 = 2 min, 3723 - 120
// - 3600 = 3 sec and 4 msec. Units below the largest are printed even when zero.
std::string elapsedLine(long long ms) {
    long long hours = ms / 3600000;
    long long minutes = ms / 60000 - 60 * hours;
    long long seconds = ms / 1000 - 60 * minutes - 3600 * hours;
    long long msec = ms - 1000 * seconds - 60000 * minutes - 3600000 * hours;
    char buf[160];
    if (hours > 0)
        std::snprintf(buf, sizeof buf, "DONE in %lld h %lld min %lld sec %lld msec\n\n", hours, minutes, seconds, msec);
    else if (minutes > 0)
        std::snprintf(buf, sizeof buf, "DONE in %lld min %lld sec %lld msec\n\n", minutes, seconds, msec);
    else if (seconds > 0)
        std::snprintf(buf, sizeof buf, "DONE in %lld sec %lld msec\n\n", seconds, msec);
    else
        std::snprintf(buf, sizeof buf, "DONE in %lld msec\n\n", msec);
    return buf;
}
