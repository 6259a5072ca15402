// workers.cpp: the threads of Workers and how they share a batch.
#include "popsel/workers.h"

#include <system_error>

Workers::Workers(unsigned count) {
    // a thread the system refuses (a process or memory limit) leaves the work to those started:
    // the results are the same at every count
    try {
        for (unsigned w = 1; w < count; ++w) threads_.emplace_back([this, w] { work(w); });
    } catch (const std::system_error&) {
    }
}

Workers::~Workers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void Workers::take(unsigned w) {
    for (size_t t; (t = next_.fetch_add(1, std::memory_order_relaxed)) < n_;) {
        try {
            call_(ctx_, t, w);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_) error_ = std::current_exception();
            next_.store(n_, std::memory_order_relaxed);  // nothing more is started
        }
    }
}

void Workers::work(unsigned w) {
    unsigned long long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return stop_ || batch_ != seen; });
            if (stop_) return;
            seen = batch_;
        }
        take(w);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--busy_ == 0) done_.notify_one();
    }
}

void Workers::dispatch(size_t n, Call call, void* ctx) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call_ = call;
        ctx_ = ctx;
        n_ = n;
        next_.store(0, std::memory_order_relaxed);
        busy_ = unsigned(threads_.size());
        ++batch_;
    }
    start_.notify_all();
    take(0);
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0; });
        std::swap(error, error_);
    }
    if (error) std::rethrow_exception(error);
}
