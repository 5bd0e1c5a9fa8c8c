// The stroke's face history, the "MESH" stroke step and its redo. The undo store's record maker
// is played here by StepRecorder, which turns the history into records the way the store does.
#include "MeshBuild.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/FaceWork.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PointGrid.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using comms::cVec3;

namespace {
using Bytes = std::vector<unsigned char>;

Bytes BytesOf(MemoryBinStream &s) { return Bytes(s.GetData(), s.GetData() + s.Size()); }

// The record maker's side: stroke records out of the history, replaying records, redo records.
struct StepRecorder {
    // Static, because the hooks installed below capture nothing and still have to reach the
    // recorded bytes, the replay flag and the mesh.
    static inline std::vector<Bytes> Records, Redos;
    static inline bool Replaying = false;
    static inline PolyMesh *Scene = nullptr; // the mesh the store works on

    // Points the undo services at this recorder and empties what an earlier test left in the
    // static members. It has to run before a test's first stroke.
    static void Install(PolyMesh &M) {
        Scene = &M;
        Records.clear();
        Redos.clear();
        Replaying = false;
        cFaceUndo_Services::DropSurfaceUndo = [](bool Flag) { Drop(*Scene, Flag); };
        // The cast relies on the redo step being written into a memory stream; its bytes are
        // copied before the stream goes away.
        cFaceUndo_Services::SaveRedoInfo = [](BinStream &s) { Redos.push_back(BytesOf(static_cast<MemoryBinStream &>(s))); };
        cFaceUndo_Services::ReplayingStep = [] { return Replaying; };
    }

    // The end of a stroke: Dropped copies go, null entries become empty copies, the rest is written.
    static void Drop(PolyMesh &M, bool Flag) {
        OneBackupItem Item;
        Item.Mesh = &M;
        std::vector<OneFaceBackup *> Owned;
        hash_context c;
        // Walks the entries with their keys, since a null entry has no copy to tell its face and
        // layer: V1 holds the face, V2 the layer.
        while (auto *r = M.FaceHistory.next_key(c)) {
            OneFaceBackup *b = r->value;
            // An intermediate save has already written this copy, so writing it again would put
            // the same state into two records.
            if (b != nullptr && b->Dropped) {
                DeleteFaceBackup(b);
                continue;
            }
            OneFaceBackup Empty{};
            Empty.Face = int32_t(r->key.V1);
            Empty.LayerID = int32_t(r->key.V2);
            Item.Faces.Add(b != nullptr ? *b : Empty);
            // The original pointers are kept until Save has read the copies, and are deleted after
            // that.
            Owned.push_back(b);
        }
        // A changed layer list is enough for a record even when no face was saved. With neither,
        // the stroke leaves no record.
        if (Item.Faces.Count() > 0 || M.LayersBackupText.Length() > 0) {
            MemoryBinStream s;
            s.WriteDWORD(BinTag("MESH"));
            s.WriteDWORD(Flag);
            Item.Save(&s);
            Records.push_back(BytesOf(s));
            M.LayersBackupText.Clear();
        }
        for (OneFaceBackup *b : Owned) {
            DeleteFaceBackup(b);
        }
        M.FaceHistory.reset();
        // The cached pointers lead to copies that were just deleted, so they must be cleared
        // together with the history.
        for (int f = 0; f < M.Faces.Count(); f++) {
            M.Faces[f].Backup = nullptr;
        }
    }

    // An intermediate save: everything is written and marked Dropped.
    static void DropWithoutReset(PolyMesh &M) {
        OneBackupItem Item;
        Item.Mesh = &M;
        hash_context c;
        while (OneFaceBackup **b = M.FaceHistory.next(c)) {
            // Null entries are neither written nor marked here, so the Drop at the end of the
            // stroke still turns them into empty copies.
            if (*b != nullptr) {
                Item.Faces.Add(**b);
            }
        }
        MemoryBinStream s;
        s.WriteDWORD(BinTag("MESH"));
        s.WriteDWORD(1);
        Item.Save(&s);
        Records.push_back(BytesOf(s));
        // A fresh context starts a second walk from the beginning. The marks are set after Save,
        // so the record itself holds the copies as not dropped.
        c = hash_context();
        while (OneFaceBackup **b = M.FaceHistory.next(c)) {
            if (*b != nullptr) {
                (*b)->Dropped = 1;
            }
        }
    }

