// Throughput of a 1 GiB save through the background writer against dd writing the same bytes
// with 8 MiB blocks (both end with the file synced to disk).
#include "app/core/BinStream.h"
#include "app/utils/MT_ChunksWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t Total = uint64_t(1) << 30;

// The static is initialised once per process, so both benchmarks work in the same folder and
// DdSave can find the file BackgroundSave left.
std::string Folder() {
    static std::string Path = [] {
        char Name[] = "/tmp/pelmbench-XXXXXX";
        return std::string(::mkdtemp(Name));
    }();
    return Path;
}

// Stamps 8 bytes at every 4096th offset and leaves the rest alone, which keeps filling cheap
// inside the timed loop. A 1 MiB block gets 256 stamps; block 1 at offset 4096 gets 2654435761 +
// 4096 = 2654439857. The multiplier exceeds the block size, so no two stamps in the file are
// equal.
void Fill(std::vector<unsigned char> &Block, uint64_t Index) {
    for (size_t i = 0; i < Block.size(); i += 4096) {
        const uint64_t Mark = Index * 2654435761u + i;
        std::memcpy(&Block[i], &Mark, sizeof Mark);
    }
}

void BackgroundSave(benchmark::State &State) {
    MT_ChunksWriter::Install();
    const std::string Target = Folder() + "/background.bin";
    std::vector<unsigned char> Block(1 << 20);
    for (auto _ : State) {
        {
            // The inner scope destroys the stream before EndAll is asked for the result.
            FILE_WriteBinStream s(Target.c_str(), true);
            for (uint64_t k = 0; k < Total / Block.size(); k++) {
                Fill(Block, k);
                s.Write(Block.data(), unsigned(Block.size()));
            }
        }
        if (MT_ChunksWriter::EndAll() != 0) {
            State.SkipWithError("the save failed");
        }
    }
    State.SetBytesProcessed(int64_t(State.iterations() * Total));
}

// The same bytes, prepared once, copied by dd.
void DdSave(benchmark::State &State) {
    const std::string Source = Folder() + "/source.bin";
    const std::string Target = Folder() + "/dd.bin";
    // The source is written outside the timed loop, and a repeated run in the same process reuses
    // it.
    if (::access(Source.c_str(), F_OK) != 0) {
        FILE_WriteBinStream s(Source.c_str(), false);
        std::vector<unsigned char> Block(1 << 20);
        for (uint64_t k = 0; k < Total / Block.size(); k++) {
            Fill(Block, k);
            s.Write(Block.data(), unsigned(Block.size()));
        }
    }
    const std::string Command = "dd if=" + Source + " of=" + Target + " bs=8M conv=fsync status=none";
    for (auto _ : State) {
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("dd failed");
        }
    }
    State.SetBytesProcessed(int64_t(State.iterations() * Total));
    // Compares the source with BackgroundSave's output, so the counter is 1 only if that benchmark
    // has already run in this process and wrote identical bytes.
    const std::string Compare = "cmp -s " + Source + " " + Folder() + "/background.bin";
    State.counters["cmp_equal"] = std::system(Compare.c_str()) == 0 ? 1 : 0;
}

} // namespace

// Wall time is measured because dd's work happens in a child process, which this thread's CPU time
// would miss.
BENCHMARK(BackgroundSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(DdSave)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
