// The small-block pool against the system heap and two other allocators, for 8 to 128-byte
// blocks, on one and on eight threads. The other allocators are loaded at run time with
// their own symbols kept local, so that they do not replace the process's heap; a missing
// one is reported as skipped. One of them needs room in the static TLS block that only the
// loader's start-up settings give, so the program restarts itself once with that setting.
#include "comms/core/cPool.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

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

struct Heap {
    void *(*Malloc)(size_t) = nullptr;
    void (*Free)(void *) = nullptr;
};

Heap Load(const char *Library, const char *MallocName, const char *FreeName) {
    Heap h;
    void *Handle = dlopen(Library, RTLD_NOW | RTLD_LOCAL);
    if (Handle != nullptr) {
        h.Malloc = reinterpret_cast<void *(*)(size_t)>(dlsym(Handle, MallocName));
        h.Free = reinterpret_cast<void (*)(void *)>(dlsym(Handle, FreeName));
    }
    return h;
}

const Heap Glibc{std::malloc, std::free};
const Heap Mimalloc = Load("libmimalloc.so.2", "mi_malloc", "mi_free");
const Heap Jemalloc = Load("libjemalloc.so.2", "malloc", "free");

void BM_Heap(benchmark::State &State, const Heap *h) {
    if (h->Malloc == nullptr || h->Free == nullptr) {
        State.SkipWithError("allocator not installed");
        return;
    }
    const size_t Size = static_cast<size_t>(State.range(0));
    void *Blocks[Batch];
    for (auto _ : State) {
        for (auto &B : Blocks) {
            B = h->Malloc(Size);
        }
        benchmark::DoNotOptimize(Blocks);
        for (void *B : Blocks) {
            h->Free(B);
        }
    }
    State.SetItemsProcessed(State.iterations() * Batch);
}

} // namespace

#define POOL_SIZES RangeMultiplier(2)->Range(8, 128)->Threads(1)->Threads(8)->UseRealTime()
BENCHMARK(BM_Pool)->POOL_SIZES;
BENCHMARK_CAPTURE(BM_Heap, glibc, &Glibc)->POOL_SIZES;
BENCHMARK_CAPTURE(BM_Heap, mimalloc, &Mimalloc)->POOL_SIZES;
BENCHMARK_CAPTURE(BM_Heap, jemalloc, &Jemalloc)->POOL_SIZES;

int main(int argc, char **argv) {
    const char *Tunables = std::getenv("GLIBC_TUNABLES");
    if (Tunables == nullptr || std::strstr(Tunables, "optional_static_tls") == nullptr) {
        std::string Value = "glibc.rtld.optional_static_tls=1048576";
        if (Tunables != nullptr && *Tunables != 0) {
            Value = std::string(Tunables) + ":" + Value;
        }
        setenv("GLIBC_TUNABLES", Value.c_str(), 1);
        execv("/proc/self/exe", argv); // on failure, run on without that allocator
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