    // Replays a record as the store does: load, undo, apply, erase.
    static void Replay(PolyMesh &M, const Bytes &Record, bool AsRedo) {
        MemoryBinStream s;
        s.Write(Record.data(), unsigned(Record.size()));
        // The tag is consumed here because Load expects to start at the flag that follows it.
        ASSERT_EQ(s.ReadDWORD(), BinTag("MESH"));
        OneBackupItem Item;
        Item.Mesh = &M;
        ASSERT_TRUE(Item.Load(&s));
        // Above the size limit the step is replayed without making its own redo record.
        Item.CreateRedo = Item.CreateRedo && int64_t(Record.size()) < MaxRedoRecordBytes;
        // The flag must be up before Undo runs, because the services ask ReplayingStep to decide
        // which stroke state a new record stores.
        Replaying = AsRedo;
        Item.Undo();
        Item.Apply();
        Item.Erase();
        Replaying = false;
        for (int i = 0; i < Item.Faces.Count(); i++) {
            FreeFaceBackupArrays(Item.Faces[i]);
        }
    }
};

class FaceUndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Face workers are plain functions that reach the mesh through this global, so it has to
        // point at the test's own mesh.
        CPMS = &m;
        StepRecorder::Install(m);
        cFaceUndo_Services::StrokeState() = StrokeStateGlobals{};
    }
    void TearDown() override {
        // The global must stop pointing at m before the fixture destroys it.
        CPMS = &PMS;
        cFaceUndo_Services::StrokeState() = StrokeStateGlobals{};
        cFaceUndo_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
    }
    // nx x ny quads with grids of w x h points, the base layer 0 and layer 1 active, every
    // face's base block filled from its grid and every face refreshed once.
    void Build(int nx, int ny, int w, int h) {
        meshbuild::QuadGrid(m, nx, ny);
        // One normal per position, so that a corner's normal can be addressed in the same way as
        // its position.
        while (m.Normals.Count() < m.Positions.Count()) {
            m.AddVertexN(cVec3(0, 0, 1));
        }
        m.AddLayer(false, -1, 0);
        m.AddLayer(true, -1, 1);
        for (int f = 0; f < m.Faces.Count(); f++) {
            meshbuild::GiveGrid(m, unsigned(f), w, h);
            FaceInfo &F = m.Faces[f];
            for (int i = 0; i < w * h; i++) {
                // Gives each point a place of its own. In a 3 x 2 grid, point 4 of face f lies at
                // x = f + 1/3, y = 1/2.
                F.Points[i].Pos = cVec3(float(f) + float(i % w) / float(w), float(i / w) / float(h), 0.0f);
                F.Points[i].N0 = cVec3(0, 0, 1);
            }
            LayerOnFace *Base = m.GetSomeLayer(f, 0, true);
            for (int i = 0; i < w * h; i++) {
                Base->Points[i].Offset = F.Points[i].Pos;
                Base->Points[i].Opacity = 1.0f;
            }
        }
        meshbuild::GridNeighbours(m, nx, ny);
        // Derived values are brought up to date before a test starts, so that a snapshot taken
        // after Build is a state that undo can reproduce.
        m.Apply_MT_Operation(0, ApplyAttr, 0, 0);
        for (int p = 0; p < m.Positions.Count(); p++) {
            m.Positions[p].Dirty = 0;
        }
        m.Apply_MT_Operation(0, ApplyNrm, 0, 0);
    }
    // A brush touch of the face on the active layer: saved first, then changed.
    void Touch(unsigned int f, float Lift) {
        // The order matters: a save after the change would keep the new points and undo would
        // restore nothing. The color then differs from point to point, so a mix-up of points shows
        // as well.
        m.DropFaceToUndo(f);
        LayerOnFace *L = m.GetCurrentLayer(int(f), true);
        for (int i = 0; i < m.Faces[int(f)].GridW * m.Faces[int(f)].GridH; i++) {
            L->Points[i].Offset.z += Lift;
            L->Points[i].Color = 0xFF0000u + unsigned(i);
            L->Points[i].Opacity = 0.5f;
        }
        m.AddDirtyFace(f);
    }
    // How many copies the record's face list holds, read back through Load.
    int CopiesIn(const Bytes &Record) {
        MemoryBinStream s;
        s.Write(Record.data(), unsigned(Record.size()));
        s.ReadDWORD();
        OneBackupItem Item;
        Item.Mesh = &m;
        EXPECT_TRUE(Item.Load(&s));
        const int n = Item.Faces.Count();
        // Load allocated the arrays and this item is not erased, so they are freed by hand.
        for (int i = 0; i < n; i++) {
            FreeFaceBackupArrays(Item.Faces[i]);
        }
        return n;
    }
    PolyMesh m;
};

// The second touch finds a live copy under the same face and layer and must not add another, or
// undo would bring back the state between the touches.
TEST_F(FaceUndoTest, FaceTouchedTwiceInAStrokeIsSavedOnce) {
    Build(2, 1, 3, 2);
    Touch(0, 1.0f);
    Touch(0, 1.0f);
    EXPECT_EQ(m.FaceHistory.elem_count(), 1);
    EXPECT_GT(m.LayersBackupText.Length(), 0) << "the first copy notes the layer list";
    // Ends the stroke, which reaches StepRecorder::Drop through the installed hook.
    m.DropFacesHistoryToUndo();
    ASSERT_EQ(StepRecorder::Records.size(), 1u);
    EXPECT_EQ(CopiesIn(StepRecorder::Records[0]), 1);
    EXPECT_EQ(m.FaceHistory.elem_count(), 0);
    EXPECT_EQ(m.LayersBackupText.Length(), 0);
}

