/*
 * Checks how a function is run over the faces of a mesh, split among worker threads: mode 0 takes
 * the whole mesh, mode 1 the dirty set and mode 2 the list of near faces. Some tests call
 * Apply_MT_Operation, which must leave CPMS pointing at PMS again; others hand single FaceTasks to
 * PMS_TaskThreadProc and set CPMS themselves. The face functions and the progress hook write what
 * they see into globals, which the fixture resets before a test and the assertions read once the
 * run has returned.
 */
#include "app/paintmesh/FaceWork.h"

#include "MeshBuild.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/ui/TextManager.h"
#include "app/utils/Threader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the per-face functions and hooks saw; plain globals, as the functions are plain pointers.
std::atomic<int> Visits[4096];
std::atomic<int> Calls{0};
std::atomic<bool> WrongMesh{false};
PolyMesh *Expected = nullptr;
// Has no lock, so Record fits only where a single thread visits the faces: a share called
// directly, or a run with one worker.
std::vector<int> Order;
// Written without a lock as well. It relies on progress being shown from the test's own thread,
// and ShownOffThread notes a breach of that.
std::vector<std::pair<int, std::string>> Shown;
std::atomic<bool> ShownOffThread{false};
std::thread::id TestThread;
DynArray<int, 15> Near;

// Several workers may be in here at once, hence the atomic counters. Face must be below 4096, the
// size of Visits, as the index is not checked.
void Count(int Face) {
    Visits[Face]++;
    Calls++;
    if (CPMS != Expected) {
        WrongMesh = true;
    }
}
void Record(int Face) { Order.push_back(Face); }

class FaceWork : public testing::Test {
protected:
    PolyMesh m;
    void SetUp() override {
        for (auto &v : Visits) {
            v = 0;
        }
        Calls = 0;
        WrongMesh = false;
        Expected = &m;
        Order.clear();
        Shown.clear();
        ShownOffThread = false;
        TestThread = std::this_thread::get_id();
        Near.Clear();
        cPaintMesh_Services::ShowProgress = [](int Percent, const char *Text) {
            if (std::this_thread::get_id() != TestThread) {
                ShownOffThread = true;
            }
            Shown.emplace_back(Percent, Text);
        };
        // The hook returns a reference, so the list has to outlive the call; being a global, it
        // can also be refilled between two runs.
        cPaintMesh_Services::NearFaces = []() -> const DynArray<int, 15> & { return Near; };
    }
    void TearDown() override {
        // Hooks and worker count are process-wide and would otherwise carry over into the next
        // test.
        cPaintMesh_Services::ResetAll();
        Threader::SetProcessorCount(0);
    }
    // Holds only if the counts were cleared since the last run. The total also catches visits to
    // indices outside the range, which the loop does not look at.
    void ExpectEveryFaceOnce(int Faces) {
        for (int f = 0; f < Faces; f++) {
            EXPECT_EQ(Visits[f], 1) << "face " << f;
        }
        EXPECT_EQ(Calls, Faces);
        EXPECT_FALSE(WrongMesh);
        EXPECT_EQ(CPMS, &PMS);
    }
};

TEST_F(FaceWork, OneWorkerReportsProgressAboutThirtyTimes) {
    Threader::SetProcessorCount(1);
    meshbuild::QuadGrid(m, 40, 25); // 1000 faces: a report every 34th face
    m.Apply_MT_Operation(0, Count, 10.0f, 50.0f);
    ExpectEveryFaceOnce(1000);
    // Reports fall on faces 33, 67 and so on up to 33 + 28 * 34 = 985, which makes 29. The first
    // shows 10 + 33 * 0.05 = 11.65, cut to 11; the last shows 59.25, cut to 59.
    ASSERT_EQ(Shown.size(), 29u);
    EXPECT_EQ(Shown.front().first, int(10.0f + 33.0f * 50.0f / 1000.0f));
    EXPECT_EQ(Shown.front().second, std::string(TextManager::GetText("LOAD_PROGRESS")));
    for (size_t i = 1; i < Shown.size(); i++) {
        EXPECT_LE(Shown[i - 1].first, Shown[i].first);
    }
    EXPECT_LT(Shown.back().first, 60);
}

