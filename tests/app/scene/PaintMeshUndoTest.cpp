// The paint mesh's undo records against the real undo store: the bytes each kind writes, the
// replays' edge cases, and long runs of strokes undone and redone on a large mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/core/BinStream.h"
#include "app/core/bitset.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/render/PlatformShims.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/scene/UndoMaster.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/scene/SceneFixture.h"
#include "tests/support/TestUtil.h"

using comms::cVec3;
using scenetest::Le;

namespace {

// Reads one step's file whole and in binary, so that zero bytes and line ends arrive unchanged. A
// step without a file gives an empty string.
std::string FileBytes(int Step) {
    std::ifstream f(UndoMaster::StepPath(Step).ToCharPtr(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
// The parameter type admits only literals of four characters and their closing zero, so a tag of
// the wrong length does not compile.
std::string Tag(const char (&t)[5]) { return Le(BinTag(t)); }
std::string Dw(uint32_t v) { return Le(v); }
std::string Fl(float v) { return Le(v); }
std::string V3(const cVec3 &v) { return Fl(v.x) + Fl(v.y) + Fl(v.z); }

// The curve tool of the tests: id 7, while Active.
bool s_CurveActive = false;
// Stands in for the tool's own point lists: the hooks installed in SetUp read it when a step is
// filed and write it when one is replayed.
CurvePoints s_Curve;

class PaintMeshUndoTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, so the folder with the step files lives until the program ends and not just
        // until this function returns.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        // Steps written through a file stream pass the shared temporary file: one per program,
        // as test programs run side by side.
        SetTempFileFolder(Home.Path().c_str());
    }
    // Order matters: first the services go back to their defaults, then the undo modules install
    // their hooks, then the test puts its own on top, and last the store starts empty.
    // EdgeCasesOfTheSteps calls this again before each of its rows.
    void SetUp() override {
        cPaintMesh_Services::ResetAll();
        cFaceUndo_Services::ResetAll();
        cMeshDraw_Services::ResetAll();
        cPaintMeshUndo_Services::ResetAll();
        UndoMaster_Services::ResetAll();
        UndoMaster_InstallHooks();
        PaintMeshUndo_InstallHooks();
        // With pressure type 0 the opposite of a tile step is written in its normal form; types 4
        // and 5 would add a closing DWORD and change the sizes tested here.
        cPick_Services::PenPressureType = [] { return 0; };
        cPaintMeshUndo_Services::ActiveCurveTool = [] { return s_CurveActive ? 7 : 0; };
        cPaintMeshUndo_Services::GetCurvePoints = [](int Id, CurvePoints &Out) {
            Out = s_Curve;
            // Only id 7 counts as a curve tool. The points are copied out in any case, and the
            // return value tells whether they mean anything.
            return Id == 7;
        };
        cPaintMeshUndo_Services::SetCurvePoints = [](int Id, const CurvePoints &In) {
            // An unknown id is refused before s_Curve is touched, so replaying a record of another
            // tool cannot change the curve.
            if (Id != 7) return false;
            s_Curve = In;
            return true;
        };
        s_CurveActive = false;
        s_Curve = CurvePoints();
        // StrokeState gives a reference to shared values. Assigning a fresh object keeps the radii
        // that one test sets out of the next.
        cFaceUndo_Services::StrokeState() = StrokeStateGlobals();
        UndoMaster::Init(); // empty history; the kinds register here, as at start-up
        SurfaceUndo::NeedCleanup = false;
    }
    void TearDown() override {
        // The mesh and the step files are cleared while the hooks are still installed; the resets
        // come afterwards.
        PMS.Clear(false);
        UndoMaster::RemoveAllFromDisk();
        // cPick_Services is not reset here, so the pressure hook is put back by hand. One test
        // leaves a hook there that reads its own static variable.
        cPick_Services::PenPressureType = [] { return 0; };
        cPaintMeshUndo_Services::ResetAll();
        cMeshDraw_Services::ResetAll();
        cFaceUndo_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        UndoMaster_Services::ResetAll();
    }
    // The scene of SceneFixture.h on PMS: two quads, face 0 a 2 x 2 grid with blocks of layers 0
    // and 1, face 1 without one; with the store, one tile (1, 0) holding a layer-1 block.
    static void Scene(bool WithStore) { scenetest::BuildScene(PMS, WithStore); }
    // The paint store of render target 0. It exists only after Scene(true), so tests that build
    // the scene without a store must not call this.
    static ModelPointsScope &Store() { return *PMS.GetMPS(0); }
    // Looks up a tile by tile coordinates, that is texel coordinates divided by 16. The result is
    // dereferenced unchecked, so the tile has to exist.
    static MapQuad &Tile(int tx, int ty) { return **Store().Tiles.get(bi_DWORD{uint32_t(tx), uint32_t(ty)}); }
    // A tile's state before a stroke as the brush engine keeps it, with the stroke's change:
    // the layer-1 block copied into EditBackup, the freeze values into FreezeBackup.
    static void StrokeOnTile(int tx, int ty, float Depth) {
        // The active layer of the mesh and the current layer of the store are separate settings;
        // both must name layer 1 for the stroke to land in that layer's block.
        PMS.SetActiveLayer(1);
        Store().SetCurrentLayer(1);
        MapQuadRef Ref;
        Ref.LayerID = 1;
        // Takes texel coordinates, hence the factor 16. This request makes the backups, so it must
        // come before the depths are changed; afterwards they would hold the new values.
        Store().GetQuadRef(Ref, tx * 16, ty * 16, true, true, true);
        for (OneLayerPoint2D &p : Ref.Tile->ActiveLQ->Points) p.Depth = Depth;
        Ref.Tile->Changed = true; // as the texture refresh marks a tile it redrew
    }
};

// The store's layer blocks record as the tests expect it: field by field, the pointer slot 1.
std::string BlockRecord(int Target, int tx, int ty, const LayerQuad &b, const uint16_t *Freeze) {
    // The first 16 bytes place the block: render target plus one, layer, and the tile's x and y.
    // Adding one keeps target 0 distinct from a zero slot.
    std::string s = Dw(uint32_t(Target + 1)) + Dw(uint32_t(b.LayerID)) + Dw(uint32_t(tx)) + Dw(uint32_t(ty));
    // The block proper is 8 + 256 * 12 = 3080 bytes. The pointer slot holds just 1 or 0, as an
    // address would differ from run to run and mean nothing on reading back.
    s += Dw(uint32_t(b.LayerID)) + Dw(b.Layer != nullptr ? 1 : 0);
    for (const OneLayerPoint2D &p : b.Points) {
        // Twelve bytes per texel: depth 4, colour 4, one each for Spare and Specular, and two
        // zeros of padding.
        s += Fl(p.Depth) + Dw(p.Color) + std::string(1, char(p.Spare)) + std::string(1, char(p.Specular)) + std::string(2, '\0');
    }
    // Two flag bytes tell whether 256 freeze values of 16 bits follow, so this tail is 514 bytes
    // with them and 2 without.
    s += Freeze != nullptr ? std::string("\1\0", 2) : std::string(2, '\0');
    for (int k = 0; Freeze != nullptr && k < 256; k++) s += Le(Freeze[k]);
    return s;
}

TEST_F(PaintMeshUndoTest, GoldenBytesOfEveryKind) {
    Scene(true);
    struct Row {
        const char *Why;
        std::function<void()> Drop; // writes step 0
        std::function<std::string()> Expected;
    };
    // Drop writes a step and Expected builds the bytes it should have. Expected runs after Drop,
    // so where it reads the mesh it also relies on the drop leaving the mesh unchanged.
    const std::vector<Row> Rows = {
        {"VERT: index and earlier position",
         [] {
             uni_hash<cVec3, unsigned int, 3517, 512> h;
             // The key is the vertex and the value its earlier position. The record then holds the
             // number of entries followed by index and value.
             h.add(3, cVec3(1, 2, 3));
             VertUndo::Drop(h);
         },
         [] { return Tag("VERT") + Dw(1) + Dw(3) + V3(cVec3(1, 2, 3)); }},
        {"VSEL: index and earlier value",
         [] {
             uni_hash<float, unsigned int, 3517, 512> h;
             h.add(5, 0.5f);
             VertSelUndo::Drop(h);
         },
         [] { return Tag("VSEL") + Dw(1) + Dw(5) + Fl(0.5f); }},
        {"CURV: the tool's run-wide id, then the five lists",
         [] {
             s_CurveActive = true;
             s_Curve.Pos = {cVec3(1, 0, 0), cVec3(0, 1, 0)};
             s_Curve.Pos2 = {cVec3(0, 0, 1), cVec3(2, 2, 2)};
             s_Curve.Size = {0.25f, 0.5f};
             s_Curve.Value2 = {3.0f, 4.0f};
             s_Curve.Flag = {1, 0};
             CurvesUndo::Drop();
         },
         [] {
             // After the id comes one count, shared by the five lists. They are stored one after
             // another, each whole, and not point by point; the flags take one byte each.
             return Tag("CURV") + Dw(7) + Dw(2) + V3(cVec3(1, 0, 0)) + V3(cVec3(0, 1, 0)) + V3(cVec3(0, 0, 1)) +
                    V3(cVec3(2, 2, 2)) + Fl(0.25f) + Fl(0.5f) + Fl(3) + Fl(4) + std::string("\1\0", 2);
         }},
        {"LR01: the caller's ID, the text with its zero",
         [] {
             PMS.LayersBackupText.Assign("AB");
             // The 5 is simply passed through to the record. The text's length is stored as 3, as
             // it includes the closing zero.
             PMS.DropLayersInfoToUndo(5);
         },
         [] { return Tag("LR01") + Dw(5) + Dw(3) + std::string("AB\0", 3); }},
        {"FRIZ of an unfrozen mesh: one zero byte per gridded face",
         [] {
             // With the face state and its four values cleared, one byte is enough for face 0.
             // Face 1 has no grid and leaves no byte at all.
             for (int i = 0; i < 4; i++) PMS.Faces[0].Points[i].Freeze = 0;
             PMS.Faces[0].Freeze = 0;
             FreezeUndo::DropFreezeUndo();
         },
         [] { return Tag("FRIZ") + std::string(1, '\0'); }},
        {"FRIZ of a partly frozen face: 2, then its values x 255",
         [] {
             PMS.Faces[0].Freeze = 1;
             // The state byte in the record is not the one in memory: a partly frozen face has
             // Freeze 1 but is written as 2. The bytes 63, 127 and 191 are what a quarter, a half
             // and three quarters of 255 give with the fraction cut off.
             FreezeUndo::DropFreezeUndo();
         },
         [] { return Tag("FRIZ") + std::string("\2\0\x3f\x7f\xbf", 5); }},
        {"FFUN: grid, blocks and corners of face 0",
         [] {
             DynArray<int, 15> List;
             List.Add(0);
             // The scene has only faces 0 and 1, so the record must count one face although two
             // were listed.
             List.Add(9); // not a face: left out
             FullFaceUndo::Drop(List);
         },
         [] {
             const FaceInfo &F = PMS.Faces[0];
             // After the face count come the face's index, its grid width and height, its level
             // and its number of blocks. A replay needs the grid size first to know how many
             // points follow.
             std::string s = Tag("FFUN") + Dw(1) + Dw(0) + Dw(2) + Dw(2) + Dw(uint32_t(int32_t(F.ResLevel))) + Dw(2);
             for (int i = 0; i < 4; i++) {
                 const SurfPoint3D &p = F.Points[i];
                 s += V3(p.Pos) + V3(p.Normal) + Dw(p.Color) + Fl(p.Freeze) + Fl(p.Opacity) + V3(p.N0);
             }
             // The blocks follow the grid points in the order of the face's layer list; each names
             // its layer and then has one entry per grid point, here 2 x 2.
             for (int b = 0; b < 2; b++) {
                 s += Dw(uint32_t(F.Layers.Items[b].LayerID));
                 for (int i = 0; i < 4; i++) {
                     const OneLayerPoint &p = F.Layers.Items[b].Points[i];
                     s += V3(p.Offset) + Dw(p.Color) + Fl(p.Opacity) + Fl(p.Emboss);
                 }
             }
             s += Dw(4);
             // The corners go round the face: the two quads lie side by side over vertex rows 0 1
             // 2 and 3 4 5, so face 0 has 0, 1, 4, 3. Number and UV are stored for each.
             for (unsigned int c : {0u, 1u, 4u, 3u}) {
                 s += Dw(c) + Fl(PMS.Corners[int(c)].UV.x) + Fl(PMS.Corners[int(c)].UV.y);
             }
             return s;
         }},
        {"PHID of 64 faces: the count, then three DWORDs, the last 0",
         [] {
             // This row needs more faces than the common scene has, so it replaces the mesh with 8
             // x 8 quads. The loop over the rows rebuilds the scene for the next one.
             PMS.Clear(false);
             meshbuild::QuadGrid(PMS, 8, 8);
             for (int f = 0; f < 64; f++) PMS.Faces[f].Visible = f != 33;
             // One bit per face, lowest first. Hidden face 33 is bit 1 of the second DWORD, which
             // turns 0xFFFFFFFF into 0xFFFFFFFD; the third DWORD is there although 64 faces fill
             // exactly two.
             PolyHideUndo::Drop();
         },
         [] { return Tag("PHID") + Dw(64) + Dw(0xFFFFFFFFu) + Dw(0xFFFFFFFDu) + Dw(0); }},
        {"SFUN: the listed faces",
         [] {
             DynArray<int, 15> List;
             List.Add(2);
             List.Add(0);
             SelFaceUndo::Drop(List);
         },
         [] { return Tag("SFUN") + Dw(2) + Dw(2) + Dw(0); }},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Scene and history start afresh for each row, so the drop writes step 0 and one row's
        // changes cannot reach the next.
        Scene(true);
        UndoMaster::RemoveAllFromDisk();
        r.Drop();
        EXPECT_EQ(UndoMaster::UndoLevel, 1);
        EXPECT_EQ(FileBytes(0), r.Expected());
    }
}

TEST_F(PaintMeshUndoTest, GoldenBytesOfTheTileStepInBothForms) {
    for (const bool WithoutReset : {false, true}) {
        SCOPED_TRACE(WithoutReset ? "without reset" : "normal");
        Scene(true);
        UndoMaster::RemoveAllFromDisk();
        // Two different radii show which one goes into the record: the 2.5 of PrevR has to appear,
        // not the 9 of Radius.
        cFaceUndo_Services::StrokeState().PrevR = 2.5f;
        cFaceUndo_Services::StrokeState().Radius = 9.0f;
        MapQuad &T = Tile(1, 0);
        // A copy by value of the block before the stroke. A pointer would show the stroke's depth
        // of 7 by the time it is compared.
        const LayerQuad Before = *T.FindLayer(1);
        StrokeOnTile(1, 0, 7.0f);
        uint16_t Freeze[256];
        // The freeze values have to be copied before the drop, since the normal form clears the
        // backup they lie in.
        std::memcpy(Freeze, T.FreezeBackup, sizeof Freeze);
        WithoutReset ? PlanePicUndo::DropSurfaceUndoWithoutReset() : PlanePicUndo::DropSurfaceUndo(true);
        const std::string Got = FileBytes(0);
        // Tag 4, stroke state 580, layer and text length 8, block header 16, block 3080, flag
        // bytes 2 and freeze values 512 make 4202 bytes. The form without reset ends with one more
        // DWORD and has 4206.
        ASSERT_EQ(Got.size(), 4 + 580 + 8 + 3080 + 16 + 2 + 512 + (WithoutReset ? 4u : 0u));
        EXPECT_EQ(Got.substr(0, 8), Tag("SUPL") + Fl(2.5f)) << "a normal drop stores the radius one dab back";
        EXPECT_EQ(Got.substr(584, 8), Dw(1) + Dw(0)) << "current layer, no pending text";
        LayerQuad Expected = Before;
        Expected.LayerID = 1;
        // The block record begins at 592 = 4 + 580 + 8. Later tests use the same offset to reach
        // the first tile.
        EXPECT_EQ(Got.substr(592, 16 + 3080 + 514), BlockRecord(0, 1, 0, Expected, Freeze));
        if (WithoutReset) {
            EXPECT_EQ(Got.substr(Got.size() - 4), Dw(0));
            EXPECT_NE(T.EditBackup, nullptr) << "the backups stay while the stroke goes on";
        } else {
            EXPECT_EQ(T.EditBackup, nullptr);
            EXPECT_EQ(T.FreezeBackup, nullptr);
        }
        EXPECT_FALSE(Store().EditStarted);
    }
}

// Texels go out as they lie in memory where the layout allows: the bytes between the fields
// must still be stored as zeros, and every field must come back from the record.
TEST_F(PaintMeshUndoTest, TileBlocksStoreEveryFieldAndZerosBetweenThem) {
    Scene(true);
    UndoMaster::RemoveAllFromDisk();
    MapQuad &T = Tile(1, 0);
    StrokeOnTile(1, 0, 7.0f);
    ASSERT_NE(T.EditBackup, nullptr);
    // The values are planted in the backup and not in the live block, because the backup is what
    // the step stores.
    for (int k = 0; k < 256; k++) {
        OneLayerPoint2D &p = T.EditBackup->Points[k];
        // Depth, colour, Spare and Specular fill the first 10 bytes of a texel. The rest is set to
        // 0xEE, so a record that copied memory blindly would differ from the zeros that
        // BlockRecord expects.
        std::memset(reinterpret_cast<unsigned char *>(&p) + 10, 0xEE, sizeof p - 10); // what a pool may leave there
        p.Depth = float(k) * 0.5f - 3.0f;
        // Each field varies with k, so swapped fields or shifted texels show up. The colour
        // product exceeds 32 bits for large k and wraps, which is defined for unsigned numbers.
        p.Color = 0x01020304u * uint32_t(k + 1);
        p.Spare = uint8_t(k);
        p.Specular = uint8_t(255 - k);
    }
    // The expected block is copied now, because the normal drop gives up the backup.
    LayerQuad Expected = *T.EditBackup;
    uint16_t Freeze[256];
    std::memcpy(Freeze, T.FreezeBackup, sizeof Freeze);
    PlanePicUndo::DropSurfaceUndo(true);
    const std::string Got = FileBytes(0);
    ASSERT_EQ(Got.size(), 4 + 580 + 8 + 3080 + 16 + 2 + 512);
    EXPECT_EQ(Got.substr(592, 16 + 3080 + 514), BlockRecord(0, 1, 0, Expected, Freeze));

    // The undo reads the file back into the live block. Comparing field by field leaves out the
    // two padding bytes, which need not match.
    UndoMaster::Undo();
    const LayerQuad *Back = T.FindLayer(1);
    ASSERT_NE(Back, nullptr);
    for (int k = 0; k < 256; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Back->Points[k].Depth, Expected.Points[k].Depth);
        EXPECT_EQ(Back->Points[k].Color, Expected.Points[k].Color);
        EXPECT_EQ(Back->Points[k].Spare, Expected.Points[k].Spare);
        EXPECT_EQ(Back->Points[k].Specular, Expected.Points[k].Specular);
    }
}

// The state a kind keeps, as bytes.
std::string Positions() {
    // These small functions turn one part of the mesh into a string, so that a single comparison
    // covers the state before and after a replay.
    std::string s;
    for (int i = 0; i < PMS.Positions.Count(); i++) s += V3(PMS.Positions[i].Pos);
    return s;
}
std::string Visibility() {
    std::string s;
    for (int f = 0; f < PMS.Faces.Count(); f++) s += char('0' + PMS.Faces[f].Visible);
    return s;
}
// The layer list in the text form the mesh itself stores, so added or removed layers change the
// string.
std::string LayerList() {
    _str t;
    PMS.StoreLayersInfo(t);
    return t.cpchar();
}
// Starts with the grid size, so a replaced grid differs even when its values agree. It then takes
// the freeze values, the offsets in each block and the UVs of the face's four corners.
std::string FaceZero() {
    const FaceInfo &F = PMS.Faces[0];
    std::string s = Dw(uint32_t(F.GridW)) + Dw(uint32_t(F.GridH)) + char(F.Freeze);
    for (int i = 0; i < F.GridW * F.GridH; i++) s += Fl(F.Points[i].Freeze);
    for (int b = 0; b < F.Layers.Count(); b++) {
        s += Dw(uint32_t(F.Layers.Items[b].LayerID));
        for (int i = 0; i < F.GridW * F.GridH; i++) s += V3(F.Layers.Items[b].Points[i].Offset);
    }
    for (unsigned int c : {0u, 1u, 4u, 3u}) s += Fl(PMS.Corners[int(c)].UV.x) + Fl(PMS.Corners[int(c)].UV.y);
    return s;
}
float s_Selection[8];

TEST_F(PaintMeshUndoTest, UndoAndRedoPutEachStateBack) {
    // Sculpt steps such as VERT are replayed only in the matching mode. Without this hook the undo
    // would pass over them, as the first edge case below shows.
    cMeshDraw_Services::UseVertexBasedShader = [] { return true; };
    // Returns the address of the value so that a replay can write through it, and null for a
    // vertex outside the eight.
    cPaintMeshUndo_Services::SelectionValue = [](unsigned int v) { return v < 8 ? &s_Selection[v] : nullptr; };
    struct Row {
        const char *Why;
        std::function<std::string()> State;
        std::function<void()> DropAndChange;
        bool Redoable;
    };
    const std::vector<Row> Rows = {
        {"VERT", Positions,
         [] {
             uni_hash<cVec3, unsigned int, 3517, 512> h;
             // The record needs the position before the change, so it is collected and dropped
             // before the vertex moves; the other rows keep the same order.
             h.add(4, PMS.Positions[4].Pos);
             h.add(4000, cVec3(9, 9, 9)); // not a vertex of the mesh: skipped by the replay
             VertUndo::Drop(h);
             PMS.Positions[4].Pos = cVec3(5, 5, 5);
         },
         true},
        {"VSEL", [] { return std::string(reinterpret_cast<char *>(s_Selection), sizeof s_Selection); },
         [] {
             uni_hash<float, unsigned int, 3517, 512> h;
             h.add(2, s_Selection[2]);
             VertSelUndo::Drop(h);
             s_Selection[2] = 0.75f;
         },
         true},
        {"CURV", [] { return std::string(reinterpret_cast<char *>(s_Curve.Pos.data()), 12 * s_Curve.Pos.size()); },
         [] {
             CurvesUndo::Drop();
             s_Curve.Pos = {cVec3(4, 5, 6), cVec3(7, 8, 9)};
         },
         true},
        {"LR01", LayerList,
         [] {
             // The layer list is stored as text first, since the drop takes that text and not the
             // current list. Adding the layer earlier would make the undo keep it.
             PMS.StoreLayersInfo(PMS.LayersBackupText);
             PMS.DropLayersInfoToUndo(1);
             PMS.AddLayer(false, -1, 5);
         },
         true},
        {"PHID", Visibility,
         [] {
             PolyHideUndo::Drop();
             PMS.Faces[1].Visible = 0;
         },
         true},
        {"FRIZ", FaceZero,
         [] {
             FreezeUndo::DropFreezeUndo();
             for (int i = 0; i < 4; i++) PMS.Faces[0].Points[i].Freeze = 1.0f;
             PMS.Faces[0].Freeze = 2;
         },
         true},
        {"FFUN", FaceZero,
         [] {
             DynArray<int, 15> List;
             List.Add(0);
             FullFaceUndo::Drop(List);
             FaceInfo &F = PMS.Faces[0];
             // Replaces the whole grid by hand: blocks and points are deleted first, as the face
             // owns them, and then a zeroed 3 x 3 grid goes in. The undo must bring back the size
             // as well as the values.
             for (int b = 0; b < F.Layers.Count(); b++) delete[] F.Layers.Items[b].Points;
             F.Layers.Num = 0;
             delete[] F.Points;
             F.GridW = F.GridH = 3;
             F.Points = new SurfPoint3D[9]();
             PMS.Corners[0].UV = comms::cVec2(0.5f, 0.5f);
         },
         false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Scene(false);
        // Freeze values a "FRIZ" byte holds exactly.
        for (int i = 0; i < 4; i++) PMS.Faces[0].Points[i].Freeze = float(51 * i) / 255.0f;
        PMS.Faces[0].Freeze = 1;
        // Eight different values from 0 to 0.875, each exact as a float, so comparing bytes is
        // sound.
        for (int i = 0; i < 8; i++) s_Selection[i] = 0.125f * float(i);
        s_CurveActive = true;
        s_Curve.Pos = {cVec3(1, 2, 3)};
        UndoMaster::RemoveAllFromDisk();
        const std::string Before = r.State();
        r.DropAndChange();
        const std::string After = r.State();
        // Guards the row itself: if the change did not show in State, the checks below would pass
        // without testing anything.
        ASSERT_NE(Before, After);
        // The second round replays the steps that the first one wrote as opposites, so a step that
        // can only be used once fails here.
        for (int Round = 0; Round < 2; Round++) {
            UndoMaster::Undo();
            EXPECT_EQ(r.State(), Before);
            EXPECT_EQ(UndoMaster::UndoLevel, 0);
            UndoMaster::Redo();
            // For a step without an opposite the redo must do nothing: the state stays as undone
            // and the level stays 0.
            EXPECT_EQ(r.State(), r.Redoable ? After : Before);
            EXPECT_EQ(UndoMaster::UndoLevel, r.Redoable ? 1 : 0);
            if (!r.Redoable) break;
        }
    }
}

TEST_F(PaintMeshUndoTest, ResolutionStepPlacesItsPatchInsideTheTexture) {
    // Places are counted on a 32 x 32 map. The corner 0.97 falls on column and row 31 (0.97 * 32 =
    // 31.04), so of its 2 x 2 patch only bit 31 * 32 + 31 = 1023 is left.
    struct Row {
        const char *Why;
        comms::cVec2 Corner;
        std::vector<int> Bits; // set after the undo, y * 32 + x
    } Rows[] = {
        {"a patch at the origin", {0.0f, 0.0f}, {0, 1, 32, 33}},
        {"a patch at the far corner is clipped", {0.97f, 0.97f}, {31 * 32 + 31}},
        {"a corner outside [0, 1) places nothing", {1.2f, 0.0f}, {}},
        {"a negative corner places nothing", {-0.01f, 0.5f}, {}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Scene(false);
        UnlimitedBitset Space;
        PMS.RenderTargets[0]->PatchSpace = &Space;
        // The corner has to be set before the drop, because the record carries the UV and the
        // replay places the patch from it.
        PMS.Corners[0].UV = r.Corner;
        DynArray<int, 15> List;
        List.Add(0);
        FullFaceUndo::Drop(List);
        UndoMaster::Undo();
        std::vector<int> Set;
        for (int i = 0; i < 32 * 32; i++) {
            if (Space.get(i)) Set.push_back(i);
        }
        const std::vector<int> &Expected = r.Bits;
        EXPECT_EQ(Set, Expected);
        // Space is a local of this iteration, so the render target must give up its pointer before
        // the next one begins.
        PMS.RenderTargets[0]->PatchSpace = nullptr;
    }
}

// A stroke on the faces of the active layer as the brush engine makes one: each face is saved
// before its first change.
void FaceStroke(const std::vector<int> &Faces, float Offset) {
    for (int f : Faces) {
        PMS.DropFaceToUndo(unsigned(f));
        // The second argument asks for the block to be made where the face has none on this layer;
        // with false a missing block comes back as null.
        LayerOnFace *b = PMS.GetCurrentLayer(f, true);
        for (int i = 0; i < PMS.Faces[f].GridW * PMS.Faces[f].GridH; i++) {
            // The offset grows with the point's number and the colour depends on face and point,
            // so values restored to the wrong place are noticed.
            b->Points[i].Offset = cVec3(Offset, Offset * float(i), 0.5f);
            b->Points[i].Color = 0xFF000000u | uint32_t(f * 7 + i);
            b->Points[i].Opacity = 1.0f;
        }
    }
}

TEST_F(PaintMeshUndoTest, EdgeCasesOfTheSteps) {
    struct Row {
        const char *Why;
        std::function<void()> Run; // checks inside
    };
    // Each row runs its own scene and checks. A step at level L lies in file L, and undoing it
    // writes its opposite to file L + 1; the rows use this numbering to look at files directly.
    const std::vector<Row> Rows = {
        {"a sculpt step is passed over while the paint tool is active, and the step before it undone",
         [] {
             PolyHideUndo::Drop();
             PMS.Faces[1].Visible = 0;
             uni_hash<cVec3, unsigned int, 3517, 512> h;
             h.add(0, PMS.Positions[0].Pos);
             VertUndo::Drop(h);
             PMS.Positions[0].Pos = cVec3(8, 8, 8);
             // One call moves two levels: the sculpt step on top is skipped and the hide step
             // below it is undone. The moved vertex therefore keeps (8, 8, 8).
             UndoMaster::Undo();
             EXPECT_EQ(UndoMaster::UndoLevel, 0);
             EXPECT_EQ(PMS.Faces[1].Visible, 1);
             EXPECT_EQ(V3(PMS.Positions[0].Pos), V3(cVec3(8, 8, 8)));
         }},
        {"a sculpt step passed over leaves no stale step to redo",
         [] {
             PolyHideUndo::Drop();
             uni_hash<cVec3, unsigned int, 3517, 512> h;
             h.add(0, PMS.Positions[0].Pos);
             VertUndo::Drop(h);
             PolyHideUndo::Drop();
             PMS.Faces[1].Visible = 0;
             // Undoing the hide step in file 2 leaves its opposite in file 3. The next call passes
             // over the sculpt step in file 1 and undoes file 0, after which files 2 and 3 must be
             // empty.
             UndoMaster::Undo();
             UndoMaster::Undo();
             EXPECT_EQ(UndoMaster::UndoLevel, 0);
             EXPECT_EQ(GetFSize(UndoMaster::StepPath(2).ToCharPtr()), 0);
             EXPECT_EQ(GetFSize(UndoMaster::StepPath(3).ToCharPtr()), 0);
             UndoMaster::Redo();
             UndoMaster::Redo();
             // Only one step can be redone, so the second call changes nothing. It was filed when
             // face 1 was visible again, so the face stays visible.
             EXPECT_EQ(UndoMaster::UndoLevel, 1);
             EXPECT_EQ(PMS.Faces[1].Visible, 1);
         }},
        {"a whole-face step files no opposite and leaves nothing to redo",
         [] {
             DynArray<int, 15> Faces;
             Faces.Add(0);
             FullFaceUndo::Drop(Faces);
             PolyHideUndo::Drop();
             // The first undo takes back the hide step and files its opposite. The second reaches
             // the whole-face step, which files none, so the opposite left above it has to go as
             // well.
             UndoMaster::Undo();
             UndoMaster::Undo();
             EXPECT_EQ(UndoMaster::UndoLevel, 0);
             EXPECT_EQ(GetFSize(UndoMaster::StepPath(1).ToCharPtr()), 0);
             EXPECT_EQ(GetFSize(UndoMaster::StepPath(2).ToCharPtr()), 0);
             UndoMaster::Redo();
             EXPECT_EQ(UndoMaster::UndoLevel, 0);
         }},
        {"a curve step undone under another tool files its own tool's opposite",
         [] {
             s_CurveActive = true;
             s_Curve.Pos = {cVec3(1, 1, 1)};
             CurvesUndo::Drop();
             s_Curve.Pos = {cVec3(2, 2, 2)};
             // The tool is switched off before the undo, so the id for the opposite can come only
             // from the record itself.
             s_CurveActive = false;
             UndoMaster::Undo();
             ASSERT_EQ(s_Curve.Pos.size(), 1u);
             EXPECT_EQ(V3(s_Curve.Pos[0]), V3(cVec3(1, 1, 1)));
             EXPECT_EQ(FileBytes(1).substr(0, 8), Tag("CURV") + Dw(7));
             UndoMaster::Redo();
             ASSERT_EQ(s_Curve.Pos.size(), 1u);
             EXPECT_EQ(V3(s_Curve.Pos[0]), V3(cVec3(2, 2, 2)));
         }},
        {"no curve step without a curve tool",
         [] {
             CurvesUndo::Drop();
             EXPECT_EQ(UndoMaster::UndoLevel, 0);
         }},
        {"a curve step whose tool is gone restores nothing",
         [] {
             s_CurveActive = true;
             s_Curve.Pos = {cVec3(1, 1, 1)};
             CurvesUndo::Drop();
             s_CurveActive = false;
             // The tool refuses the points. The curve is emptied after the drop, so it would fill
             // again if the replay wrote them some other way.
             cPaintMeshUndo_Services::SetCurvePoints = [](int, const CurvePoints &) { return false; };
             s_Curve.Pos.clear();
             UndoMaster::Undo();
             EXPECT_TRUE(s_Curve.Pos.empty());
         }},
        {"a per-vertex stroke writes only a face step",
         [] {
             PMS.SetActiveLayer(1);
             FaceStroke({0}, 3.0f);
             PMS.DropFacesHistoryToUndo();
             EXPECT_EQ(UndoMaster::UndoLevel, 1);
             // The DWORD after the tag is the redo flag: 1 for a stroke, 0 for the layer deletion
             // further down.
             EXPECT_EQ(FileBytes(0).substr(0, 8), Tag("MESH") + Dw(1));
             EXPECT_EQ(PMS.FaceHistory.elem_count(), 0);
         }},
        {"a hide step of another face count restores nothing but still writes its opposite",
         [] {
             MemoryBinStream s;
             // A record made by hand for three faces while the mesh has two. Nothing may be
             // restored from it, yet the opposite describes the mesh as it is: 2 faces with both
             // bits set, hence 3.
             s.WriteDWORD(BinTag("PHID"));
             s.WriteDWORD(3);
             s.WriteDWORD(0);
             UndoMaster::SaveUndoInfo(s);
             UndoMaster::Undo();
             EXPECT_EQ(Visibility(), "11");
             EXPECT_EQ(FileBytes(1), Tag("PHID") + Dw(2) + Dw(3));
         }},
        {"layer deletion's step has redo flag 0 and its undo deletes the redo steps",
         [] {
             PMS.DeleteLayer(1, true);
             const int L = UndoMaster::UndoLevel; // a tile step first where the store held the layer
             ASSERT_GE(L, 1);
             EXPECT_EQ(FileBytes(L - 1).substr(0, 8), Tag("MESH") + Dw(0));
             EXPECT_EQ(LayerList().find("Layer 1"), std::string::npos);
             // A later step is put on top so that there is something to redo. Undoing it leaves
             // its opposite in file L + 1, which the undo of the deletion must remove together
             // with file L.
             PolyHideUndo::Drop();
             UndoMaster::Undo();
             EXPECT_GT(GetFSize(UndoMaster::StepPath(L + 1).ToCharPtr()), 0);
             UndoMaster::Undo();
             EXPECT_NE(LayerList().find("Layer 1"), std::string::npos) << LayerList();
             EXPECT_EQ(GetFSize(UndoMaster::StepPath(L).ToCharPtr()), 0);
             EXPECT_EQ(GetFSize(UndoMaster::StepPath(L + 1).ToCharPtr()), 0);
             UndoMaster::Redo();
             // Nothing is left to redo after the deletion was undone, so the level stays where
             // that undo put it.
             EXPECT_EQ(UndoMaster::UndoLevel, L - 1);
         }},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        SetUp();
        Scene(true);
        UndoMaster::RemoveAllFromDisk();
        r.Run();
    }
}

TEST_F(PaintMeshUndoTest, TileStepStopsAtAMissingTileKeepingWhatItRestored) {
    Scene(true);
    MapQuadRef Ref;
    // Texel (0, 16) lies in tile (0, 1), which the scene does not have. The tile is obtained here
    // and given a layer-1 block, so the stroke below has two tiles to record.
    Store().GetQuadRef(Ref, 0, 16, true, false, false);
    Ref.Tile->AddLayerRef(&PMS, PMS.GetLayer(1));
    const float Before = Tile(1, 0).FindLayer(1)->Points[1].Depth;
    UndoMaster::RemoveAllFromDisk();
    StrokeOnTile(1, 0, 7.0f);
    StrokeOnTile(0, 1, 7.0f);
    PMS.DropFacesHistoryToUndo();
    const std::string Step = FileBytes(0);
    // After the 592 bytes of the head come two tile records of 16 + 3080 + 514 = 3610 bytes each.
    ASSERT_EQ(Step.size(), 592u + 2 * (16 + 3080 + 514));
    // The record's second tile goes; the first is restored, then the replay stops.
    uint32_t Second[2];
    // The order of the tiles in the record is not fixed by the test, so it is read from the file.
    // The second record starts 3610 bytes after the first, and its tile coordinates follow the 8
    // bytes of target and layer.
    std::memcpy(Second, Step.data() + 592 + 16 + 3080 + 514 + 8, 8);
    // The tiles are (1, 0) and (0, 1), so either coordinate of one tile gives the rest: the other
    // tile has the opposite x, and y is 1 - x.
    const uint32_t First = Second[0] == 1 ? 0 : 1;
    MapQuad *Gone = *Store().Tiles.get(bi_DWORD{Second[0], Second[1]});
    // The pointer is fetched before the entry goes, since removing the key would leave no way to
    // reach the tile. The tile itself is then released and freed separately.
    Store().Tiles.del(bi_DWORD{Second[0], Second[1]}, 0);
    Gone->Release();
    ModelPointsScope::FreeMQ(Gone);
    UndoMaster::Undo();
    const LayerQuad *Restored = Tile(int(First), int(1 - First)).FindLayer(1);
    ASSERT_NE(Restored, nullptr);
    // Tile (1, 0) gets back the depth it had in the scene; tile (0, 1) gets back 0, as its block
    // was newly made.
    EXPECT_EQ(Restored->Points[1].Depth, First == 1 ? Before : 0.0f);
    EXPECT_EQ(UndoMaster::UndoLevel, 0);
    EXPECT_GT(GetFSize(UndoMaster::StepPath(1).ToCharPtr()), 0) << "the opposite of what was restored";
    EXPECT_EQ(PMS.LayersBackupText.Length(), 0);
    UndoMaster::Redo();
    // The opposite covers just the tile that was restored, so a redo puts the stroke's depth of 7
    // back there.
    EXPECT_EQ(Tile(int(First), int(1 - First)).FindLayer(1)->Points[1].Depth, 7.0f);
}

// One stroke is one undo: a stroke that copied a face without a grid (a per-texel face, which
// has nothing of its own to restore) and changed a tile files only the tile step, and one undo
// gives every texel back. A face with a block still files its own step.
TEST_F(PaintMeshUndoTest, AStrokeIsOneUndoStepAndOneUndoGivesEveryTexelBack) {
    struct Row {
        const char *Why;
        unsigned int Face;
        bool Tile;
        int Steps;
    } Rows[] = {
        {"per-texel face and a tile", 1, true, 1},
        {"per-texel face only", 1, false, 0},
        {"face with a grid", 0, false, 1},
        {"face with a grid and a tile", 0, true, 2},
    };
    // Gives the raw bytes of the block, or an empty string where the tile has none, so a block
    // that vanishes also counts as a difference.
    const auto Texels = [] {
        const LayerQuad *q = Tile(1, 0).FindLayer(1);
        return q != nullptr ? std::string(reinterpret_cast<const char *>(q->Points), sizeof q->Points) : std::string();
    };
    const auto Block = [] {
        const LayerOnFace *b = PMS.GetSomeLayer(0, 1, false);
        return b != nullptr ? std::string(reinterpret_cast<const char *>(b->Points), 4 * sizeof(OneLayerPoint))
                            : std::string();
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Scene(true);
        UndoMaster::RemoveAllFromDisk();
        PMS.SetActiveLayer(1);
        const std::string TexelsBefore = Texels(), BlockBefore = Block();
        // The face is saved before its block is changed; otherwise the step would hold the new
        // colour and the undo would have no effect.
        PMS.DropFaceToUndo(r.Face);
        if (r.Face == 0) PMS.GetSomeLayer(0, 1, false)->Points[2].Color = 0xFF00FF00u;
        if (r.Tile) StrokeOnTile(1, 0, 7.0f);
        // Taken before the steps are filed, so that it shows the stroke's own result for the
        // comparison after the redo.
        const std::string TexelsAfter = Texels();
        PMS.DropFacesHistoryToUndo();
        ASSERT_EQ(UndoMaster::UndoLevel, r.Steps);
        if (r.Steps == 0) continue;
        // A mixed stroke on a face with a grid is two steps, so it takes two undos, and later two
        // redos, to go the whole way.
        for (int s = 0; s < r.Steps; s++) UndoMaster::Undo();
        EXPECT_EQ(Texels(), TexelsBefore);
        EXPECT_EQ(Block(), BlockBefore);
        for (int s = 0; s < r.Steps; s++) UndoMaster::Redo();
        EXPECT_EQ(Texels(), TexelsAfter);
    }
}

TEST_F(PaintMeshUndoTest, PressureTypeChoosesTheFormOfTheOppositeTileStep) {
    struct Row {
        int Pressure;
        bool WithoutReset;
    } Rows[] = {{0, false}, {3, false}, {4, true}, {5, true}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Pressure);
        Scene(true);
        UndoMaster::RemoveAllFromDisk();
        StrokeOnTile(1, 0, 7.0f);
        PlanePicUndo::DropSurfaceUndo(true);
        // Static, because the hook lambda has no captures. It is one variable for the whole loop
        // and gets its value anew in each row.
        static int Pressure;
        Pressure = r.Pressure;
        cPick_Services::PenPressureType = [] { return Pressure; };
        // The first step is written in the normal form whatever the pressure type. Only the
        // opposite, written during this undo, depends on it.
        UndoMaster::Undo();
        const std::string Opposite = FileBytes(1);
        ASSERT_GT(Opposite.size(), 592u);
        uint32_t Text = 0; // the layer list before the replay
        // The length of the layer text stands at 588: tag 4, state 580, then 4 for the current
        // layer. The text pushes the block back by that many bytes.
        std::memcpy(&Text, Opposite.data() + 588, 4);
        // The opposite stores no freeze values, so just the two flag bytes follow the block, plus
        // the closing DWORD for types 4 and 5.
        ASSERT_EQ(Opposite.size(), 592u + Text + 16 + 3080 + 2 + (r.WithoutReset ? 4 : 0));
        if (r.WithoutReset) EXPECT_EQ(Opposite.substr(Opposite.size() - 4), Dw(0));
        EXPECT_EQ(Tile(1, 0).FindLayer(1)->Points[0].Depth, 0.0f);
        UndoMaster::Redo();
        EXPECT_EQ(Tile(1, 0).FindLayer(1)->Points[0].Depth, 7.0f);
    }
}

TEST_F(PaintMeshUndoTest, LargeFaceStepsAreUndoneButRedoneOnlyBelowTwelveMillionBytes) {
    struct Row {
        int64_t Bytes;
        // The two rows lie one byte apart on either side of the limit: 12000000 is too large to be
        // redone, 11999999 is not.
        bool Redone;
    } Rows[] = {{12000000, false}, {11999999, true}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Bytes);
        PMS.Clear(false);
        meshbuild::QuadGrid(PMS, 1, 1);
        PMS.AddLayer(true, -1, 0);
        const int W = 700, H = 600;
        // 700 * 600 = 420000 points at 28 bytes each, 24 for the point and 4 for its freeze value,
        // give 11760000 bytes and bring the step close to the limit.
        meshbuild::GiveGrid(PMS, 0, W, H);
        UndoMaster::RemoveAllFromDisk();
        // Magic, flag, state, layer, text length, count, one copy with its points and freeze
        // values: the text (zeros: the layer 0 stays current) makes up the rest.
        const int64_t Fixed = 4 + 4 + 580 + 4 + 4 + 4 + 124 + int64_t(W) * H * 28;
        PMS.DropFaceToUndo(0u);
        // Fills the record to the exact size. The fixed part is 11760724 bytes, so for 12000000
        // the text gets 239275 characters; the 1 taken off is its closing zero, which is stored
        // too.
        PMS.LayersBackupText.Assign(std::string(size_t(r.Bytes - Fixed - 1), '0').c_str());
        PMS.GetCurrentLayer(0, true)->Points[5].Offset = cVec3(1, 1, 1);
        PMS.DropFacesHistoryToUndo();
        ASSERT_EQ(GetFSize(UndoMaster::StepPath(0).ToCharPtr()), r.Bytes);
        UndoMaster::Undo();
        // The undo itself has no size limit: both rows must lose the block that the stroke
        // created.
        EXPECT_EQ(PMS.GetCurrentLayer(0, false), nullptr) << "the block was empty before";
        UndoMaster::Redo();
        EXPECT_EQ(UndoMaster::UndoLevel, r.Redone ? 1 : 0);
        const LayerOnFace *b = PMS.GetCurrentLayer(0, false);
        // The block pointer is tested first, because it is null where the redo was refused.
        EXPECT_EQ(b != nullptr && b->Points[5].Offset.x == 1.0f, r.Redone);
    }
}

TEST_F(PaintMeshUndoTest, DamagedRecordsAreLoggedAndChangeNothingOutOfRange) {
    struct Row {
        const char *Why;
        std::string Record;
    };
    // In most rows a count promises more than the record holds, such as a million vertices with
    // bytes for one. The others give an unknown state, a grid of 900 million points, a face the
    // mesh lacks, or simply stop early.
    const std::vector<Row> Rows = {
        {"VERT count beyond the bytes", Tag("VERT") + Dw(1000000) + Dw(0) + V3(cVec3(1, 1, 1))},
        {"VSEL count beyond the bytes", Tag("VSEL") + Dw(0x40000000) + Dw(0)},
        {"CURV count beyond the bytes", Tag("CURV") + Dw(7) + Dw(0xFFFFFFFFu)},
        {"LR01 text beyond the bytes", Tag("LR01") + Dw(0) + Dw(500) + "ab"},
        {"FRIZ with an unknown face state", Tag("FRIZ") + std::string(1, '\7')},
        {"FFUN with a huge grid", Tag("FFUN") + Dw(1) + Dw(0) + Dw(30000) + Dw(30000) + Dw(0) + Dw(0)},
        {"FFUN with a face beyond the mesh", Tag("FFUN") + Dw(1) + Dw(77) + Dw(0) + Dw(0) + Dw(0) + Dw(0) + Dw(0)},
        {"PHID flags cut short", Tag("PHID") + Dw(2)},
        {"SUPL head cut short", Tag("SUPL") + std::string(100, '\0')},
        {"SUPL block cut short", Tag("SUPL") + std::string(580, '\0') + Dw(1) + Dw(0) + Dw(1) + Dw(1) + Dw(1) + Dw(0) + "xy"},
        {"MESH cut short", Tag("MESH") + Dw(1) + std::string(10, '\0')},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Scene(true);
        // Lets the damaged sculpt records reach their replay; otherwise they would be passed over
        // without being read.
        cMeshDraw_Services::UseVertexBasedShader = [] { return true; };
        const std::string Before = FaceZero() + Positions() + Visibility() + LayerList();
        UndoMaster::RemoveAllFromDisk();
        MemoryBinStream s;
        s.Write(r.Record.data(), unsigned(r.Record.size()));
        // The record goes through the real store, so the undo finds it as an ordinary step and
        // picks the replay by its tag.
        UndoMaster::SaveUndoInfo(s);
        static int Errors;
        Errors = 0;
        auto Saved = comms::cCoreHooks::LogLine;
        // The counter is hooked in just around the undo, so messages from building the scene are
        // not counted.
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) { Errors++; };
        UndoMaster::Undo();
        comms::cCoreHooks::LogLine = Saved;
        EXPECT_EQ(FaceZero() + Positions() + Visibility() + LayerList(), Before);
        // The record with face 77 is well formed and its face may be skipped silently, so it needs
        // no message. The other records have to log at least one line.
        EXPECT_GE(Errors, std::string(r.Why).find("beyond the mesh") != std::string::npos ? 0 : 1);
    }
}

