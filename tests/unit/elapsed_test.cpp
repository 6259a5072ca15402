// The four forms of the elapsed-time line.
#include <gtest/gtest.h>

#include "core/elapsed.h"

// Feeds elapsedLine millisecond counts at or near unit steps: units below the largest non-zero one
// are printed even when zero, and hours run past 24, as 90061001 = 25 * 3600000 + 61001.
TEST(ElapsedLine, LargestNonZeroUnitChoosesTheForm) {
    const struct {
        long long ms;
        const char* want;
    } kCases[] = {
        {0, "DONE in 0 msec\n\n"},
        {999, "DONE in 999 msec\n\n"},
        {1000, "DONE in 1 sec 0 msec\n\n"},
        {61005, "DONE in 1 min 1 sec 5 msec\n\n"},
        {3600000, "DONE in 1 h 0 min 0 sec 0 msec\n\n"},
        {3723004, "DONE in 1 h 2 min 3 sec 4 msec\n\n"},
        {90061001, "DONE in 25 h 1 min 1 sec 1 msec\n\n"},
    };
    for (const auto& c : kCases) EXPECT_EQ(elapsedLine(c.ms), c.want) << c.ms;
}