// The offset runs 0, 1, 3. The first copy holds 0 and is marked by the intermediate save, so the
// next touch has to store 1 as a second copy. Undoing the newest record alone then leads back to
// 1.
TEST_F(FaceUndoTest, TouchAfterAnIntermediateSaveMakesASecondCopyAndOnlyItIsWritten) {
    Build(2, 1, 3, 2);
    Touch(0, 1.0f);
    StepRecorder::DropWithoutReset(m);
    Touch(0, 2.0f); // the state after the first touch is saved now
    // Both copies live under one key, and the second argument of get picks the later one.
    ASSERT_EQ(m.FaceHistory.size(bi_DWORD{0, 1}), 2);
    EXPECT_EQ((*m.FaceHistory.get(bi_DWORD{0, 1}, 1))->Points[0].Offset.z, 1.0f);
    m.DropFacesHistoryToUndo();
    ASSERT_EQ(StepRecorder::Records.size(), 2u);
    MemoryBinStream s;
    s.Write(StepRecorder::Records[1].data(), unsigned(StepRecorder::Records[1].size()));
    s.ReadDWORD();
    OneBackupItem Item;
    Item.Mesh = &m;
    ASSERT_TRUE(Item.Load(&s));
    ASSERT_EQ(Item.Faces.Count(), 1);
    // The copy marked as dropped stays out of this record, so the one that is loaded is the live
    // one.
    EXPECT_EQ(Item.Faces[0].Dropped, 0);
    EXPECT_EQ(Item.Faces[0].Points[0].Offset.z, 1.0f);
    Item.Erase();
    EXPECT_EQ(Item.Faces.Count(), 0);
}

TEST_F(FaceUndoTest, EmptyFaceEntryUndoesIntoNoBlock) {
    Build(2, 1, 3, 2);
    // Face 1 loses its grid but keeps an empty block on the active layer.
    FaceInfo &F = m.Faces[1];
    delete[] F.Points;
    F.Points = nullptr;
    ASSERT_NE(m.GetSomeLayer(1, 1, true), nullptr);
    // Without a grid there are no points to copy, so the history gets a null entry, which still
    // notes that the face belongs to the step.
    m.DropEvenEmptyFaceToUndo(1);
    ASSERT_EQ(m.FaceHistory.size(bi_DWORD{1, 1}), 1);
    EXPECT_EQ(*m.FaceHistory.get(bi_DWORD{1, 1}), nullptr);
    m.DropFacesHistoryToUndo();
    ASSERT_EQ(StepRecorder::Records.size(), 1u);
    // Drop wrote the null entry as an empty copy of face 1, layer 1, and undoing that removes the
    // block instead of filling it.
    StepRecorder::Replay(m, StepRecorder::Records[0], false);
    EXPECT_EQ(m.GetSomeLayer(1, 1, false), nullptr);
    EXPECT_NE(m.GetSomeLayer(1, 0, false), nullptr) << "other layers stay";
}