// ---- many strokes on a large mesh

// Everything the strokes and freeze steps touch, field by field: every face's grid, freeze
// state and layer blocks; every tile's freeze values and layer blocks.
std::string Snapshot() {
    std::string s;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const FaceInfo &F = PMS.Faces[f];
        // A face without a grid counts zero points, so it adds only its freeze state and no memory
        // is read for it.
        const int n = F.Points != nullptr ? F.GridW * F.GridH : 0;
        s += char(F.Freeze);
        s.append(reinterpret_cast<const char *>(F.Points), sizeof(SurfPoint3D) * size_t(n));
        for (int b = 0; b < F.Layers.Count(); b++) {
            s += Dw(uint32_t(F.Layers.Items[b].LayerID));
            s.append(reinterpret_cast<const char *>(F.Layers.Items[b].Points), sizeof(OneLayerPoint) * size_t(n));
        }
    }
    // The hash gives its tiles in no promised order. Sorting them by coordinates makes snapshots
    // of the same state equal as strings.
    std::map<std::pair<uint32_t, uint32_t>, MapQuad *> Tiles;
    hash_context c;
    while (auto *r = PMS.GetMPS(0)->Tiles.next_key(c)) Tiles[{r->key.V1, r->key.V2}] = r->value;
    for (const auto &t : Tiles) {
        s += Dw(t.first.first) + Dw(t.first.second);
        for (const LayersSumm &x : t.second->Summ) s += Le(x.Freeze);
        for (int b = 0; b < t.second->Layers.Count(); b++) {
            const LayerQuad &q = *t.second->Layers[b];
            s += Dw(uint32_t(q.LayerID));
            // The fields are taken one by one, so the unused bytes within a texel cannot make
            // equal states look different.
            for (const OneLayerPoint2D &p : q.Points) s += Fl(p.Depth) + Dw(p.Color) + char(p.Specular);
        }
    }
    return s;
}