TEST_F(FaceWork, SmallMeshReportsAtEveryFaceAndNoRangeReportsNothing) {
    Threader::SetProcessorCount(1);
    meshbuild::QuadGrid(m, 4, 3);
    m.Apply_MT_Operation(0, Count, 0.0f, 100.0f);
    EXPECT_EQ(Shown.size(), 12u);
    Shown.clear();
    m.Apply_MT_Operation(0, Count, 0.0f, 0.0f);
    EXPECT_TRUE(Shown.empty());
}

TEST_F(FaceWork, SharesTakeStridedScanPositions) {
    meshbuild::QuadGrid(m, 4, 4);
    // Dirty faces in a scan order unlike their indices.
    const unsigned int Added[10] = {9, 3, 14, 0, 7, 12, 1, 5, 15, 2};
    for (unsigned int f : Added) {
        meshbuild::GiveGrid(m, f);
        m.AddDirtyFace(f);
    }
    // Shares index into the order in which the hash set is walked, so that order is recorded first
    // and the expectations are given as positions in it.
    std::vector<unsigned int> Scan;
    hash_context c;
    while (unsigned int *f = m.DirtyFaces.next(c)) {
        Scan.push_back(*f);
    }
    ASSERT_EQ(Scan.size(), 10u);
    // Share k takes positions k, k + 4 and k + 8 while they are below 10, so two shares get three
    // faces and two get two.
    const std::vector<std::vector<int>> Want = {{0, 4, 8}, {1, 5, 9}, {2, 6}, {3, 7}};
    CPMS = &m;
    for (int k = 0; k < 4; k++) {
        FaceTask t;
        t.Mode = 1;
        t.Stride = 4;
        t.Start = k;
        t.Fn = Record;
        t.Dirty = Scan.data();
        t.DirtyCount = int(Scan.size());
        Order.clear();
        PMS_TaskThreadProc(t);
        std::vector<int> Expect;
        for (int i : Want[size_t(k)]) {
            Expect.push_back(int(Scan[size_t(i)]));
        }
        EXPECT_EQ(Order, Expect) << "share " << k;
        EXPECT_EQ(t.Done, 1);
    }
    CPMS = &PMS;

    // The whole run visits each dirty face once, and no other.
    Threader::SetProcessorCount(4);
    m.Apply_MT_Operation(1, Count, 0.0f, 0.0f);
    EXPECT_EQ(Calls, 10);
    for (unsigned int f : Added) {
        EXPECT_EQ(Visits[f], 1) << "face " << f;
    }
}

TEST_F(FaceWork, ModeZeroShareSkipsNothing) {
    meshbuild::QuadGrid(m, 3, 3);
    CPMS = &m;
    // Mode keeps its default and no dirty list is given. From 1 in steps of 4 the share reaches 1
    // and 5; the next, 9, is past the last face, 8.
    FaceTask t;
    t.Stride = 4;
    t.Start = 1;
    t.Fn = Record;
    PMS_TaskThreadProc(t);
    CPMS = &PMS;
    EXPECT_EQ(Order, (std::vector<int>{1, 5}));
}

TEST_F(FaceWork, ASharesEndBoundsItsScanPositions) {
    meshbuild::QuadGrid(m, 5, 2);
    std::vector<unsigned int> Scan = {9, 3, 0, 7, 1, 5};
    // End is exclusive and is cut to what there is: 7 to 99 gives 7, 8, 9 in a mesh of ten faces.
    // In mode 1 the numbers are positions in Scan, not faces, so 0 to 6 by 2 reads positions 0, 2,
    // 4 and yields faces 9, 0, 1.
    struct Row {
        int Mode, Start, Stride, End;
        std::vector<int> Want;
    } Rows[] = {
        {0, 2, 1, 6, {2, 3, 4, 5}},
        {0, 7, 1, 99, {7, 8, 9}},
        {0, 1, 3, 8, {1, 4, 7}},
        {0, 4, 1, 4, {}},
        {1, 1, 1, 4, {3, 0, 7}},
        {1, 0, 2, 6, {9, 0, 1}},
        {1, 5, 1, 99, {5}},
    };
    CPMS = &m;
    for (const Row &r : Rows) {
        FaceTask t;
        t.Mode = r.Mode;
        t.Start = r.Start;
        t.Stride = r.Stride;
        t.End = r.End;
        t.Fn = Record;
        t.Dirty = Scan.data();
        t.DirtyCount = int(Scan.size());
        Order.clear();
        PMS_TaskThreadProc(t);
        EXPECT_EQ(Order, r.Want) << "mode " << r.Mode << " from " << r.Start << " to " << r.End;
    }
    CPMS = &PMS;
}