TEST_F(FaceUndoTest, UndoneFreezeValuesSetTheFaceFreezeState) {
    const struct {
        float A, B;
        int Want;
        const char *Why;
    } Rows[] = {
        {0.0005f, 0.0005f, 0, "every value below 0.001"},
        {0.9995f, 0.9995f, 2, "every value above 0.999"},
        {0.0005f, 0.9995f, 1, "mixed"},
        {0.5f, 0.5f, 1, "between"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        // The rows share one mesh, so it is emptied before Build adds its faces and layers again.
        m.Clear(true);
        Build(1, 1, 3, 2);
        for (int i = 0; i < 6; i++) {
            // Odd points take A and even ones B, which is why point 1 is compared with A below.
            m.Faces[0].Points[i].Freeze = i % 2 ? r.A : r.B;
        }
        // A value that none of the rows expects, so the check passes only if undo works the state
        // out from the points.
        m.Faces[0].Freeze = 7;
        m.DropFaceToUndo(0);
        m.DropFacesHistoryToUndo();
        // Records grow from row to row, and the newest one belongs to this row.
        StepRecorder::Replay(m, StepRecorder::Records.back(), false);
        EXPECT_EQ(m.Faces[0].Freeze, r.Want);
        EXPECT_EQ(m.Faces[0].Points[1].Freeze, r.A);
    }
}

TEST_F(FaceUndoTest, EmptyLayerTextIsOneZeroByteAndLeavesTheListAlone) {
    Build(1, 1, 3, 2);
    m.LayersBackupText.Clear();
    OneBackupItem Item;
    Item.Mesh = &m;
    MemoryBinStream s;
    // Fills the place of the flag that Load reads ahead of the stroke state.
    s.WriteDWORD(0);
    Item.Save(&s);
    const unsigned char *d = s.GetData();
    // Offset of the text length: flag, radius, four positions, four arrays of eight positions, the
    // start parameter, the normals and the layer, 588 bytes in all. After it come the length, one
    // text byte and the copy count, so the record ends at 597.
    const unsigned int At = 4 + 4 + 12 * 4 + 96 * 4 + 4 + 32 + 12 + 96 + 4;
    ASSERT_EQ(s.Size(), At + 4 + 1 + 4);
    EXPECT_EQ(d[At], 1);
    // The three high bytes of the length and the text's single zero byte.
    EXPECT_EQ(d[At + 1] | d[At + 2] | d[At + 3] | d[At + 4], 0);
    m.SetActiveLayer(0);
    _str Before;
    m.StoreLayersInfo(Before);
    s.SetReadPos(0);
    OneBackupItem Back;
    Back.Mesh = &m;
    ASSERT_TRUE(Back.Load(&s));
    _str After;
    m.StoreLayersInfo(After);
    EXPECT_STREQ(After.cpchar(), Before.cpchar()) << "an empty text restores nothing";
}

TEST_F(FaceUndoTest, SavedStrokeStateDependsOnReplaying) {
    StrokeStateGlobals &G = cFaceUndo_Services::StrokeState();
    // Each field gets a value of its own, so that a field stored in the wrong place shows up in
    // the comparison.
    G.Radius = 5.0f;
    G.PrevR = 3.0f;
    G.CurrPos = cVec3(1, 1, 1);
    G.PrevPos = cVec3(2, 2, 2);
    G.PrevPrevPos = cVec3(3, 3, 3);
    G.CenterPos = cVec3(4, 4, 4);
    for (int k = 0; k < 8; k++) {
        G.CurrPosS[k] = cVec3(10.0f + float(k), 0, 0);
        G.PrevPosS[k] = cVec3(20.0f + float(k), 0, 0);
        G.PrevPrevPosS[k] = cVec3(30.0f + float(k), 0, 0);
        G.CenterPosS[k] = cVec3(40.0f + float(k), 0, 0);
    }
    G.PrevStartU = 0.25f;
    G.StartU = 0.75f;
    // Apply overwrites the global state, so this copy puts it back before the next row.
    const StrokeStateGlobals Saved = G;
    // While replaying, the record takes the fields as they are. For a new step they move back by
    // one: the radius is PrevR = 3, Curr takes Prev = 2, and Prev takes PrevPrev = 3, which also
    // stays in its own place because nothing older is kept.
    const struct {
        bool Replaying;
        float R, PrevPrev, Prev, Curr, S1, S2, S3;
        const char *Why;
    } Rows[] = {
        {true, 5.0f, 3.0f, 2.0f, 1.0f, 30.0f, 20.0f, 10.0f, "replaying: the present state"},
        {false, 3.0f, 3.0f, 3.0f, 2.0f, 30.0f, 30.0f, 20.0f, "a new step: the state one step back"},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        StepRecorder::Replaying = r.Replaying;
        OneBackupItem Item;
        Item.Mesh = &m;
        MemoryBinStream s;
        s.WriteDWORD(1);
        Item.Save(&s);
        // The flag covers just the Save, so Load and Apply behave alike in both rows.
        StepRecorder::Replaying = false;
        OneBackupItem Back;
        Back.Mesh = &m;
        ASSERT_TRUE(Back.Load(&s));
        EXPECT_EQ(Back.R, r.R);
        EXPECT_EQ(Back.PrevPrevPos.x, r.PrevPrev);
        EXPECT_EQ(Back.PrevPos.x, r.Prev);
        EXPECT_EQ(Back.CurrPos.x, r.Curr);
        EXPECT_EQ(Back.CenterPos.x, 4.0f);
        // Element 3 of an array that starts at 30 is 33; the offset catches arrays that were
        // swapped or shifted.
        EXPECT_EQ(Back.PrevPrevPosS[3].x, r.S1 + 3);
        EXPECT_EQ(Back.PrevPosS[3].x, r.S2 + 3);
        EXPECT_EQ(Back.CurrPosS[3].x, r.S3 + 3);
        EXPECT_EQ(Back.StartU, 0.25f) << "the start parameter is always the previous one";
        Back.Apply();
        EXPECT_EQ(G.Radius, r.R);
        // Apply sets both radii from the one stored value, so the next stroke step starts with
        // equal ones.
        EXPECT_EQ(G.PrevR, r.R);
        EXPECT_EQ(G.StartU, 0.25f);
        G = Saved;
    }
}

TEST_F(FaceUndoTest, FaceHistoryLookups) {
    Build(2, 1, 3, 2);
    EXPECT_EQ(m.GetFaceHistory(0, nullptr), nullptr);
    Touch(0, 1.0f);
    OneLayerPoint *Saved = m.GetFaceHistory(0, nullptr);
    ASSERT_NE(Saved, nullptr) << "a null out pointer is allowed";
    EXPECT_EQ(Saved[0].Offset.z, 0.0f) << "the points before the touch";
    TempBrushInfo *Scratch = nullptr;
    // A second lookup returns the same points rather than a new copy, and hands out the scratch
    // buffer only when it is asked for.
    EXPECT_EQ(m.GetFaceHistory(0, &Scratch), Saved);
    ASSERT_NE(Scratch, nullptr);
    EXPECT_EQ(reinterpret_cast<unsigned char *>(Scratch)[11], 0) << "zero-filled";
    EXPECT_EQ(m.GetFaceHistory2(0), Saved);
    EXPECT_NE(m.Faces[0].Backup, nullptr);
    EXPECT_EQ(m.GetFaceHistory2(1), nullptr);
    // Freeing the history must also clear the pointer cached in the face, or the next lookup would
    // read freed memory.
    m.FreeUndoHistory();
    EXPECT_EQ(m.Faces[0].Backup, nullptr) << "no cache outlives its copy";
    EXPECT_EQ(m.GetFaceHistory2(0), nullptr);
}

TEST_F(FaceUndoTest, NamedLayerAndNeighbours) {
    Build(3, 1, 3, 2);
    // The links are set by hand so that face 1 has exactly faces 0 and 2 beside it; -1 marks a
    // side without a neighbour.
    m.Faces[1].Neighbours[0] = 0;
    m.Faces[1].Neighbours[1] = 2;
    m.Faces[1].Neighbours[2] = m.Faces[1].Neighbours[3] = -1;
    // Names layer 0 first and then face 1, with its neighbours included. The save has to switch to
    // layer 0 for its work, although layer 1 is active.
    m.DropFaceToUndo(0, 1, true, false);
    EXPECT_EQ(m.CurrLayer, 1) << "the active layer comes back";
    for (unsigned int f : {0u, 1u, 2u}) {
        EXPECT_EQ(m.FaceHistory.size(bi_DWORD{f, 0}), 1) << f;
        EXPECT_EQ((*m.FaceHistory.get(bi_DWORD{f, 0}))->LayerID, 0);
    }
    EXPECT_EQ(m.FaceHistory.elem_count(), 3);
}

// The counter measures a record without storing it: 4 + 12 + 96 gives 112. Read reports the
// requested count but moves nothing, and there is no data to hand out.
TEST(BinStreamCounter, CountsWrittenBytes) {
    BinStreamCounter c;
    unsigned char Data[96] = {};
    EXPECT_EQ(c.Write(Data, 4), 4u);
    c.Write(Data, 12);
    c.Write(Data, 96);
    EXPECT_EQ(c.Size(), 112u);
    EXPECT_EQ(c.GetWritePos(), 112u);
    EXPECT_EQ(c.Read(Data, 7), 7u);
    EXPECT_EQ(c.GetReadPos(), 0u);
    EXPECT_EQ(c.GetData(), nullptr);
    c.Clear();
    EXPECT_EQ(c.Size(), 0u);
}

// ---- the record's bytes

// Hex text to bytes; spaces are ignored.
Bytes Hex(const char *t) {
    Bytes b;
    for (; *t != 0; t++) {
        if (*t == ' ') {
            continue;
        }
        // Takes two digits at a time, one step here and one in the loop header, so spaces may
        // stand between bytes but not inside one.
        b.push_back(static_cast<unsigned char>(std::stoi(std::string(t, 2), nullptr, 16)));
        t++;
    }
    return b;
}

void Append(Bytes &a, const Bytes &b) { a.insert(a.end(), b.begin(), b.end()); }

// Fixes the record's layout byte for byte, so a change in field order, size or padding fails here
// even if Save and Load still agree with each other.
TEST_F(FaceUndoTest, GoldenRecord) {
    Build(1, 1, 3, 2);
    m.Normals[0] = cVec3(0, 0, 1);
    cFaceUndo_Services::StrokeState().PrevR = 2.0f;
    m.DropFaceToUndo(0);
    // The saved copy itself is edited, which makes the expected bytes independent of what Build
    // put on the face.
    OneFaceBackup *b = *m.FaceHistory.get(bi_DWORD{0, 1});
    for (int i = 0; i < 6; i++) {
        b->Points[i] = OneLayerPoint{{float(i), 0, 0}, 0xAABBCC00u + unsigned(i), 1.0f, 0.0f};
        b->Freeze[i] = 0.5f;
    }
    // A short known text replaces the real layer list. With its zero byte it has length 3.
    m.LayersBackupText.Assign("7\n");
    m.DropFacesHistoryToUndo();
    ASSERT_EQ(StepRecorder::Records.size(), 1u);

    Bytes Want = Hex("4853454D 01000000 00000040"); // "MESH" high byte first, the flag, PrevR 2
    Append(Want, Bytes(4 * 12 + 4 * 96 + 4 + 32 + 12 + 96, 0)); // positions, start, normals: zero
    Append(Want, Hex("01000000 03000000 370A00 01000000")); // layer 1, L = 3, "7\n", N = 1
    Append(Want, Hex("01000000 01000000 00000000 01000000 01000000")); // slots: points, scratch, no N0, freeze; layer
    // The face's four corner positions, (0,0,0), (1,0,0), (1,1,0) and (0,1,0), followed by their
    // four normals (0,0,1). With the five numbers before them this makes 116 bytes.
    Append(Want, Hex("000000000000000000000000 0000803F0000000000000000 0000803F0000803F00000000 000000000000803F00000000"));
    Append(Want, Hex("00000000000000000000803F 00000000000000000000803F 00000000000000000000803F 00000000000000000000803F"));
    Append(Want, Hex("00000000 00 00 0000")); // face 0, not dropped
    for (int i = 0; i < 6; i++) {
        // Each point takes 24 bytes: offset, color, opacity and one more float. The color is
        // stored low byte first, so 0xAABBCC02 becomes 02 CC BB AA.
        const unsigned char x[4] = {0, 0, 0, 0};
        float f = float(i);
        unsigned char fx[4];
        std::memcpy(fx, &f, 4);
        Append(Want, Bytes(fx, fx + 4));
        Append(Want, Bytes(x, x + 4));
        Append(Want, Bytes(x, x + 4));
        Append(Want, Bytes{static_cast<unsigned char>(i), 0xCC, 0xBB, 0xAA});
        Append(Want, Hex("0000803F 00000000"));
    }
    // The freeze values follow the points, 0.5 each. The scratch buffer has just its mark in the
    // slots above and no bytes here.
    for (int i = 0; i < 6; i++) {
        Append(Want, Hex("0000003F"));
    }
    EXPECT_EQ(StepRecorder::Records[0], Want);
}

TEST_F(FaceUndoTest, DamagedRecordsChangeNothing) {
    Build(1, 1, 3, 2);
    m.DropFaceToUndo(0);
    m.DropFacesHistoryToUndo();
    const Bytes Good = StepRecorder::Records[0];
    // The same offset as in the empty text test plus the 4 bytes of the tag, 592. The copy count
    // lies behind the text, and the first face index lies behind the count and the 116 bytes of
    // slots, layer, corners and normals.
    const unsigned int TextAt = 4 + 4 + 4 + 12 * 4 + 96 * 4 + 4 + 32 + 12 + 96 + 4;
    // The text is short, so the two low bytes of its length are enough.
    const unsigned int L = Good[TextAt] | (Good[TextAt + 1] << 8);
    const unsigned int NAt = TextAt + 4 + L, FaceAt = NAt + 4 + 116;
    // Changes one number in a fresh copy of the good record, so each row has a single defect.
    auto Patch = [&](unsigned int At, uint32_t v) {
        Bytes b = Good;
        std::memcpy(&b[At], &v, 4);
        return b;
    };
    const struct {
        Bytes Record;
        const char *Why;
    } Rows[] = {
        {Bytes(Good.begin(), Good.end() - 1), "cut inside the last array"},
        {Bytes(Good.begin(), Good.begin() + 100), "cut inside the stroke state"},
        {Patch(TextAt, 0x7FFFFFF0u), "a layer text longer than the record"},
        {Patch(TextAt, 0), "a layer text without its zero"},
        {Patch(NAt, 0x40000000u), "far more copies than bytes"},
        {Patch(NAt, 2), "a second copy that is not there"},
        {Patch(FaceAt, 1), "a face the mesh does not have"},
        {Patch(FaceAt, 0xFFFFFFFFu), "a negative face"},
    };
    // The record's layer text would replace the list: a failed record must not get that far.
    m.AddLayer(false, -1, 5);
    _str Before;
    m.StoreLayersInfo(Before);
    auto *Log = comms::cCoreHooks::LogLine;
    // Failed loads are expected here, so the log is silenced. The loop uses EXPECT and no ASSERT,
    // which lets it reach the line that puts the logger back.
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        MemoryBinStream s;
        s.Write(r.Record.data(), unsigned(r.Record.size()));
        s.ReadDWORD();
        OneBackupItem Item;
        Item.Mesh = &m;
        EXPECT_FALSE(Item.Load(&s));
        // A failed Load must drop the copies it had already read, so the caller has nothing to
        // free.
        EXPECT_EQ(Item.Faces.Count(), 0);
        _str After;
        m.StoreLayersInfo(After);
        EXPECT_STREQ(After.cpchar(), Before.cpchar());
    }
    comms::cCoreHooks::LogLine = Log;
}