// 100 x 100 quads: the first half with 3 x 3 grids and layer-0 blocks, the second half painted
// per pixel through a 256 x 256 store (every tile with a layer-0 block), four texels each.
void LargeScene() {
    PMS.Clear(false);
    meshbuild::QuadGrid(PMS, 100, 100);
    // VertexStroke follows these neighbour links to find the faces around a stroke, so they must
    // be set before the first one.
    meshbuild::GridNeighbours(PMS, 100, 100);
    PMS.AddLayer(true, -1, 0);
    PMS.AddLayer(false, -1, 1);
    MRenderTarget *t = new MRenderTarget;
    t->rtSizeX = t->rtSizeY = 256;
    PMS.RenderTargets.Add(t);
    ModelPointsScope *S = new ModelPointsScope;
    S->SizeX = S->SizeY = 256;
    S->Mesh = &PMS;
    t->PaintStore = S;
    for (int f = 0; f < 10000; f++) {
        FaceInfo &F = PMS.Faces[f];
        F.RTIndex = 0;
        if (f < 5000) {
            meshbuild::GiveGrid(PMS, unsigned(f), 3, 3);
            LayerOnFace *b = PMS.GetSomeLayer(f, 0, true);
            for (int i = 0; i < 9; i++) {
                b->Points[i].Offset = cVec3(0.01f * float(i), 0.0f, 0.02f * float(f % 7));
                b->Points[i].Color = 0xFF203040u + uint32_t(f);
                b->Points[i].Opacity = 1.0f;
            }
        } else {
            // Per-pixel faces have no grid, just a list of texels. The numbers run on from face to
            // face: for face 5000 the first is 20000, which is x = 32, y = 78 on a width of 256.
            F.TexelList = ShortPtArray::Alloc(4);
            for (int i = 0; i < 4; i++) {
                F.TexelList->Entries()[i].X = int16_t((f * 4 + i) % 256);
                F.TexelList->Entries()[i].Y = int16_t(((f * 4 + i) / 256) % 256);
            }
        }
    }
    S->SetCurrentLayer(0);
    for (int ty = 0; ty < 16; ty++) {
        for (int tx = 0; tx < 16; tx++) {
            MapQuadRef Ref;
            // Only the tile is wanted here, so the last two arguments are false, in contrast to
            // the strokes that need backups.
            S->GetQuadRef(Ref, tx * 16, ty * 16, true, false, false);
            LayerQuad *q = Ref.Tile->AddLayerRef(&PMS, PMS.GetLayer(0));
            for (int k = 0; k < 256; k++) {
                q->Points[k].Depth = 0.001f * float(k + 1);
                q->Points[k].Color = 0xFF000000u + uint32_t(k * (tx + 1));
            }
        }
    }
    // The composited values of the whole mesh are computed once and the dirty list is emptied, so
    // the first snapshot already holds what later recomputing after an undo must reproduce.
    PMS.SetAllDirty();
    PMS.Apply_MT_Attrib(1, 0.0f, 0.0f);
    PMS.Apply_MT_Normals(1, 0.0f, 0.0f);
    PMS.DirtyFaces.reset();
}

