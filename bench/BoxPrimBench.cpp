// The box primitive of half size 100 (turned, so that its faces cross the voxels) merged into
// an empty object of voxel size 1, against OpenVDB building tools::meshToLevelSet of the same
// placed box mesh (half width 3) and tools::csgUnion of it into an empty level set; both on
// oneTBB's default threads. The ratio of the two times (ours / theirs) is the figure of
// interest. Objects are made and freed outside the timing. Run headless with
// SDL_VIDEODRIVER=offscreen (the preset mesh library builds render meshes too).
#include "app/MC/prims/CubPrim.h"
#include "app/MC/prims/PrimLib.h"
#include "app/MC/voxel/VolumeObject.h"
#include "bench/BenchSupport.h"
#include "excomms/cMeshConatainer.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

struct World {
    benchsupport::HeadlessGL GL;
    CubPrim Box;
    std::vector<std::array<float, 3>> Points;
    std::vector<std::array<uint32_t, 3>> Tris;

    World() {
        GL.Start(PELM_SOURCE_DIR "/data");
        comms::cIO::Init();
        const cMat4 R = cMat4::Rotation(cVec3::Normalize({1, 2, 3}), 25);
        Box.Placer.SetParams({0.3f, -0.2f, 0.4f}, cVec3::TransformNormal(cVec3::AxisX, R),
                             cVec3::TransformNormal(cVec3::AxisY, R), cVec3::TransformNormal(cVec3::AxisZ, R), 100,
                             100, 100);
        MeshLib *e = GetPrim("ToolsPresets//Cube2.obj", false);
        if (e == nullptr || e->Mesh == nullptr) {
            return;
        }
        const comms::cMeshConatainer &m = *e->Mesh;
        const cMat4 M = Box.Placer.BoxMatrix();
        for (int i = 0; i < m.Positions.Count(); i++) {
            const cVec3 p = cVec3::TransformCoordinate(m.Positions[i], M);
            Points.push_back({p.x, p.y, p.z});
        }
        for (int h = 0; h < m.Polys.Count();) {
            const int n = m.Polys[h][0];
            for (int k = 2; k < n; k++) {
                Tris.push_back({uint32_t(m.Polys[h + 1][0]), uint32_t(m.Polys[h + k][0]), uint32_t(m.Polys[h + 1 + k][0])});
            }
            h += n + 1;
        }
    }
};

World &TheWorld() {
    static World *w = new World;
    return *w;
}

void BM_OursBoxMerge(benchmark::State &State) {
    World &w = TheWorld();
    if (w.Tris.empty()) {
        State.SkipWithError("ToolsPresets//Cube2.obj did not load");
        return;
    }
    for (auto _ : State) {
        State.PauseTiming();
        auto o = std::make_unique<VolumeObject>();
        State.ResumeTiming();
        w.Box.CreateObject(o.get(), 0);
        State.PauseTiming();
        State.counters["cells"] = double(o->Cells.elem_count());
        o.reset();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_OursBoxMerge)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VdbBoxMerge(benchmark::State &State) {
    World &w = TheWorld();
    if (w.Tris.empty()) {
        State.SkipWithError("ToolsPresets//Cube2.obj did not load");
        return;
    }
    for (auto _ : State) {
        State.PauseTiming();
        auto Target = std::make_unique<VdbLevelSet>();
        auto Box = std::make_unique<VdbLevelSet>();
        State.ResumeTiming();
        Box->FromMesh(w.Points, w.Tris, 3.0f);
        Target->Union(*Box);
        State.PauseTiming();
        State.counters["voxels"] = double(Target->ActiveVoxels());
        Target.reset();
        Box.reset();
        State.ResumeTiming();
    }
}
BENCHMARK(BM_VdbBoxMerge)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
