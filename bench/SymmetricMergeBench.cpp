// The symmetric merge against OpenVDB on the same oneTBB threads: a 250,000-triangle blob
// merged with two mirror planes (four copies in one object, VolumeObject::MergeModelSymm)
// against tools::meshToLevelSet of the four mirrored copies (half width 3) joined by three
// tools::csgUnion calls. Compare the Ours/Vdb times. Outputs are destroyed outside the timing.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/tools/GeneralPen.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/ClosedMeshes.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

namespace {

struct Scene {
    // 2 x 500 x 250 triangles, clear of both mirror planes.
    VdbMesh Blob = BlobMesh({140.3f, 131.7f, 3.2f}, 110.0f, 251, 500);
    VdbMesh Copies[3];
    comms::cMeshConatainer Mesh;
    Scene() {
        for (const auto &p : Blob.Points) {
            Mesh.Positions.Add(comms::cVec3(p[0], p[1], p[2]));
        }
        for (const auto &t : Blob.Triangles) {
            Mesh.Polys.Add(comms::cVec<int, 3>{{3, 0, 0}});
            for (uint32_t i : t) {
                Mesh.Polys.Add(comms::cVec<int, 3>{{int(i), -1, -1}});
            }
        }
        const float Signs[3][2] = {{1, -1}, {-1, 1}, {-1, -1}};
        for (int k = 0; k < 3; k++) {
            Copies[k] = Blob;
            for (auto &p : Copies[k].Points) {
                p[0] *= Signs[k][0];
                p[1] *= Signs[k][1];
            }
            if (Signs[k][0] * Signs[k][1] < 0) {
                for (auto &t : Copies[k].Triangles) {
                    std::swap(t[1], t[2]);
                }
            }
        }
    }
};

Scene &TheScene() {
    static Scene *s = new Scene;
    return *s;
}

void BM_OursSymmetricMerge(benchmark::State &State) {
    Scene &s = TheScene();
    GeneralPen::SymmetryMask = 3;
    for (auto _ : State) {
        State.PauseTiming();
        auto o = std::make_unique<VolumeObject>();
        comms::cMat4 W = comms::cMat4::Identity;
        State.ResumeTiming();
        // Undo copies are part of the driver's work (backup is always on).
        o->MergeModelSymm(s.Mesh, W, 0, false, false, 0, -1);
        State.PauseTiming();
        State.counters["cells"] = double(o->Cells.elem_count());
        o.reset();
        State.ResumeTiming();
    }
    cVoxelTool_Services::ResetAll();
    State.counters["triangles"] = double(s.Blob.Triangles.size());
}

void BM_VdbFourLevelSetsAndUnions(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        State.PauseTiming();
        auto a = std::make_unique<VdbLevelSet>();
        std::unique_ptr<VdbLevelSet> b[3];
        for (auto &p : b) {
            p = std::make_unique<VdbLevelSet>();
        }
        State.ResumeTiming();
        a->FromMesh(s.Blob.Points, s.Blob.Triangles, 3.0f);
        for (int k = 0; k < 3; k++) {
            b[k]->FromMesh(s.Copies[k].Points, s.Copies[k].Triangles, 3.0f);
            a->Union(*b[k]);
        }
        State.PauseTiming();
        State.counters["voxels"] = double(a->ActiveVoxels());
        a.reset();
        for (auto &p : b) {
            p.reset();
        }
        State.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_OursSymmetricMerge)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbFourLevelSetsAndUnions)->Unit(benchmark::kMillisecond)->UseRealTime();
