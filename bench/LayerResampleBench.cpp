// A sphere layer of radius 120 voxels resampled by 2 (VoxTreeBranch::Resample, undo record
// included) against OpenVDB resampling the same sphere's level set onto half the voxel size
// (tools::resampleToMatch with BoxSampler), on the same oneTBB threads. Quality 2 ("rsGood",
// the dialog's default) doubles the density; quality 0 ("rsLinear") voxelises the surface again
// at twice the size. Compare Ours/Vdb. Copies are made and outputs freed outside the timing.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/core/BinStream.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/SurfaceModificator.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr float Radius = 120.0f;
constexpr float Width = 4.0f; // the ramp across the surface

comms::cVec3 gCentre(0.3f, -0.2f, 0.1f);
float SphereField(const comms::cVec3 &p) { return 0.5f + (Radius - (p - gCentre).Length()) / Width; }

struct Scene {
    std::unique_ptr<VolumeObject> Source = std::make_unique<VolumeObject>();
    VdbLevelSet Set;
    Scene() {
        static std::string Home = [] {
            char Path[] = "/tmp/pelmbench-XXXXXX";
            return std::string(mkdtemp(Path) != nullptr ? Path : "/tmp");
        }();
        cMain_WorkPath = Home.c_str();
        SetTempFileFolder(Home.c_str());
        UndoMaster::ResetFolder();
        VolumeUndo_InstallHooks();
        UndoMaster::Init();
        VoxTree_InstallHooks();
        SurfaceModificator::Radius = SurfaceModificator::PrevR = Radius;
        Source->CreateFuncShape(SphereField, gCentre, {gCentre, gCentre}, 0, false, false, false);
        MeshAll(*Source);
        Source->UpdateMesh(false);
        DropBackups(*Source);
        Set.MakeSphere(Radius, {gCentre.x, gCentre.y, gCentre.z}, Width * 0.5f);
    }
};

Scene &TheScene() {
    static Scene *s = new Scene;
    return *s;
}

void ClearLayers() {
    RootVTree.ChildObjects.DeleteAll();
    CurVObj = LastUsedVO = nullptr;
    VTree.DeleteAll();
    UndoMaster::RemoveAllFromDisk();
}

void BM_OursResample(benchmark::State &State) {
    Scene &s = TheScene();
    const int Quality = int(State.range(0));
    for (auto _ : State) {
        State.PauseTiming();
        VoxTreeBranch *b = RootVTree.Add("Sphere", false, &comms::cMat4::Identity);
        s.Source->CopyTo(b->Vob, false);
        State.ResumeTiming();
        b->Resample(2.0f, Quality);
        State.PauseTiming();
        State.counters["cells"] = double(b->Vob->Cells.elem_count());
        ClearLayers();
        State.ResumeTiming();
    }
}

void BM_VdbResample(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        State.PauseTiming();
        auto Work = std::make_unique<VdbLevelSet>();
        Work->CopyFrom(s.Set);
        State.ResumeTiming();
        Work->Resample(0.5f);
        State.PauseTiming();
        State.counters["voxels"] = double(Work->ActiveVoxels());
        Work.reset();
        State.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_OursResample)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbResample)->Unit(benchmark::kMillisecond)->UseRealTime();
