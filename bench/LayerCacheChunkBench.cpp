// The layer cache chunk over 1 GiB of cache files (16 of 64 MiB): writing the payload of every
// file into a file and restoring the payload into fresh cache files, against
// std::filesystem::copy_file of the same files in the same run. Compare bytes per second (of
// wall time) of each with CopyFile's; the goal is at least 0.7 of it.
#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/LayerCacheChunk.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/core/BinStream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr int Files = 16;
constexpr uint64_t FileBytes = 64ull << 20;
constexpr uint64_t Total = Files * FileBytes;

struct Setup {
    std::string Root, Cache, Copies, Payload;
    std::vector<std::string> Sources;
    std::vector<VolumeObject *> Objects;
    DynArray<VolumeObject *, 15> List;
};

Setup &TheSetup() {
    static Setup *s = [] {
        auto *n = new Setup;
        char Templ[] = "/tmp/pelmbench-XXXXXX";
        n->Root = mkdtemp(Templ);
        n->Cache = n->Root + "/cache";
        n->Copies = n->Root + "/copies";
        n->Payload = n->Root + "/payload.bin";
        fs::create_directories(n->Cache);
        fs::create_directories(n->Copies);
        static std::string Folder = n->Cache;
        cVoxelCache_Services::CacheFolder = [] { return Folder.c_str(); };
        std::vector<char> Block(1 << 20);
        for (size_t i = 0; i < Block.size(); i++) {
            Block[i] = char(i * 2654435761u >> 24);
        }
        for (int f = 0; f < Files; f++) {
            const std::string Path = n->Cache + "/layer_" + std::to_string(f) + ".volume";
            std::ofstream Out(Path, std::ios::binary);
            for (uint64_t w = 0; w < FileBytes; w += Block.size()) {
                Block[0] = char(f);
                Out.write(Block.data(), std::streamsize(Block.size()));
            }
            n->Sources.push_back(Path);
            auto *v = new VolumeObject;
            v->IsCached = true;
            v->CacheFileName.Assign(Path.c_str());
            n->Objects.push_back(v);
            n->List.Add(v);
        }
        std::atexit([] { fs::remove_all(TheSetup().Root); });
        return n;
    }();
    return *s;
}

void WritePayload(Setup &s) {
    FileWriteBinStream Out(s.Payload.c_str());
    WriteCacheSnapshot(Out, TakeCacheSnapshot(s.List));
    Out.Clear();
}

void BM_SaveCache(benchmark::State &State) {
    Setup &s = TheSetup();
    for (auto _ : State) {
        WritePayload(s);
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Total));
}

void BM_RestoreCache(benchmark::State &State) {
    Setup &s = TheSetup();
    WritePayload(s);
    for (auto _ : State) {
        FILE_ReadBinStream In(s.Payload.c_str());
        LoadCachePayload(In, true);
        State.PauseTiming();
        // Only the restored files go: fresh names made from the sources' ones.
        for (const auto &e : fs::directory_iterator(s.Cache)) {
            if (std::find(s.Sources.begin(), s.Sources.end(), e.path().string()) == s.Sources.end()) {
                fs::remove(e.path());
            }
        }
        State.ResumeTiming();
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Total));
}

void BM_CopyFile(benchmark::State &State) {
    Setup &s = TheSetup();
    for (auto _ : State) {
        for (int f = 0; f < Files; f++) {
            fs::copy_file(s.Sources[size_t(f)], s.Copies + "/" + std::to_string(f), fs::copy_options::overwrite_existing);
        }
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Total));
}

// Wall time: the copies wait on the disk and the kernel, which processor time leaves out.
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SaveCache)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RestoreCache)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
} // namespace
