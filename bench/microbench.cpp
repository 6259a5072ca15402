// microbench.cpp: the text core on its own, for before/after comparisons.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/numbers.h"
#include "core/table.h"

// Times number parsing, float formatting and field splitting on fixed in-memory inputs;
// DoNotOptimize keeps the compiler from dropping results nobody reads.
static void BM_ParseDouble(benchmark::State& s) {
    const char* texts[] = {"0", "1", "0.25", "0.975", "0.013", "1e-05", "0.1234"};
    for (auto _ : s)
        for (auto t : texts) benchmark::DoNotOptimize(parseDouble(t));
}
BENCHMARK(BM_ParseDouble);

// One iteration formats all six values, so the reported time covers six calls.
static void BM_FormatGFloat(benchmark::State& s) {
    char buf[kNumberTextMax];
    float xs[] = {0.f, 1.f, 2.f, 1.1f, 0.975f, 1.987f};
    for (auto _ : s)
        for (float x : xs) benchmark::DoNotOptimize(formatGFloat(buf, x));
}
BENCHMARK(BM_FormatGFloat);

static void BM_Split(benchmark::State& s) {
    std::string line = "1 rs1 1000 A G";
    // Five leading fields plus 2000 triplets make 6005 fields in 28014 bytes.
    for (int i = 0; i < 2000; ++i) line += " 0 0.975 0.025";
    std::vector<std::string_view> f;
    for (auto _ : s) {
        split(line, " ", f);
        benchmark::DoNotOptimize(f.data());
    }
    // Lets the library report bytes per second beside the time.
    s.SetBytesProcessed(int64_t(s.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_Split);
