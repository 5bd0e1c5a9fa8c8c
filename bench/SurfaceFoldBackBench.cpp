// Surface-mode fold-back and the layer cache against OpenVDB on the same oneTBB threads.
// - Fold-back: 50,000 vertices of about 500 cells of a ball's surface pushed out up to 3 voxels
//   and folded into the samples (ApplyMeshChange, undo record included), against
//   tools::meshToLevelSet of the edited patch plus tools::csgUnion into the ball's level set.
// - Cache: caching a 300,000-cell layer with a half-size proxy and uncaching it (file write,
//   proxy resample, file read and check), against io::File write and read of the layer's level
//   set plus tools::resampleToMatchingGrid to the proxy's voxel size.
// - The background job on the same edit: the main thread's share (the copy before the job
//   starts, and the copy-back with its undo record once it has finished; the job's own work and
//   the wait for it are not timed), against the synchronous fold-back above.
// - The simplified conversion (ApplySimplifiedMeshChange, union, undo record included) of the
//   same edit, against tools::meshToLevelSet of the same open slabs plus tools::csgUnion.
// Compare Ours/Vdb of each pair, and OursJobMainThread/OursFoldBack, also as main_cpu_ms (the
// main thread's CPU time per edit; the fold-back's workers are not in it). Setup and copies are
// outside the timing.
#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/SurfaceFoldBack.h"
#include "app/MC/voxel/SurfaceJob.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/core/BinStream.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using comms::cVec3;

namespace {

// CPU time of the calling thread in seconds: on a loaded machine the wall time of one thread
// mostly measures waiting to be scheduled.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

uint16_t Density(float Inside) { return uint16_t(std::clamp(0.5f + Inside / 4.0f, 0.0f, 1.0f) * 65535.0f); }

// A ball of radius R about the origin: interior cells uniform, the shell's cells sampled.
void FillBall(VolumeObject &o, float R) {
    const int n = int(std::ceil(R / 8)) + 1;
    VOCellCash Cache;
    for (int k = -n; k <= n; k++) {
        for (int j = -n; j <= n; j++) {
            for (int i = -n; i <= n; i++) {
                float Far = 0, Near = 1e9f;
                for (int c = 0; c < 8; c++) {
                    const cVec3 p(float(8 * (i + (c & 1))), float(8 * (j + ((c >> 1) & 1))), float(8 * (k + (c >> 2))));
                    Far = std::max(Far, p.Length());
                    Near = std::min(Near, p.Length());
                }
                if (Far < R - 4) {
                    if (VolumeCell *Cell = o.GetCell(i, j, k, true, false, false)) {
                        Cell->Uniform = 65535;
                        Cell->Flags |= VolumeCell::HasInside;
                    }
                } else if (Near < R + 4 || (i == 0 && j == 0 && k == 0)) {
                    for (int z = 8 * k; z <= 8 * k + 8; z++) {
                        for (int y = 8 * j; y <= 8 * j + 8; y++) {
                            for (int x = 8 * i; x <= 8 * i + 8; x++) {
                                const float d = R - std::sqrt(float(x * x + y * y + z * z) + 0.07f);
                                o.SetPreciseValue(x, y, z, Density(d), Cache);
                            }
                        }
                    }
                }
            }
        }
    }
}

void Soup(VolumeObject &o, VdbMesh &m, bool OnlyEdited) {
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr || (OnlyEdited && a->RefVerts.Count() == 0)) {
            continue;
        }
        const uint32_t Base = uint32_t(m.Points.size());
        for (int i = 0; i < a->Verts.Count(); i++) {
            m.Points.push_back({a->Verts[i].Pos.x, a->Verts[i].Pos.y, a->Verts[i].Pos.z});
        }
        for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
            m.Triangles.push_back({Base + a->Faces[f], Base + a->Faces[f + 1], Base + a->Faces[f + 2]});
        }
    }
}

constexpr float FoldR = 110.0f;
constexpr float CapCos = 0.82f;

// Marks the cap's cells as edited and pushes their vertices out; answers the vertices moved.
int EditCap(VolumeObject &o, int &CellsEdited) {
    int Moved = 0;
    CellsEdited = 0;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr || a->Verts.Count() == 0) {
            continue;
        }
        const cVec3 First = a->Verts[0].Pos;
        if (First.x / First.Length() < CapCos) {
            continue;
        }
        CellsEdited++;
        a->RefVerts.Free();
        a->RefVerts.AddValues(a->Verts.ToPtr(), a->Verts.Count());
        for (int i = 0; i < a->Verts.Count(); i++) {
            const cVec3 p0 = a->Verts[i].Pos;
            const float t = std::clamp((p0.x / p0.Length() - CapCos) / (1 - CapCos), 0.0f, 1.0f);
            a->Verts[i].Pos = p0 + p0 / p0.Length() * (0.5f + 2.5f * t);
            Moved++;
        }
    }
    o.SurfaceMode = true;
    return Moved;
}

