// Saving and loading a scene of 1,000,000 faces with 4 x 4 point grids and three layer blocks
// each, against dd writing and reading the same number of bytes with 8 MiB blocks (the writes
// both end synced to disk). The load's file part and its rebuild of derived data are reported
// apart: "file_s" and "rebuild_s". The cold pair reads the file after its pages were dropped from
// the page cache, so that it comes from the disk. The frame's autosave step writes the same
// scene with its rotation, against the save alone.
#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/render/PlatformShims.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "comms/core/cCoreHooks.h"
#include "comms/platform/cLog.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Side = 1000; // Side x Side quads
constexpr int Grid = 4;
constexpr int Layers = 3;

// The bench's scratch folder, made on first use and removed by main.
std::string MadeFolder;

std::string Folder() {
    if (MadeFolder.empty()) {
        char Name[] = "/tmp/pelmscene-XXXXXX";
        if (::mkdtemp(Name) != nullptr) {
            MadeFolder = Name;
        }
    }
    return MadeFolder;
}

void Quiet() {
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return int(comms::cLog::DialogIgnore); };
}

void Build(PolyMesh &m) {
    m.Clear(true);
    m.Materials.Add(new OneMaterial);
    m.Objects.Add(new OneSubObject);
    for (int k = 0; k < Layers; k++) {
        m.AddLayer(k == 0, -1, -1);
    }
    for (int j = 0; j <= Side; j++) {
        for (int i = 0; i <= Side; i++) {
            const unsigned int p = unsigned(m.AddVertexPos(comms::cVec3(float(i), float(j), 0.0f)));
            m.AddVertexN(comms::cVec3(0.0f, 0.0f, 1.0f));
            VertexUV c{};
            c.PosIndex = c.NormalIndex = p;
            c.UV = c.UV0 = comms::cVec2(float(i) / Side, float(j) / Side);
            m.AddVertexUV(&c);
        }
    }
    auto At = [](int i, int j) { return unsigned(j * (Side + 1) + i); };
    for (int j = 0; j < Side; j++) {
        for (int i = 0; i < Side; i++) {
            const unsigned int f = unsigned(m.Faces.Count());
            for (unsigned int c : {At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1), At(i, j)}) {
                m.AddFaceVertex(f, c);
                m.CarcassCorners.add(f, c);
            }
            FaceInfo &F = m.Faces[int(f)];
            F.GridW = F.GridH = Grid;
            F.Points = new SurfPoint3D[Grid * Grid]();
            for (int k = 0; k < Layers; k++) {
                LayerOnFace b{new OneLayerPoint[Grid * Grid](), k, m.GetLayer(k)};
                for (int p = 0; p < Grid * Grid; p++) {
                    b.Points[p].Offset = comms::cVec3(float(i), float(j), float(p));
                    b.Points[p].Color = 0xFF000000u + unsigned(p + k);
                    b.Points[p].Opacity = 1.0f;
                }
                F.Layers.Add(b);
            }
        }
    }
    m.ExportSizeX = m.ExportSizeY = 2048;
}

PolyMesh &Scene() {
    static PolyMesh *m = [] {
        Quiet();
        PolyMesh *p = new PolyMesh;
        Build(*p);
        return p;
    }();
    return *m;
}

int64_t FileSize(const std::string &Path) {
    struct stat s;
    return ::stat(Path.c_str(), &s) == 0 ? int64_t(s.st_size) : 0;
}

std::string ScenePath() { return Folder() + "/scene.pmb"; }

void SaveScene(benchmark::State &State) {
    PolyMesh &m = Scene();
    for (auto _ : State) {
        if (!m.SaveMesh(ScenePath().c_str())) {
            State.SkipWithError("the save failed");
        }
    }
    State.SetBytesProcessed(State.iterations() * FileSize(ScenePath()));
}

