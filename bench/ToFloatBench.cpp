// The fast float parser against strtof and std::from_chars: 50 million decimal tokens (a
// pool of one million, of the shapes model files and entry boxes hold, read 50 times).
#include "app/core/ToFloat.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Formats a shared pool of decimal tokens once and times three parsers over it. GetPool fills the
// pool on its first call, which Run makes before its timed loop. Run then walks the tokens with
// the parser it is given, so the benchmarks differ only in that call. The pool size must stay a
// power of two, because Run wraps its index with a mask.
const int PoolSize = 1 << 20;
const long long Tokens = 50000000;

struct Pool {
    std::string Text;               // tokens separated by NULs
    // Offsets rather than pointers, since Text can move its buffer while it grows.
    std::vector<unsigned> Starts;   // offset of each token
    std::vector<unsigned> Lengths;
};

const Pool &GetPool() {
    static const Pool P = [] {
        Pool p;
        std::mt19937 Rng(7);
        std::uniform_real_distribution<double> Coord(-1000.0, 1000.0);
        std::uniform_int_distribution<int> Kind(0, 9), Exp(-30, 30), Decimals(1, 7);
        char Buf[64];
        for (int i = 0; i < PoolSize; i++) {
            const int k = Kind(Rng);
            int n;
            // Of ten equally likely kinds, seven give fixed-point text, two scientific and one a
            // whole number.
            if (k < 7) {
                n = std::snprintf(Buf, sizeof Buf, "%.*f", Decimals(Rng), Coord(Rng));  // OBJ-style
            } else if (k < 9) {
                // The magnitude stays below about 1000 * 10^30 = 1e33, which still fits a float.
                n = std::snprintf(Buf, sizeof Buf, "%.6e", Coord(Rng) * std::pow(10.0, Exp(Rng)));
            } else {
                n = std::snprintf(Buf, sizeof Buf, "%d", int(Coord(Rng)));
            }
            p.Starts.push_back(unsigned(p.Text.size()));
            p.Lengths.push_back(unsigned(n));
            p.Text.append(Buf, size_t(n));
            p.Text.push_back('\0');
        }
        return p;
    }();
    return P;
}

template <class Parse> void Run(benchmark::State &State, Parse Fn) {
    const Pool &P = GetPool();
    const char *Base = P.Text.data();
    for (auto _ : State) {
        float Sum = 0.0f;
        for (long long t = 0; t < Tokens; t++) {
            // Token 1,048,577 wraps to index 1, so the run makes 47 full passes and part of
            // another.
            const int i = int(t & (PoolSize - 1));
            // Adding up the results keeps each parse from being optimized away.
            Sum += Fn(Base + P.Starts[i], P.Lengths[i]);
        }
        benchmark::DoNotOptimize(Sum);
    }
    State.SetItemsProcessed(State.iterations() * Tokens);
}

void BM_ToFloat(benchmark::State &State) {
    Run(State, [](const char *s, unsigned) { return ToFloat(s); });
}
void BM_strtof(benchmark::State &State) {
    Run(State, [](const char *s, unsigned) { return std::strtof(s, nullptr); });
}
void BM_from_chars(benchmark::State &State) {
    Run(State, [](const char *s, unsigned n) {
        float v = 0.0f;
        std::from_chars(s, s + n, v);
        return v;
    });
}

// One iteration already parses all the tokens; the repetitions show the spread between runs.
BENCHMARK(BM_ToFloat)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_strtof)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_from_chars)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace
