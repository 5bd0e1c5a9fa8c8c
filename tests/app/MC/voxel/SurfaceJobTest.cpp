// The background fold-back job: starting, waiting with a clock of the test's own, applying,
// discarding, the swept-prism conversion, and the full conversion against the synchronous one.
#include "app/MC/voxel/SurfaceJob.h"
#include "app/MC/voxel/SurfaceFoldBack.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "tests/app/MC/CellSoup.h"
#include "tests/app/MC/MeshDistance.h"
#include "tests/app/MC/SurfaceEditScene.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <thread>

#include <tbb/global_control.h>

using comms::cVec3;

// Under ThreadSanitizer the loops run on the thread that starts them: the race checker cannot
// see oneTBB's hand-over between its (uninstrumented) workers, while the job thread and the
// main thread still run side by side.
#if defined(__SANITIZE_THREAD__)
#define PELM_RACE_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELM_RACE_CHECKED 1
#endif
#endif

namespace {

std::atomic<int> g_Now{0};        // the test clock, in milliseconds
std::atomic<float> g_Stage{0};
std::atomic<int> g_Hold{0};       // 0 free; 1 until the clock reaches g_Until; 2 until Abort; 3 until g_Release
std::atomic<int> g_Until{0};
std::atomic<int> g_Kind{0};       // the row's hold, kept after the job let go
std::atomic<bool> g_Release{false};
std::atomic<bool> g_AtCheckpoint{false};
std::atomic<bool> g_Holding{false}; // the job is held: the test clock runs only then

void HoldJob(int) {
    g_AtCheckpoint = true;
    g_Holding = g_Hold.load() != 0;
    switch (g_Hold.load()) {
    case 1:
        while (g_Now.load() < g_Until.load()) {
            std::this_thread::yield();
        }
        break;
    case 2:
        while (!PVB.Abort.load()) {
            std::this_thread::yield();
        }
        break;
    case 3:
        while (!g_Release.load()) {
            std::this_thread::yield();
        }
        break;
    default:
        break;
    }
    g_Hold = 0;
    g_Holding = false;
}

class SurfaceJob : public SurfaceEditScene {
protected:
    void SetUp() override {
#ifdef PELM_RACE_CHECKED
        Inline = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, 1);
#endif
        SurfaceEditScene::SetUp();
        Hooks();
    }
    std::unique_ptr<tbb::global_control> Inline;
    // ClearScene resets the voxel hooks: the rows that clear the scene install them again.
    static void Hooks() {
        g_Now = 0;
        g_Stage = 0;
        VoxToolSettings::CurrentMode = 0;
        g_Hold = 0;
        g_Release = false;
        g_AtCheckpoint = false;
        g_Holding = false;
        g_Kind = 0;
        cVoxel_Services::GetTimeMs = [] { return float(g_Now.load()); };
        cVoxel_Services::SetApplySurfaceStage = [](float p) { g_Stage = p; };
        cVoxel_Services::GetApplySurfaceStage = [] { return g_Stage.load(); };
        // The job's own work takes no time on this clock; only holding it does, until it is told
        // to stop or let go (a released job may still be waiting for a core: the clock must not
        // run out while it wakes).
        ParallelVOB::SleepMs = [](int Ms) {
            if (g_Holding && !g_Release && !PVB.Abort && !(g_Kind == 1 && g_Now >= g_Until)) {
                g_Now += Ms;
                std::this_thread::yield();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        };
        ParallelVOB::Checkpoint = HoldJob;
    }
    void TearDown() override {
        VoxToolSettings::CurrentMode = 0;
        g_Hold = 0;
        g_Release = true;
        if (PVB.Running) {
            PVB.Abort = true;
            PVB.Finish();
        }
        PVB.ReleaseCleaner(true);
        ParallelVOB::SleepMs = comms::cThread::Sleep;
        ParallelVOB::Checkpoint = [](int) {};
        cVoxel_Services::ResetAll();
        SurfaceEditScene::TearDown();
    }

    static VolumeObject &Ball(const char *Name) {
        VolumeObject &o = *AddVolume(Name);
        FillField(o, -14, 14, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 9.0f); });
        DropBackups(o);
        return o;
    }
    // Moves the vertices with x > 5 along x.
    static void Pull(VolumeObject &o, float Dist) {
        MoveVertices(o, [&](const cVec3 &p) { return p.x > 5 ? cVec3(Dist, 0, 0) : cVec3(0, 0, 0); });
    }
    static bool AnyRefVerts(VolumeObject &o) {
        hash_context c;
        while (VolumeCell **p = o.Cells.next(c)) {
            if ((*p)->Attrib != nullptr && (*p)->Attrib->RefVerts.Count() > 0) {
                return true;
            }
        }
        return false;
    }
    // Whether a cell still holds a block for reference vertices or the surface's undo copy,
    // even an empty one.
    static bool AnyDroppedBlock(VolumeObject &o) {
        hash_context c;
        while (VolumeCell **p = o.Cells.next(c)) {
            const VolumeCellAttrib *a = (*p)->Attrib;
            if (a != nullptr && (a->RefVerts.ToPtr() != nullptr || a->VertsBackup.ToPtr() != nullptr ||
                                 a->FacesBackup.ToPtr() != nullptr)) {
                return true;
            }
        }
        return false;
    }
    static bool AnyBackup(VolumeObject &o) {
        hash_context c;
        while (VolumeCell **p = o.Cells.next(c)) {
            if ((*p)->Backup != nullptr) {
                return true;
            }
        }
        return false;
    }
    static int InsideCount(VolumeObject &o) {
        int n = 0;
        for (const auto &s : Samples(o)) {
            n += s.second >= 32768 ? 1 : 0;
        }
        return n;
    }
    static uint16_t At(VolumeObject &o, int x, int y, int z) {
        VOCellCash c;
        return uint16_t(o.GetPreciseValue(x, y, z, c, false));
    }
};

} // namespace

