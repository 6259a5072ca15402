// run.cpp: the batch of held-back markers, and the end of a run that runs out of memory.
#include "scan/regscan/run.h"

#include <algorithm>
#include <cstdio>

#include "core/fatal.h"

namespace scan {

void allocationFailed(const char* msg) {
    std::fputs(msg, stderr);
    fatal("");
}

void MarkerBatch::reset(size_t nInd) {
    dose.assign(kSize * nInd, 0.0);  // rows of a short last batch keep what they held
    names.assign(kSize, std::string());
    means.assign(kSize, 0.0);
    count = 0;
}

bool MarkerBatch::add(const RegscanRun& run) {
    const std::vector<float>& d = run.individual;
    std::copy(d.begin(), d.end(), dose.begin() + ptrdiff_t(count * d.size()));
    names[count] = run.rsnumber;
    means[count] = run.mean_ad;
    return ++count == kSize;
}

}  // namespace scan
