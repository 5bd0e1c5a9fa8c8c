// Voxel export against its peers: the dense quads of a sphere of radius 256 (a 512^3 sculpt)
// against OpenVDB's volumeToMesh (adaptivity 0) of the same samples, and the direct STL of
// 5,000,000 cell triangles against dd writing the same bytes (bs=8M conv=fsync). Compare
// Ours/Peer times of each pair; for the STL the throughput ratio is Peer / Ours. On a shared
// machine run with repetitions and --benchmark_enable_random_interleaving=true; cpu_all_ms
// counts the work of all threads.
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "bench/VoxelSphere.h"
#include "excomms/cMeshConatainer.h"
#include "tests/support/vdb/VdbGrid.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// CPU seconds of every thread of this process (and of waited-for children such as dd): a
// measure of the work done that a loaded machine does not stretch.
double ProcessCpuSeconds() {
    double Sum = 0;
    for (int Who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(Who, &u);
        Sum += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    }
    return Sum;
}

// Adds the counter "cpu_all_ms": all threads' CPU time per iteration.
struct CpuOfAllThreads {
    explicit CpuOfAllThreads(benchmark::State &s) : State(s), Start(ProcessCpuSeconds()) {}
    ~CpuOfAllThreads() {
        State.counters["cpu_all_ms"] = benchmark::Counter(1e3 * (ProcessCpuSeconds() - Start) / double(std::max<int64_t>(1, State.iterations())));
    }
    benchmark::State &State;
    double Start;
};

struct Sculpt {
    VolumeObject Obj;
    VdbGrid Grid;
    VoxCellList Surface;
};

Sculpt &TheSculpt() {
    static Sculpt *s = [] {
        Sculpt *n = new Sculpt;
        BuildVoxelSphere(256.3f, n->Obj, n->Grid, n->Surface);
        // The export sizes its tables from the cell meshes: mesh them as the scene would be.
        n->Obj.Perform_MT_Operation(n->Surface, &VolumeObject::RemeshCell);
        n->Grid.PrepareMeshing();
        return n;
    }();
    return *s;
}

void BM_OursExportGlobalQuads(benchmark::State &State) {
    static VolumeObject *Shown;
    Shown = &TheSculpt().Obj;
    cVoxelPick_Services::FillVisList = [](DynArray<VORenderQueue> &List) {
        List.Clear();
        List.Add(VORenderQueue{nullptr, Shown, comms::cMat4::Identity, comms::cMat4::Identity});
    };
    int Quads = 0;
    const CpuOfAllThreads Cpu(State);
    for (auto _ : State) {
        comms::cMeshConatainer m;
        VolumeObject::ExportGlobalQuads(&m);
        Quads = m.GetPolyCount();
        benchmark::DoNotOptimize(Quads);
    }
    State.counters["quads"] = Quads;
}

void BM_VdbVolumeToMesh(benchmark::State &State) {
    Sculpt &s = TheSculpt();
    size_t Tris = 0;
    const CpuOfAllThreads Cpu(State);
    for (auto _ : State) {
        Tris = s.Grid.MeshPrepared(false);
        benchmark::DoNotOptimize(Tris);
    }
    State.counters["quads"] = double(Tris / 2);
}

// ---- the direct STL

constexpr int StlCells = 5000, StlTrisPerCell = 1000;

std::string TempPath(const char *Name) {
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + Name)).string();
}

VolumeObject &StlVolume() {
    static VolumeObject *o = [] {
        VolumeObject *v = new VolumeObject;
        for (int c = 0; c < StlCells; c++) {
            VolumeCell *Cell = v->GetCell(c % 100, c / 100, 0, true, false, false);
            Cell->AllocAttributes();
            // A strip of triangles over 502 vertices.
            for (int i = 0; i < StlTrisPerCell / 2 + 2; i++) {
                const comms::cVec3 p(8.0f * (c % 100) + 0.01f * i, 8.0f * (c / 100) + (i & 1), 0.5f);
                Cell->Attrib->Verts.Add(MCVertex{p, {0, 0, -1}, 0xFFFF, 0});
            }
            for (int t = 0; t < StlTrisPerCell; t++) {
                const int i = t / 2;
                Cell->Attrib->Faces.Add(uint16_t(i));
                Cell->Attrib->Faces.Add(uint16_t(i + 1 + (t & 1)));
                Cell->Attrib->Faces.Add(uint16_t(i + 2 - (t & 1)));
            }
        }
        return v;
    }();
    return *o;
}

void BM_OursToSTL(benchmark::State &State) {
    VolumeObject &o = StlVolume();
    const std::string Path = TempPath("voxel_bench.stl");
    const CpuOfAllThreads Cpu(State);
    for (auto _ : State) {
        if (!WriteVoxSTL(&o, true, Path.c_str(), comms::cMat4::Identity)) {
            State.SkipWithError("the STL could not be written");
            break;
        }
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * (84 + 50LL * StlCells * StlTrisPerCell));
    std::filesystem::remove(Path);
}

void BM_DdSameBytes(benchmark::State &State) {
    VolumeObject &o = StlVolume();
    const std::string Source = TempPath("voxel_bench_source.stl"), Target = TempPath("voxel_bench_dd.stl");
    if (!WriteVoxSTL(&o, true, Source.c_str(), comms::cMat4::Identity)) {
        State.SkipWithError("the source could not be written");
        return;
    }
    const std::string Command = "dd if='" + Source + "' of='" + Target + "' bs=8M conv=fsync status=none";
    const CpuOfAllThreads Cpu(State);
    for (auto _ : State) {
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("dd failed");
            break;
        }
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * (84 + 50LL * StlCells * StlTrisPerCell));
    std::filesystem::remove(Source);
    std::filesystem::remove(Target);
}

} // namespace

BENCHMARK(BM_OursExportGlobalQuads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbVolumeToMesh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursToSTL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
