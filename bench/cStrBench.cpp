// The engine string against std::string: appending, comparing and formatting.
#include "comms/core/cStr.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <strings.h>
#include <string>

namespace {

// Builds a text of State.range(0) characters one character at a time.
void BM_AppendChar_cStr(benchmark::State &State) {
    const int n = static_cast<int>(State.range(0));
    for (auto _ : State) {
        comms::cStr s;
        for (int i = 0; i < n; i++) {
            // The sum is an int, so the cast picks the character overload; without it the call
            // would go to the overload that BM_AppendInt_cStr uses. The letters cycle from 'a' to
            // 'p': i = 17 gives 'b'.
            s.Append(static_cast<char>('a' + (i & 15)));
        }
        benchmark::DoNotOptimize(s.ToCharPtr());
    }
    // Counts characters, so the rates for different lengths can be compared directly.
    State.SetItemsProcessed(State.iterations() * n);
}

void BM_AppendChar_std(benchmark::State &State) {
    const int n = static_cast<int>(State.range(0));
    for (auto _ : State) {
        // The string is made anew in each round, so growing from empty and releasing the memory
        // are both timed, as in the cStr version.
        std::string s;
        for (int i = 0; i < n; i++) {
            s.push_back(static_cast<char>('a' + (i & 15)));
        }
        benchmark::DoNotOptimize(s.data());
    }
    State.SetItemsProcessed(State.iterations() * n);
}

// A path-like text made of a few words, the typical use.
void BM_AppendWords_cStr(benchmark::State &State) {
    // The pieces join to "Textures/stone_wall_diffuse.png", 31 characters in six appends. The
    // table is static, so setting it up costs nothing per round.
    static const char *Words[] = {"Textures", "/", "stone_wall", "_", "diffuse", ".png"};
    for (auto _ : State) {
        comms::cStr s;
        for (const char *w : Words) {
            s.Append(w);
        }
        benchmark::DoNotOptimize(s.ToCharPtr());
    }
}

void BM_AppendWords_std(benchmark::State &State) {
    static const char *Words[] = {"Textures", "/", "stone_wall", "_", "diffuse", ".png"};
    for (auto _ : State) {
        std::string s;
        for (const char *w : Words) {
            s.append(w);
        }
        benchmark::DoNotOptimize(s.data());
    }
}

// Makes n - 1 times 'x' followed by Last: Text(4, 'b') is "xxxb". n must be at least 1, since
// back() on an empty string is undefined; the smallest length registered below is 8.
std::string Text(int n, char Last) {
    std::string s(static_cast<size_t>(n), 'x');
    s.back() = Last;
    return s;
}

// Two texts of State.range(0) characters that differ only in the last one.
void BM_Compare_cStr(benchmark::State &State) {
    const int n = static_cast<int>(State.range(0));
    const comms::cStr a(Text(n, 'a').c_str()), b(Text(n, 'b').c_str());
    for (auto _ : State) {
        benchmark::DoNotOptimize(comms::cStr::Compare(a.ToCharPtr(), b.ToCharPtr()));
    }
}

void BM_Compare_std(benchmark::State &State) {
    const int n = static_cast<int>(State.range(0));
    const std::string a = Text(n, 'a'), b = Text(n, 'b');
    for (auto _ : State) {
        // The common prefix is n - 1 characters long, so the comparison can't be decided before
        // the last one.
        benchmark::DoNotOptimize(a.compare(b));
    }
}

void BM_CompareNoCase_cStr(benchmark::State &State) {
    const int n = static_cast<int>(State.range(0));
    // The last letters differ in case and also after folding ('a' against 'b'), so the texts stay
    // unequal and the whole length has to be looked at.
    const comms::cStr a(Text(n, 'a').c_str()), b(Text(n, 'B').c_str());
    for (auto _ : State) {
        benchmark::DoNotOptimize(comms::cStr::CompareNoCase(a.ToCharPtr(), b.ToCharPtr()));
    }
}

void BM_CompareNoCase_strcasecmp(benchmark::State &State) {
    const int n = static_cast<int>(State.range(0));
    const std::string a = Text(n, 'a'), b = Text(n, 'B');
    for (auto _ : State) {
        benchmark::DoNotOptimize(strcasecmp(a.c_str(), b.c_str()));
    }
}

void BM_Equals_cStr(benchmark::State &State) {
    const int n = static_cast<int>(State.range(0));
    const comms::cStr a(Text(n, 'a').c_str()), b(Text(n, 'b').c_str());
    for (auto _ : State) {
        // Both texts have the same length, so a check of the lengths alone can't settle the answer
        // and the characters must be compared.
        benchmark::DoNotOptimize(a == b);
    }
}

void BM_Equals_std(benchmark::State &State) {
    const int n = static_cast<int>(State.range(0));
    const std::string a = Text(n, 'a'), b = Text(n, 'b');
    for (auto _ : State) {
        benchmark::DoNotOptimize(a == b);
    }
}

void BM_Format_cStr(benchmark::State &State) {
    int i = 0;
    for (auto _ : State) {
        // The counter changes the text from round to round: "vertex 0: 0.125", then "vertex 1:
        // 0.125".
        comms::cStr s = comms::cStr::Format("%s %d: %.3f", "vertex", i++, 0.125);
        benchmark::DoNotOptimize(s.ToCharPtr());
    }
}

// The usual std::string way: measure with snprintf, then format into the string.
void BM_Format_std(benchmark::State &State) {
    int i = 0;
    for (auto _ : State) {
        // Returns the length without the terminator, 15 for "vertex 0: 0.125". i is not advanced
        // here, so that the second call formats the same number and the measured length still
        // fits.
        const int n = std::snprintf(nullptr, 0, "%s %d: %.3f", "vertex", i, 0.125);
        std::string s(static_cast<size_t>(n), '\0');
        // The size passed includes the terminator, which lands on the string's own closing zero.
        // With s.size() alone the last digit would be cut off.
        std::snprintf(s.data(), s.size() + 1, "%s %d: %.3f", "vertex", i++, 0.125);
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_AppendInt_cStr(benchmark::State &State) {
    int i = 123456;
    for (auto _ : State) {
        // Starting from "n=" in each round keeps the text short, so the conversion of the number
        // is not hidden behind a growing string.
        comms::cStr s("n=");
        s.Append(i++);
        benchmark::DoNotOptimize(s.ToCharPtr());
    }
}

void BM_AppendInt_std(benchmark::State &State) {
    int i = 123456;
    for (auto _ : State) {
        std::string s("n=");
        // Makes a temporary string for the digits and then appends it; both steps belong to the
        // measured cost.
        s += std::to_string(i++);
        benchmark::DoNotOptimize(s.data());
    }
}

} // namespace

// Each cStr case is registered next to its counterpart with the same lengths, so that the rows of
// the report can be read in pairs. A length added to one has to be added to the other.
BENCHMARK(BM_AppendChar_cStr)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_AppendChar_std)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_AppendWords_cStr);
BENCHMARK(BM_AppendWords_std);
BENCHMARK(BM_Compare_cStr)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(BM_Compare_std)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(BM_CompareNoCase_cStr)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(BM_CompareNoCase_strcasecmp)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(BM_Equals_cStr)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(BM_Equals_std)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(BM_Format_cStr);
BENCHMARK(BM_Format_std);
BENCHMARK(BM_AppendInt_cStr);
BENCHMARK(BM_AppendInt_std);
