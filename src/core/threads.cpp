// threads.cpp: the -threads option and the CPUs of the process.
#include "core/threads.h"

#include <sched.h>

#include <cerrno>

#include <algorithm>
#include <string>
#include <thread>

#include "core/fatal.h"
#include "core/options.h"

// Turns the -threads text into a worker count from 1 to kMaxThreads; the affinity mask is asked
// only when the option has no value.
unsigned availableCpus() {
    // the mask may name more CPUs than a cpu_set_t holds on large machines: grow until it fits
    for (int nCpus = 1024; nCpus <= (1 << 20); nCpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(nCpus);
        if (!set) break;
        size_t size = CPU_ALLOC_SIZE(nCpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            int n = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return n > 0 ? unsigned(n) : 1u;
        }
        CPU_FREE(set);
        // EINVAL is how the call reports a set smaller than the kernel's mask, so only then does
        // doubling help.
        if (errno != EINVAL) break;
    }
    // hardware_concurrency() may return 0 when the count is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::optional<unsigned> parseThreads(std::optional<std::string_view> value) {
    if (!value) return availableCpus();
    if (value->empty()) return std::nullopt;
    unsigned long long n = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return std::nullopt;
        // Capping at every digit keeps long input from overflowing: "9999" gives 9, 99, 257, 257,
        // and later characters are still checked.
        n = std::min<unsigned long long>(n * 10 + unsigned(c - '0'), kMaxThreads + 1ull);
    }
    if (n == 0) return std::nullopt;
    return unsigned(std::min<unsigned long long>(n, kMaxThreads));
}

unsigned threadCount() {
    auto value = lookup("-threads");
    auto n = parseThreads(value);
    // A missing value never fails to parse, so *value exists here.
    if (!n) fatal("Invalid value of '-threads': '" + std::string(*value) + "' (a positive integer is needed)\n");
    return *n;
}
