// Building a 4096 x 4096 per-texel store from a 200,704-face mesh (non-overlapping UVs over the
// unit square) against the GL driver (llvmpipe, its own threads) drawing the same UV
// triangles into a 4096 x 4096 target. Compare the real times of the two. Each side runs once
// untimed first: the first build of a process is the first to touch its 1.3 GB, which on a
// virtual machine costs the host's page faults too; its time is the counter first_ms.
#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/layers/raster/GLCoverage.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr int Side = 448, Size = 4096; // 448 x 448 quads

PolyMesh &Mesh() {
    static PolyMesh *m = [] {
        PolyMesh *p = new PolyMesh;
        p->AddLayer(true, -1, 0);
        meshbuild::QuadGrid(*p, Side, Side, 1.0f / Side);
        for (int i = 0; i < p->Positions.Count(); i++) {
            p->AddVertexN(comms::cVec3(0.0f, 0.0f, 1.0f));
        }
        return p;
    }();
    return *m;
}

void BM_CreateFromMesh(benchmark::State &State) {
    PolyMesh &m = Mesh();
    const auto Start = std::chrono::steady_clock::now();
    {
        ModelPointsScope s;
        s.SizeX = s.SizeY = Size;
        s.CreateFromMesh(&m, 0, true);
    }
    State.counters["first_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
    for (auto _ : State) {
        ModelPointsScope *s = new ModelPointsScope;
        s->SizeX = s->SizeY = Size;
        benchmark::DoNotOptimize(s->CreateFromMesh(&m, 0, true));
        State.PauseTiming();
        delete s;
        State.ResumeTiming();
    }
    State.counters["faces"] = m.Faces.Count();
}

void BM_LlvmpipeFaceTriangles(benchmark::State &State) {
    static rastertest::GLCoverage Gl(Size);
    static const bool Up = Gl.Init();
    if (!Up) {
        State.SkipWithError("no GL context");
        return;
    }
    PolyMesh &m = Mesh();
    std::vector<float> Xy;
    DynArray<unsigned int> Vs;
    for (int f = 0; f < m.Faces.Count(); f++) {
        Vs.Clear();
        const int n = m.GetFaceVerts(unsigned(f), Vs);
        for (int i = 2; i < n; i++) {
            for (unsigned int c : {Vs[0], Vs[i - 1], Vs[i]}) {
                Xy.push_back(m.Corners[int(c)].UV.x * Size);
                Xy.push_back(m.Corners[int(c)].UV.y * Size);
            }
        }
    }
    Gl.Draw(Xy);
    for (auto _ : State) {
        benchmark::DoNotOptimize(Gl.Draw(Xy)); // waits for the sample count
    }
}

} // namespace

BENCHMARK(BM_CreateFromMesh)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LlvmpipeFaceTriangles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
