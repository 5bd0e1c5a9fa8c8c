// An exchange round trip of a 1,000,000-triangle OBJ: another application's "import.txt"
// handed to the inbound step, which imports the model for vertex painting without asking, then
// the File menu's "BringBackToApp" writing it to the return path with the replies, against the
// peer tool turning the same OBJ into an OBJ ("assimp export"). Until the unified export lands,
// the return file is written as plain OBJ positions and faces by the route this bench installs.
// The ratio of the two times is what matters; the goal is at most 2.
#include "app/files/AppExchange.h"
#include "app/files/FileCommands.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/MeshImport.h"
#include "bench/BenchRun.h"
#include "comms/core/cCoreHooks.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Quiet(comms::cLogLevel, const char *) {}

// A folder of this run's, removed when the run ends.
struct TempFolder {
    std::string Path;
    TempFolder() {
        char Template[] = "/tmp/pelm_exchange_bench_XXXXXX";
        Path = mkdtemp(Template) != nullptr ? Template : "/tmp";
    }
    ~TempFolder() { benchsupport::RunQuiet({"rm", "-rf", Path}); }
};

const TempFolder &Work() {
    static const TempFolder w;
    return w;
}

// A 708 x 707 grid of quads split into 1,001,112 triangles, written once.
const std::string &ModelFile() {
    static const std::string Path = [] {
        const std::string p = Work().Path + "/model.obj";
        FILE *f = std::fopen(p.c_str(), "w");
        if (f == nullptr) {
            std::fprintf(stderr, "Cannot write %s\n", p.c_str());
            std::exit(1);
        }
        const int W = 709, H = 708;
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                std::fprintf(f, "v %.4f %.4f %.4f\n", x * 0.01f, y * 0.01f, 0.05f * float((x * 7 + y * 3) % 11));
            }
        }
        for (int y = 0; y + 1 < H; y++) {
            for (int x = 0; x + 1 < W; x++) {
                const int a = y * W + x + 1, b = a + 1, c = a + W, d = c + 1;
                std::fprintf(f, "f %d %d %d\nf %d %d %d\n", a, b, d, a, d, c);
            }
        }
        std::fclose(f);
        return p;
    }();
    return Path;
}

// The scene's positions and faces as OBJ, through one buffer.
bool WriteSceneObj(PolyMesh &m, const char *Path, int) {
    FILE *f = std::fopen(Path, "w");
    if (f == nullptr) {
        return false;
    }
    static char Buffer[1 << 20];
    std::setvbuf(f, Buffer, _IOFBF, sizeof Buffer);
    for (int i = 0; i < m.Positions.Count(); i++) {
        const comms::cVec3 &p = m.Positions[i].Pos;
        std::fprintf(f, "v %.6f %.6f %.6f\n", p.x, p.y, p.z);
    }
    DynArray<unsigned int> Corners;
    for (int n = 0; n < m.Faces.Count(); n++) {
        Corners.Clear();
        if (m.GetFaceVerts(unsigned(n), Corners) < 3) {
            continue;
        }
        std::fputc('f', f);
        for (int k = 0; k < Corners.Count(); k++) {
            std::fprintf(f, " %u", m.Corners[Corners[k]].PosIndex + 1);
        }
        std::fputc('\n', f);
    }
    return std::fclose(f) == 0;
}

void BM_ExchangeRoundTrip(benchmark::State &State) {
    comms::cCoreHooks::LogLine = Quiet;
    const std::string &Model = ModelFile();
    setenv("HOME", Work().Path.c_str(), 1);
    ForgetSafeUserFolders();
    MeshImport_Services::LoadPatternTexture = [](const char *) {};
    MeshImport_Services::GetTextureID = [](const char *) { return -1; };
    // Keep the file's UVs, no subdivision: the model as it came.
    MeshImport_Services::AskAboutUV = [](ImportOptions &, PolyMesh *) { return 1; };
    AppExchange_Services::PerformUnifiedExport = WriteSceneObj;
    const std::string Back = Work().Path + "/return.obj";
    const std::string Import = ExchangeFile("import.txt");
    double ImportMs = 0, ExportMs = 0;
    for (auto _ : State) {
        State.PauseTiming();
        PMS.Clear(false);
        FILE *f = std::fopen(Import.c_str(), "w");
        if (f == nullptr) {
            State.SkipWithError("cannot write import.txt");
            break;
        }
        std::fprintf(f, "%s\n%s\n[mv]\n[SkipImport]\n", Model.c_str(), Back.c_str());
        std::fclose(f);
        State.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        RunInboundStep();
        const auto t1 = std::chrono::steady_clock::now();
        SaveChangedFiles();
        const auto t2 = std::chrono::steady_clock::now();
        State.PauseTiming();
        ImportMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        ExportMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
        struct stat s;
        if (PMS.Faces.Count() == 0 || stat(Back.c_str(), &s) != 0) {
            State.SkipWithError("the round trip wrote nothing");
            break;
        }
        State.counters["faces"] = double(PMS.Faces.Count());
        State.ResumeTiming();
    }
    // The two halves, per round trip.
    State.counters["import_ms"] = ImportMs / double(State.iterations());
    State.counters["export_ms"] = ExportMs / double(State.iterations());
    PMS.Clear(false);
}

void BM_PeerObjToObj(benchmark::State &State) {
    const std::string &Model = ModelFile();
    const std::string Out = Work().Path + "/peer.obj";
    for (auto _ : State) {
        if (!benchsupport::RunQuiet({"assimp", "export", Model, Out})) {
            State.SkipWithError("assimp export failed or is missing");
            break;
        }
    }
}

} // namespace

BENCHMARK(BM_ExchangeRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PeerObjToObj)->Unit(benchmark::kMillisecond)->Iterations(3);
