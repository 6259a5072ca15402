// joined_lines.h: conversions whose output lines are separated by line feeds, the last one
// without (avgAD, avgGEN, gentoletters), run over blocks of lines on every thread.
#pragma once
#include "core/block_engine.h"
#include "core/table.h"
#include "core/threads.h"

namespace convert {

// The output of one block. A line read after a line that had output ends that output line first,
// so a block whose last line had output owes the next block a line feed before its own.
struct JoinedLines {
    TextBuffer out;
    bool endsOpen = false;  // the last line of the block had output, not yet ended
};

// Runs work(Worker&, BlockLines&, JoinedLines&) over the blocks of in and writes their output to
// out in input order, with the line feeds owed between blocks.
template <class Worker, class Work>
void writeJoinedLines(LineBlockReader& in, Writer& out, Work work) {
    bool owesFeed = false;
    runLineBlocks<JoinedLines>(in, threadCount(), [] { return Worker(); }, work, [&](JoinedLines& r) {
        if (owesFeed) out.put('\n');  // every block has a line, which ends the waiting one
        out.put(r.out);
        owesFeed = r.endsOpen;
    });
}

}  // namespace convert
