// block_engine.h: streaming work on every core, with the output of one thread.
//
// The calling thread reads the input into blocks of whole lines (LineBlockReader) and hands them
// to nThreads workers; each worker turns a block into a Result (output bytes in TextBuffers,
// counts, sums to be added in order) with state of its own; the calling thread takes the results
// strictly in input order (emit) and writes them. So everything a run shares (its Writers, the
// console, the progress line, fatal()) stays on the calling thread, and the output is the same
// for every number of threads. Memory is a few blocks and results per thread, whatever the size
// of the input. With one thread the work runs on the calling thread, block after block.
//
//     struct Result { TextBuffer out; long long count = 0; };
//     runLineBlocks<Result>(in, threadCount(),
//         [] { return Converter(settings); },                          // one per worker
//         [](Converter& c, BlockLines& lines, Result& r) { ... },     // a worker, any block
//         [&](Result& r) { out.put(r.out); total += r.count; });     // calling thread, in order
//
// Work starts from the Result of an earlier block and resets what it fills. When it throws
// LineStop, the run ends after the emit of that block with the stop's message: the output of
// every earlier line, what the work put for the line itself, nothing after it, as when one thread
// stops at that line. A failing read ends the run the same way after the last block read.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/fatal.h"
#include "core/thread_joiner.h"
#include "core/line_blocks.h"

namespace block_engine {

// One block on its way: read, worked on, written.
template <class Result>
struct Slot {
    LineBlock block;
    Result result;
    uint64_t lines = 0;               // lines of the block the work read
    std::optional<LineStop> stop;     // where the work stopped the run
    std::exception_ptr failure;       // anything else the work threw (out of memory)
    bool done = false;
};

template <class Result, class Worker, class Work>
void workOn(Worker& worker, Work& work, Slot<Result>& s) {
    BlockLines lines(s.block);
    s.stop.reset();
    s.failure = nullptr;
    try {
        work(worker, lines, s.result);
    } catch (LineStop& stop) {
        s.stop = std::move(stop);
    } catch (...) {
        s.failure = std::current_exception();
    }
    s.lines = lines.count();
}

// Emits a finished block; true when the run goes on.
template <class Result, class Emit>
bool finish(Slot<Result>& s, Emit& emit, uint64_t& linesBefore, std::optional<std::string>& stopText) {
    emit(s.result);
    if (s.stop) {
        const uint64_t lineNo = s.block.firstLine ? s.block.firstLine + s.stop->line - 1 : linesBefore + s.stop->line;
        stopText = s.stop->message(lineNo);
        return false;
    }
    if (s.failure) return false;
    linesBefore += s.lines;
    return true;
}

// The work of every block on the calling thread, block after block.
template <class Result, class MakeWorker, class Work, class Emit>
void runInline(LineBlockReader& in, MakeWorker& makeWorker, Work& work, Emit& emit) {
    auto worker = makeWorker();
    Slot<Result> s;
    uint64_t linesBefore = 0;
    std::optional<std::string> stopText;
    for (;;) {
        try {
            if (!in.next(s.block)) break;
        } catch (const InputError& e) {
            fatal(e.what());
        }
        workOn(worker, work, s);
        if (!finish(s, emit, linesBefore, stopText)) {
            if (s.failure) std::rethrow_exception(s.failure);
            fatal(*stopText);
        }
    }
}

}  // namespace block_engine

template <class Result, class MakeWorker, class Work, class Emit>
void runLineBlocks(LineBlockReader& in, unsigned nThreads, MakeWorker makeWorker, Work work, Emit emit) {
    using block_engine::Slot;
    uint64_t linesBefore = 0;
    std::optional<std::string> stopText;
    std::exception_ptr failure;

    in.setInflateThreads(nThreads);
    if (nThreads <= 1) return block_engine::runInline<Result>(in, makeWorker, work, emit);

    // blocks in work or waiting for their turn: enough to keep every worker busy while the
    // calling thread reads and writes
    const size_t nSlots = size_t(nThreads) * 3;
    std::vector<Slot<Result>> slots(nSlots);
    std::mutex m;
    std::condition_variable workReady, blockDone;
    std::deque<size_t> queue;  // slots to work on, in input order
    bool closing = false;

    std::vector<std::thread> workers;
    // stops and joins the workers however the calling thread leaves (a fatal() that throws too)
    ThreadJoiner joiner{m, workReady, closing, workers};
    // A worker is started when a block waits and every worker is busy, up to nThreads, so a
    // small input starts few threads. Its state is made here, on the calling thread; a thread or
    // a state that cannot be had (for memory) means fewer workers, with the same output.
    bool canStart = true;
    auto startWorker = [&] {
        try {
            workers.emplace_back([&, worker = makeWorker()]() mutable {
                for (;;) {
                    size_t i;
                    {
                        std::unique_lock lock(m);
                        workReady.wait(lock, [&] { return closing || !queue.empty(); });
                        if (closing) return;
                        i = queue.front();
                        queue.pop_front();
                    }
                    block_engine::workOn(worker, work, slots[i]);
                    {
                        std::lock_guard lock(m);
                        slots[i].done = true;
                    }
                    blockDone.notify_all();
                }
            });
        } catch (const std::system_error&) {
            canStart = false;
        } catch (const std::bad_alloc&) {
            canStart = false;
        }
    };
    startWorker();
    if (workers.empty()) return block_engine::runInline<Result>(in, makeWorker, work, emit);

    uint64_t nRead = 0, nEmitted = 0;
    bool atEnd = false;
    std::optional<std::string> readError;
    for (;;) {
        // read ahead while a slot is free
        while (!atEnd && nRead - nEmitted < nSlots) {
            Slot<Result>& s = slots[nRead % nSlots];
            try {
                if (!in.next(s.block)) {
                    atEnd = true;
                    break;
                }
            } catch (const InputError& e) {
                readError = e.what();
                atEnd = true;
                break;
            }
            {
                std::lock_guard lock(m);
                s.done = false;
                queue.push_back(nRead % nSlots);
            }
            workReady.notify_one();
            ++nRead;
            if (canStart && workers.size() < nThreads && workers.size() < nRead - nEmitted) startWorker();
        }
        if (nEmitted == nRead) break;
        Slot<Result>& s = slots[nEmitted % nSlots];
        {
            std::unique_lock lock(m);
            blockDone.wait(lock, [&] { return s.done; });
        }
        ++nEmitted;
        if (!block_engine::finish(s, emit, linesBefore, stopText)) {
            failure = s.failure;
            break;
        }
    }
    if (stopText || failure) {
        {
            std::lock_guard lock(m);
            closing = true;
            queue.clear();
        }
        workReady.notify_all();
        for (auto& t : workers) t.join();
        workers.clear();
        if (failure) std::rethrow_exception(failure);
        fatal(*stopText);
    }
    if (readError) fatal(*readError);
}