struct FoldScene {
    VolumeObject Ball;
    VdbLevelSet BallSet;
    FoldScene() {
        FillBall(Ball, FoldR);
        MeshAll(Ball);
        VdbMesh m;
        Soup(Ball, m, false);
        BallSet.FromMesh(m.Points, m.Triangles, 3.0f);
    }
};

FoldScene &TheFold() {
    static FoldScene *s = [] {
        static std::string Tmp = [] {
            char Dir[] = "/tmp/foldbenchXXXXXX";
            const char *d = mkdtemp(Dir);
            return std::string(d != nullptr ? d : "");
        }();
        if (Tmp.empty()) {
            Tmp = "/tmp";
        } else {
            // The steps and the lock the run leaves go with their folder (registered after Tmp
            // exists, so run before it goes).
            std::atexit([] {
                std::error_code Ignored;
                std::filesystem::remove_all(Tmp, Ignored);
            });
        }
        // The undo steps go under the scratch folder, as under the program's work folder: with no
        // work path they went beside the binary while their stale files were looked for in the
        // working directory, so each step was moved over the last one.
        cMain_WorkPath = Tmp.c_str();
        SetTempFileFolder(Tmp.c_str());
        VolumeUndo_InstallHooks();
        UndoMaster::Init();
        return new FoldScene;
    }();
    return *s;
}

void BM_OursFoldBack(benchmark::State &State) {
    FoldScene &s = TheFold();
    int Moved = 0, CellsEdited = 0;
    double Cpu = 0;
    for (auto _ : State) {
        State.PauseTiming();
        auto o = std::make_unique<VolumeObject>();
        s.Ball.CopyTo(o.get(), false);
        Moved = EditCap(*o, CellsEdited);
        CurVObj = LastUsedVO = o.get();
        State.ResumeTiming();
        const double c0 = ThreadCpuSeconds();
        o->ApplyMeshChange(false);
        Cpu += ThreadCpuSeconds() - c0;
        State.PauseTiming();
        CurVObj = LastUsedVO = nullptr;
        UndoMaster::RemoveAllFromDisk();
        o.reset();
        State.ResumeTiming();
    }
    State.counters["moved"] = double(Moved);
    State.counters["cells"] = double(CellsEdited);
    State.counters["main_cpu_ms"] = benchmark::Counter(Cpu * 1e3, benchmark::Counter::kAvgIterations);
}

// The peer's side of an edit: the triangles Patch makes of the edited ball to a level set, united
// with the ball's.
void VdbPatchUnion(benchmark::State &State, void (*Patch)(VolumeObject &, VdbMesh &)) {
    FoldScene &s = TheFold();
    VolumeObject Edited;
    s.Ball.CopyTo(&Edited, false);
    int CellsEdited = 0;
    EditCap(Edited, CellsEdited);
    VdbMesh Tris;
    Patch(Edited, Tris);
    for (auto _ : State) {
        State.PauseTiming();
        auto a = std::make_unique<VdbLevelSet>();
        a->CopyFrom(s.BallSet);
        auto b = std::make_unique<VdbLevelSet>();
        State.ResumeTiming();
        b->FromMesh(Tris.Points, Tris.Triangles, 3.0f);
        a->Union(*b);
        State.PauseTiming();
        a.reset();
        b.reset();
        State.ResumeTiming();
    }
    State.counters["triangles"] = double(Tris.Triangles.size());
}

void EditedSoup(VolumeObject &o, VdbMesh &m) { Soup(o, m, true); }

void BM_VdbMeshToLevelSetUnion(benchmark::State &State) { VdbPatchUnion(State, EditedSoup); }

void BM_OursJobMainThread(benchmark::State &State) {
    FoldScene &s = TheFold();
    using Clock = std::chrono::steady_clock;
    int Moved = 0, CellsEdited = 0;
    double Cpu = 0;
    for (auto _ : State) {
        auto o = std::make_unique<VolumeObject>();
        s.Ball.CopyTo(o.get(), false);
        Moved = EditCap(*o, CellsEdited);
        CurVObj = LastUsedVO = o.get();
        const auto t0 = Clock::now();
        const double c0 = ThreadCpuSeconds();
        o->ApplyMeshChangeOnTheFly();
        const double c1 = ThreadCpuSeconds();
        const auto t1 = Clock::now();
        while (PVB.Running.load() && !PVB.Finished.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const auto t2 = Clock::now();
        const double c2 = ThreadCpuSeconds();
        o->ProcessMeshChange();
        Cpu += (c1 - c0) + (ThreadCpuSeconds() - c2);
        const auto t3 = Clock::now();
        if (PVB.Running.load()) {
            State.SkipWithError("the job was not applied");
            break;
        }
        State.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count());
        PVB.ReleaseCleaner(true);
        CurVObj = LastUsedVO = nullptr;
        UndoMaster::RemoveAllFromDisk();
    }
    State.counters["moved"] = double(Moved);
    State.counters["cells"] = double(CellsEdited);
    State.counters["main_cpu_ms"] = benchmark::Counter(Cpu * 1e3, benchmark::Counter::kAvgIterations);
}

