// workers.h: a fixed set of threads sharing out numbered tasks, for the matching's scoring.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// The calling thread and count - 1 threads started once, reused for every batch of tasks: the
// scoring hands out thousands of short batches, each far shorter than starting a thread. Tasks
// own what they write; a worker number picks each worker's own scratch.
class Workers {
public:
    // count workers, fewer when the system starts fewer threads
    explicit Workers(unsigned count);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    unsigned size() const { return unsigned(threads_.size()) + 1; }

    // Runs task(t, w) for every t in [0, n), w in [0, size()) being the worker that runs it, and
    // returns when all are done. An exception of a task (an allocation failure) is thrown here,
    // after the batch; the tasks of the batch not started by then are left out.
    template <class Task>
    void run(size_t n, Task&& task) {
        if (n == 0) return;
        if (threads_.empty() || n == 1) {
            for (size_t t = 0; t < n; ++t) task(t, 0u);
            return;
        }
        auto call = [](void* ctx, size_t t, unsigned w) { (*static_cast<Task*>(ctx))(t, w); };
        dispatch(n, call, &task);
    }

private:
    using Call = void (*)(void*, size_t, unsigned);
    void dispatch(size_t n, Call call, void* ctx);
    void work(unsigned w);  // the loop of thread w
    void take(unsigned w);  // tasks of the current batch until none is left

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    unsigned long long batch_ = 0;  // batches handed out so far; a new number wakes the threads
    unsigned busy_ = 0;             // threads still working on the current batch
    bool stop_ = false;
    Call call_ = nullptr;
    void* ctx_ = nullptr;
    size_t n_ = 0;
    std::atomic<size_t> next_{0};
    std::exception_ptr error_;
};
