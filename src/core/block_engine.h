// block_engine.h: streaming work on every core, with the output of one thread.
//
// A reader thread reads the input into blocks of whole lines (LineBlockReader) and hands them to
// nThreads workers; each worker turns a block into a Result (output bytes in TextBuffers, counts,
// sums to be added in order) with state of its own; the calling thread takes the results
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
    int64_t chunk = -1;               // the chunk the worker reads into block; -1: block is read
    Result result;
    uint64_t lines = 0;               // lines of the block the work read
    bool unread = false;              // the chunk could not be read: readError, or failure
    std::optional<std::string> readError;
    std::optional<LineStop> stop;     // where the work stopped the run
    std::exception_ptr failure;       // anything else the work threw (out of memory)
    bool done = false;
};

template <class Result, class Worker, class Work>
void workOn(const LineBlockReader& in, Worker& worker, Work& work, Slot<Result>& s) {
    s.unread = false;
    s.readError.reset();
    s.stop.reset();
    s.failure = nullptr;
    s.lines = 0;
    try {
        if (s.chunk >= 0) in.readChunk(uint64_t(s.chunk), s.block);
    } catch (const InputError& e) {
        s.unread = true;
        s.readError = e.what();
        return;
    } catch (...) {
        s.unread = true;
        s.failure = std::current_exception();
        return;
    }
    BlockLines lines(s.block);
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
    if (s.unread) {  // nothing of the chunk was read: the run ends after the blocks before it
        if (s.readError) stopText = std::move(s.readError);
        return false;
    }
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
        workOn(in, worker, work, s);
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

    // blocks read, in work or waiting for their turn: enough to keep every worker busy while the
    // calling thread writes
    const size_t nSlots = size_t(nThreads) * 3;
    std::vector<Slot<Result>> slots(nSlots);
    std::mutex m;
    // workReady: a block waits for a worker; slotFree: the reader may read the next block;
    // progress (the calling thread waits on it): a block was read or done, or the input ended
    std::condition_variable workReady, slotFree, progress;
    std::deque<size_t> queue;        // slots to work on, in input order
    uint64_t nRead = 0, nEmitted = 0;
    bool atEnd = false;              // the reader has stopped: the end, or a failing read
    std::optional<std::string> readError;
    std::exception_ptr readFailure;  // anything else the reader threw (out of memory)
    bool closing = false;

    std::vector<std::thread> workers, reader;
    // stop and join the reader and the workers however the calling thread leaves (a fatal() or an
    // emit that throws too); the reader first, as it may be waiting for a free slot
    ThreadJoiner workersJoiner{m, workReady, closing, workers};
    ThreadJoiner readerJoiner{m, slotFree, closing, reader};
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
                    block_engine::workOn(in, worker, work, slots[i]);
                    {
                        std::lock_guard lock(m);
                        slots[i].done = true;
                    }
                    progress.notify_one();  // only the calling thread waits on it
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

    // The input is read on a thread of its own, so that reading (the copy out of the page cache,
    // or the inflating of one gzip member) goes on while the calling thread writes. The reader
    // fills the slots in input order, each once the block it held before has been written, and
    // stops at the end or at the first failing read; failures are told by the calling thread
    // after the blocks before them. A plain regular file is read by the workers themselves, a
    // chunk each (LineBlockReader::readChunk), so that the copying of its bytes is spread over
    // them too: the reader then only numbers the slots, after a block handed out again.
    bool pendingFirst = in.hasPending();
    const uint64_t nChunks = in.startChunks();
    uint64_t nextChunk = 0;
    auto fill = [&](Slot<Result>& s) {
        if (nChunks > 0 && !pendingFirst) {
            if (nextChunk == nChunks) return false;
            s.chunk = int64_t(nextChunk++);
            return true;
        }
        pendingFirst = false;
        s.chunk = -1;
        return in.next(s.block);
    };
    try {
        reader.emplace_back([&] {
            for (;;) {
                size_t i;
                {
                    std::unique_lock lock(m);
                    slotFree.wait(lock, [&] { return closing || nRead - nEmitted < nSlots; });
                    if (closing) return;
                    i = size_t(nRead % nSlots);
                }
                Slot<Result>& s = slots[i];
                bool got = false;
                std::optional<std::string> error;
                std::exception_ptr thrown;
                try {
                    got = fill(s);
                } catch (const InputError& e) {
                    error = e.what();
                } catch (...) {
                    thrown = std::current_exception();
                }
                {
                    std::lock_guard lock(m);
                    if (got) {
                        s.done = false;
                        queue.push_back(i);
                        ++nRead;
                    } else {
                        atEnd = true;
                        readError = std::move(error);
                        readFailure = thrown;
                    }
                }
                if (got) workReady.notify_one();
                progress.notify_one();
                if (!got) return;
            }
        });
    } catch (const std::system_error&) {
        // no thread for the reader: the calling thread reads, writes and works alone
        return block_engine::runInline<Result>(in, makeWorker, work, emit);
    }

    for (;;) {
        Slot<Result>* s = nullptr;
        {
            std::unique_lock lock(m);
            for (;;) {
                if (nEmitted < nRead && slots[nEmitted % nSlots].done) {
                    s = &slots[nEmitted % nSlots];
                    break;
                }
                if (atEnd && nEmitted == nRead) break;
                if (canStart && workers.size() < nThreads && workers.size() < nRead - nEmitted) {
                    lock.unlock();
                    startWorker();
                    lock.lock();
                    continue;
                }
                progress.wait(lock);
            }
        }
        if (!s) break;
        if (s->chunk >= 0) {
            if (std::string shortened = in.chunkShortened(uint64_t(s->chunk)); !shortened.empty()) {
                stopText = std::move(shortened);
                break;
            }
        }
        if (!block_engine::finish(*s, emit, linesBefore, stopText)) {
            failure = s->failure;
            break;
        }
        if (s->chunk >= 0) in.noteChunkDone(uint64_t(s->chunk));
        {
            std::lock_guard lock(m);
            ++nEmitted;
        }
        slotFree.notify_one();
    }
    if (stopText || failure) {
        {
            std::lock_guard lock(m);
            closing = true;
            queue.clear();
        }
        workReady.notify_all();
        slotFree.notify_all();
        for (auto& t : reader) t.join();
        reader.clear();
        for (auto& t : workers) t.join();
        workers.clear();
        if (failure) std::rethrow_exception(failure);
        fatal(*stopText);
    }
    for (auto& t : reader) t.join();
    reader.clear();
    if (readFailure) std::rethrow_exception(readFailure);
    if (readError) fatal(*readError);
    if (nChunks > 0) in.endChunks();
}