// Every grid point, layer block, corner position and normal, as bytes.
Bytes Snapshot(PolyMesh &m) {
    Bytes s;
    auto Put = [&](const void *p, size_t n) {
        s.insert(s.end(), static_cast<const unsigned char *>(p), static_cast<const unsigned char *>(p) + n);
    };
    for (int f = 0; f < m.Faces.Count(); f++) {
        FaceInfo &F = m.Faces[f];
        const int n = F.GridW * F.GridH;
        Put(F.Points, sizeof(SurfPoint3D) * size_t(n));
        Put(&F.Freeze, 1);
        // The number of blocks goes into the bytes too, so a face that gained or lost an empty
        // block differs from one that did not.
        const int Blocks = F.Layers.Count();
        Put(&Blocks, 4);
        for (int k = 0; k < Blocks; k++) {
            Put(&F.Layers[k].LayerID, 4);
            Put(F.Layers[k].Points, sizeof(OneLayerPoint) * size_t(n));
        }
    }
    for (int p = 0; p < m.Positions.Count(); p++) {
        Put(&m.Positions[p].Pos, sizeof(cVec3));
    }
    Put(m.Normals.ToPtr(), sizeof(cVec3) * size_t(m.Normals.Count()));
    return s;
}

TEST_F(FaceUndoTest, StrokeOverTenThousandFacesUndoesAndRedoesBitExact) {
    Build(100, 100, 3, 3);
    const Bytes Before = Snapshot(m);
    // A round brush over the middle: layer points, corner positions and normals change.
    // Every face is saved before any vertex moves, as the stroke engine does.
    std::vector<int> Brush;
    for (int f = 0; f < m.Faces.Count(); f++) {
        // Face coordinates relative to the middle of the 100 x 100 grid; those within 30 cells are
        // touched.
        const int i = f % 100 - 50, j = f / 100 - 50;
        if (i * i + j * j <= 30 * 30) {
            Touch(unsigned(f), 0.25f + float(f % 7) * 0.01f);
            Brush.push_back(f);
        }
    }
    for (int f : Brush) {
        unsigned int c[4];
        FaceCornerEntries(m, unsigned(f), c, 4);
        for (unsigned int k : c) {
            m.Positions[int(m.Corners[int(k)].PosIndex)].Pos.z = 0.3f;
            m.Normals[int(m.Corners[int(k)].NormalIndex)] = cVec3::Normalize(cVec3(0.1f, 0, 1));
        }
        // Corners are shared, so moving them also changes faces just outside the brush, and these
        // need a refresh although they were not saved.
        for (int n : m.Faces[f].Neighbours) {
            if (n != -1) {
                m.AddDirtyFace(unsigned(n));
            }
        }
    }
    m.Apply_MT_Operation(1, ApplyAttr, 0, 0);
    m.Apply_MT_Operation(1, ApplyNrm, 0, 0);
    // Starts the replay with an empty list, so the faces that undo refreshes are those it marks
    // itself.
    m.DirtyFaces.reset();
    const Bytes After = Snapshot(m);
    ASSERT_NE(After, Before);
    m.DropFacesHistoryToUndo();
    ASSERT_EQ(StepRecorder::Records.size(), 1u);

    StepRecorder::Replay(m, StepRecorder::Records[0], false);
    EXPECT_TRUE(Snapshot(m) == Before) << "undo";
    ASSERT_EQ(StepRecorder::Redos.size(), 1u);
    // A copy, because the replay adds to Redos and may move its elements in memory.
    const Bytes Redo = StepRecorder::Redos[0];
    StepRecorder::Replay(m, Redo, true);
    EXPECT_TRUE(Snapshot(m) == After) << "redo";
    ASSERT_EQ(StepRecorder::Redos.size(), 2u) << "a redo leaves the undo record again";
    // The record left by the redo is an undo step again, so it is replayed without the flag.
    StepRecorder::Replay(m, StepRecorder::Redos[1], false);
    EXPECT_TRUE(Snapshot(m) == Before) << "undo after redo";
}

