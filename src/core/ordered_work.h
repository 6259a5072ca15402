// ordered_work.h: independent items worked on by several threads, taken back in the order they
// were made.
//
//     runOrdered<Item>(threadCount(),
//         [&](Item& it) { return readNext(it); },      // calling thread: false at the end
//         [&] { return Scratch(k); },                   // the state of one worker thread
//         [&](Scratch& s, Item& it) { ... },            // any worker thread, any item
//         [&](Item& it) { out.put(it.text); return true; });  // calling thread, in order
//
// The calling thread makes the items (produce) and takes them back (emit) strictly in the order
// made, so everything a run shares (its Writers, the console, the progress line, fatal()) stays
// on it, and the output is the same for every number of threads. Items are reused: an Item keeps
// the memory of an earlier one, and produce and work reset what they fill. At most two items per
// thread are alive at a time.
//
// Neither produce nor work ends the run: a mode that meets a bad input notes the message in the
// item (or, from produce, returns false) and ends the run after runOrdered returns. So the output
// of every item before it is written, and nothing after it. emit returning false takes no later
// item. With one thread everything runs on the calling thread: produce, work, emit, item after
// item. A failure thrown by work (out of memory) is thrown again on the calling thread in the
// item's turn, once every thread has stopped.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

template <class Item, class Produce, class MakeWorker, class Work, class Emit>
void runOrdered(unsigned nThreads, Produce produce, MakeWorker makeWorker, Work work, Emit emit) {
    using Worker = decltype(makeWorker());
    if (nThreads <= 1) {
        Worker worker = makeWorker();
        Item item;
        while (produce(item)) {
            work(worker, item);
            if (!emit(item)) return;
        }
        return;
    }

    struct Slot {
        Item item;
        bool done = false;
        std::exception_ptr failure;
    };
    const size_t nSlots = size_t(nThreads) * 2;  // enough for every worker while the caller writes
    std::vector<Slot> slots(nSlots);
    std::vector<Worker> workers;
    workers.reserve(nThreads);
    for (unsigned t = 0; t < nThreads; ++t) workers.push_back(makeWorker());

    std::mutex m;
    std::condition_variable workReady, itemDone;
    uint64_t nMade = 0, nTaken = 0, nEmitted = 0;  // items made, taken by a worker, emitted
    bool closing = false;

    std::vector<std::thread> threads;
    // stops and joins the workers however the calling thread leaves runOrdered
    struct Joiner {
        std::mutex& m;
        std::condition_variable& cv;
        bool& closing;
        std::vector<std::thread>& threads;
        ~Joiner() {
            {
                std::lock_guard lock(m);
                closing = true;
            }
            cv.notify_all();
            for (auto& t : threads) t.join();
        }
    } joiner{m, workReady, closing, threads};
    for (unsigned t = 0; t < nThreads; ++t) {
        try {
            threads.emplace_back([&, t] {
                for (;;) {
                    Slot* s;
                    {
                        std::unique_lock lock(m);
                        workReady.wait(lock, [&] { return closing || nTaken < nMade; });
                        if (closing) return;
                        s = &slots[nTaken++ % nSlots];
                    }
                    try {
                        work(workers[t], s->item);
                    } catch (...) {
                        s->failure = std::current_exception();
                    }
                    {
                        std::lock_guard lock(m);
                        s->done = true;
                    }
                    itemDone.notify_one();  // only the calling thread waits for items
                }
            });
        } catch (const std::system_error&) {
            break;  // fewer threads than asked for give the same output
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    if (threads.empty()) return runOrdered<Item>(1, produce, makeWorker, work, emit);

    bool atEnd = false;
    for (;;) {
        // make items while a slot is free: the slot after the last one made has been emitted
        while (!atEnd && nMade - nEmitted < nSlots) {
            Slot& s = slots[nMade % nSlots];
            if (!produce(s.item)) {
                atEnd = true;
                break;
            }
            {
                std::lock_guard lock(m);
                s.done = false;
                s.failure = nullptr;
                ++nMade;
            }
            workReady.notify_one();
        }
        if (nEmitted == nMade) return;
        Slot& s = slots[nEmitted % nSlots];
        {
            std::unique_lock lock(m);
            itemDone.wait(lock, [&] { return s.done; });
        }
        ++nEmitted;
        if (s.failure) std::rethrow_exception(s.failure);
        if (!emit(s.item)) return;
    }
}
