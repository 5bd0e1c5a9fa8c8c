// The whole-object operations on a 30-million-voxel ball against OpenVDB on the same oneTBB
// threads: one whole smoothing pass against tools::Filter::mean of width 1, the resolution
// doubling against tools::resampleToMatch at half the voxel size, a hull of 6 against
// LevelSetFilter::offset and csgDifference, and re-voxelising the ball's own surface (about a
// million triangles) against tools::meshToLevelSet of the same triangles. Compare Ours/Vdb of
// each pair; every run starts from the untouched ball or a copy of it, made outside the timing.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/core/BinStream.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Times four edits of one density ball, each registered next to its level-set counterpart. A
// single Scene, built on first use, holds the ball, a triangulated copy of it, the level set made
// from it and its triangles as plain arrays. Benchmarks that edit the ball in place must put it
// back with Restore, because later iterations and later benchmarks start from the same object. The
// others work on copies made while the clock is paused, or only take the shared triangles as
// input.
constexpr float Ball = 193.0f; // 4/3 pi 193^3: 30.1 million voxels inside
constexpr float Width = 4.0f;  // the ramp across the surface (the objects' border width)

comms::cVec3 gCentre(0, 0, 0);
// The value is 0.5 on the surface, 1 at radius 191 and 0 at radius 195, so the ramp spans Width.
// Nothing is clamped here: the centre gives 48.75.
float SphereField(const comms::cVec3 &p) { return 0.5f + (Ball - (p - gCentre).Length()) / Width; }

struct Scene {
    VolumeObject Object, Meshed;
    VdbLevelSet Set;
    std::vector<std::array<float, 3>> Points;
    std::vector<std::array<uint32_t, 3>> Tris;
    Scene() {
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        static std::string Home = "/tmp/pelm-bench-whole-volume/";
        mkdir(Home.c_str(), 0700);
        cMain_WorkPath = Home.c_str();
        SetTempFileFolder(Home.c_str());
        VolumeUndo_InstallHooks();
        UndoMaster::Init();
        Object.CreateFuncShape(SphereField, gCentre, {gCentre, gCentre}, 0, false, false, false);
        DropBackups(Object);
        Set.FromDensity(Object, Width);
        Object.CopyTo(&Meshed, false);
        // The keys are gathered first because the threaded operation takes a list of cells; the
        // loop after it reads the Verts and Faces of each cell.
        VoxCellList All;
        hash_context c;
        while (auto *r = Meshed.Cells.next_key(c)) All.Add(r->key);
        Meshed.Perform_MT_Operation(All, &VolumeObject::AsCellOp<&VolumeObject::AddIndexedCellTriangulation>);
        hash_context m;
        while (VolumeCell **p = Meshed.Cells.next(m)) {
            const VolumeCellAttrib *a = (*p)->Attrib;
            if (a == nullptr) continue;
            // Face indices count from the cell's own first vertex, so Base shifts them into the
            // joint array: with 100 points already stored, local index 2 becomes 102. Vertices are
            // appended cell by cell and equal ones are not merged.
            const uint32_t Base = uint32_t(Points.size());
            for (int v = 0; v < a->Verts.Count(); v++) Points.push_back({a->Verts[v].Pos.x, a->Verts[v].Pos.y, a->Verts[v].Pos.z});
            // The bound skips an incomplete last triple: 7 indices give triangles at 0 and 3, and
            // nothing at 6.
            for (int f = 0; f + 2 < a->Faces.Count(); f += 3)
                Tris.push_back({Base + a->Faces[f], Base + a->Faces[f + 1], Base + a->Faces[f + 2]});
        }
        Meshed.RemeshCells.reset();
    }
};

// Built by the first benchmark that asks, before its timed loop, and never deleted, so repeated
// calls of a benchmark function reuse it.
Scene &TheScene() {
    static Scene *s = new Scene;
    return *s;
}

// Undoes an in-place edit, then clears the backup count and the remesh list so that neither
// carries over into the next iteration.
void Restore(VolumeObject &o) {
    o.RestoreFromBackup();
    o.BackupCount = 0;
    o.RemeshCells.reset();
}

void BM_OursTotalSmooth(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        s.Object.TotalSmooth(1);
        State.PauseTiming();
        Restore(s.Object);
        State.ResumeTiming();
    }
}

void BM_VdbFilterMean(benchmark::State &State) {
    Scene &s = TheScene();
    VdbLevelSet Work;
    for (auto _ : State) {
        State.PauseTiming();
        // Work still holds the smoothed result of the previous iteration; without this copy the
        // smoothing would pile up.
        Work.CopyFrom(s.Set);
        State.ResumeTiming();
        Work.FilterMean(1);
    }
}

void BM_OursGrowDencity(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        State.PauseTiming();
        // A fresh object per iteration keeps the shared ball at its own resolution, so each run
        // doubles from the same start.
        VolumeObject *Work = new VolumeObject;
        s.Object.CopyTo(Work, false);
        State.ResumeTiming();
        Work->GrowDencity();
        State.PauseTiming();
        delete Work;
        // Both globals are cleared with the object, so that neither can go on pointing at freed
        // memory in the next iteration.
        LastUsedVO = CurVObj = nullptr;
        UndoMaster::RemoveAllFromDisk();
        State.ResumeTiming();
    }
}

void BM_VdbResampleHalf(benchmark::State &State) {
    Scene &s = TheScene();
    VdbLevelSet Work;
    for (auto _ : State) {
        State.PauseTiming();
        Work.CopyFrom(s.Set);
        State.ResumeTiming();
        Work.Resample(0.5f);
    }
}

void BM_OursMakeHull(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        s.Object.MakeHull(6);
        State.PauseTiming();
        Restore(s.Object);
        State.ResumeTiming();
    }
}

void BM_VdbOffsetDifference(benchmark::State &State) {
    Scene &s = TheScene();
    VdbLevelSet Work, Inner;
    for (auto _ : State) {
        State.PauseTiming();
        Work.CopyFrom(s.Set);
        // Two copies are needed because the subtraction takes the offset ball away from one that
        // has not been offset.
        Inner.CopyFrom(s.Set);
        State.ResumeTiming();
        Inner.Offset(6);
        Work.Difference(Inner);
    }
}

void BM_OursMergeToThisVO(benchmark::State &State) {
    Scene &s = TheScene();
    // A plain counter, not a rate: it reports the size of the input mesh whatever the number of
    // iterations.
    State.counters["triangles"] = double(s.Tris.size());
    for (auto _ : State) {
        State.PauseTiming();
        VolumeObject *Work = new VolumeObject;
        s.Meshed.CopyTo(Work, false);
        State.ResumeTiming();
        Work->MergeToThisVO(comms::cMat4::Identity, true, true);
        State.PauseTiming();
        delete Work;
        LastUsedVO = CurVObj = nullptr;
        State.ResumeTiming();
    }
}

void BM_VdbMeshToLevelSet(benchmark::State &State) {
    Scene &s = TheScene();
    VdbLevelSet Work;
    for (auto _ : State) {
        // The input arrays stay the same between iterations, so there is nothing to restore and
        // the clock is never paused.
        Work.FromMesh(s.Points, s.Tris, 3);
    }
}

} // namespace

// Wall time is used throughout because the work is spread over threads, and the CPU time of the
// calling thread would leave out the workers' share.
BENCHMARK(BM_OursTotalSmooth)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbFilterMean)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursGrowDencity)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbResampleHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursMakeHull)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbOffsetDifference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursMergeToThisVO)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbMeshToLevelSet)->Unit(benchmark::kMillisecond)->UseRealTime();
