// The UV and retopology rooms' undo records through the disk-backed store: selection and
// geometry steps undone and redone, and the placement gizmo's record.
#include "app/core/BinStream.h"
#include "app/render/PlatformShims.h"
#include "app/retopo/RetopoTool.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/scene/UndoMaster.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using comms::cVec3;
using namespace retopotest;

namespace {

// Checks that undo records restore exactly what they cover. The usual path is to snapshot the mesh
// as bytes, drop a record, change the tool's data, then run Undo and sometimes Redo and compare
// the bytes again. The record has to be dropped before the change, because Undo returns to the
// state at the drop. The tests share process-wide state: the UndoMaster steps, the current gizmo
// in rtpHandler and the active tool behind uvtool(), so the fixture resets the steps and the gizmo
// and rebuilds a small mesh each time.
std::string StrokesOf(UV_map_Tool &t) {
    MemoryBinStream s;
    t.Lines.Store(s);
    return std::string(reinterpret_cast<const char *>(s.GetData()), s.Size());
}

// The stroke is handed to the list and not deleted here. Different x values, 1 and 2 in these
// tests, keep strokes apart in the stored bytes.
void AddStroke(UV_map_Tool &t, float x) {
    OneDrawnStroke *s = new OneDrawnStroke;
    s->points.Add(OneDrawnPoint{cVec3(x, 0, 0), cVec3(0, 0, -1)});
    t.Lines.strokes.Add(s);
}

// Compares bit for bit, without tolerance, so 0 and -0 count as different. The counts are compared
// first so that memcmp cannot run past the shorter array, and empty arrays skip it because their
// pointer may be null.
bool PosEqual(const DynArray<cVec3> &a, const DynArray<cVec3> &b) {
    return a.Count() == b.Count() &&
           (a.Count() == 0 || std::memcmp(a.ToPtr(), b.ToPtr(), sizeof(cVec3) * size_t(a.Count())) == 0);
}

class TestGizmo : public RetopoGizmo {
public:
    float State[28] = {};
    // The size must come from State, 28 floats: Out is a pointer here despite its brackets, so its
    // sizeof would be that of a pointer.
    void GetState(float Out[28]) override { std::memcpy(Out, State, sizeof State); }
    void SetState(const float In[28]) override { std::memcpy(State, In, sizeof State); }
};

class UVUndoTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so the folder outlives this function and is still there for the undo data of the
        // later tests.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders(); // an earlier suite may have fixed the user folder to its own
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        RetopoUndo_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        // Steps left by an earlier test would upset the checks that expect UndoLevel to count from
        // 0.
        UndoMaster::RemoveAllFromDisk();
        rtpHandler = nullptr;
        UV_map_Tool &t = *uvtool();
        t.TweakVerts = t.TweakEdges = t.TweakFaces = false;
        t.Lines.Clear();
        t.NewPoly.Clear();
        ClusteredMesh &m = t.Mesh;
        m.Clear();
        m.Layers.Add(new RetopoGroup);
        m.Layers[0]->Name.Assign("Base");
        AddVerts(m, 5);
        // UV vertex i belongs to position i, so vertex 3 lies at (0.3, 0.5).
        for (int i = 0; i < 5; i++) {
            m.UVVerts.Add(uv_vertexx{unsigned(i), 0, float(i) * 0.1f, 0.5f});
        }
        // Two triangles share the edge 0-2. Vertex 4 stays without a face until the geometry test
        // uses it.
        AddFace(m, {0, 1, 2}, {0, 1, 2});
        AddFace(m, {0, 2, 3}, {0, 2, 3});
        m.CreateTopoLists();
        m.CalcFacesNormals();
        m.ValidateFreeObjects();
        m.SelVerts.Add(1);
        // Weights run parallel to SelVerts, so both lists are filled and cleared together.
        m.SelVertWeights.Add(1.0f);
        t.TweakVerts = true;
        AddStroke(t, 1.0f);
    }
    void TearDown() override {
        UndoMaster::RemoveAllFromDisk();
        rtpHandler = nullptr;
        uvtool()->Mesh.Clear();
        uvtool()->Lines.Clear();
    }
};

TEST_F(UVUndoTest, SelectionConversionIsUndoneAndRedone) {
    UV_map_Tool &t = *uvtool();
    ClusteredMesh &m = t.Mesh;
    const std::string Before = Stored(m), StrokesBefore = StrokesOf(t);
    UV_Undo::Drop(true);
    EXPECT_TRUE(PosEqual(m.UndoPos, m.Verts));
    // The conversion to edges, as the selection commands make it.
    m.SelVerts.Clear();
    m.SelVertWeights.Clear();
    m.SelEdges.Add(DWORDS2{0, 1});
    m.SelEdges.Add(DWORDS2{1, 2});
    t.TweakVerts = false;
    t.TweakEdges = true;
    // The step must cover strokes as well: Undo goes back to one stroke, Redo to two.
    AddStroke(t, 2.0f);
    const std::string After = Stored(m), StrokesAfter = StrokesOf(t);
    UndoMaster::Undo();
    EXPECT_EQ(Stored(m), Before);
    EXPECT_EQ(StrokesOf(t), StrokesBefore);
    EXPECT_TRUE(t.TweakVerts);
    EXPECT_FALSE(t.TweakEdges);
    UndoMaster::Redo();
    EXPECT_EQ(Stored(m), After);
    EXPECT_EQ(StrokesOf(t), StrokesAfter);
    EXPECT_EQ(CheckMeshInvariants(m), "");
}