// Spreading the face tables in the middle of a stroke over more faces than their buckets: the
// faces saved before it are still found (saved once), and the record and the dirty faces' scan
// come out as without it.
TEST_F(FaceUndoTest, SpreadingTheFaceTablesMidStrokeChangesNoRecord) {
    Build(100, 100, 3, 3);
    const auto Stroke = [&](bool Spread) {
        for (int f = 0; f < 6000; f++) {
            // 7 and 10000 share no factor, so the indices hit 6000 different faces in a scattered
            // order.
            Touch(unsigned((f * 7) % m.Faces.Count()), 0.5f);
        }
        if (Spread) {
            const int Before = m.FaceHistory.hash_size;
            m.MakeRoomForFaces(m.Faces.Count());
            EXPECT_GT(m.FaceHistory.hash_size, Before);
            EXPECT_GT(m.DirtyFaces.hash_size, m.Faces.Count());
        }
        // The first 3000 of these were touched before the spread and must be found again, the
        // other 3000 are new, so the history ends at 9000.
        for (int f = 3000; f < 9000; f++) {
            Touch(unsigned((f * 7) % m.Faces.Count()), 0.5f);
        }
        EXPECT_EQ(m.FaceHistory.elem_count(), 9000);
        // Kept in scan order, not sorted, because the order of the dirty faces must also survive
        // the spreading.
        std::vector<unsigned int> Dirty;
        hash_context c;
        while (const unsigned int *f = m.DirtyFaces.next(c)) {
            Dirty.push_back(*f);
        }
        m.DirtyFaces.reset();
        m.DropFacesHistoryToUndo();
        return Dirty;
    };
    const Bytes Start = Snapshot(m);
    const std::vector<unsigned int> DirtyPlain = Stroke(false);
    ASSERT_EQ(StepRecorder::Records.size(), 1u);
    // Both strokes have to start from the same points, or their records could not be compared byte
    // for byte.
    StepRecorder::Replay(m, StepRecorder::Records[0], false);
    ASSERT_TRUE(Snapshot(m) == Start);
    // Undo marks faces dirty as well, and these would mix with the second stroke's list.
    m.DirtyFaces.reset();
    const std::vector<unsigned int> DirtySpread = Stroke(true);
    ASSERT_EQ(StepRecorder::Records.size(), 2u);
    EXPECT_TRUE(StepRecorder::Records[1] == StepRecorder::Records[0]);
    EXPECT_EQ(DirtySpread, DirtyPlain);
    EXPECT_EQ(CopiesIn(StepRecorder::Records[1]), 9000);
}