TEST_F(SurfaceJob, WaitingForTheJob) {
    struct Row {
        const char *Why;
        int Hold;        // how the job is held at its first check
        int Until;       // clock for Hold 1
        float Move;      // pull along x
        bool Applied;    // the result reached the object
        int MinMs, MaxMs;
    };
    const Row Rows[] = {
        {"a 40 ms job is applied after about 40 ms", 1, 40, 3.0f, true, 40, 50},
        {"a stuck job is aborted after 30 s and not applied", 2, 0, 3.0f, false, 30000, 30010},
        {"a source without moved vertices", 0, 0, 0.0f, true, 0, 10},
    };
    for (const Row &r : Rows) {
        ClearScene();
        Hooks();
        UndoMaster::RemoveAllFromDisk();
        VolumeObject &o = Ball("Ball");
        BeginSurfaceEdit(o);
        Pull(o, r.Move);
        const auto Before = Samples(o);
        const int Level = UndoMaster::UndoLevel;
        g_Now = 0;
        g_Until = r.Until;
        g_Kind = r.Hold;
        g_Hold = r.Hold;
        o.ApplyMeshChangeOnTheFly();
        EXPECT_FALSE(o.SurfaceChangesPending) << r.Why << ": cleared at the start";
        EXPECT_TRUE(PVB.Running) << r.Why;
        EnsureFinishedPVB();
        EXPECT_FALSE(PVB.Running) << r.Why << ": the record is idle again";
        EXPECT_GE(g_Now.load(), r.MinMs) << r.Why;
        EXPECT_LE(g_Now.load(), r.MaxMs) << r.Why;
        EXPECT_EQ(g_Stage.load(), 0.0f) << r.Why;
        if (r.Applied) {
            EXPECT_EQ(Samples(o) != Before, r.Move != 0) << r.Why;
            EXPECT_FALSE(AnyRefVerts(o)) << r.Why;
            EXPECT_FALSE(AnyBackup(o)) << r.Why;
            EXPECT_FALSE(o.SurfaceChangesPending) << r.Why;
            EXPECT_EQ(UndoMaster::UndoLevel, Level + (r.Move != 0 ? 1 : 0)) << r.Why << ": an undo step when cells changed";
        } else {
            EXPECT_EQ(Samples(o), Before) << r.Why;
            EXPECT_TRUE(AnyRefVerts(o)) << r.Why << ": the edits are kept";
            EXPECT_TRUE(o.SurfaceChangesPending) << r.Why << ": and pending for the next fold-back";
            EXPECT_EQ(UndoMaster::UndoLevel, Level) << r.Why;
            // The next fold-back applies them.
            o.ApplyMeshChange(false);
            EXPECT_NE(Samples(o), Before) << r.Why;
        }
        PVB.ReleaseCleaner(true);
    }
}