// The frame's autosave step on the same scene: the due check, the rotation of three autosave
// files and the save. Its time is the frame's stall; against SaveScene, the rotation's cost.
void AutosaveStepOfTheScene(benchmark::State &State) {
    Scene();
    cMain_WorkPath = Folder().c_str();
    ForgetSafeUserFolders();
    cAutosave_Services::SaveScene = [](const char *Path) { return Scene().SaveMesh(Path); };
    static int Clock = 0;
    OptionServices::NowMs = [] { return Clock += 1000; };
    AppOptions::Autosave = true;
    AppOptions::AutosaveTime = 0;
    AppOptions::NumAutosaves = 3;
    for (auto _ : State) {
        UndoMaster::Changed = true;
        AutosaveStep();
    }
    State.SetBytesProcessed(State.iterations() * FileSize(Folder() + "/UserData/autosave.pmb"));
    cAutosave_Services::ResetAll();
    OptionServices::ResetAll();
}

void DdWrite(benchmark::State &State) {
    const int64_t Bytes = FileSize(ScenePath());
    const std::string Command = "dd if=/dev/zero of=" + Folder() + "/dd.bin bs=8M count=" +
                                std::to_string((Bytes + (8 << 20) - 1) / (8 << 20)) + " conv=fsync status=none";
    for (auto _ : State) {
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("dd failed");
        }
    }
    State.SetBytesProcessed(State.iterations() * FileSize(Folder() + "/dd.bin"));
}

// Drops the file's pages from the page cache (they are clean: the save synced them).
void DropCached(const std::string &Path) {
    const int File = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (File != -1) {
        ::posix_fadvise(File, 0, 0, POSIX_FADV_DONTNEED);
        ::close(File);
    }
}

void Load(benchmark::State &State, bool Cold) {
    Quiet();
    PolyMesh *m = new PolyMesh;
    double File = 0.0, Rebuild = 0.0, FileCpu = 0.0;
    for (auto _ : State) {
        if (Cold) {
            DropCached(ScenePath());
        }
        if (!m->LoadMesh(ScenePath().c_str())) {
            State.SkipWithError("the load failed");
        }
        File += LastSceneLoadTimes.Read;
        Rebuild += LastSceneLoadTimes.Rebuild;
        FileCpu += LastSceneLoadTimes.ReadCpu;
        // Only the file part counts for the throughput.
        State.SetIterationTime(LastSceneLoadTimes.Read);
    }
    State.SetBytesProcessed(State.iterations() * FileSize(ScenePath()));
    State.counters["file_s"] = File / double(State.iterations());
    State.counters["rebuild_s"] = Rebuild / double(State.iterations());
    State.counters["file_cpu_s"] = FileCpu / double(State.iterations());
    delete m;
}

void LoadScene(benchmark::State &State) { Load(State, false); }
void LoadSceneCold(benchmark::State &State) { Load(State, true); }

// Processor seconds of the finished child processes (dd).
double ChildCpu() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void Read(benchmark::State &State, bool Cold) {
    const std::string Command = "dd if=" + ScenePath() + " of=/dev/null bs=8M status=none";
    const double Cpu = ChildCpu();
    for (auto _ : State) {
        if (Cold) {
            State.PauseTiming();
            DropCached(ScenePath());
            State.ResumeTiming();
        }
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("dd failed");
        }
    }
    State.SetBytesProcessed(State.iterations() * FileSize(ScenePath()));
    State.counters["dd_cpu_s"] = (ChildCpu() - Cpu) / double(State.iterations());
}

void DdRead(benchmark::State &State) { Read(State, false); }
void DdReadCold(benchmark::State &State) { Read(State, true); }

} // namespace

BENCHMARK(SaveScene)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(AutosaveStepOfTheScene)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(DdWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(LoadScene)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(DdRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(LoadSceneCold)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(DdReadCold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The scene and dd's file take gigabytes: nothing stays behind.
    WaitForReplacedFiles();
    if (!MadeFolder.empty()) {
        std::error_code Ignored;
        std::filesystem::remove_all(MadeFolder, Ignored);
    }
    return 0;
}
