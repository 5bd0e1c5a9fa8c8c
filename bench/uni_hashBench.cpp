// uni_hash against std::unordered_multimap with one million keys at the largest bucket
// count the program uses: filling a fresh table, finding every key, scanning every element.
#include "app/core/uni_hash.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// With the 1470993 buckets of Table this comes to about 0.68 keys per bucket.
constexpr int Count = 1000000;
using Table = uni_hash<unsigned int, unsigned int, 1470993, 512>;
using StdTable = std::unordered_multimap<unsigned int, unsigned int>;

// The keys are made once and shared, so both tables get the same ones in the same order. The
// generator runs through all 2^32 values before it repeats, so the million keys are distinct and
// each lookup has just one match.
const std::vector<unsigned int> &Keys() {
    static const std::vector<unsigned int> k = [] {
        std::vector<unsigned int> v(Count);
        uint32_t x = 12345;
        for (auto &e : v) {
            x = x * 1664525u + 1013904223u;
            e = x;
        }
        return v;
    }();
    return k;
}

void UniHashAdd(benchmark::State &State) {
    for (auto _ : State) {
        auto h = std::make_unique<Table>();
        unsigned int i = 0;
        for (unsigned int k : Keys()) {
            h->add(k, i++);
        }
        benchmark::DoNotOptimize(h->elem_count());
        State.PauseTiming();
        // Destroying the table here, while the clock is stopped, keeps it out of the result; left
        // to the end of the scope, it would be timed.
        h.reset();
        State.ResumeTiming();
    }
    State.SetItemsProcessed(State.iterations() * Count);
}

void StdAdd(benchmark::State &State) {
    for (auto _ : State) {
        // No reserve is made, so the rehashing during growth is part of the measured time.
        auto h = std::make_unique<StdTable>();
        unsigned int i = 0;
        for (unsigned int k : Keys()) {
            h->emplace(k, i++);
        }
        benchmark::DoNotOptimize(h->size());
        State.PauseTiming();
        h.reset();
        State.ResumeTiming();
    }
    State.SetItemsProcessed(State.iterations() * Count);
}

void UniHashFind(benchmark::State &State) {
    Table h;
    unsigned int i = 0;
    for (unsigned int k : Keys()) {
        h.add(k, i++);
    }
    for (auto _ : State) {
        unsigned int Sum = 0;
        for (unsigned int k : Keys()) {
            // The result is used without a null check, which holds because each key was added
            // above.
            Sum += *h.get(k);
        }
        benchmark::DoNotOptimize(Sum);
    }
    State.SetItemsProcessed(State.iterations() * Count);
}

void StdFind(benchmark::State &State) {
    StdTable h;
    unsigned int i = 0;
    for (unsigned int k : Keys()) {
        h.emplace(k, i++);
    }
    for (auto _ : State) {
        unsigned int Sum = 0;
        for (unsigned int k : Keys()) {
            // find can't return end() here, as the table was filled from the same keys. The values
            // 0 to 999999 add up to more than 32 bits hold, so Sum wraps to 1783293664, which is
            // well defined for unsigned numbers.
            Sum += h.find(k)->second;
        }
        benchmark::DoNotOptimize(Sum);
    }
    State.SetItemsProcessed(State.iterations() * Count);
}

void UniHashScan(benchmark::State &State) {
    Table h;
    unsigned int i = 0;
    for (unsigned int k : Keys()) {
        h.add(k, i++);
    }
    for (auto _ : State) {
        unsigned int Sum = 0;
        // The context keeps the position of the scan. It has to be new in each round, so that next
        // starts at the beginning again; a null result ends the loop.
        hash_context c;
        while (unsigned int *v = h.next(c)) {
            Sum += *v;
        }
        benchmark::DoNotOptimize(Sum);
    }
    State.SetItemsProcessed(State.iterations() * Count);
}

void StdScan(benchmark::State &State) {
    StdTable h;
    unsigned int i = 0;
    for (unsigned int k : Keys()) {
        h.emplace(k, i++);
    }
    for (auto _ : State) {
        unsigned int Sum = 0;
        // Visits the elements in the container's own order, which doesn't matter for a sum.
        for (const auto &e : h) {
            Sum += e.second;
        }
        benchmark::DoNotOptimize(Sum);
    }
    State.SetItemsProcessed(State.iterations() * Count);
}

} // namespace

// Each pair runs one after the other in the same unit, so neighbouring rows of the report belong
// together.
BENCHMARK(UniHashAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(StdAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(UniHashFind)->Unit(benchmark::kMillisecond);
BENCHMARK(StdFind)->Unit(benchmark::kMillisecond);
BENCHMARK(UniHashScan)->Unit(benchmark::kMillisecond);
BENCHMARK(StdScan)->Unit(benchmark::kMillisecond);
