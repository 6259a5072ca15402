// threads.h: how many worker threads a run uses.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

// Most workers a run starts, whatever -threads asks for: beyond this a run only pays for threads.
inline constexpr unsigned kMaxThreads = 256;

// CPUs the process may run on (its affinity mask, which a cluster job or taskset narrows), at
// least 1.
unsigned availableCpus();

// The thread count a -threads value gives: a positive decimal integer (above kMaxThreads counts
// as kMaxThreads), the CPUs of availableCpus() when there is no value, nothing for any other text.
std::optional<unsigned> parseThreads(std::optional<std::string_view> value);

// The -threads count of the run (from Switches). A value that is not a positive integer ends the
// run with "Invalid value of '-threads': '<value>' (a positive integer is needed)\n".
unsigned threadCount();
