// Reading every entry of a large archive through the file hub, against unzip -p of the same
// archive to /dev/null. The archive (2,000 files, about 200 MB) is made in a temp folder at start.
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int FileCount = 2000;
constexpr int FileSize = 100 * 1024;

struct Archive {
    fs::path Folder;
    std::string Path;
    Archive() {
        char Template[] = "/tmp/pelm_zipbench_XXXXXX";
        Folder = mkdtemp(Template);
        // Text-like content: compressible, but not trivially.
        uint32_t x = 1;
        for (int f = 0; f < FileCount; f++) {
            const fs::path Sub = Folder / "src" / "bench" / std::to_string(f / 100);
            fs::create_directories(Sub);
            std::string Data;
            Data.reserve(FileSize);
            while (static_cast<int>(Data.size()) < FileSize) {
                x = x * 1664525u + 1013904223u;
                Data += "word" + std::to_string(x >> 20) + ((x & 7) == 0 ? "\n" : " ");
            }
            Data.resize(FileSize);
            std::ofstream(Sub / (std::to_string(f) + ".txt"), std::ios::binary) << Data;
        }
        Path = (Folder / "bench.zip").string();
        comms::cIO::CreateZip((Folder / "src").c_str(), Path.c_str(), false, nullptr);
        fs::remove_all(Folder / "src");
        comms::cIO::AddSourceZip(Path.c_str());
    }
    ~Archive() { fs::remove_all(Folder); }
};

Archive &Shared() {
    static Archive a;
    return a;
}

void BM_HubReadsEveryEntry(benchmark::State &State) {
    Shared();
    comms::cFile File;
    for (auto _ : State) {
        int64_t Bytes = 0;
        for (int f = 0; f < FileCount; f++) {
            const std::string Name = "bench/" + std::to_string(f / 100) + "/" + std::to_string(f) + ".txt";
            if (!comms::cIO::LoadFile(Name.c_str(), &File, true)) {
                State.SkipWithError("entry missing");
                return;
            }
            Bytes += File.GetSize();
        }
        benchmark::DoNotOptimize(Bytes);
        State.SetBytesProcessed(State.bytes_processed() + Bytes);
    }
}
BENCHMARK(BM_HubReadsEveryEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnzipToNull(benchmark::State &State) {
    const std::string Command = "unzip -p '" + Shared().Path + "' > /dev/null";
    for (auto _ : State) {
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("unzip failed or missing");
            return;
        }
    }
    State.SetBytesProcessed(State.iterations() * int64_t(FileCount) * FileSize);
}
BENCHMARK(BM_UnzipToNull)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