// Saving a list of faces at once writes the records that saving them one by one in list order
// does: a face listed twice, one with a live copy, ones whose copy an intermediate save marked
// (a second copy) and an index past the faces.
TEST_F(FaceUndoTest, SavingAListEqualsSavingItsFacesInOrder) {
    Build(40, 40, 3, 2);
    const unsigned int n = unsigned(m.Faces.Count());
    std::vector<unsigned int> List;
    for (unsigned int f = 0; f < n; f++) {
        // 7 and 1600 share no factor, so each face appears once, out of order. The two entries
        // added below are the repeat and the index past the end.
        List.push_back((f * 7) % n);
    }
    List.push_back(3);
    List.push_back(n);
    // Before the list is saved, face 3 has one marked copy, face 9 a marked and a live one, and
    // face 11 a live one. The list then adds a second copy for 3, none for 9 and 11, and a first
    // one for the rest.
    const auto Stroke = [&](bool AtOnce) {
        Touch(3, 1.0f);
        Touch(9, 1.0f);
        StepRecorder::DropWithoutReset(m);
        Touch(9, 2.0f);
        Touch(11, 2.0f);
        if (AtOnce) {
            m.DropFacesToUndo(List.data(), int(List.size()));
        } else {
            for (unsigned int f : List) {
                m.DropFaceToUndo(f);
            }
        }
        EXPECT_EQ(m.FaceHistory.elem_count(), int(n) + 2) << "faces 3 and 9 twice";
        for (unsigned int f = 0; f < n; f++) {
            // Changes one point of each face after the save, so undo has something to restore. The
            // index stays below the 6 points of a 3 x 2 grid.
            m.GetCurrentLayer(int(f), true)->Points[f % 6].Offset.z += 0.25f;
        }
        m.DropFacesHistoryToUndo();
    };
    const Bytes Start = Snapshot(m);
    Stroke(false);
    ASSERT_EQ(StepRecorder::Records.size(), 2u);
    // Newest record first: the older one holds the state from before the first touches.
    StepRecorder::Replay(m, StepRecorder::Records[1], false);
    StepRecorder::Replay(m, StepRecorder::Records[0], false);
    ASSERT_TRUE(Snapshot(m) == Start);
    Stroke(true);
    ASSERT_EQ(StepRecorder::Records.size(), 4u);
    EXPECT_TRUE(StepRecorder::Records[2] == StepRecorder::Records[0]);
    EXPECT_TRUE(StepRecorder::Records[3] == StepRecorder::Records[1]);
    // The history has n + 2 entries, but the marked copies of faces 3 and 9 were written earlier,
    // so this record has one per face.
    EXPECT_EQ(CopiesIn(StepRecorder::Records[3]), int(n));
}

