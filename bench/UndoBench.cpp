// The undo store's steps written and replayed against the same bytes through dd (bs=8M) and,
// for many small steps, against plain write and rename calls; one run. Steps are scratch files
// that are never flushed to disk, so neither side of a pair syncs, and each starts without the
// file of the step before.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/core/BinStream.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"

namespace {

constexpr unsigned int Magic = 0x42454E43; // "BENC"

std::vector<unsigned char> s_Read;

class Replay : public BasicUndoMaker {
public:
    unsigned int GetMagic() override { return Magic; }
    void Undo(BinStream &In) override {
        s_Read.resize(size_t(In.BytesLeft()));
        In.Read(s_Read.data(), unsigned(s_Read.size()));
    }
};

void Setup() {
    static bool Done = false;
    if (Done) return;
    Done = true;
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    static std::string Home = "/tmp/pelm-bench-undo/";
    cMain_WorkPath = Home.c_str();
    UndoMaster::RegisterUndoMaker(new Replay());
}

const std::vector<unsigned char> &Payload(size_t Size) {
    static std::vector<unsigned char> Bytes;
    if (Bytes.size() != Size) {
        Bytes.resize(Size);
        for (size_t i = 0; i < Size; i++) Bytes[i] = (unsigned char)(i * 2654435761u >> 13);
    }
    return Bytes;
}

bool Run(std::vector<std::string> Args) {
    std::vector<char *> Argv;
    for (std::string &a : Args) Argv.push_back(a.data());
    Argv.push_back(nullptr);
    pid_t Pid = 0;
    int Status = 0;
    return posix_spawnp(&Pid, Argv[0], nullptr, nullptr, Argv.data(), environ) == 0 && waitpid(Pid, &Status, 0) == Pid &&
           WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// One step of Size bytes through the store: written (a file stream for large steps, as the
// droppers do), then undone, which reads it back.
void Store(benchmark::State &State) {
    Setup();
    const size_t Size = size_t(State.range(0));
    const std::vector<unsigned char> &Bytes = Payload(Size - 4);
    for (auto _ : State) {
        if (Size < (1u << 20)) {
            MemoryBinStream s;
            s.WriteDWORD(Magic);
            s.Write(Bytes.data(), unsigned(Bytes.size()));
            UndoMaster::SaveUndoInfo(s);
        } else {
            FILE_WriteBinStream s(nullptr, false);
            s.WriteDWORD(Magic);
            s.Write(Bytes.data(), unsigned(Bytes.size()));
            UndoMaster::SaveUndoInfo(s);
        }
        UndoMaster::Undo();
        if (s_Read.size() != Bytes.size()) State.SkipWithError("wrong replay");
        State.PauseTiming();
        UndoMaster::RemoveAllFromDisk();
        State.ResumeTiming();
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Size));
}

// dd writing the same bytes to a fresh file (no sync, as the store's steps), then reading them
// back.
void Dd(benchmark::State &State) {
    Setup();
    const size_t Size = size_t(State.range(0));
    const std::string Source = "/tmp/pelm-bench-undo-src.dat", Target = std::string(UndoMaster::GetFolder().ToCharPtr()) + "dd.dat";
    {
        std::vector<unsigned char> Bytes = Payload(Size);
        FILE *f = std::fopen(Source.c_str(), "wb");
        std::fwrite(Bytes.data(), 1, Bytes.size(), f);
        std::fclose(f);
    }
    for (auto _ : State) {
        if (!Run({"dd", "if=" + Source, "of=" + Target, "bs=8M", "status=none"}) ||
            !Run({"dd", "if=" + Target, "of=/dev/null", "bs=8M", "status=none"}))
            State.SkipWithError("dd failed");
        State.PauseTiming();
        unlink(Target.c_str());
        State.ResumeTiming();
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Size));
    unlink(Target.c_str());
}

constexpr int SmallSteps = 10000;

void SmallStore(benchmark::State &State) {
    Setup();
    const std::vector<unsigned char> &Bytes = Payload(96);
    for (auto _ : State) {
        for (int i = 0; i < SmallSteps; i++) {
            MemoryBinStream s;
            s.WriteDWORD(Magic);
            s.Write(Bytes.data(), unsigned(Bytes.size()));
            UndoMaster::SaveUndoInfo(s);
        }
        State.PauseTiming();
        UndoMaster::RemoveAllFromDisk();
        State.ResumeTiming();
    }
}

// 100 bytes written to a temporary file and renamed over the step's name, per step.
void SmallPlain(benchmark::State &State) {
    Setup();
    const std::vector<unsigned char> &Bytes = Payload(100);
    const std::string Folder = UndoMaster::GetFolder().ToCharPtr();
    for (auto _ : State) {
        for (int i = 0; i < SmallSteps; i++) {
            char Name[32];
            std::snprintf(Name, sizeof Name, "%08d.dat", i);
            const std::string Temp = Folder + "plain.tmp", Final = Folder + Name;
            const int File = open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (File == -1 || write(File, Bytes.data(), Bytes.size()) != ssize_t(Bytes.size())) State.SkipWithError("write failed");
            close(File);
            rename(Temp.c_str(), Final.c_str());
        }
        State.PauseTiming();
        UndoMaster::RemoveAllFromDisk();
        State.ResumeTiming();
    }
}

} // namespace

BENCHMARK(Store)->Arg(64 << 10)->Arg(12 << 20)->Arg(200 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Dd)->Arg(64 << 10)->Arg(12 << 20)->Arg(200 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SmallStore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SmallPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
