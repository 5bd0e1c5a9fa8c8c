// The full automatic unwrap of a paint mesh without UVs (seams on the six axis directions,
// projection, packing, write-back) on a 126,150-quad blob and a 499,392-triangle blob (bumps of
// about a seventh of the edge length, a scan's smoothness rather than noise), against
// Blender's smart projection at 66 degrees followed by its packer on the same OBJ, timed inside
// Blender's script; the Blender rows are skipped where it is not installed. The counters give
// each side's utilisation: island area over the square that holds the layout.
#include "bench/BenchRun.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/UVMapper.h"
#include "tests/app/retopo/Shapes.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <vector>

extern char **environ;

namespace {

retopotest::Shape Mesh(int Kind) {
    if (Kind == 0) {
        return retopotest::Blob(145, 0.002f, 11);
    }
    retopotest::Shape S = retopotest::Blob(204, 0.0015f, 12), T;
    T.P = S.P;
    for (const auto &f : S.F) {
        for (size_t k = 2; k < f.size(); k++) {
            T.F.push_back({f[0], f[k - 1], f[k]});
        }
    }
    return T;
}

void ToPMS(const retopotest::Shape &S) {
    PMS.Clear(true);
    for (const comms::cVec3 &p : S.P) {
        PMS.AddVertexPos(p);
        PMS.AddVertexN(comms::cVec3(0, 0, 1));
    }
    std::vector<unsigned int> C;
    for (const auto &f : S.F) {
        const unsigned int Face = unsigned(PMS.Faces.Count());
        C.clear();
        for (unsigned int v : f) {
            VertexUV c{};
            c.PosIndex = c.NormalIndex = v;
            C.push_back(unsigned(PMS.AddVertexUV(&c)));
        }
        C.push_back(C[0]);
        for (unsigned int c : C) {
            PMS.AddFaceVertex(Face, c);
            PMS.CarcassCorners.add(Face, c);
        }
        PMS.FinalizeFace(Face);
    }
}

double Utilisation() {
    double Area = 0;
    float Hi = 0;
    std::vector<unsigned int> C;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        C.clear();
        hash_context h;
        PMS.FaceCorners.start_scan(unsigned(f), h);
        while (unsigned int *c = PMS.FaceCorners.next(h)) C.push_back(*c);
        for (size_t k = 2; k + 1 < C.size(); k++) {
            const comms::cVec2 a = PMS.Corners[int(C[0])].UV, b = PMS.Corners[int(C[k - 1])].UV, d = PMS.Corners[int(C[k])].UV;
            Area += std::fabs(double(b.x - a.x) * (d.y - a.y) - double(b.y - a.y) * (d.x - a.x)) * 0.5;
        }
    }
    for (int i = 0; i < PMS.Corners.Count(); i++) Hi = std::max({Hi, PMS.Corners[i].UV.x, PMS.Corners[i].UV.y});
    return Hi > 0 ? Area / (double(Hi) * Hi) : 0;
}

void BM_FullUnwrap(benchmark::State &State) {
    const retopotest::Shape S = Mesh(int(State.range(0)));
    for (auto _ : State) {
        State.PauseTiming();
        ToPMS(S);
        State.ResumeTiming();
        PerformFullUnwrap(&PMS, false, 1.0f);
    }
    State.counters["faces"] = double(S.F.size());
    State.counters["utilisation"] = Utilisation();
    PMS.Clear(true);
}
BENCHMARK(BM_FullUnwrap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BlenderSmartProject(benchmark::State &State) {
    char Folder[] = "/tmp/pelm_unwrap_bench_XXXXXX";
    if (mkdtemp(Folder) == nullptr) {
        State.SkipWithError("no temporary folder");
        return;
    }
    const std::string Dir = Folder, Obj = Dir + "/mesh.obj", Report = Dir + "/report.txt";
    const retopotest::Shape S = Mesh(int(State.range(0)));
    retopotest::WriteObj(S, Obj);
    const std::string Script = std::string(PELM_SOURCE_DIR) + "/tests/data/retopo/smart_project.py";
    double Util = 0;
    for (auto _ : State) {
        if (!benchsupport::RunQuiet({"blender", "--background", "-noaudio", "--factory-startup", "--python-exit-code", "1", "--python",
                  Script, "--", Obj, Report})) {
            State.SkipWithError("Blender did not run");
            break;
        }
        double Seconds = 0;
        FILE *f = std::fopen(Report.c_str(), "r");
        if (f == nullptr || std::fscanf(f, "utilisation %lf seconds %lf", &Util, &Seconds) != 2) {
            if (f != nullptr) std::fclose(f);
            State.SkipWithError("no report from Blender");
            break;
        }
        std::fclose(f);
        State.SetIterationTime(Seconds);
    }
    State.counters["faces"] = double(S.F.size());
    State.counters["utilisation"] = Util;
    std::remove(Obj.c_str());
    std::remove(Report.c_str());
    rmdir(Folder);
}
BENCHMARK(BM_BlenderSmartProject)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
