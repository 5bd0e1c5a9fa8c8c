// One pass of the UV relaxation (angle and area forces) over a bent sheet of 224 x 224 vertices
// (50,176) with jittered UVs, against one iteration of Blender's UV stretch minimising on the
// same island, timed inside its own script (the Blender row is skipped where it is not
// installed). Goal: at most 1.0x Blender's time.
#include "bench/BenchRun.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "tests/app/retopo/Shapes.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <locale>
#include <random>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

constexpr int Side = 223; // quads per side

// The sheet both benchmarks work on. UV holds the jittered start, and the mesh copy is what the
// relaxation changes, so Reset and WriteObj can go back to the same input at any time.
struct Island {
    ClusteredMesh M;
    std::vector<std::pair<float, float>> UV;

    Island() {
        retopotest::Shape S = retopotest::Grid(Side, Side, 1.0f);
        for (cVec3 &p : S.P) {
            p.z = 30.0f * std::sin(p.x / 50.0f) * std::cos(p.y / 70.0f);
        }
        retopotest::Load(M, S);
        // The fixed seed gives the same jitter every run. At 0.3 of a quad, neighbours along a row
        // keep their order: x = 5 reaches at most 5.3 and x = 6 falls to no less than 5.7.
        std::mt19937 R(229);
        std::uniform_real_distribution<float> J(-0.3f, 0.3f);
        for (int v = 0; v < M.Verts.Count(); v++) {
            const float u = (M.Verts[v].x + J(R)) / float(Side), w = (M.Verts[v].y + J(R)) / float(Side);
            // UV vertex v belongs to mesh vertex v, one to one, so a face's vertex list also
            // serves as its UV list below and in WriteObj.
            M.UVVerts.Add(uv_vertexx{unsigned(v), 0, u, w});
            UV.emplace_back(u, w);
        }
        DynArray<unsigned int> L;
        for (int f = 0; f < M.Faces.Count(); f++) {
            M.ToDA(unsigned(f), L);
            M.FromDAUV(unsigned(f), L);
        }
        for (int i = 0; i < M.UVVerts.Count(); i++) {
            M.TempSel.Add(unsigned(i));
        }
    }
    void Reset() {
        for (int i = 0; i < M.UVVerts.Count(); i++) {
            M.UVVerts[i].u = UV[size_t(i)].first;
            M.UVVerts[i].v = UV[size_t(i)].second;
        }
    }
    // Takes the UVs from the saved start, not from the mesh, so the file is the same whether or
    // not a relaxation pass ran before.
    bool WriteObj(const std::string &Path) {
        std::ofstream f(Path);
        // A stream starts with the global locale, which could write decimal commas or group
        // digits, and OBJ readers expect neither.
        f.imbue(std::locale::classic());
        for (int v = 0; v < M.Verts.Count(); v++) {
            f << "v " << M.Verts[v].x << ' ' << M.Verts[v].y << ' ' << M.Verts[v].z << "\nvt " << UV[size_t(v)].first
              << ' ' << UV[size_t(v)].second << '\n';
        }
        DynArray<unsigned int> L;
        for (int q = 0; q < M.Faces.Count(); q++) {
            M.ToDA(unsigned(q), L);
            f << 'f';
            for (int k = 0; k < L.Count(); k++) {
                // OBJ indices count from 1, so corner 0 is written as 1/1.
                f << ' ' << L[k] + 1 << '/' << L[k] + 1;
            }
            f << '\n';
        }
        return bool(f);
    }
};

Island &TheIsland() {
    static Island *i = new Island; // kept to the end of the run
    return *i;
}

void BM_RelaxPass(benchmark::State &State) {
    Island &I = TheIsland();
    GeneralPen::SmoothDegree = 15.0f;
    uvTempHash H;
    H.Create(&I.M);
    for (auto _ : State) {
        // Each pass must start from the jittered UVs, or later iterations would relax an already
        // relaxed sheet. The restore stays out of the time.
        State.PauseTiming();
        I.Reset();
        State.ResumeTiming();
        H.RelaxTempSelected(1.0f, 1);
    }
    double Moved = 0; // the pass's mean UV step: it did work
    for (int i = 0; i < I.M.UVVerts.Count(); i++) {
        Moved += std::hypot(I.M.UVVerts[i].u - I.UV[size_t(i)].first, I.M.UVVerts[i].v - I.UV[size_t(i)].second);
    }
    State.counters["vertices"] = I.M.UVVerts.Count();
    State.counters["mean_step"] = Moved / I.M.UVVerts.Count();
}
BENCHMARK(BM_RelaxPass)->Unit(benchmark::kMillisecond);

void BM_BlenderMinimizeStretch(benchmark::State &State) {
    // A writable array, since mkdtemp replaces the X's in place.
    char Folder[] = "/tmp/pelm_relax_bench_XXXXXX";
    if (mkdtemp(Folder) == nullptr) {
        State.SkipWithError("no temporary folder");
        return;
    }
    const std::string Dir = Folder, Obj = Dir + "/island.obj", Report = Dir + "/report.txt";
    const std::string Script = std::string(PELM_SOURCE_DIR) + "/tests/data/retopo/minimize_stretch.py";
    if (!TheIsland().WriteObj(Obj)) {
        // No return here: after the error the loop below runs no iterations, and control still
        // reaches the removal of the folder.
        State.SkipWithError("the island could not be written");
    }
    int Vertices = 0;
    for (auto _ : State) {
        if (!benchsupport::RunQuiet({"blender", "--background", "-noaudio", "--factory-startup", "--python-exit-code",
                                     "1", "--python", Script, "--", Obj, Report})) {
            State.SkipWithError("Blender did not run");
            break;
        }
        double Seconds = 0;
        FILE *f = std::fopen(Report.c_str(), "r");
        if (f == nullptr || std::fscanf(f, "seconds %lf vertices %d", &Seconds, &Vertices) != 2) {
            if (f != nullptr) {
                std::fclose(f);
            }
            State.SkipWithError("no report from Blender");
            break;
        }
        std::fclose(f);
        // Only the script's own seconds count, which leaves out starting Blender and reading the
        // island.
        State.SetIterationTime(Seconds);
    }
    State.counters["vertices"] = Vertices;
    // The files go first, because rmdir removes only an empty folder. The breaks above lead here
    // too.
    std::remove(Obj.c_str());
    std::remove(Report.c_str());
    rmdir(Folder);
}
// The count is fixed because every iteration starts a whole Blender process.
BENCHMARK(BM_BlenderMinimizeStretch)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