TEST_F(SurfaceJob, SecondStartIgnoredAndFrameCellsRefreshedButUnchanged) {
    VolumeObject &o = Ball("Ball");
    BeginSurfaceEdit(o);
    Pull(o, 3.0f);
    g_Hold = 3;
    o.ApplyMeshChangeOnTheFly();
    const comms::cThread::Handle First = PVB.JobThread;
    ASSERT_NE(First, comms::cThread::Handle(0));
    while (!g_AtCheckpoint) {
        std::this_thread::yield();
    }
    EXPECT_EQ(g_Stage.load(), 20.0f) << "both copying passes done";
    // The frame cells as copied, and the source's samples there.
    std::map<std::array<int, 3>, std::vector<uint16_t>> Frame;
    {
        hash_context c;
        while (auto *k = PVB.Clone->Cells.next_key(c)) {
            if ((k->value->Flags & VolumeCell::Locked) != 0) {
                const int x = int32_t(k->key.V1), y = int32_t(k->key.V2), z = int32_t(k->key.V3);
                std::vector<uint16_t> v;
                for (int i = 0; i < 8; i++) {
                    v.push_back(At(o, 8 * x + i, 8 * y + i, 8 * z + i));
                }
                Frame[{x, y, z}] = v;
            }
        }
    }
    ASSERT_FALSE(Frame.empty());
    o.SurfaceChangesPending = false;
    o.ApplyMeshChangeOnTheFly();
    EXPECT_EQ(PVB.JobThread, First) << "a second start is ignored";
    EXPECT_EQ(PVB.StartParallelThread(), comms::cThread::Handle(0));
    o.RemeshCells.reset();
    g_Release = true;
    EnsureFinishedPVB();
    ASSERT_FALSE(PVB.Running);
    for (const auto &[k, v] : Frame) {
        const unsigned *Mark = o.RemeshCells.get(VolumeObject::Key(k[0], k[1], k[2]));
        ASSERT_NE(Mark, nullptr) << "frame cell refreshed";
        EXPECT_EQ(*Mark, 2u) << "surface only";
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(At(o, 8 * k[0] + i, 8 * k[1] + i, 8 * k[2] + i), v[size_t(i)]) << "frame samples unchanged";
        }
    }
    EXPECT_TRUE(PVB.CleanerStarted || PVB.RetiredClone == nullptr);
    // A later frame releases the cleaner once it is done.
    for (int i = 0; i < 60000 && PVB.CleanerStarted; i++) {
        o.ProcessMeshChange();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(PVB.CleanerStarted);
}