TEST_F(FaceUndoTest, DeletingALayerWithUndoSavesEveryFace) {
    Build(2, 1, 3, 2);
    // Gives layer 1 a block on face 0 alone. The stroke is then closed and its record thrown away,
    // so the deletion's record stands by itself.
    Touch(0, 1.0f);
    m.DropFacesHistoryToUndo();
    StepRecorder::Records.clear();
    m.DeleteLayer(1, true);
    EXPECT_EQ(m.GetSomeLayer(0, 1, false), nullptr);
    ASSERT_EQ(StepRecorder::Records.size(), 1u) << "the deletion ends with one stroke record";
    EXPECT_EQ(CopiesIn(StepRecorder::Records[0]), 2) << "the face with the layer and the one without";
    StepRecorder::Replay(m, StepRecorder::Records[0], false);
    ASSERT_NE(m.GetSomeLayer(0, 1, false), nullptr);
    // The block returns with the lift of the earlier stroke, while face 1 was saved as empty and
    // stays without one.
    EXPECT_EQ(m.GetSomeLayer(0, 1, false)->Points[0].Offset.z, 1.0f);
    EXPECT_EQ(m.GetSomeLayer(1, 1, false), nullptr);
}

} // namespace

namespace {
// Each face worker saves its face and the next one, so that two workers race for most faces.
void SaveTwo(int f) {
    CPMS->DropFaceToUndo(unsigned(f));
    // The last face wraps round to face 0, so each face is asked for twice, often from different
    // threads.
    CPMS->DropFaceToUndo(unsigned((f + 1) % CPMS->Faces.Count()));
}
} // namespace

// Checking for a live copy and adding a new one has to act as a single step across threads,
// otherwise two workers could both find none and save the face twice.
TEST_F(FaceUndoTest, FaceWorkersSaveEachFaceOnce) {
    Build(40, 40, 3, 2);
    m.Apply_MT_Operation(0, SaveTwo, 0, 0);
    ASSERT_EQ(m.FaceHistory.elem_count(), m.Faces.Count());
    for (int f = 0; f < m.Faces.Count(); f++) {
        // Looks at each key as well as the total, since one face saved twice could hide another
        // that was missed.
        ASSERT_EQ(m.FaceHistory.size(bi_DWORD{unsigned(f), 1}), 1) << f;
        ASSERT_NE(m.GetFaceHistory(unsigned(f), nullptr), nullptr) << f;
    }
}
