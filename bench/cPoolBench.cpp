// The small-block pool against the system heap, for 8 to 128-byte blocks.
#include "comms/core/cPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Each iteration takes 64 blocks and gives them back, so free lists and caches see a
// realistic mix of reuse.
constexpr int Batch = 64;

void BM_Pool(benchmark::State &State) {
    const int Size = static_cast<int>(State.range(0));
    unsigned char *Blocks[Batch];
    for (auto _ : State) {
        for (auto &B : Blocks) {
            B = comms::cPool::Alloc(Size);
        }
        benchmark::DoNotOptimize(Blocks);
        for (auto *B : Blocks) {
            comms::cPool::Free(B, Size);
        }
    }
    State.SetItemsProcessed(State.iterations() * Batch);
}

void BM_Malloc(benchmark::State &State) {
    const size_t Size = static_cast<size_t>(State.range(0));
    void *Blocks[Batch];
    for (auto _ : State) {
        for (auto &B : Blocks) {
            B = std::malloc(Size);
        }
        benchmark::DoNotOptimize(Blocks);
        for (void *B : Blocks) {
            std::free(B);
        }
    }
    State.SetItemsProcessed(State.iterations() * Batch);
}

} // namespace

BENCHMARK(BM_Pool)->RangeMultiplier(2)->Range(8, 128)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_Malloc)->RangeMultiplier(2)->Range(8, 128)->Threads(1)->Threads(8)->UseRealTime();