TEST_F(SurfaceJob, EditsDuringTheJobDiscardItAndStayPending) {
    VolumeObject &o = Ball("Ball");
    BeginSurfaceEdit(o);
    Pull(o, 3.0f);
    const auto Before = Samples(o);
    g_Hold = 3;
    o.ApplyMeshChangeOnTheFly();
    // The user edits again while the job runs.
    Pull(o, 1.0f);
    o.SurfaceChangesPending = true;
    o.ProcessMeshChange();
    EXPECT_TRUE(PVB.Abort);
    EXPECT_TRUE(PVB.Running) << "the job finishes its pass first";
    g_Release = true;
    for (int i = 0; i < 60000 && PVB.Running; i++) {
        o.ProcessMeshChange();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(PVB.Running) << "discarded";
    EXPECT_EQ(Samples(o), Before);
    EXPECT_TRUE(AnyRefVerts(o));
    EXPECT_TRUE(o.SurfaceChangesPending);
    // Both edits (4 voxels in all) are folded back by the next fold-back.
    o.ApplyMeshChange(false);
    EXPECT_GE(At(o, 12, 0, 0), 32768);
    EXPECT_FALSE(AnyRefVerts(o));
}

TEST_F(SurfaceJob, Mode53UsesPrisms) {
    struct Row {
        const char *Why;
        float Move;
        int Sign; // of the change in inside samples
    };
    const Row Rows[] = {
        {"a pulled surface is merged as a union", 3.0f, 1},
        {"a pushed surface is subtracted", -3.0f, -1},
    };
    for (const Row &r : Rows) {
        ClearScene();
        Hooks();
        VolumeObject &o = Ball("Ball");
        BeginSurfaceEdit(o);
        Pull(o, r.Move);
        const int Before = InsideCount(o);
        const uint16_t FarSide = At(o, -6, 0, 0);
        VoxToolSettings::CurrentMode = 53;
        o.ApplyMeshChangeOnTheFly();
        EXPECT_EQ(PVB.Mode, 1) << r.Why;
        EnsureFinishedPVB();
        ASSERT_FALSE(PVB.Running) << r.Why;
        const int After = InsideCount(o);
        EXPECT_EQ(After > Before ? 1 : (After < Before ? -1 : 0), r.Sign) << r.Why;
        if (r.Move > 0) {
            EXPECT_GE(At(o, 10, 0, 0), 32768) << r.Why;
        } else {
            EXPECT_LT(At(o, 7, 0, 0), 32768) << r.Why;
        }
        // Voxels of the reached cells outside the prisms are kept.
        EXPECT_GE(At(o, 3, 0, 0), 32768) << r.Why;
        EXPECT_EQ(At(o, -6, 0, 0), FarSide) << r.Why;
        EXPECT_FALSE(AnyRefVerts(o)) << r.Why;
        PVB.ReleaseCleaner(true);
    }
}

TEST_F(SurfaceJob, EditsRacingARunningJob) {
    // The main thread strokes the source, writes its samples and remeshes another object while
    // the job merges and re-triangulates (run under ThreadSanitizer too). The job pauses briefly
    // at each check so that its passes interleave with the edits.
    ParallelVOB::Checkpoint = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    for (int Mode : {0, 53}) {
        ClearScene();
        Hooks();
        ParallelVOB::Checkpoint = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
        VoxToolSettings::CurrentMode = Mode;
        VolumeObject &o = Ball("Ball");
        VolumeObject &Other = Ball("Other");
        BeginSurfaceEdit(o);
        Pull(o, 3.0f);
        o.ApplyMeshChangeOnTheFly();
        int Edits = 0;
        for (int i = 0; i < 60000 && PVB.Running; i++) {
            if (i < 8) {
                Pull(o, 0.25f);
            }
            VOCellCash c;
            o.SetPreciseValue(-9, i % 5 - 2, 0, 65535, c);
            Other.SetPreciseValue(i % 5 - 2, -9, 0, 65535, c);
            Other.UpdateMesh(false);
            o.SurfaceChangesPending = true;
            o.ProcessMeshChange();
            Edits++;
        }
        ASSERT_FALSE(PVB.Running) << Mode;
        EXPECT_GT(Edits, 0) << Mode;
        EXPECT_TRUE(o.SurfaceChangesPending) << Mode << ": the edits stay pending";
        EXPECT_TRUE(AnyRefVerts(o)) << Mode;
        o.ApplyMeshChange(false);
        // The tip of the ball (x 9.3) pulled 3 voxels and then a quarter voxel per stroke.
        const int Tip = int(12.3f + 0.25f * float(std::min(Edits, 8)) - 0.5f);
        EXPECT_GE(At(o, Tip, 0, 0), 32768) << Mode << ": every pull is folded back by the next fold-back";
        EXPECT_FALSE(AnyRefVerts(o)) << Mode;
        PVB.ReleaseCleaner(true);
    }
}

namespace {

VdbMesh Remeshed(VolumeObject &o) {
    MeshAll(o);
    const VdbMesh m = CellSoup(o);
    VdbLevelSet Ls;
    Ls.FromMesh(m.Points, m.Triangles, 3.0f);
    return Ls.ToMesh();
}

} // namespace

TEST_F(SurfaceJob, FullJobWithinOneVoxelOfTheSynchronousFoldBack) {
    auto Edit = [](VolumeObject &o) {
        BeginSurfaceEdit(o);
        MoveVertices(o, [](const cVec3 &p) {
            const float Len = p.Length();
            const float t = std::clamp((p.x / Len - 0.7071f) / (0.9f - 0.7071f), 0.0f, 1.0f);
            return p / Len * (3 * t * t * (3 - 2 * t));
        });
    };
    VolumeObject &Sync = Ball("Sync");
    Edit(Sync);
    Sync.ApplyMeshChange(false);
    VolumeObject &Job = Ball("Job");
    Edit(Job);
    Job.ApplyMeshChangeOnTheFly();
    EnsureFinishedPVB();
    ASSERT_FALSE(PVB.Running);
    const VdbMesh A = Remeshed(Sync), B = Remeshed(Job);
    ASSERT_GT(A.Points.size(), 100u);
    ASSERT_GT(B.Points.size(), 100u);
    EXPECT_LT(FarthestFromSurface(A.Points, B.Points, B.Triangles), 1.0f);
    EXPECT_LT(FarthestFromSurface(B.Points, A.Points, A.Triangles), 1.0f);
}

TEST_F(SurfaceJob, UndoRestoresTheSamplesAndTheEditedSurface) {
    // The undo copies are taken when the result is applied: undoing the step gives back the
    // samples and the moved vertices as they were when the job started.
    for (int Mode : {0, 53}) {
        ClearScene();
        Hooks();
        UndoMaster::RemoveAllFromDisk();
        VoxToolSettings::CurrentMode = Mode;
        VolumeObject &o = Ball("Ball");
        BeginSurfaceEdit(o);
        Pull(o, 3.0f);
        const auto Before = Samples(o);
        const auto Surface = CellSoup(o);
        const int Level = UndoMaster::UndoLevel;
        o.ApplyMeshChangeOnTheFly();
        EnsureFinishedPVB();
        ASSERT_FALSE(PVB.Running) << Mode;
        ASSERT_EQ(UndoMaster::UndoLevel, Level + 1) << Mode;
        ASSERT_NE(Samples(o), Before) << Mode;
        UndoMaster::Undo();
        EXPECT_EQ(Samples(o), Before) << Mode;
        const auto Undone = CellSoup(o);
        EXPECT_EQ(Undone.Points.size(), Surface.Points.size()) << Mode;
        EXPECT_TRUE(Undone.Points == Surface.Points) << Mode << ": the pulled vertices are back";
        PVB.ReleaseCleaner(true);
    }
}

TEST_F(SurfaceJob, UndoCopiesOfAnObjectOutsideTheTreeAreFreedBeforeItGoes) {
    // Outside the tree the record takes none of the object's undo copies: the apply unlinks them
    // and the cleaner frees them into the object's pools, so clearing or deleting the object
    // right after waits for it (the sanitizer build sees a write into released pools).
    enum { Wait, ClearAtOnce, DeleteAtOnce };
    for (int Row : {Wait, ClearAtOnce, DeleteAtOnce}) {
        auto *o = new VolumeObject;
        FillField(*o, -14, 14, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 9.0f); });
        DropBackups(*o);
        CurVObj = o;
        BeginSurfaceEdit(*o);
        Pull(*o, 3.0f);
        const auto Before = Samples(*o);
        o->ApplyMeshChangeOnTheFly();
        EnsureFinishedPVB();
        ASSERT_FALSE(PVB.Running) << Row;
        if (Row == Wait) {
            EXPECT_NE(Samples(*o), Before);
            EXPECT_FALSE(AnyBackup(*o));
            EXPECT_FALSE(AnyDroppedBlock(*o));
            EXPECT_EQ(o->BackupList.Count(), 0);
            PVB.ReleaseCleaner(true);
            // Every cell record the pool hands out again belongs to a cell of the object.
            const int InUse = o->CellPool.GetBlockCount() * 256 - o->CellPool.GetFreeCount();
            EXPECT_EQ(InUse, o->Cells.elem_count());
        } else if (Row == ClearAtOnce) {
            o->Clear();
            EXPECT_EQ(o->Cells.elem_count(), 0);
        }
        CurVObj = LastUsedVO = nullptr;
        delete o;
        PVB.ReleaseCleaner(true);
    }
}