void UseLayer(int ID) {
    // Both the mesh and its store have to change together; a per-vertex stroke follows the first
    // setting and a per-pixel stroke the second.
    PMS.CurrLayer = ID;
    PMS.GetMPS(0)->SetCurrentLayer(ID);
}

// A per-vertex stroke over the faces, composited as the brush engine leaves them.
void VertexStroke(const std::vector<int> &Faces, float Offset) {
    // Saves the faces and writes their blocks; what follows brings the composited points up to
    // date, which Snapshot compares as well.
    FaceStroke(Faces, Offset);
    for (int f : Faces) {
        PMS.AddDirtyFace(unsigned(f));
        for (int k = 0; k < 4; k++) {
            // The faces next to a stroke are recomputed too, as values along a shared edge can
            // change with it. -1 marks an edge at the border of the mesh.
            if (PMS.Faces[f].Neighbours[k] != -1) PMS.AddDirtyFace(unsigned(PMS.Faces[f].Neighbours[k]));
        }
    }
    PMS.Apply_MT_Attrib(1, 0.0f, 0.0f);
    PMS.Apply_MT_Normals(1, 0.0f, 0.0f);
    PMS.DirtyFaces.reset();
}

// A per-pixel stroke: a 4 x 4 texel dab in each listed tile.
void PixelStroke(const std::vector<int> &Tiles, float Depth) {
    ModelPointsScope &S = *PMS.GetMPS(0);
    for (int t : Tiles) {
        for (int y = 0; y < 4; y++) {
            for (int x = 0; x < 4; x++) {
                MapQuadRef Ref;
                // Tile numbers run along rows of 16, so tile 20 is (4, 1) and its dab covers
                // texels 69 to 72 by 23 to 26. The dab stays inside its tile, and most of the 256
                // texels must come through unchanged.
                S.GetQuadRef(Ref, (t % 16) * 16 + 5 + x, (t / 16) * 16 + 7 + y, true, true, true);
                // Index is the texel's place within the tile, so this is the single texel asked
                // for in the active layer's block.
                OneLayerPoint2D &p = Ref.Tile->ActiveLQ->Points[Ref.Index];
                p.Depth = Depth;
                p.Color = 0xFF00FF00u + uint32_t(t);
                Ref.Tile->Changed = true;
            }
        }
    }
}