TEST_F(UVUndoTest, GeometryChangeIsUndoneAndRedoneToTheSameBytes) {
    UV_map_Tool &t = *uvtool();
    ClusteredMesh &m = t.Mesh;
    const std::string Before = Stored(m), StrokesBefore = StrokesOf(t);
    UV_Undo::Drop(false);
    EXPECT_TRUE(PosEqual(m.UndoPos, m.Verts));
    m.Verts[2] = cVec3(5, 5, 5);
    // Takes in the free vertex 4 and shares the edge 2-3, so Undo must also bring back the old
    // topology and the free vertex.
    AddFace(m, {2, 3, 4}, {2, 3, 4});
    m.Seams.add(DWORDS2{0, 2}, 1);
    m.Islands.Add(ClusterInfo{0, 1, nullptr});
    m.Layers[0]->Name.Assign("Renamed");
    m.UVSets.Add(new RetopoUVSet);
    m.CreateTopoLists();
    m.CalcFacesNormals();
    m.ValidateFreeObjects();
    t.Lines.Clear();
    t.NewPoly.Add(uv_NewVert{});
    const std::string After = Stored(m), StrokesAfter = StrokesOf(t);
    UndoMaster::Undo();
    EXPECT_EQ(Stored(m), Before);
    EXPECT_EQ(StrokesOf(t), StrokesBefore);
    // The list was empty at the drop, so the vertex added afterwards must go.
    EXPECT_EQ(t.NewPoly.Count(), 0);
    EXPECT_EQ(CheckMeshInvariants(m), "");
    UndoMaster::Redo();
    EXPECT_EQ(Stored(m), After);
    EXPECT_EQ(StrokesOf(t), StrokesAfter);
    EXPECT_EQ(CheckMeshInvariants(m), "");
}

// Edge sliding measures from the positions of the last step.
TEST_F(UVUndoTest, UndoPosFollowsEveryDrop) {
    ClusteredMesh &m = uvtool()->Mesh;
    for (int Step = 0; Step < 4; Step++) {
        m.Verts[Step] = cVec3(float(Step), 9, 9);
        // Alternates both kinds of step, true for 0 and 2, false for 1 and 3. The vertex moves
        // before the drop, so UndoPos has to pick up the new position each time.
        UV_Undo::Drop(Step % 2 == 0);
        EXPECT_TRUE(PosEqual(m.UndoPos, m.Verts)) << "step " << Step;
    }
    EXPECT_EQ(UndoMaster::UndoLevel, 4);
}

TEST_F(UVUndoTest, GizmoRecordWritesNothingWithoutAGizmo) {
    RetopoTransformerUndo::Drop();
    EXPECT_EQ(UndoMaster::UndoLevel, 0);
}

TEST_F(UVUndoTest, GizmoRecordMovesOnlyTheGizmoWhileItIsShown) {
    ClusteredMesh &m = uvtool()->Mesh;
    TestGizmo g;
    for (int i = 0; i < 28; i++) {
        // A different value in each slot would expose a shifted or partial copy.
        g.State[i] = float(i);
    }
    rtpHandler = &g;
    RetopoTransformerUndo::Drop();
    EXPECT_EQ(UndoMaster::UndoLevel, 1);
    // Changing the last slot, 27 to -1, shows that the state is restored up to its end.
    g.State[27] = -1.0f;
    // Moved after the drop, yet it must survive Undo: with the gizmo shown, the step touches only
    // the gizmo.
    m.Verts[0] = cVec3(7, 7, 7);
    const std::string Moved = Stored(m);
    UndoMaster::Undo();
    EXPECT_EQ(g.State[27], 27.0f);
    EXPECT_EQ(Stored(m), Moved);
    UndoMaster::Redo();
    EXPECT_EQ(g.State[27], -1.0f);
}