// The open slabs ApplySimplifiedMeshChange merges for the edited cells: the inner and the outer
// triangle of every moved triangle.
void Slabs(VolumeObject &o, VdbMesh &m) {
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr || a->Verts.Count() == 0 || a->Verts.Count() != a->RefVerts.Count()) {
            continue;
        }
        for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
            const int i[3] = {a->Faces[f], a->Faces[f + 1], a->Faces[f + 2]};
            cVec3 In[3], Out[3];
            bool Moved = false;
            for (int k = 0; k < 3; k++) {
                const cVec3 C = a->Verts[i[k]].Pos, R = a->RefVerts[i[k]].Pos, N = a->RefVerts[i[k]].Normal;
                Moved = Moved || C != R;
                const cVec3 D = cVec3::Dot(N, R - C) < 0 ? cVec3(0, 0, 0) : R - C;
                const float L = D.Length();
                In[k] = C + N * (5.0f * (L <= 0.2f ? 0.75f * std::exp(-50.0f * L) : 0.0f));
                Out[k] = C + D + N * 5.0f;
            }
            if (!Moved) {
                continue;
            }
            for (const cVec3 &q : {In[0], In[2], In[1], Out[2], Out[0], Out[1]}) {
                m.Points.push_back({q.x, q.y, q.z});
            }
            const uint32_t b = uint32_t(m.Points.size()) - 6;
            m.Triangles.push_back({b, b + 1, b + 2});
            m.Triangles.push_back({b + 3, b + 4, b + 5});
        }
    }
}

void BM_OursSimplified(benchmark::State &State) {
    FoldScene &s = TheFold();
    int CellsEdited = 0;
    for (auto _ : State) {
        State.PauseTiming();
        auto o = std::make_unique<VolumeObject>();
        s.Ball.CopyTo(o.get(), false);
        EditCap(*o, CellsEdited);
        CurVObj = LastUsedVO = o.get();
        State.ResumeTiming();
        o->ApplySimplifiedMeshChange(MeshMerger::Union);
        State.PauseTiming();
        mr.Clear();
        CurVObj = LastUsedVO = nullptr;
        UndoMaster::RemoveAllFromDisk();
        o.reset();
        State.ResumeTiming();
    }
    State.counters["cells"] = double(CellsEdited);
}

void BM_VdbSlabsToLevelSetUnion(benchmark::State &State) { VdbPatchUnion(State, Slabs); }

constexpr float CacheR = 332.0f;

struct CacheScene {
    std::string Dir;
    VolumeObject *Layer = nullptr;
    VdbLevelSet LayerSet;
    CacheScene() {
        char Tmp[] = "/tmp/cachebenchXXXXXX";
        const char *d = mkdtemp(Tmp);
        Dir = std::string(d != nullptr ? d : "/tmp") + "/Cache";
        static std::string Folder;
        Folder = Dir;
        cVoxelCache_Services::CacheFolder = [] { return Folder.c_str(); };
        cVoxelCache_Services::CachingMethod = [] { return 1; };
        // Both sides skip drawing: the peer builds no mesh either.
        cVoxelCache_Services::Remesh = [](VolumeObject *) {};
        Layer = new VolumeObject;
        Layer->LayerName.Assign("Bench");
        VTree.Add(Layer);
        CurVTree = &VTree;
        FillBall(*Layer, CacheR);
        MeshAll(*Layer);
        VdbMesh m;
        Soup(*Layer, m, false);
        LayerSet.FromMesh(m.Points, m.Triangles, 3.0f);
    }
};

CacheScene &TheCache() {
    static CacheScene *s = new CacheScene;
    return *s;
}

void BM_OursCacheUncache(benchmark::State &State) {
    CacheScene &s = TheCache();
    for (auto _ : State) {
        const bool Cached = s.Layer->ToCache();
        const bool Restored = s.Layer->FromCache();
        if (!Cached || !Restored) {
            State.SkipWithError("cache round trip failed");
            break;
        }
    }
    State.counters["cells"] = double(s.Layer->Cells.elem_count());
}

void BM_VdbWriteReadResample(benchmark::State &State) {
    CacheScene &s = TheCache();
    const std::string Path = s.Dir + "/../layer.vdb";
    for (auto _ : State) {
        State.PauseTiming();
        auto In = std::make_unique<VdbLevelSet>();
        auto Proxy = std::make_unique<VdbLevelSet>();
        Proxy->CopyFrom(s.LayerSet);
        State.ResumeTiming();
        const bool Written = s.LayerSet.Write(Path.c_str());
        Proxy->Resample(1.0f / 0.495f);
        const bool Read = In->Read(Path.c_str());
        if (!Written || !Read) {
            State.SkipWithError("OpenVDB file round trip failed");
            break;
        }
        State.PauseTiming();
        In.reset();
        Proxy.reset();
        State.ResumeTiming();
    }
    State.counters["voxels"] = double(s.LayerSet.ActiveVoxels());
}

} // namespace

BENCHMARK(BM_OursFoldBack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbMeshToLevelSetUnion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursJobMainThread)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_OursSimplified)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbSlabsToLevelSetUnion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OursCacheUncache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VdbWriteReadResample)->Unit(benchmark::kMillisecond)->UseRealTime();