// Freeze values a "FRIZ" byte holds exactly.
void FreezeStep(int Seed) {
    // The step has to be dropped first, as it stores the freeze state the mesh has at this moment.
    FreezeUndo::DropFreezeUndo();
    static const uint8_t Bytes[] = {0, 51, 102, 153, 204, 255};
    for (int f = Seed; f < 5000; f += 37) {
        FaceInfo &F = PMS.Faces[f];
        // The three kinds take turns: with Seed 1, face 1 is unfrozen, face 38 wholly frozen and
        // face 75 mixed.
        const int Kind = (f / 37) % 3;
        for (int i = 0; i < 9; i++) {
            F.Points[i].Freeze = Kind == 0 ? 0.0f : Kind == 1 ? 1.0f : float(Bytes[(i + f) % 6]) / 255.0f;
        }
        // The face state must agree with its values: 0 for none, 2 for wholly frozen, 1 for a
        // mixture.
        F.Freeze = uint8_t(Kind == 0 ? 0 : Kind == 1 ? 2 : 1);
    }
    for (int f = 5000 + Seed; f < 10000; f += 53) {
        const ShortPtEntry &e = PMS.Faces[f].TexelList->Entries()[0];
        // Per-pixel faces keep their freeze values in the store, as 16-bit numbers. The largest
        // written here is below 2000 + 10000, so none is cut off.
        PMS.GetMPS(0)->GetAbsoluteLS(e.X, e.Y)->Freeze = uint16_t(1000 * Seed + f);
    }
}

