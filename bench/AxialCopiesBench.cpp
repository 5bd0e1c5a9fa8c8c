// The axial copies merged into one object against OpenVDB on the same oneTBB threads: 16 copies
// about the Z axis of an object whose display mesh holds about 500,000 triangles
// (VoxelSculptTool::APPLY_AXIAL) against tools::meshToLevelSet (half width 3) of the same
// 16 placed triangle sets joined by 15 tools::csgUnion calls. Both at a unit voxel size. Compare
// the Ours/Vdb times. The source object is copied and outputs destroyed outside the timing.
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "tests/app/MC/ClosedMeshes.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int Copies = 16;

struct Scene {
    std::unique_ptr<VolumeObject> Source = std::make_unique<VolumeObject>();
    VdbMesh Placed[Copies];
    size_t Triangles = 0;
    Scene() {
        // Off the axis: neighbouring copies overlap.
        const VdbMesh Blob = BlobMesh({200.0f, 0.0f, 0.0f}, 114.0f, 300, 600);
        MeshMerger m;
        for (const auto &t : Blob.Triangles) {
            const auto &a = Blob.Points[t[0]], &b = Blob.Points[t[1]], &c = Blob.Points[t[2]];
            m.AddTriangle({a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {c[0], c[1], c[2]});
        }
        m.Merge2(Source.get(), MeshMerger::Union, false);
        MeshAll(*Source);
        Source->UpdateMesh(false);
        // The display mesh, as the copies see it.
        for (int k = 0; k < Copies; k++) {
            const comms::cMat4 R = comms::cMat4::RotationZ(360.0f * float(k) / Copies);
            hash_context c;
            while (VolumeCell **p = Source->Cells.next(c)) {
                const VolumeCellAttrib *a = (*p)->Attrib;
                if (a == nullptr) {
                    continue;
                }
                const uint32_t Base = uint32_t(Placed[k].Points.size());
                for (int i = 0; i < a->Verts.Count(); i++) {
                    const comms::cVec3 q = comms::cVec3::TransformCoordinate(a->Verts[i].Pos, R);
                    Placed[k].Points.push_back({q.x, q.y, q.z});
                }
                for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
                    Placed[k].Triangles.push_back(
                        {Base + uint32_t(a->Faces[f]), Base + uint32_t(a->Faces[f + 1]), Base + uint32_t(a->Faces[f + 2])});
                }
            }
        }
        Triangles = Placed[0].Triangles.size();
        VoxelSculptTool::NumAxialClones = Copies;
        VoxelSculptTool::MergeAxialAsInstances = false;
        m_VoxelSculptTool.SHandler.Pivot1 = {0, 0, 0};
        m_VoxelSculptTool.SHandler.Pivot2 = {0, 0, 100};
    }
};

Scene &TheScene() {
    static Scene *s = new Scene;
    return *s;
}

void BM_OursAxialCopies(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        State.PauseTiming();
        auto o = std::make_unique<VolumeObject>();
        s.Source->CopyTo(o.get(), false);
        CurVObj = o.get();
        State.ResumeTiming();
        m_VoxelSculptTool.APPLY_AXIAL(o.get());
        State.PauseTiming();
        State.counters["cells"] = double(o->Cells.elem_count());
        CurVObj = nullptr;
        o.reset();
        State.ResumeTiming();
    }
    State.counters["triangles"] = double(s.Triangles);
}

void BM_VdbLevelSetsAndUnions(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        State.PauseTiming();
        std::unique_ptr<VdbLevelSet> g[Copies];
        for (auto &p : g) {
            p = std::make_unique<VdbLevelSet>();
        }
        State.ResumeTiming();
        g[0]->FromMesh(s.Placed[0].Points, s.Placed[0].Triangles, 3.0f);
        for (int k = 1; k < Copies; k++) {
            g[k]->FromMesh(s.Placed[k].Points, s.Placed[k].Triangles, 3.0f);
            g[0]->Union(*g[k]);
        }
        State.PauseTiming();
        State.counters["voxels"] = double(g[0]->ActiveVoxels());
        for (auto &p : g) {
            p.reset();
        }
        State.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_OursAxialCopies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_VdbLevelSetsAndUnions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
