// threads.h: how many worker threads a run uses.
#pragma once
#include <atomic>
#include <cstddef>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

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

// Calls f(i) for every i in [0, n) on up to nThreads threads, the calling one among them, each
// taking the next index when it is done with one. Each call must write only what is its own (the
// i-th result, say), so the outcome is the same for every thread count. When calls throw, the
// exception of the lowest index is rethrown once all threads are done.
template <class F>
void parallelFor(size_t n, unsigned nThreads, F f) {
    std::atomic<size_t> next{0};
    std::vector<std::exception_ptr> failures(n > 0 && nThreads > 1 ? n : 0);
    if (failures.empty()) {
        for (size_t i = 0; i < n; ++i) f(i);
        return;
    }
    auto loop = [&] {
        for (size_t i; (i = next.fetch_add(1)) < n;) {
            try {
                f(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < nThreads && t < n; ++t) try {
            helpers.emplace_back(loop);
        } catch (const std::system_error&) {
            break;  // fewer threads do the same work
        }
    loop();
    for (auto& t : helpers) t.join();
    for (auto& e : failures)
        if (e) std::rethrow_exception(e);
}
