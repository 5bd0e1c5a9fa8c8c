// A pen package of a 200 MB library folder: packing it as CreatePackage does (every file
// below the folder, entry names beginning with the folder's own name) against "zip -r -6" of
// the same folder, and installing the package as AddPackage does (the link check of the
// archive's directory, then the unpacking) against "unzip -o" into a fresh folder. The folder
// is written once at start in a temp folder: 200 files of 1 MB, three of four text-like
// (deflates well), the fourth noise.
#include "bench/BenchRun.h"
#include "comms/core/cIO.h"
#include "comms/core/cZip.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int Files = 200;
constexpr int FileSize = 1024 * 1024;

struct Library {
    fs::path Root, Folder, Ours, Peers;
    bool Made = false;
    Library() {
        Root = fs::temp_directory_path() / ("pelm_penpack_bench_" + std::to_string(getpid()));
        Folder = Root / "Brushes";
        Ours = Root / "ours.penpack";
        Peers = Root / "peers.zip";
        std::error_code e;
        fs::create_directories(Folder / "sub", e);
        uint32_t x = 7;
        std::string Data(FileSize, '\0');
        for (int f = 0; f < Files; f++) {
            for (int i = 0; i < FileSize; i++) {
                x = x * 1664525u + 1013904223u;
                Data[size_t(i)] = f % 4 == 3 ? char(x >> 24) : char('a' + (x >> 28) + (i % 61 == 0 ? 10 : 0));
            }
            const fs::path p = Folder / (f % 2 ? "sub" : "") / ("pen" + std::to_string(f) + ".mclp");
            FILE *Out = std::fopen(p.c_str(), "wb");
            if (Out == nullptr || std::fwrite(Data.data(), 1, Data.size(), Out) != Data.size()) {
                if (Out != nullptr) {
                    std::fclose(Out);
                }
                return;
            }
            std::fclose(Out);
        }
        Made = comms::cIO::CreateZip(Folder.c_str(), Ours.c_str(), true, nullptr);
    }
    ~Library() {
        std::error_code e;
        fs::remove_all(Root, e);
    }
};

Library &Lib() {
    static Library l;
    return l;
}

void CreatePackage(benchmark::State &State) {
    if (!Lib().Made) {
        State.SkipWithError("no library folder");
        return;
    }
    const fs::path Out = Lib().Root / "made.penpack";
    for (auto _ : State) {
        if (!comms::cIO::CreateZip(Lib().Folder.c_str(), Out.c_str(), true, nullptr)) {
            State.SkipWithError("not written");
            break;
        }
    }
    State.SetBytesProcessed(State.iterations() * int64_t(Files) * FileSize);
}

void ZipR6(benchmark::State &State) {
    if (!Lib().Made) {
        State.SkipWithError("no library folder");
        return;
    }
    std::error_code e;
    for (auto _ : State) {
        fs::remove(Lib().Peers, e);
        // Run in the library root, so that entries begin with the folder's name as ours do.
        if (!benchsupport::RunQuiet({"sh", "-c", "cd \"$0\" && zip -r -6 -q \"$1\" Brushes", Lib().Root.string(),
                                     Lib().Peers.string()})) {
            State.SkipWithError("zip failed");
            break;
        }
    }
    State.SetBytesProcessed(State.iterations() * int64_t(Files) * FileSize);
}

void AddPackage(benchmark::State &State) {
    if (!Lib().Made) {
        State.SkipWithError("no library folder");
        return;
    }
    const fs::path Target = Lib().Root / "installed";
    std::error_code e;
    for (auto _ : State) {
        State.PauseTiming();
        fs::remove_all(Target, e);
        State.ResumeTiming();
        const comms::SourceZip Zip(Lib().Ours.c_str());
        bool Links = !Zip.IsValid();
        for (int i = 0; i < Zip.GetEntryCount() && !Links; i++) {
            Links = Zip.IsLink(i);
        }
        if (Links || !comms::cIO::ExtractZip(Lib().Ours.c_str(), Target.c_str(), nullptr)) {
            State.SkipWithError("not installed");
            break;
        }
    }
    State.SetBytesProcessed(State.iterations() * int64_t(Files) * FileSize);
}

void Unzip(benchmark::State &State) {
    if (!Lib().Made) {
        State.SkipWithError("no library folder");
        return;
    }
    const fs::path Target = Lib().Root / "unzipped";
    std::error_code e;
    for (auto _ : State) {
        State.PauseTiming();
        fs::remove_all(Target, e);
        State.ResumeTiming();
        if (!benchsupport::RunQuiet({"unzip", "-q", "-o", Lib().Ours.string(), "-d", Target.string()})) {
            State.SkipWithError("unzip failed");
            break;
        }
    }
    State.SetBytesProcessed(State.iterations() * int64_t(Files) * FileSize);
}

BENCHMARK(CreatePackage)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(ZipR6)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(AddPackage)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(Unzip)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
