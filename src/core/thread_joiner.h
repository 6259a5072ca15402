// thread_joiner.h: the end of a pool of worker threads that wait on one condition variable.
#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Sets closing under the pool's mutex, wakes every waiting worker and joins them all when it goes
// out of scope, however the calling thread leaves (also by a fatal() that throws). Declared after
// everything the workers use, so that all of it outlives them.
struct ThreadJoiner {
    std::mutex& m;
    std::condition_variable& cv;
    bool& closing;
    std::vector<std::thread>& threads;
    ~ThreadJoiner() {
        {
            std::lock_guard lock(m);
            closing = true;
        }
        cv.notify_all();
        for (auto& t : threads) t.join();
    }
};
