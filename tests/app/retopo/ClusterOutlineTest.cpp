// The island outline: stretch values from an injected flattener, the size limits, and the
// worker's rules: one request at a time, and a result dropped after a store or restore of the
// mesh or a change of its face count.
#include "app/core/BinStream.h"
#include "app/retopo/ClusterThreadStorage.h"
#include "app/retopo/RetopoServices.h"
#include "app/retopo/UV_map_Tool.h"
#include "comms/platform/cThread.h"
#include "tests/app/retopo/Shapes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using comms::cVec3;
using namespace retopotest;

namespace {

// Flattens by dropping z, u scaled by Squash; one triangle fan per face.
float Squash = 1.0f;
std::atomic<bool> Hold{false};
std::atomic<int> Flattened{0};

bool Flatten(ClusteredMesh &M, unsigned int Island, DynArray<ClusterVertex> &P, DynArray<int32_t> &T) {
    while (Hold.load()) {
        comms::cThread::Sleep(1);
    }
    Flattened++;
    DynArray<unsigned int> L;
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (M.Faces[f].island != int(Island) || M.ToDA(unsigned(f), L) < 3) {
            continue;
        }
        const int Base = P.Count();
        for (int k = 0; k < L.Count(); k++) {
            const cVec3 &p = M.Verts[int(L[k])];
            P.Add(ClusterVertex{p.x, p.y, p.z, p.x * Squash, p.y});
        }
        for (int k = 2; k < L.Count(); k++) {
            for (int32_t v : {f, Base, Base + k - 1, Base + k}) {
                T.Add(v);
            }
        }
    }
    return true;
}

bool Refuse(ClusteredMesh &, unsigned int, DynArray<ClusterVertex> &, DynArray<int32_t> &) { return false; }

class Outline : public ::testing::Test {
protected:
    void SetUp() override {
        Saved = RetopoServices::FlattenIsland;
        RetopoServices::FlattenIsland = Flatten;
        Squash = 1.0f;
        Hold = false;
        // The program run by the screen tests installs its retopology tool, which uvtool()
        // would otherwise fall back to.
        KeptRetopo = UV_map_Tool::RetopoInstance, KeptLast = UV_map_Tool::LastActive;
        UV_map_Tool::RetopoInstance = UV_map_Tool::LastActive = nullptr;
    }
    void TearDown() override {
        Hold = false;
        RetopoServices::FlattenIsland = Saved;
        UV_map_Tool::RetopoInstance = KeptRetopo, UV_map_Tool::LastActive = KeptLast;
    }
    bool (*Saved)(ClusteredMesh &, unsigned int, DynArray<ClusterVertex> &, DynArray<int32_t> &) = nullptr;
    UV_map_Tool *KeptRetopo = nullptr, *KeptLast = nullptr;
};

// Face 0 a unit square, face 1 twice as wide in 3D: its UV area over 3D area is the same.
Shape TwoSquares(float w) {
    Shape S;
    for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(1, 0, 0), cVec3(1, 1, 0), cVec3(0, 1, 0), cVec3(1 + w, 0, 0),
                           cVec3(1 + w, 1, 0)}) {
        S.P.push_back(p);
    }
    S.F = {{0, 1, 2, 3}, {1, 4, 5, 2}};
    return S;
}

TEST_F(Outline, StretchAndLimits) {
    struct Row {
        const char *Name;
        float Squash;
        int Grid; // 0: the two squares
        bool Refused;
        bool Empty;
        float Stretch0, Stretch1;
    } Rows[] = {
        {"even", 1.0f, 0, false, false, 1.0f, 1.0f},
        {"collapsed", 0.0f, 0, false, false, 0.0f, 0.0f},
        {"refused", 1.0f, 0, true, false, 0, 0},
        {"more than 10,000 faces", 1.0f, 101, false, true, 0, 0},
    };
    for (const Row &r : Rows) {
        ClusteredMesh m;
        Load(m, r.Grid == 0 ? TwoSquares(1.0f) : Grid(r.Grid, r.Grid, 1.0f));
        m.ExpandClusters(nullptr);
        Squash = r.Squash;
        RetopoServices::FlattenIsland = r.Refused ? Refuse : Flatten;
        ClusterPoly *o = m.CalcClusterInfo(1);
        if (r.Refused) {
            EXPECT_EQ(o, nullptr) << r.Name;
            continue;
        }
        ASSERT_NE(o, nullptr) << r.Name;
        if (r.Empty) {
            EXPECT_EQ(o->points.Count(), 0) << r.Name;
            EXPECT_EQ(o->polygons.Count(), 0) << r.Name;
        } else {
            EXPECT_EQ(o->polygons.Count(), 4 * 5) << r.Name;
            EXPECT_FLOAT_EQ(m.Faces[0].stretch, r.Stretch0) << r.Name;
            EXPECT_FLOAT_EQ(m.Faces[1].stretch, r.Stretch1) << r.Name;
            EXPECT_FLOAT_EQ(o->width, 2.0f * r.Squash) << r.Name;
            EXPECT_FLOAT_EQ(o->height, 1.0f) << r.Name;
        }
        delete o;
    }
}