// Once the gizmo is closed, its steps put the mesh back instead.
TEST_F(UVUndoTest, GizmoRecordRestoresTheMeshAfterTheGizmoClosed) {
    ClusteredMesh &m = uvtool()->Mesh;
    TestGizmo g;
    rtpHandler = &g;
    const std::string Before = Stored(m);
    RetopoTransformerUndo::Drop();
    // Closing the gizmo between drop and undo selects the mesh path, so the record must hold the
    // mesh even though the gizmo was shown when it was written.
    rtpHandler = nullptr;
    m.Verts[0] = cVec3(7, 7, 7);
    UndoMaster::Undo();
    EXPECT_EQ(Stored(m), Before);
}
// A step cut inside the gizmo's state restores nothing and says so once.
TEST_F(UVUndoTest, GizmoStepCutShortChangesNothing) {
    ClusteredMesh &m = uvtool()->Mesh;
    TestGizmo g;
    for (int i = 0; i < 28; i++) {
        g.State[i] = float(i);
    }
    const std::string Before = Stored(m);
    for (const bool Shown : {true, false}) {
        SCOPED_TRACE(Shown ? "gizmo shown" : "gizmo closed");
        rtpHandler = Shown ? &g : nullptr;
        MemoryBinStream s;
        // Five floats are 20 bytes of the 112 the state needs. The 9s would show in State[0],
        // which is 0, if a partial read were applied.
        const float Part[5] = {9, 9, 9, 9, 9};
        s.Write(Part, sizeof Part);
        s.SetReadPos(0);
        void (*const Saved)(comms::cLogLevel, const char *) = comms::cCoreHooks::LogLine;
        // The hook is a plain function pointer, so its lambda cannot capture and needs a static
        // counter. That is initialised only once, hence the reset on each pass.
        static int Logged;
        Logged = 0;
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) { Logged++; };
        RetopoTransformerUndo().Undo(s);
        comms::cCoreHooks::LogLine = Saved;
        EXPECT_EQ(Logged, 1);
        EXPECT_EQ(g.State[0], 0.0f);
        EXPECT_EQ(Stored(m), Before);
    }
    rtpHandler = nullptr;
}

// A step goes back into the tool whose mesh it holds, even when the user switched between the
// UV and the retopology tool before undoing; the other tool's mesh is left alone.
TEST_F(UVUndoTest, AStepReturnsToTheToolItCameFrom) {
    InstallRetopoTool();
    UV_map_Tool *const Retopo = UV_map_Tool::RetopoInstance;
    UV_map_Tool *const Uv = &UVMapTool();
    ASSERT_NE(Retopo, nullptr);
    ASSERT_NE(Retopo, Uv);
    UV_map_Tool *const Saved = UV_map_Tool::LastActive;
    struct Case {
        const char *Name;
        // From is the tool active at the drop, Then the one active at Undo.
        UV_map_Tool *From, *Then;
        bool Gizmo;
    };
    for (const Case &c : {Case{"UV step, then the retopology tool", Uv, Retopo, false},
                          Case{"retopology step, then the UV tool", Retopo, Uv, false},
                          Case{"placement step, then the UV tool", Retopo, Uv, true}}) {
        SCOPED_TRACE(c.Name);
        UndoMaster::RemoveAllFromDisk();
        for (UV_map_Tool *t : {Uv, Retopo}) {
            t->Mesh.Clear();
            t->Lines.Clear();
            // Different vertex counts, 4 and 6, make a restore into the wrong tool visible in the
            // bytes.
            AddVerts(t->Mesh, t == Uv ? 4 : 6);
            AddFace(t->Mesh, {0, 1, 2}, {});
            t->Mesh.CreateTopoLists();
            t->Mesh.ValidateFreeObjects();
            // The selection switches are stored with the mesh: each tool has its own.
            t->TweakVerts = t == Uv;
            t->TweakFaces = t != Uv;
        }
        const std::string UvBefore = Stored(Uv->Mesh), RetopoBefore = Stored(Retopo->Mesh);
        UV_map_Tool::LastActive = c.From;
        TestGizmo g;
        rtpHandler = c.Gizmo ? &g : nullptr;
        if (c.Gizmo) {
            RetopoTransformerUndo::Drop();
            // The gizmo is closed before Undo so that the step restores the mesh, and before g
            // goes out of scope so that no dangling pointer remains.
            rtpHandler = nullptr;
        } else {
            UV_Undo::Drop(false);
        }
        c.From->Mesh.Verts[0] = cVec3(7, 7, 7);
        // Flips a stored switch as well, so Undo must return it to the right tool along with the
        // vertex.
        c.From->TweakVerts = !c.From->TweakVerts;
        const std::string Changed = Stored(c.From->Mesh);
        UV_map_Tool::LastActive = c.Then;
        ASSERT_EQ(uvtool(), c.Then);
        UndoMaster::Undo();
        EXPECT_EQ(Stored(Uv->Mesh), UvBefore);
        EXPECT_EQ(Stored(Retopo->Mesh), RetopoBefore);
        if (!c.Gizmo) {
            UndoMaster::Redo();
            EXPECT_EQ(Stored(c.From->Mesh), Changed);
            // Redo must leave the tool that is now active as it was.
            EXPECT_EQ(Stored(c.Then->Mesh), c.Then == Uv ? UvBefore : RetopoBefore);
        }
    }
    // The tools outlive this test, so the active one is put back and both meshes are emptied.
    UV_map_Tool::LastActive = Saved;
    for (UV_map_Tool *t : {Uv, Retopo}) {
        t->Mesh.Clear();
        t->TweakVerts = t->TweakFaces = false;
    }
}
} // namespace