TEST_F(PaintMeshUndoTest, StrokesOnALargeMeshUndoAndRedoByteExact) {
    LargeScene();
    UndoMaster::RemoveAllFromDisk();
    // Snapshots are kept by undo level, level 0 being the untouched scene.
    std::map<int, std::string> Kept{{0, Snapshot()}};
    auto Faces = [](int Start, int Step, int Count) {
        std::vector<int> v;
        // The remainder keeps the numbers within the first 5000 faces, the ones that have a grid.
        for (int i = 0; i < Count; i++) v.push_back((Start + i * Step) % 5000);
        return v;
    };
    auto Tiles = [](int Start, int Step, int Count) {
        std::vector<int> v;
        for (int i = 0; i < Count; i++) v.push_back((Start + i * Step) % 256);
        return v;
    };
    // Per-vertex, per-pixel and freeze changes alternate, on both layers and with overlapping
    // faces and tiles, so a step often restores something that an earlier step also touched.
    const std::vector<std::function<void()>> Steps = {
        [&] { UseLayer(1); VertexStroke(Faces(3, 17, 400), 0.5f); },
        [&] { UseLayer(1); PixelStroke(Tiles(5, 7, 60), 2.0f); },
        [&] { FreezeStep(1); },
        [&] { UseLayer(0); VertexStroke(Faces(100, 29, 300), -0.25f); PixelStroke(Tiles(0, 3, 90), 3.0f); },
        [&] { UseLayer(1); PixelStroke(Tiles(9, 11, 40), 4.0f); },
        [&] { FreezeStep(2); },
        [&] { UseLayer(1); VertexStroke(Faces(7, 13, 500), 0.75f); },
    };
    for (const auto &Step : Steps) {
        Step();
        // A freeze change has already filed its own step. Only strokes leave saved faces or
        // changed tiles behind that still have to be filed.
        if (PMS.FaceHistory.elem_count() > 0 || PlanePicUndo::Detect()) PMS.DropFacesHistoryToUndo();
        // The mixed stroke files two steps and moves the level from 3 to 5, so level 4 has no
        // snapshot.
        Kept[UndoMaster::UndoLevel] = Snapshot();
    }
    const int Top = UndoMaster::UndoLevel;
    ASSERT_EQ(Top, 8) << "the mixed stroke is a tile step and a face step";
    // Each undo and redo writes the files anew. Three rounds therefore show whether small
    // differences would build up from one pass to the next.
    for (int Round = 0; Round < 3; Round++) {
        SCOPED_TRACE(Round);
        while (UndoMaster::UndoLevel > 0) {
            UndoMaster::Undo();
            // Skips the level between the two halves of the mixed stroke. Asking the map with []
            // there would insert an empty snapshot.
            if (Kept.count(UndoMaster::UndoLevel)) {
                // Compares inside ASSERT_TRUE, so a failure names the level and does not print two
                // snapshots of the large mesh.
                ASSERT_TRUE(Snapshot() == Kept[UndoMaster::UndoLevel]) << "undone to " << UndoMaster::UndoLevel;
            }
        }
        while (UndoMaster::UndoLevel < Top) {
            const int Level = UndoMaster::UndoLevel;
            UndoMaster::Redo();
            // Checks that the redo moved up by exactly one level. If a redo did nothing, the loop
            // around it would not end.
            ASSERT_EQ(UndoMaster::UndoLevel, Level + 1);
            if (Kept.count(UndoMaster::UndoLevel)) {
                ASSERT_TRUE(Snapshot() == Kept[UndoMaster::UndoLevel]) << "redone to " << UndoMaster::UndoLevel;
            }
        }
    }
}

} // namespace