// Runs the worker to its end and stores what it gives.
bool Finish(UV_map_Tool &t) {
    while (t.ClusterStorage.running.load() != 0) {
        comms::cThread::Sleep(1);
    }
    return t.ClusterStorage.StoreFinished();
}

TEST_F(Outline, WorkerStoresOnlyWhatIsStillCurrent) {
    UV_map_Tool &t = UVMapTool();
    ASSERT_EQ(uvtool(), &t);
    struct Row {
        const char *Name;
        void (*Meanwhile)(UV_map_Tool &t);
        bool Stored;
    } Rows[] = {
        {"nothing", [](UV_map_Tool &) {}, true},
        {"a store (an undo step)", [](UV_map_Tool &t) {
             MemoryBinStream s;
             t.Mesh.StoreInfo(s);
         }, false},
        {"an undo", [](UV_map_Tool &t) {
             MemoryBinStream s;
             t.Mesh.StoreInfo(s);
             s.SetReadPos(0);
             t.Mesh.RestoreInfo(s);
         }, false},
        {"a face added", [](UV_map_Tool &t) { t.Mesh.GetNewFace(); }, false},
        {"the island entries emptied", [](UV_map_Tool &t) { t.Mesh.EraseClusters(); }, false},
    };
    for (const Row &r : Rows) {
        Load(t.Mesh, TwoSquares(1.0f));
        t.Mesh.ExpandClusters(nullptr);
        t.Mesh.Islands[0].outline = new ClusterPoly;
        Hold = true;
        Flattened = 0;
        t.ClusterStorage.CalcClusterInfo(1, &t);
        ASSERT_EQ(t.ClusterStorage.running.load(), 1) << r.Name;
        t.ClusterStorage.CalcClusterInfo(1, &t); // refused while the first runs
        r.Meanwhile(t);
        // What the island shows before the worker's result comes in.
        const ClusterPoly *Before = t.Mesh.Islands.Count() > 0 ? t.Mesh.Islands[0].outline : nullptr;
        Hold = false;
        EXPECT_EQ(Finish(t), r.Stored) << r.Name;
        EXPECT_EQ(Flattened.load(), 1) << r.Name;
        if (t.Mesh.Islands.Count() == 0) {
            continue;
        }
        const ClusterPoly *Now = t.Mesh.Islands[0].outline;
        if (r.Stored) {
            ASSERT_NE(Now, nullptr) << r.Name;
            EXPECT_EQ(Now->width, 2.0f) << r.Name;
            EXPECT_EQ(Now->polygons.Count(), 20) << r.Name;
            EXPECT_EQ(Now->polygons[1], 0) << r.Name;
            EXPECT_EQ(Now->polygons[11], 1) << r.Name;
            EXPECT_FLOAT_EQ(t.Mesh.Faces[1].stretch, 1.0f) << r.Name;
        } else {
            EXPECT_EQ(Now, Before) << r.Name;
        }
    }
    t.Mesh.Clear();
}

// An outline asked for on every frame of 1,000 scripted edits, stores (undo steps), undos and
// plain frames, the worker running alongside (run under tools/tsan for the race check): an
// outline is stored only when nothing changed since its request.
TEST_F(Outline, ScriptedEditsNeverStoreAStaleOutline) {
    UV_map_Tool &t = UVMapTool();
    Load(t.Mesh, TwoSquares(1.0f));
    t.Mesh.ExpandClusters(nullptr);
    bool Pending = false, Changed = false;
    int Stored = 0, Dropped = 0, Count = 0;
    for (int Frame = 0; Frame < 1000; Frame++) {
        if (!Pending) {
            t.ClusterStorage.CalcClusterInfo(1, &t);
            Pending = true;
            Changed = false;
            Count = t.Mesh.Faces.Count();
        }
        MemoryBinStream s;
        switch (Frame % 5) {
        case 2:
            t.Mesh.StoreInfo(s);
            Changed = true;
            break;
        case 3:
            t.Mesh.StoreInfo(s);
            s.SetReadPos(0);
            t.Mesh.RestoreInfo(s);
            Changed = true;
            break;
        case 4:
            // An empty face: after an undo it may take a free slot, leaving the count and the
            // island as they were.
            t.Mesh.GetNewFace();
            Changed = Changed || t.Mesh.Faces.Count() != Count;
            break;
        default:
            break;
        }
        // Twice in five frames the worker is let finish: the request of a plain frame is then
        // stored and that of an edited one dropped; on the other frames it runs alongside.
        if (Frame % 5 == 1 || Frame % 5 == 4) {
            while (t.ClusterStorage.running.load() != 0) {
                comms::cThread::Sleep(1);
            }
        }
        const bool Done = t.ClusterStorage.running.load() == 0;
        if (t.ClusterStorage.StoreFinished()) {
            EXPECT_FALSE(Changed) << "frame " << Frame;
            Stored++;
        } else if (Done) {
            Dropped++;
        }
        Pending = Pending && !Done;
    }
    Finish(t);
    EXPECT_GT(Stored, 0);
    EXPECT_GT(Dropped, 0);
    t.Mesh.Clear();
}

} // namespace
