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
// thread are alive at a time; where items are large, mayMake (calling thread, before each item
// but the first of those alive) bounds them further: false waits for the next emit instead.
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
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "core/thread_joiner.h"

template <class Item, class Produce, class MakeWorker, class Work, class Emit, class MayMake>
void runOrdered(unsigned nThreads, Produce produce, MakeWorker makeWorker, Work work, Emit emit, MayMake mayMake) {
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
    // A slot is free, waiting for a worker or in work, or done and waiting for its turn. Free
    // slots are taken last freed first, so that items bounded by mayMake reuse a few slots'
    // memory, not that of every slot in turn.
    std::vector<size_t> freeSlots;  // calling thread
    for (size_t i = nSlots; i-- > 0;) freeSlots.push_back(i);
    std::deque<size_t> alive;       // calling thread: slots made, in input order

    std::mutex m;
    std::condition_variable workReady, itemDone;
    std::deque<size_t> toWork;  // slots made and not taken by a worker yet
    unsigned idle = 0;          // workers waiting for a slot
    bool closing = false;

    // Workers start when an item waits and none is idle, so a run whose items are few at a time
    // (bounded by mayMake, or slow to make) has as many threads as it keeps busy, and no more
    // thread-local heaps holding the memory of its items.
    std::vector<Worker> workers;
    std::vector<std::thread> threads;
    workers.reserve(nThreads);  // a worker stays where its thread found it
    threads.reserve(nThreads);
    bool mayStart = true;
    // stops and joins the workers however the calling thread leaves runOrdered
    ThreadJoiner joiner{m, workReady, closing, threads};
    auto startWorker = [&] {
        try {
            workers.push_back(makeWorker());
            threads.emplace_back([&, w = &workers.back()] {
                for (;;) {
                    Slot* s;
                    {
                        std::unique_lock lock(m);
                        ++idle;
                        workReady.wait(lock, [&] { return closing || !toWork.empty(); });
                        --idle;
                        if (closing) return;
                        s = &slots[toWork.front()];
                        toWork.pop_front();
                    }
                    try {
                        work(*w, s->item);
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
            mayStart = false;  // fewer threads than asked for give the same output
        } catch (const std::bad_alloc&) {
            mayStart = false;
        }
        if (workers.size() > threads.size()) workers.pop_back();
    };
    startWorker();
    if (threads.empty()) return runOrdered<Item>(1, produce, makeWorker, work, emit, mayMake);

    bool atEnd = false;
    for (;;) {
        // make items while a slot is free
        while (!atEnd && !freeSlots.empty() && (alive.empty() || mayMake())) {
            const size_t i = freeSlots.back();
            Slot& s = slots[i];
            if (!produce(s.item)) {
                atEnd = true;
                break;
            }
            freeSlots.pop_back();
            alive.push_back(i);
            bool busy;
            {
                std::lock_guard lock(m);
                s.done = false;
                s.failure = nullptr;
                toWork.push_back(i);
                busy = toWork.size() > idle;
            }
            workReady.notify_one();
            if (busy && mayStart && threads.size() < nThreads) startWorker();
        }
        if (alive.empty()) return;
        const size_t i = alive.front();
        Slot& s = slots[i];
        {
            std::unique_lock lock(m);
            itemDone.wait(lock, [&] { return s.done; });
        }
        alive.pop_front();
        if (s.failure) std::rethrow_exception(s.failure);
        if (!emit(s.item)) return;
        freeSlots.push_back(i);
    }
}

template <class Item, class Produce, class MakeWorker, class Work, class Emit>
void runOrdered(unsigned nThreads, Produce produce, MakeWorker makeWorker, Work work, Emit emit) {
    runOrdered<Item>(nThreads, produce, makeWorker, work, emit, [] { return true; });
}