// The threads that ran a face function.
std::mutex ThreadsLock;
std::set<std::thread::id> Threads;
void NoteThread(int Face) {
    Count(Face);
    {
        std::lock_guard<std::mutex> Guard(ThreadsLock);
        Threads.insert(std::this_thread::get_id());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(20)); // long enough for every thread to join in
}

TEST_F(FaceWork, ARunUsesAtMostTheWorkerCountAndShowsRisingProgress) {
    meshbuild::QuadGrid(m, 40, 25);
    for (int Workers : {2, 3}) {
        SCOPED_TRACE(Workers);
        Threader::SetProcessorCount(Workers);
        // SetUp clears these only once per test; without this the second worker count would find
        // faces visited twice.
        for (auto &v : Visits) {
            v = 0;
        }
        Calls = 0;
        Threads.clear();
        Shown.clear();
        m.Apply_MT_Operation(0, NoteThread, 20.0f, 60.0f);
        ExpectEveryFaceOnce(1000);
        // An upper bound only, since the scheduler may let fewer threads do all the work.
        EXPECT_LE(Threads.size(), size_t(Workers));
        EXPECT_FALSE(ShownOffThread);
        for (size_t i = 0; i < Shown.size(); i++) {
            EXPECT_GE(Shown[i].first, 20);
            EXPECT_LE(Shown[i].first, 80);
            if (i > 0) {
                EXPECT_LE(Shown[i - 1].first, Shown[i].first);
            }
        }
    }
}

TEST_F(FaceWork, NearFaceList) {
    meshbuild::QuadGrid(m, 4, 4);
    for (int Workers : {1, 8}) {
        SCOPED_TRACE(Workers);
        Threader::SetProcessorCount(Workers);
        Near.Clear();
        Calls = 0;
        m.Apply_MT_Operation(2, Count, 0.0f, 0.0f);
        EXPECT_EQ(Calls, 0);
        // Face 2 is listed twice and must be visited twice: duplicates are not dropped, so four
        // entries make four calls.
        for (int f : {7, 2, 11, 2}) {
            Near.Add(f);
        }
        for (auto &v : Visits) {
            v = 0;
        }
        m.Apply_MT_Operation(2, Count, 0.0f, 0.0f);
        EXPECT_EQ(Calls, 4);
        EXPECT_EQ(Visits[2], 2);
        EXPECT_EQ(Visits[7], 1);
        EXPECT_EQ(Visits[11], 1);
        EXPECT_FALSE(WrongMesh);
        EXPECT_EQ(CPMS, &PMS);
    }
    // With one worker the list's own order is kept. Order is still empty here, because Count does
    // not write to it.
    Threader::SetProcessorCount(1);
    m.Apply_MT_Operation(2, Record, 0.0f, 0.0f);
    EXPECT_EQ(Order, (std::vector<int>{7, 2, 11, 2}));
}

TEST_F(FaceWork, WorkerCountIsCappedAndFollowsTheMultiCoreSwitch) {
    Threader::SetProcessorCount(40);
    EXPECT_EQ(FaceWorkerCount(), 32);
    meshbuild::QuadGrid(m, 10, 10);
    m.Apply_MT_Operation(0, Count, 0.0f, 100.0f);
    ExpectEveryFaceOnce(100);
    // Only the thread that started the run shows progress.
    EXPECT_FALSE(ShownOffThread);

    // The processor count is still 40, so the single worker comes from the switch alone.
    cPaintMesh_Services::UseMultiCore = [] { return false; };
    EXPECT_EQ(FaceWorkerCount(), 1);
    Threader::SetProcessorCount(3);
    cPaintMesh_Services::UseMultiCore = [] { return true; };
    EXPECT_EQ(FaceWorkerCount(), 3);
}

TEST_F(FaceWork, EmptyMeshAndEmptyDirtySetDoNothing) {
    Threader::SetProcessorCount(4);
    m.Apply_MT_Operation(0, Count, 0.0f, 100.0f);
    m.Apply_MT_Operation(1, Count, 0.0f, 0.0f);
    // Now there are four faces but none is dirty, so mode 1 still has nothing to visit.
    meshbuild::QuadGrid(m, 2, 2);
    m.Apply_MT_Operation(1, Count, 0.0f, 0.0f);
    EXPECT_EQ(Calls, 0);
    EXPECT_TRUE(Shown.empty());
    EXPECT_EQ(CPMS, &PMS);
}

} // namespace
