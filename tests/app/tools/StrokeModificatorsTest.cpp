// The stroke modificators (surface smoothing among them) and the stroke's end and backup, on generated planes in the scene's
// paint mesh: KillBackup's steps, RestoreBackup's tile cases and a stamp redrawn mid-stroke,
// the sculpt hash, and scripted strokes of the drawing modificator with one and eight workers.
#include "app/core/PackedColor.h"
#include "app/layers/ModelPointsScope.h"
#include "app/layers/PointFunctions.h"
#include "app/layers/ShortPtArray.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/scene/ImportDP.h"
#include "app/scene/MeshImport.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/pens/TexturePattern.h"
#include "app/render/RgbaImage.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/StrokeModificators.h"
#include "app/tools/SurfaceSmoothing.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/tools/TrajectoryMaster.h"
#include "comms/core/cMat4.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/image/tiff_io.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/tools/CollectMesh.h"
#include "tests/app/tools/StrokeThreads.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <map>
#include <random>
#include <vector>

using comms::cMat4;
using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;
using SM = SurfaceModificator;

// Named: the tests are compiled in batches.
namespace strokemods {

// Counters for the stub hooks that SetUp installs: DropSurfaceUndo, SaveRedoInfo and SaveUndoInfo
// each add one to theirs. They sit at namespace level because the hooks are plain function
// pointers, so the lambdas behind them can't capture anything.
int g_Dropped = 0, g_Redo = 0, g_Saved = 0;

using strokethreads::Threads;

// The pen and stroke values these tests set, put back afterwards.
struct Saved {
    // The member initialisers do the saving. The fixture holds one of these as a member, and gtest
    // builds the fixture before it calls SetUp, so the values are those from before the test. A
    // further static changed by SetUp needs an initialiser here and a line in Restore.
    float PenRadius = GP::PenRadius, Falloff = GP::Falloff, ColorOpacity = GP::ColorOpacity;
    bool Channels[4] = {GP::EnableChannel[0], GP::EnableChannel[1], GP::EnableChannel[2], GP::EnableChannel[3]};
    int PressureType = GP::PenPressureType, Strip = GP::CurrentStrip, Symmetry = GP::SymmetryMask;
    BasicPenShape *Shape = GP::CurrentShapePtr, *StripPtr = GP::CurrentStripPtr;
    DynArray<int> Selected;
    cVec4 Colour = GP::CurrColor1, Slot0 = GP::Color;
    unsigned EnableColor = GP::EnableColor;
    cVec3 LastNormal = SM::LastNormal, UpDir = SM::UpDir, ViewDir = SM::ViewDir;
    bool UseViewDir = SM::UseViewDir, IgnoreBack = SM::IgnoreBackFaces, FullUV = SM::FullUVPaintMode;
    float Pressure = SM::Pressure, PrevPressure = SM::PrevPressure, StartU = SM::StartU, StartSp = SM::StartSp;
    Rct VP = InitVP;
    cMat4 M = *IRS->GetWorldViewProjTM();
    // The two lists run in parallel: entry i of List belongs with entry i of ListPL, and Restore
    // registers them again as pairs.
    std::vector<fnModPoint> List;
    std::vector<fnModPointPL> ListPL;
    void (*Drop)(bool) = cFaceUndo_Services::DropSurfaceUndo;
    void (*Redo)(BinStream &) = cFaceUndo_Services::SaveRedoInfo;
    void (*SaveUndo)(BinStream &) = cPaintMesh_Services::SaveUndoInfo;
    Saved() {
        for (int i = 0; i < GP::SelectedShapes.Count(); i++) {
            Selected.Add(GP::SelectedShapes[i]);
        }
        List.assign(fnModList.ToPtr(), fnModList.ToPtr() + fnModList.Count());
        ListPL.assign(fnModListPL.ToPtr(), fnModListPL.ToPtr() + fnModListPL.Count());
    }
    // Called by hand from TearDown, not from a destructor, so that it runs after Reset has emptied
    // the scene and the stroke state.
    void Restore() {
        GP::PenRadius = PenRadius, GP::Falloff = Falloff, GP::ColorOpacity = ColorOpacity;
        std::memcpy(GP::EnableChannel, Channels, sizeof(Channels));
        GP::PenPressureType = PressureType, GP::CurrentStrip = Strip, GP::SymmetryMask = Symmetry;
        GP::CurrentShapePtr = Shape, GP::CurrentStripPtr = StripPtr;
        GP::SelectedShapes.Clear();
        for (int i = 0; i < Selected.Count(); i++) {
            GP::SelectedShapes.Add(Selected[i]);
        }
        GP::CurrColor1 = Colour;
        GP::Color = Slot0;
        GP::EnableColor = EnableColor;
        SM::LastNormal = LastNormal, SM::UpDir = UpDir, SM::ViewDir = ViewDir;
        SM::UseViewDir = UseViewDir, SM::IgnoreBackFaces = IgnoreBack, SM::FullUVPaintMode = FullUV;
        SM::Pressure = Pressure, SM::PrevPressure = PrevPressure, SM::StartU = StartU, SM::StartSp = StartSp;
        // These three flags are not saved; they go to false whatever they were before the test.
        SM::SetPoints = SM::SimplifiedMaker = SM::ApplyToEmptyLayer = false;
        InitVP = VP;
        IRS->SetWorldViewProjTM(M);
        // RegisterPLFN is called on emptied lists, so the pairs that SetUp and the tests added are
        // gone and the old ones return in their old order. If the lists differed in length, the
        // surplus of the longer one would be left out.
        fnModList.Clear();
        fnModListPL.Clear();
        for (size_t i = 0; i < List.size() && i < ListPL.size(); i++) {
            RegisterPLFN(List[i], ListPL[i]);
        }
        cFaceUndo_Services::DropSurfaceUndo = Drop;
        cFaceUndo_Services::SaveRedoInfo = Redo;
        cPaintMesh_Services::SaveUndoInfo = SaveUndo;
    }
};

class StrokeMods : public ::testing::Test {
protected:
    void SetUp() override {
        // With an identity matrix, x and y from -1 to 1 fill the viewport. At 2 x 2 pixels that
        // makes one pixel per scene unit, which the checker test counts on when it places its
        // pattern.
        InitVP = Rct{0, 0, 2, 2};
        IRS->SetWorldViewProjTM(cMat4::Identity);
        // Comes before the assignments below because it writes some of the same statics,
        // LastNormal and StartU among them. A value set before this call could be lost.
        Reset();
        GP::PenPressureType = 0;
        GP::PenRadius = 1;
        GP::Falloff = 0;
        GP::ColorOpacity = 0.8f;
        // Channel 0 is depth, 1 is colour and 3 is specular, as SmoothPen's parameters show. Depth
        // starts off, so a stroke leaves positions alone unless a test turns it on. Channel 2
        // keeps whatever value it had.
        GP::EnableChannel[0] = false;
        GP::EnableChannel[1] = GP::EnableChannel[3] = true;
        GP::SymmetryMask = 0;
        // Points into the fixture itself, so Restore has to put the old shape back before the
        // fixture is destroyed.
        GP::CurrentShapePtr = &Shape;
        GP::CurrentStripPtr = nullptr;
        GP::CurrentStrip = 0;
        GP::SelectedShapes.Clear();
        // The trajectory's dabs take the colour of slot 0.
        GP::CurrColor1 = GP::Color = cVec4(0.2f, 0.4f, 0.9f, 1);
        GP::EnableColor = 1;
        SM::LastNormal = cVec3(0, 0, 1);
        SM::UpDir = cVec3(0, 1, 0);
        SM::ViewDir = cVec3(0, 0, -1);
        SM::FullUVPaintMode = true;
        SM::IgnoreBackFaces = true;
        SM::Pressure = SM::PrevPressure = 1;
        SM::StartU = SM::StartSp = 0;
        // Pairs each grid-point function with its texel counterpart, so the same modificator can
        // run on a plane with or without a store. The pairs are added to whatever the lists
        // already hold.
        RegisterPLFN(GP::ModifyPointPS, GP::ModifyPointPLPS);
        RegisterPLFN(GP::ModifyPointGrow, GP::ModifyPointGrowPL);
        g_Dropped = g_Redo = g_Saved = 0;
        cFaceUndo_Services::DropSurfaceUndo = [](bool) { g_Dropped++; };
        cFaceUndo_Services::SaveRedoInfo = [](BinStream &) { g_Redo++; };
        cPaintMesh_Services::SaveUndoInfo = [](BinStream &) { g_Saved++; };
    }
    // Reset goes first, while the counting hooks are still installed; Restore then puts the former
    // hooks and pen values back over what Reset wrote.
    void TearDown() override {
        Reset();
        State.Restore();
    }
    // Brings the scene and the stroke statics back to blank. It is static and can be repeated, so
    // tests also call it between the rows of a table. It leaves the pen settings and the three
    // counters alone, so a test that counts hook calls per row zeroes its counter itself.
    static void Reset() {
        for (int r = 0; r < PMS.RenderTargets.Count(); r++) {
            if (ModelPointsScope *S = PMS.GetMPS(r)) {
                // Stroke buffers and edit copies are freed here while the tiles can still be
                // reached through the render targets. The pointers are nulled at once, so nothing
                // later can free the same block twice. A test that leaves an EditBackup on a tile
                // relies on this.
                S->ForEachTile([](MapQuad *T) {
                    if (T->StrokeBuf != nullptr) {
                        cPaintMeshUndo_Services::FreeStrokeBuf(T->StrokeBuf);
                        T->StrokeBuf = nullptr;
                    }
                    if (T->EditBackup != nullptr) {
                        ModelPointsScope::FreeLQ(T->EditBackup);
                        T->EditBackup = nullptr;
                    }
                });
            }
        }
        PMS.FreeUndoHistory();
        PMS.Clear(true);
        CPMS = &PMS;
        PMS.ModelScale = 1;
        PMS.LastPick = SurfacePick{};
        PMS.LayersBackupText.Clear();
        SM::M = nullptr;
        SM::Pick = nullptr;
        SM::PrevPrevR = -1;
        SM::NearVerts.Clear();
        SM::InsideVerts.Clear();
        SM::NearFaces.Clear();
        SM::Backup.reset();
        // The hash holds arrays made with new[], so it is emptied through the function that frees
        // them and not by a plain reset like the backup above.
        SM::ClearSculptHash();
        TMaster.Clear();
        SM::StartU = SM::PrevStartU = SM::StartSp = 0;
        SM::LastNormal = cVec3(0, 0, 1);
        SM::PrevN = cVec3(0, 0, 1);
        cTool_Services::ResetAll();
        // Installed after the tool services are reset. The tests that reach the modificator
        // through UndoMaster_Services and cPaintMesh_Services need these hooks in place.
        SurfaceModificator_InstallHooks();
    }
    // An n x n plane of Step quads, each with a W x W grid over its quad on layer 0, grey.
    static void Plane(int n, float Step, int W) {
        PMS.AddLayer(true, -1, 0);
        collectmesh::Plane(PMS, n, n, Step);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            // The green byte 0x80 of this grey is the mark of an unpainted point:
            // PaintedOnTheChecker skips points that still have it. A change of the base colour has
            // to be made there too.
            collectmesh::BilinearGrid(PMS, f, W, W, 0x10808080u, 0.5f);
        }
    }
    // Gives the plane texels in a store of Size x Size on the first render target. Call it after
    // Plane, whose faces it needs. Without it the strokes work on the grid points, and this is how
    // the tests switch between the two cases.
    static ModelPointsScope *Store(int Size) {
        bool Built = false;
        ModelPointsScope *s = collectmesh::StoreOnFirstTarget(PMS, Size, Built);
        EXPECT_TRUE(Built);
        return s;
    }
    // A segment from a to b with radius r, picked on face f (n faces a row of Step).
    static void Segment(const cVec3 &a, const cVec3 &b, float r, int n, float Step) {
        // Finds the face under b by its cell. With n = 4 and Step = 0.5, b = (1.6, 1) gives fx =
        // 3, fy = 2 and face 2 * 4 + 3 = 11. The min keeps a point on the far edge in the last
        // cell; a negative coordinate is not handled, so b must lie on the plane.
        const int fx = std::min(n - 1, int(b.x / Step)), fy = std::min(n - 1, int(b.y / Step));
        PMS.LastPick.Hit = true;
        PMS.LastPick.Face = fy * n + fx;
        PMS.LastPick.Point = b;
        SM::M = &PMS;
        SM::Pick = &PMS.LastPick;
        // Both earlier positions are a, so a segment carries no bend over from the one before it
        // and its shape depends on a and b alone.
        SM::PrevPrevPos = SM::PrevPos = a;
        SM::CurrPos = b;
        SM::Radius = SM::PrevR = r;
        // Follows the positions and radii and precedes Apply; the strokes set up by hand further
        // down keep the same order.
        SM::PrepareCubic();
    }
    // A stroke of Segments segments along a wave through the plane of side L.
    static void Stroke(SurfaceModificator &Mod, int n, float Step, int Segments, float r) {
        const float L = float(n) * Step;
        cVec3 Prev(0.15f * L, 0.3f * L, 0);
        for (int i = 1; i <= Segments; i++) {
            const float t = float(i) / float(Segments);
            // For n = 8 and Step = 0.5 the side L is 4: the path starts at (0.6, 1.2), passes (2,
            // 1.6) at t = 0.5 and ends at (3.4, 2.8). It stays inside the plane, so the point b of
            // each segment has a face to pick.
            const cVec3 Next((0.15f + 0.7f * t) * L, (0.3f + 0.4f * t * t) * L, 0);
            Segment(Prev, Next, r, n, Step);
            Mod.Apply();
            Prev = Next;
        }
    }

    // The layer blocks of every face (grid points) and tile (texels), by face and tile.
    static std::vector<uint8_t> LayerBytes() {
        std::vector<uint8_t> b;
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            const FaceInfo &F = PMS.Faces[f];
            const LayerOnFace *L = PMS.GetSomeLayer(f, PMS.CurrLayer, false);
            if (L != nullptr && L->Points != nullptr) {
                const uint8_t *p = reinterpret_cast<const uint8_t *>(L->Points);
                b.insert(b.end(), p, p + sizeof(OneLayerPoint) * size_t(F.GridW * F.GridH));
            }
        }
        if (ModelPointsScope *S = PMS.GetMPS(0)) {
            // A hash table's walk order is no basis for comparing two runs. The ordered map sorts
            // the tiles by key, so equal contents give equal byte strings.
            std::map<std::pair<uint32_t, uint32_t>, MapQuad *> Tiles;
            hash_context c;
            while (auto *e = S->Tiles.next_key(c)) {
                Tiles[{e->key.V1, e->key.V2}] = e->value;
            }
            for (auto &t : Tiles) {
                // All layers of a tile are copied, while the grid part above takes the current
                // layer alone.
                for (int k = 0; k < t.second->Layers.Count(); k++) {
                    const LayerQuad *q = t.second->Layers[k];
                    const uint8_t *p = reinterpret_cast<const uint8_t *>(q->Points);
                    b.insert(b.end(), p, p + sizeof(q->Points));
                }
            }
        }
        return b;
    }

    SimplePen Shape;
    Saved State;
};

// The drawing modificator reports no updates while the pen stands still; the adding and smoothing
// ones do.
TEST_F(StrokeMods, ModificatorsAndTheirStand) {
    EXPECT_FALSE(static_cast<SurfaceModificator &>(DrawMod).UpdateDuringStand());
    EXPECT_TRUE(static_cast<SurfaceModificator &>(AddMod).UpdateDuringStand());
    EXPECT_TRUE(static_cast<SurfaceModificator &>(SmoothMod).UpdateDuringStand());
    // The modificators leave the view-direction flag as they found it.
    Plane(4, 0.5f, 4);
    SM::UseViewDir = false;
    Segment(cVec3(0.4f, 1, 0), cVec3(1.6f, 1, 0), 0.4f, 4, 0.5f);
    AddMod.Apply();
    EXPECT_FALSE(SM::UseViewDir);
    EXPECT_GT(LayerBytes().size(), 0u);
}

// Each row registers two made-up cells with valid boxes and ties the first to vertex 100000.
// KillBackup must commit in both rows, but only a vertex found in the backup may invalidate its
// cell, and the cell no backed-up vertex belongs to must stay valid.
TEST_F(StrokeMods, KillBackupCommitsTheHistory) {
    const struct {
        bool WithVertices;
        const char *Why;
    } Rows[] = {{false, "an empty vertex backup still commits"}, {true, "the backed-up vertices' cells lose their boxes"}};
    for (const auto &r : Rows) {
        Plane(2, 1, 2);
        // Zeroed here since SetUp runs once for the whole table, and each row expects exactly one
        // call.
        g_Dropped = 0;
        PMS.LayersBackupText.Assign("layers");
        // The keys and the vertex number lie far beyond the nine vertices of a 2 x 2 plane, so
        // they don't meet entries of the plane itself.
        const tri_DWORD Cell{1001, 1002, 1003}, Other{1004, 1005, 1006};
        PMS.CellBoxes.add(Cell, ValidAABB{AABoundBox{}, 1});
        PMS.CellBoxes.add(Other, ValidAABB{AABoundBox{}, 1});
        PMS.VertexCells.add(100000u, Cell);
        if (r.WithVertices) {
            SM::Backup.add(100000u, VertexBackup{});
        }
        SM::M = &PMS;
        SM::KillBackup();
        EXPECT_EQ(g_Dropped, 1) << r.Why;
        EXPECT_TRUE(PMS.LayersBackupText.IsEmpty()) << r.Why;
        EXPECT_EQ(SM::Backup.elem_count(), 0) << r.Why;
        EXPECT_EQ(PMS.CellBoxes.get(Cell)->Valid, r.WithVertices ? 0 : 1) << r.Why;
        EXPECT_EQ(PMS.CellBoxes.get(Other)->Valid, 1) << r.Why;
        Reset();
    }
    // The undo store commits the stroke through the hook.
    g_Dropped = 0;
    // Reset at the end of the last row cleared SM::M, so the mesh is set again before the commit.
    SM::M = &PMS;
    UndoMaster_Services::KillBackup();
    EXPECT_EQ(g_Dropped, 1);
}

// Clearing an empty hash, even twice, must do no harm. The hash owns its arrays, which must come
// from new[], and the paint mesh's service has to reach the same hash as the direct call.
TEST_F(StrokeMods, ClearSculptHashFreesWhatItHolds) {
    SM::ClearSculptHash();
    SM::ClearSculptHash();
    EXPECT_EQ(SM::SculptHash.elem_count(), 0);
    SM::SculptHash.add(7u, new cVec3[4]);
    SM::SculptHash.add(9u, new cVec3[1]);
    cPaintMesh_Services::ClearSculptHash();
    EXPECT_EQ(SM::SculptHash.elem_count(), 0);
    SM::ClearSculptHash();
}

TEST_F(StrokeMods, RestoreBackupOnTiles) {
    Plane(2, 1, 2);
    ModelPointsScope *S = Store(32);
    S->EditStarted = true;
    // Added after the store was built, so the tiles have no block of layer 1 yet. That is what
    // lets tile B stand for the case with a copy but nowhere to restore it to.
    PMS.AddLayer(true, -1, 1);
    ASSERT_EQ(PMS.CurrLayer, 1);
    // Tile A has a copy and a block of layer 1; tile B a copy but no block of layer 1.
    std::vector<MapQuad *> Tiles;
    S->ForEachTile([&](MapQuad *T) { Tiles.push_back(T); });
    ASSERT_GE(Tiles.size(), 2u);
    MapQuad *A = Tiles[0], *B = Tiles[1];
    LayerQuad *Block = A->AddLayerRef(&PMS, PMS.GetLayer(1));
    ASSERT_NE(Block, nullptr);
    // The block is filled with green while the copy stays blank but for point 5. After the restore
    // point 5 must hold the copy's colour and point 0 must be 0, which shows that the whole block
    // is replaced and not merely the points the copy had set.
    for (OneLayerPoint2D &p : Block->Points) {
        p = OneLayerPoint2D{0.5f, 0xFF00FF00u, 0, 9};
    }
    A->EditBackup = ModelPointsScope::NewLayerBlock(PMS.GetLayer(1));
    A->EditBackup->Points[5].Color = 0x80112233u;
    B->EditBackup = ModelPointsScope::NewLayerBlock(PMS.GetLayer(1));
    B->EditBackup->Points[0].Color = 0x12345678u;
    // Remembered so that the checks can tell an untouched tile B from one whose copy was freed or
    // made anew.
    LayerQuad *BCopy = B->EditBackup;
    const int BLayers = B->Layers.Count();
    // Dirty marks left by the set-up are cleared, so any mark found afterwards comes from
    // RestoreBackup.
    S->DirtyTiles.reset();
    A->Dirty = B->Dirty = 0;
    SM::M = &PMS;
    SM::RestoreBackup();
    EXPECT_EQ(A->EditBackup, nullptr);
    EXPECT_EQ(Block->Points[5].Color, 0x80112233u);
    EXPECT_EQ(Block->Points[0].Color, 0u);
    EXPECT_EQ(A->Dirty, 1);
    EXPECT_EQ(S->DirtyTiles.elem_count(), 1);
    // With no block to restore into, tile B is passed over: its copy stays, no block is added and
    // it is not marked dirty. The copy left here is freed by Reset in TearDown.
    EXPECT_EQ(B->EditBackup, BCopy);
    EXPECT_EQ(BCopy->Points[0].Color, 0x12345678u);
    EXPECT_EQ(B->Layers.Count(), BLayers);
    EXPECT_EQ(B->Dirty, 0);
    // Taking a stroke back is not a commit, so none of the undo hooks may run.
    EXPECT_EQ(g_Redo + g_Saved + g_Dropped, 0);
}

TEST_F(StrokeMods, AStampRedrawnMidStrokeStartsFromTheStrokeStart) {
    for (bool Texels : {false, true}) {
        SCOPED_TRACE(Texels ? "per texel" : "per vertex");
        const int n = 6;
        const float Step = 0.5f;
        Plane(n, Step, 8);
        if (Texels) {
            Store(128);
        }
        GP::EnableChannel[0] = !Texels; // grid depth moves positions, which undo also puts back
        // Taken after Store, because building the store adds the tiles that LayerBytes reads.
        const std::vector<uint8_t> Start = LayerBytes();
        Stroke(DrawMod, n, Step, 3, 0.5f);
        const std::vector<uint8_t> Painted = LayerBytes();
        // Guards the check after the restore: had the stroke painted nothing, that check would
        // pass without proving anything.
        EXPECT_NE(Painted, Start);
        SM::RestoreBackup();
        EXPECT_EQ(LayerBytes(), Start);
        EXPECT_EQ(g_Redo + g_Saved + g_Dropped, 0) << "nothing in the undo store";
        // The stroke goes on from the restored state.
        Stroke(DrawMod, n, Step, 3, 0.5f);
        // The second stroke must paint again, so the restore has to leave the stroke state fit for
        // use and not just the pixels right.
        EXPECT_NE(LayerBytes(), Start);
        Reset();
    }
}

TEST_F(StrokeMods, OneAndEightWorkersPaintTheSameAndKeepTheFalloff) {
    for (bool Texels : {false, true}) {
        SCOPED_TRACE(Texels ? "per texel" : "per vertex");
        std::vector<uint8_t> Bytes[2];
        for (int Run = 0; Run < 2; Run++) {
            // The worker count holds for the life of this object, so it is made before the plane
            // and covers the whole run.
            Threads t(Run == 0 ? 1 : 8);
            Plane(8, 0.5f, 12);
            if (Texels) {
                Store(256);
            }
            Stroke(DrawMod, 8, 0.5f, 6, 0.6f);
            Bytes[Run] = LayerBytes();
            Reset();
        }
        EXPECT_EQ(Bytes[0].size(), Bytes[1].size());
        // Reports the first differing byte and stops. A plain comparison of the two vectors would
        // print their contents, which are far too long to read.
        for (size_t i = 0; i < Bytes[0].size() && i < Bytes[1].size(); i++) {
            if (Bytes[0][i] != Bytes[1][i]) {
                ADD_FAILURE() << "first difference at byte " << i << " of " << Bytes[0].size();
                break;
            }
        }
    }
    // The standard kernel with a strip, many strokes on eight workers: the user's falloff stays.
    class Strip : public BasicPenShape {
    public:
        // The strip's opacity falls off with the distance from its middle: x = 0 gives 1, and x =
        // 1 or -1 gives 0.5. The channel weights are the same everywhere.
        void GetWeight8D(float x, float, cVec4 &Colour, cVec4 &Channels, float) override {
            Colour = cVec4(1, 1, 1, 1 - std::fabs(x) * 0.5f);
            Channels = cVec4(1, 1, 0.1f, 0);
        }
    } StripShape;
    struct Standard : SurfaceModificator {
        void Apply() override { ApplyModFunfcion(GP::ModifyPoint, true, false); }
    } Mod;
    // Standard paints with ModifyPoint, which SetUp does not register. The pair is added here so
    // the texel pass has its counterpart.
    RegisterPLFN(GP::ModifyPoint, GP::ModifyPointPL);
    GP::CurrentStripPtr = &StripShape;
    GP::CurrentStrip = 1;
    GP::Falloff = 0.35f;
    Threads t(8);
    for (bool Texels : {false, true}) {
        Plane(8, 0.5f, 12);
        if (Texels) {
            Store(256);
        }
        for (int k = 0; k < 10; k++) {
            Stroke(Mod, 8, 0.5f, 4, 0.6f);
            // Commits each stroke, so the ten passes are separate strokes and each one starts with
            // an empty backup.
            SM::KillBackup();
        }
        Reset();
    }
    // Compared exactly: the setting belongs to the user, so after eighty segments on eight workers
    // it must hold the very value set above, not one near it.
    EXPECT_EQ(GP::Falloff, 0.35f);
}

// An 8 x 8 checker of 2 x 2 texel cells, white and black.
TexturePattern *Checker() {
    TexturePattern *t = new TexturePattern;
    comms::cImage Image;
    EXPECT_TRUE(CreateRgbaImage(Image, 8, 8));
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int i = 0; i < 64; i++) {
        // The column cell is i % 8 / 2 and the row cell i / 8 / 2; an odd sum is white. So i = 0
        // is black, i = 2 is white (1 + 0), and i = 18, texel (2, 2), is black again (1 + 1).
        p[i] = (i % 8 / 2 + i / 8 / 2) % 2 != 0 ? 0xFFFFFFFFu : 0xFF000000u;
    }
    t->CreateFromImage(Image, false, "checker.png");
    return t;
}

// The grid points a stroke changed, split by the checker's level where the projection puts
// them: (white and brightened, white and darkened, black and brightened, black and darkened).
// Points near a cell's border, where the checker is blended, are left out.
std::array<int, 4> PaintedOnTheChecker(const TexturePatternTransform &T, const TexturePattern &Pattern) {
    std::array<int, 4> n{};
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const FaceInfo &F = PMS.Faces[f];
        const LayerOnFace *L = PMS.GetSomeLayer(f, PMS.CurrLayer, false);
        for (int i = 0; L != nullptr && i < F.GridW * F.GridH; i++) {
            // Green alone is enough: the base is a neutral grey and the test paints with white
            // through a black and white pattern, so the three colour bytes move together.
            const int g = int((L->Points[i].Color >> 8) & 0xFF);
            if (g == 0x80) {
                continue;
            }
            // ToUV overwrites m, so from the next line on m.x and m.y are pattern coordinates and
            // no longer a position.
            cVec3 m = F.Points[i].Pos * PMS.ModelScale;
            T.ToUV(m, nullptr);
            const float Level = Pattern.getPixelUV(m.x, m.y).y;
            if (Level > 200 || Level < 55) {
                // The index is 0 or 2 for a white or black cell, plus 1 if the point got darker. A
                // green of 0x90 over a level of 255 counts in n[0], and 0x70 over a level of 0 in
                // n[3]. Levels from 55 to 200 are the blended borders and count nowhere.
                n[size_t((Level > 200 ? 0 : 2) + (g > 0x80 ? 0 : 1))]++;
            }
        }
    }
    return n;
}

TEST_F(StrokeMods, AMaterialPaintsItsCheckerAndAStencilItsComplement) {
    // Plain copies, put back at the end. The fixture's saved state does not cover the two
    // transforms or the mapping type, so this test restores them itself.
    const TexturePatternTransform SavedMtl = TransMtl, SavedMask = TransMask;
    const int SavedMapping = GP::MappingType;
    GP::MappingType = 0;
    for (TexturePatternTransform *T : {&TransMtl, &TransMask}) {
        // One pattern repeat per screen unit: the viewport is 2 x 2 pixels.
        T->PatternWidth = T->PatternHeight = 1;
        T->tex_reset();
        // Runs after the pattern size is set and the transform is reset, so that the mapping is
        // built from those values.
        T->CreateWorldToUVSpace();
    }
    // A white pen leaves the material's own colours unaltered, so a white cell can only brighten
    // the grey and a black one only darken it.
    GP::CurrColor1 = GP::Color = cVec4(1, 1, 1, 1);
    GP::EnableChannel[3] = false;

    OnePenStyle Mtl;
    // Slot 1 matches the colour channel, the only one of the pen's channels 0, 1 and 3 still
    // switched on.
    Mtl.Channels[1] = Checker();
    GP::CurrentPen = 1;
    GP::CurrentPenPtr = &Mtl;
    Plane(8, 0.5f, 12);
    Stroke(DrawMod, 8, 0.5f, 6, 0.6f);
    std::array<int, 4> n = PaintedOnTheChecker(TransMtl, *Mtl.Channels[1]);
    EXPECT_GT(n[0], 50) << "white cells brighten the grey";
    EXPECT_GT(n[3], 50) << "black cells darken it";
    EXPECT_EQ(n[1] + n[2], 0) << "nothing against its cell";
    // The material is taken off before the stencil part; otherwise its black cells would darken
    // points that the stencil rows expect to be only brightened.
    GP::CurrentPen = 0;
    GP::CurrentPenPtr = nullptr;
    Reset();

    TextureMask Mask;
    Mask.Pattern = Checker();
    GP::CurrentPatternPtr = &Mask;
    for (bool Invert : {false, true}) {
        SCOPED_TRACE(Invert ? "inverted stencil" : "stencil");
        GP::InvertMask = Invert;
        Plane(8, 0.5f, 12);
        Stroke(DrawMod, 8, 0.5f, 6, 0.6f);
        n = PaintedOnTheChecker(TransMask, *Mask.Pattern);
        // The plain stencil paints over white cells (n[0]) and the inverted one over black cells
        // (n[2]). The opposite cell must have no painted point at all in either case.
        EXPECT_GT(Invert ? n[2] : n[0], 50) << "painted where the stencil lets through";
        EXPECT_EQ(Invert ? n[0] : n[2], 0) << "nothing where it masks";
        EXPECT_EQ(n[1] + n[3], 0) << "a white pen only brightens";
        Reset();
    }
    // Mask is a local variable, so the global pointer to it must be cleared before the function
    // ends. The checks above are EXPECT and not ASSERT, which means this clean-up is reached even
    // when one of them fails.
    GP::InvertMask = false;
    GP::CurrentPatternPtr = nullptr;
    GP::MappingType = SavedMapping;
    TransMtl = SavedMtl;
    TransMask = SavedMask;
}

// The layer's colour with its opacity as the fourth byte: the grid points of an n x n plane
// of W x W grids, face rows upward, or the texels of the store.
std::vector<uint32_t> LayerPicture(int n, int W, ModelPointsScope *S) {
    std::vector<uint32_t> w;
    if (S != nullptr) {
        // With a store the picture has the store's size, whatever n and W are; those two describe
        // only the grid case below.
        w.assign(size_t(S->SizeX) * S->SizeY, 0);
        EXPECT_TRUE(S->ExportLayerColor(w.data(), PMS.CurrLayer));
        return w;
    }
    const int Side = n * W;
    w.assign(size_t(Side) * Side, 0);
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const LayerOnFace *L = PMS.GetSomeLayer(f, PMS.CurrLayer, false);
        for (int i = 0; L != nullptr && i < W * W; i++) {
            // Places point i of face f in one big picture. With n = 8 and W = 16, face 9 and point
            // 17 give x = 17 and y = 17; the row is then flipped, so it lands in row 127 - 17 =
            // 110 of 128.
            const int x = (f % n) * W + i % W, y = (f / n) * W + i / W;
            const OneLayerPoint &p = L->Points[i];
            // Opacity is clamped before it is scaled, since a value outside 0 to 1 would spill out
            // of the top byte. An opacity of 0.5 becomes 128.
            const uint32_t a = uint32_t(std::lround(std::clamp(p.Opacity, 0.0f, 1.0f) * 255.0f));
            w[size_t(Side - 1 - y) * Side + x] = (p.Color & 0xFFFFFFu) | a << 24;
        }
    }
    return w;
}

// Compares a picture with its golden file (written instead under PELM_WRITE_GOLDEN); the
// number of pixels that differ from the top-left one (which the strokes leave unpainted).
int ExpectGolden(const std::vector<uint32_t> &Got, int W, int H, const std::string &Name, const std::string &Dump) {
    // In write mode the new picture replaces the golden file and is then read back for both sides,
    // so the comparison holds trivially and the run serves only to produce the file.
    const bool Write = std::getenv("PELM_WRITE_GOLDEN") != nullptr;
    const std::string Golden = pelmtest::SourceDir() + "/tests/data/pen/" + Name;
    std::vector<unsigned char> Rgba(Got.size() * 4);
    for (size_t i = 0; i < Got.size(); i++) {
        // The pixels come as 0xAARRGGBB words, while the image wants the bytes in the order red,
        // green, blue, alpha.
        Rgba[i * 4 + 0] = uint8_t(Got[i] >> 16);
        Rgba[i * 4 + 1] = uint8_t(Got[i] >> 8);
        Rgba[i * 4 + 2] = uint8_t(Got[i]);
        Rgba[i * 4 + 3] = uint8_t(Got[i] >> 24);
    }
    const comms::cImage Image(comms::cImage::ECopy, Rgba.data(), comms::cFormat::Rgba8, W, H, 1, 1);
    EXPECT_TRUE(comms::SaveImage((Write ? Golden : Dump).c_str(), Image));
    tiff_io Want, Back;
    EXPECT_TRUE(Want.read(Golden.c_str())) << Golden;
    // The fresh picture is compared after being saved and loaded, so both sides have gone through
    // the same file format and reader.
    EXPECT_TRUE(Back.read((Write ? Golden : Dump).c_str()));
    // The loops below walk both pictures with the golden file's width and height, so different
    // sizes must end the check here. The returned 0 also fails the caller's minimum of painted
    // pixels.
    if (Want.Width != Back.Width || Want.Height != Back.Height) {
        ADD_FAILURE() << Name << ": the size differs";
        return 0;
    }
    int Worst = 0, Painted = 0;
    for (int y = 0; y < Want.Height; y++) {
        for (int x = 0; x < Want.Width; x++) {
            const unsigned char *a = Want.Planes[0] + size_t(y) * Want.RowStride + size_t(x) * Want.PixelStride;
            const unsigned char *b = Back.Planes[0] + size_t(y) * Back.RowStride + size_t(x) * Back.PixelStride;
            for (int c = 0; c < 4; c++) {
                Worst = std::max(Worst, std::abs(int(a[c]) - int(b[c])));
            }
            // Counted on the golden picture, against its own top-left pixel. Callers demand a
            // minimum, so an empty golden file can't pass by matching an empty result.
            Painted += std::memcmp(a, Want.Planes[0], 4) != 0 ? 1 : 0;
        }
    }
    // One level for the rounding of another build's floating point.
    EXPECT_LE(Worst, 1) << Name;
    return Painted;
}

TEST_F(StrokeMods, ScriptedStrokeMatchesTheGoldenPicture) {
    // PELM_WRITE_GOLDEN=1 writes the pictures instead (after a deliberate change of the pens).
    comms::RegisterImageCodecs();
    pelmtest::TempDir Dir;
    for (bool Texels : {false, true}) {
        SCOPED_TRACE(Texels ? "per texel" : "per vertex");
        // Eight faces of 16 points make a side of 128, the same as the store's, so both passes can
        // share one picture size.
        const int n = 8, W = 16;
        Plane(n, 0.5f, W);
        ModelPointsScope *S = Texels ? Store(128) : nullptr;
        GP::EnableChannel[3] = false;
        Stroke(DrawMod, n, 0.5f, 8, 0.55f);
        // The stroke is committed before its picture is taken, so the golden files show the layer
        // as it stands after a finished stroke.
        SM::KillBackup();
        EXPECT_GT(ExpectGolden(LayerPicture(n, W, S), 128, 128, Texels ? "stroke_texels.png" : "stroke_grid.png",
                               Dir.File("got.png")),
                  1000);
        Reset();
    }
}

// A stroke of eight segments across the middle of the scene mesh, picked on its surface.
void StrokeAcrossTheModel() {
    // Returns void because ASSERT_LT needs that. A failed assertion leaves this helper only, and
    // the calling test goes on.
    const AABoundBox &B = PMS.Bounds;
    const float s = PMS.ModelScale;
    // The bounds are multiplied by the model scale so that the path, the radius and the picked
    // points are all in the same scaled space.
    const cVec3 Lo = B.Min * s, Hi = B.Max * s, Mid = (Lo + Hi) * 0.5f;
    const float L = Hi.x - Lo.x;
    const float r = 0.06f * L;
    GP::PenRadius = r;
    cVec3 Prev(Lo.x + 0.15f * L, Mid.y - 0.2f * L, Hi.z);
    for (int i = 1; i <= 8; i++) {
        const float t = float(i) / 8;
        // The path runs from 0.15 to 0.85 of the model's width while y goes from -0.2 L to 0.2 L
        // about the middle; halfway, at t = 0.5, it is at -0.1 L. z starts at the top of the
        // bounds and is replaced by the projection along -z.
        cVec3 Next(Lo.x + (0.15f + 0.7f * t) * L, Mid.y + (-0.2f + 0.4f * t * t) * L, Hi.z);
        // Starts as an impossible face number, so a projection that finds no face fails the
        // assertion below and does not pass for face 0.
        unsigned Face = 0xFFFFFFFFu;
        Next = PMS.PutPointOnSurface(Next, cVec3(0, 0, -1), Face, nullptr, false, true, false);
        ASSERT_LT(Face, unsigned(PMS.Faces.Count()));
        PMS.LastPick = SurfacePick{};
        PMS.LastPick.Hit = true;
        PMS.LastPick.Face = int(Face);
        PMS.LastPick.Point = Next;
        SM::M = &PMS;
        SM::Pick = &PMS.LastPick;
        SM::PrevPrevPos = SM::PrevPos = Prev;
        SM::CurrPos = Next;
        SM::Radius = SM::PrevR = r;
        SM::PrepareCubic();
        DrawMod.Apply();
        Prev = Next;
    }
    SM::KillBackup();
}

TEST_F(StrokeMods, ScriptedStrokeOverAnImportedModel) {
    // A 12 x 12 quad grid with a gentle wave, read by the mesh import with small point grids and
    // by the per-texel import with a 128 x 128 store.
    comms::RegisterImageCodecs();
    pelmtest::TempDir Dir;
    std::ostringstream o;
    const int N = 12;
    for (int j = 0; j <= N; j++) {
        for (int i = 0; i <= N; i++) {
            const float x = float(i) / N, y = float(j) / N;
            o << "v " << x << " " << y << " " << 0.05f * std::sin(6.0f * x) << "\nvt " << x << " " << y << "\n";
        }
    }
    for (int j = 0; j < N; j++) {
        for (int i = 0; i < N; i++) {
            // OBJ indices start at 1 and a row has N + 1 = 13 vertices. The first quad is
            // therefore 1, 2, 15, 14, going round its corners in order. Texture coordinates were
            // written one per vertex, so they share the vertex numbers.
            const int a = j * (N + 1) + i + 1, b = a + 1, c = b + N + 1, d = a + N + 1;
            o << "f " << a << "/" << a << " " << b << "/" << b << " " << c << "/" << c << " " << d << "/" << d << "\n";
        }
    }
    const std::string Obj = Dir.File("wave.obj");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the import opens it.
    std::ofstream(Obj) << o.str();

    // Grid points.
    MeshImport_Services::ResetAll();
    MeshImport_Services::GetTextureID = [](const char *) { return -1; };
    MeshImport_Services::LoadPatternTexture = [](const char *) {};
    // Stands in for the import dialog, so the read needs no user: it sets the options and returns
    // an answer straight away.
    MeshImport_Services::AskAboutUV = [](ImportOptions &Options, PolyMesh *) {
        Options.Resolution = 0.02f;
        Options.Preserve = false;
        return 1;
    };
    PMS.Clear(true);
    bool Read = PMS.ReadObj(Obj.c_str(), true, nullptr, false);
    ASSERT_TRUE(Read);
    ASSERT_GT(PMS.Faces.Count(), 0);
    CPMS = &PMS;
    StrokeAcrossTheModel();
    // The grid points face by face, 64 to a picture row.
    std::vector<uint32_t> Points;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        const FaceInfo &F = PMS.Faces[f];
        const LayerOnFace *Lf = PMS.GetSomeLayer(f, PMS.CurrLayer, false);
        for (int i = 0; Lf != nullptr && i < F.GridW * F.GridH; i++) {
            const OneLayerPoint &p = Lf->Points[i];
            const uint32_t a = uint32_t(std::lround(std::clamp(p.Opacity, 0.0f, 1.0f) * 255.0f));
            Points.push_back((p.Color & 0xFFFFFFu) | a << 24);
        }
    }
    ASSERT_GT(Points.size(), 1000u);
    // Rounds up to whole rows: 1001 points need (1001 + 63) / 64 = 16 rows. The resize then fills
    // the rest of the last row with zeros, which makes the picture a full rectangle.
    const int W = 64, H = int((Points.size() + W - 1) / W);
    Points.resize(size_t(W) * H, 0);
    EXPECT_GT(ExpectGolden(Points, W, H, "stroke_model.png", Dir.File("got.png")), 100);
    Reset();

    // Texels: the import's settings dialog answers a 128 x 128 store (size index 2).
    DPSettings Kept;
    Kept.InitialSubdivision = DPS.InitialSubdivision, Kept.UVSetSubdivision = DPS.UVSetSubdivision;
    Kept.InvertNormals = DPS.InvertNormals, Kept.WeldVertices = DPS.WeldVertices;
    Kept.AUTO_SMOOTH_GROUPS = DPS.AUTO_SMOOTH_GROUPS;
    DPS.InitialSubdivision = DPS.UVSetSubdivision = 0;
    DPS.InvertNormals = DPS.WeldVertices = DPS.AUTO_SMOOTH_GROUPS = false;
    ImportDP_Services::ResetAll();
    SceneFile_Services::ResetAll();
    // Answers the settings dialog by giving every UV set the same size index in both directions;
    // returning true accepts the settings.
    ImportDP_Services::EditSettings = [](BaseClass *, const char *, const char *, void (*)(int)) {
        for (int i = 0; i < DPS.UVSets.Count(); i++) {
            DPS.UVSets[i]->TEXTURE_SIZE_X = DPS.UVSets[i]->TEXTURE_SIZE_Y = 2;
        }
        return true;
    };
    SceneFile_Services::AddFileToRecent = [](const char *) {};
    PMS.Clear(true);
    Read = PMS.ImportDPMesh(nullptr, Obj.c_str());
    // The services are reset before ASSERT_TRUE(Read), which would leave the test at once on
    // failure and keep the stub answers installed.
    ImportDP_Services::ResetAll();
    SceneFile_Services::ResetAll();
    MeshImport_Services::ResetAll();
    DPS.InitialSubdivision = Kept.InitialSubdivision, DPS.UVSetSubdivision = Kept.UVSetSubdivision;
    DPS.InvertNormals = Kept.InvertNormals, DPS.WeldVertices = Kept.WeldVertices;
    DPS.AUTO_SMOOTH_GROUPS = Kept.AUTO_SMOOTH_GROUPS;
    ASSERT_TRUE(Read);
    ModelPointsScope *S = PMS.GetMPS(0);
    ASSERT_NE(S, nullptr);
    // The picture size is taken from the store, so a dialog answer that was not applied is caught
    // here and not as a puzzling mismatch with the golden file.
    ASSERT_EQ(S->SizeX, 128);
    CPMS = &PMS;
    StrokeAcrossTheModel();
    std::vector<uint32_t> Texels(size_t(S->SizeX) * S->SizeY, 0);
    ASSERT_TRUE(S->ExportLayerColor(Texels.data(), PMS.CurrLayer));
    EXPECT_GT(ExpectGolden(Texels, S->SizeX, S->SizeY, "stroke_model_texels.png", Dir.File("got2.png")), 1000);
}

// ---- surface smoothing

// The pen values the smoothing tests change, put back afterwards.
struct SmoothPen {
    // The initialisers record the old values before the constructor body changes them, and the
    // destructor puts them back. That also covers a test left early by an ASSERT and each pass of
    // a loop that declares one.
    float Degree = GP::SmoothDegree;
    int Mode = GP::SelectionMode;
    bool Channels[4] = {GP::EnableChannel[0], GP::EnableChannel[1], GP::EnableChannel[2], GP::EnableChannel[3]};
    bool Variation = GP::AllowSmoothVariation;
    SmoothPen(bool Depth, bool Colour, bool Spec) {
        GP::SmoothDegree = 1;
        GP::SelectionMode = 0;
        GP::AllowSmoothVariation = false;
        GP::EnableChannel[0] = Depth;
        GP::EnableChannel[1] = Colour;
        GP::EnableChannel[3] = Spec;
    }
    ~SmoothPen() {
        GP::SmoothDegree = Degree;
        GP::SelectionMode = Mode;
        GP::AllowSmoothVariation = Variation;
        std::copy(Channels, Channels + 4, GP::EnableChannel);
    }
};

// The current layer's value of texel (x, y), null without a tile or block.
OneLayerPoint2D *TexelOf(ModelPointsScope &S, int x, int y) {
    MapQuadRef Ref;
    Ref.LayerID = PMS.CurrLayer;
    // The result points into the tile's layer block, so writing through it changes the layer
    // directly. It is null both when there is no tile and when the tile has no block of the
    // current layer.
    return S.GetQuadRef(Ref, x, y, false, false, false) && Ref.LQ != nullptr ? &Ref.LQ->Points[Ref.Index] : nullptr;
}
LayersSumm *SummOf(ModelPointsScope &S, int x, int y) { return S.GetAbsoluteLS(x, y); }

// A sheet of one face over the whole 32 x 32 store, Size wide, its texels opaque random colours;
// a segment in its middle whose radius makes the distance ratio nearly 0 everywhere.
ModelPointsScope *Sheet(uint32_t Seed, float Size = 1.0f) {
    PMS.AddLayer(true, -1, 0);
    collectmesh::Plane(PMS, 1, 1, Size);
    bool Built = false;
    ModelPointsScope *S = collectmesh::StoreOnFirstTarget(PMS, 32, Built);
    EXPECT_TRUE(Built);
    // The generator's sequence is fixed by the C++ standard, so a seed gives the same sheet
    // everywhere and a failure can be repeated.
    std::mt19937 Rng(Seed);
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            if (OneLayerPoint2D *p = TexelOf(*S, x, y)) {
                p->Color = 0xFF000000u | (Rng() & 0xFFFFFFu);
                p->Specular = uint8_t(Rng() & 0xFF);
                p->Depth = 0.01f * float(Rng() % 100);
            }
        }
    }
    return S;
}

// Made for the sheet of size 1: a short segment from x = 0.45 to 0.55 at its centre. With r = 1000
// even a corner, about 0.7 away, has a distance ratio below 0.001, so all texels get practically
// the full weight.
void SmoothOnce(float r) {
    PMS.LastPick.Hit = true;
    PMS.LastPick.Face = 0;
    PMS.LastPick.Point = cVec3(0.5f, 0.5f, 0);
    SM::M = &PMS;
    SM::Pick = &PMS.LastPick;
    SM::PrevPrevPos = cVec3(0.45f, 0.5f, 0);
    SM::PrevPos = cVec3(0.45f, 0.5f, 0);
    SM::CurrPos = cVec3(0.55f, 0.5f, 0);
    SM::Radius = SM::PrevR = r;
    SM::PrepareCubic();
    SmoothMod.Apply();
}

TEST_F(StrokeMods, OneColourSmoothingStepIsTheEightNeighbourMean) {
    const SmoothPen Pen(false, true, false);
    ModelPointsScope *S = Sheet(7);
    cv::Mat Before(32, 32, CV_8UC4);
    // The picture is taken before the step because each texel must become the mean of the old
    // values. A step that read already smoothed neighbours would not match the filter below.
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            const OneLayerPoint2D *p = TexelOf(*S, x, y);
            ASSERT_NE(p, nullptr);
            std::memcpy(Before.ptr(y, x), &p->Color, 4);
        }
    }
    SmoothOnce(1000.0f);
    cv::Mat Kernel(3, 3, CV_32F, cv::Scalar(1.0f / 8.0f));
    // The centre weighs nothing and the eight neighbours 1/8 each, so the texel's own value has no
    // part in the result.
    Kernel.at<float>(1, 1) = 0;
    cv::Mat Want;
    cv::filter2D(Before, Want, -1, Kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
    int Worst = 0;
    // The outermost ring is left out, since its neighbours lie beyond the store and the filter's
    // reflected border is just one way to fill them.
    for (int y = 1; y < 31; y++) {
        for (int x = 1; x < 31; x++) {
            const uint32_t c = TexelOf(*S, x, y)->Color;
            for (int k = 0; k < 4; k++) {
                Worst = std::max(Worst, std::abs(int((c >> (8 * k)) & 0xFF) - int(Want.ptr(y, x)[k])));
            }
        }
    }
    EXPECT_LE(Worst, 1);
}

TEST_F(StrokeMods, SmoothingTexelCases) {
    // Texel (10, 10) of the sheet; its eight neighbours changed as each row says.
    enum Case { NoneTakePart, Seam, LockAlpha, DepthNoFit };
    const struct {
        Case c;
        const char *Why;
    } Rows[] = {
        {NoneTakePart, "neighbours that take no part leave the texel as it was"},
        {Seam, "neighbours across a seam lend their targets' values"},
        {LockAlpha, "a layer with locked transparency keeps the texel alpha"},
        {DepthNoFit, "with the whole sheet flat at 0 outside, only the neighbour mean pulls"},
    };
    for (const auto &Row : Rows) {
        Reset();
        const SmoothPen Pen(true, true, true);
        ModelPointsScope *S = Sheet(11);
        const int Off[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
        OneLayerPoint2D *Own = TexelOf(*S, 10, 10);
        ASSERT_NE(Own, nullptr);
        // Half-opaque and unlike its neighbours, so a kept alpha can be told from a smoothed one.
        Own->Color = 0x80102030u;
        for (const auto &o : Off) {
            OneLayerPoint2D *n = TexelOf(*S, 10 + o[0], 10 + o[1]);
            LayersSumm *L = SummOf(*S, 10 + o[0], 10 + o[1]);
            ASSERT_TRUE(n != nullptr && L != nullptr);
            n->Color = 0xFFF0E0D0u;
            n->Depth = 0.8f;
            n->Specular = 200;
            if (Row.c == NoneTakePart) {
                L->Code = 0x01234567u;
            } else if (Row.c == Seam) {
                // The code holds x in its low 14 bits and y from bit 14 on. The neighbours' own
                // colour F0E0D0 must then be ignored in favour of the target's 204060.
                L->Code = 0x20000000u | (20u << 14) | 25u; // texel (25, 20)
            }
        }
        OneLayerPoint2D *Target = TexelOf(*S, 25, 20);
        *Target = OneLayerPoint2D{0.4f, 0xFF204060u, 0, 50};
        if (Row.c == LockAlpha) {
            PMS.GetLayer(PMS.CurrLayer)->LockTransparency = true;
        }
        if (Row.c == DepthNoFit) {
            for (int y = 0; y < 32; y++) {
                for (int x = 0; x < 32; x++) {
                    // Flattens the sheet outside the 3 x 3 patch around (10, 10), leaving the
                    // eight neighbours at 0.8.
                    if (std::abs(x - 10) > 1 || std::abs(y - 10) > 1) {
                        TexelOf(*S, x, y)->Depth = 0;
                    }
                }
            }
        }
        const OneLayerPoint2D Was = *Own;
        SmoothOnce(1000.0f);
        const OneLayerPoint2D Now = *TexelOf(*S, 10, 10);
        switch (Row.c) {
        case NoneTakePart:
            EXPECT_EQ(Now.Color, Was.Color) << Row.Why;
            EXPECT_EQ(Now.Depth, Was.Depth) << Row.Why;
            EXPECT_EQ(Now.Specular, Was.Specular) << Row.Why;
            break;
        case Seam:
            // The tolerance is 0, so this is an exact match; colours of 24 bits fit a double
            // without rounding.
            EXPECT_NEAR(double(Now.Color & 0xFFFFFFu), double(0x204060u), 0.0) << Row.Why;
            EXPECT_EQ(Now.Specular, 50) << Row.Why;
            break;
        case LockAlpha:
            EXPECT_EQ(Now.Color >> 24, 0x80u) << Row.Why;
            // All eight neighbours have the same colour, so their mean is that colour exactly and
            // only the alpha shows the lock.
            EXPECT_EQ(Now.Color & 0xFFFFFFu, 0xF0E0D0u) << Row.Why;
            break;
        case DepthNoFit:
            // The fit sees nothing but the 3 x 3 patch; its plane is flat (the fit of the whole
            // sheet) at the mean depth, far below the neighbours' 0.8.
            EXPECT_GT(Now.Depth, 0.6f) << Row.Why;
            EXPECT_LT(Now.Depth, 0.8f) << Row.Why;
            break;
        }
        PMS.GetLayer(PMS.CurrLayer)->LockTransparency = false;
    }
}

TEST_F(StrokeMods, AWorldNormalLayerSmoothsItsNormals) {
    // A layer of world normals (colour op 26) on the sheet, every texel's normal +z in a frame
    // of the plane's axes but texel (10, 10), tilted towards +x; the colour channel is off.
    enum Case { Normals, NotOrdinary, Locked, Colours };
    const struct {
        Case c;
        const char *Why;
    } Rows[] = {
        {Normals, "the tilted normal becomes its neighbours' mean, theirs lean towards it"},
        {NotOrdinary, "a texel whose code is not an ordinary texel's keeps its normal"},
        {Locked, "locked transparency keeps the texel alpha of the packed normal"},
        {Colours, "a colour layer with the colour channel off keeps its colours"},
    };
    WorldNormalsInQuad Frame{};
    Frame.T = cVec3(1, 0, 0), Frame.B = cVec3(0, 1, 0), Frame.N = cVec3(0, 0, 1);
    // The tilt (0.6, 0, 0.8) already has length 1, so packing it needs no normalising first.
    const uint32_t Up = Frame.V32DW(cVec3(0, 0, 1)), Tilt = Frame.V32DW(cVec3(0.6f, 0, 0.8f));
    for (const auto &Row : Rows) {
        SCOPED_TRACE(Row.Why);
        Reset();
        const SmoothPen Pen(false, false, false);
        ModelPointsScope *S = Sheet(13);
        for (int c = 0; c < PMS.Corners.Count(); c++) {
            // The corners get the same axes as Frame above, so the normals packed by the step can
            // be compared with those packed here.
            PMS.Corners[c].TangentA = cVec3(1, 0, 0);
            PMS.Corners[c].TangentB = cVec3(0, 1, 0);
        }
        OneLayerInfo *Layer = PMS.GetLayer(PMS.CurrLayer);
        Layer->ColorOp = Row.c == Colours ? 0 : 26;
        Layer->LockTransparency = Row.c == Locked;
        for (int y = 0; y < 32; y++) {
            for (int x = 0; x < 32; x++) {
                // The tilted normal is given an alpha of 0x40, different from its neighbours', so
                // the row with locked transparency can tell a kept alpha from a replaced one.
                TexelOf(*S, x, y)->Color = x == 10 && y == 10 ? (Tilt & 0x00FFFFFFu) | 0x40000000u : Up;
            }
        }
        if (Row.c == NotOrdinary) {
            SummOf(*S, 10, 10)->Code = WithTexelKind(SummOf(*S, 10, 10)->Code, 3);
        }
        SmoothOnce(1000.0f);
        MapQuadRef Ref;
        Ref.LayerID = PMS.CurrLayer;
        // Null when the tile has no frames, which is what the colour-layer row expects; the other
        // rows need them and assert so.
        auto FrameOf = [&](int x, int y) -> const WorldNormalsInQuad * {
            return S->GetQuadRef(Ref, x, y, false, false, false) && Ref.Tile->LayerNrm != nullptr
                       ? &Ref.Tile->LayerNrm[Ref.Index]
                       : nullptr;
        };
        const WorldNormalsInQuad *Own = FrameOf(10, 10), *Next = FrameOf(11, 10);
        if (Row.c == Colours) {
            EXPECT_EQ(Own, nullptr) << "no frames are made for a colour layer";
            EXPECT_EQ(TexelOf(*S, 10, 10)->Color, (Tilt & 0x00FFFFFFu) | 0x40000000u);
            EXPECT_EQ(TexelOf(*S, 11, 10)->Color, Up);
            continue;
        }
        ASSERT_TRUE(Own != nullptr && Next != nullptr);
        // Unpacked from the stored colour and not written as (0.6, 0, 0.8), because packing rounds
        // the vector and the step sees only the rounded one.
        const cVec3 Tilted = Frame.DW2V3(Tilt);
        // Seven neighbours point along +z and one is tilted, so the sum is about (0.6, 0, 7.8),
        // which normalises to roughly (0.077, 0, 0.997).
        cVec3 Lean = cVec3(0, 0, 7) + Tilted;
        Lean = Lean * (1.0f / std::sqrt(cVec3::Dot(Lean, Lean)));
        // Every neighbour of (11, 10) is +z but (10, 10): the mean of the values before the step.
        EXPECT_NEAR(Next->WorldN.x, Lean.x, 1e-4f);
        EXPECT_NEAR(Next->WorldN.z, Lean.z, 1e-4f);
        // The stamp's top bit is set on a texel the step has smoothed and stays clear on one it
        // passed over, as the row with the unusual code checks.
        EXPECT_NE(uint32_t(Next->Stamp) & 0x80000000u, 0u);
        EXPECT_EQ(TexelOf(*S, 11, 10)->Color, Frame.V32DW(Lean));
        // Such a texel is not smoothed itself but still lends its normal to others: the checks on
        // (11, 10) above hold for this row too.
        if (Row.c == NotOrdinary) {
            EXPECT_NEAR(Own->WorldN.x, Tilted.x, 1e-6f);
            EXPECT_EQ(uint32_t(Own->Stamp) & 0x80000000u, 0u);
            EXPECT_EQ(TexelOf(*S, 10, 10)->Color, (Tilt & 0x00FFFFFFu) | 0x40000000u);
            continue;
        }
        EXPECT_NEAR(Own->WorldN.x, 0.0f, 1e-4f);
        EXPECT_NEAR(Own->WorldN.z, 1.0f, 1e-4f);
        EXPECT_NE(uint32_t(Own->Stamp) & 0x80000000u, 0u);
        EXPECT_EQ(TexelOf(*S, 10, 10)->Color, Row.c == Locked ? (Up & 0x00FFFFFFu) | 0x40000000u : Up);
    }
    PMS.GetLayer(PMS.CurrLayer)->LockTransparency = false;
}

// In the UV view the step measures in texels of the store against the pen radius, not the
// segment's radius: a segment from texel (8, 10) to (12, 10) with a pen radius of 6.5 reaches
// 5 texels (6.5 / 1.3), though its radius of 1000 would take in the whole sheet. The sheet is
// 32 units wide, so the segment's points pick the face in both spaces.
TEST_F(StrokeMods, SmoothFaceUVMeasuresInTexelsAgainstThePenRadius) {
    const SmoothPen Pen(false, true, false);
    ModelPointsScope *S = Sheet(17, 32.0f);
    ASSERT_TRUE(PMS.PutFacesInCells()) << "the UV grid, now that the face has texels";
    const struct {
        float PenRadius, Rtx, Rty;
        comms::cVec2 Ref;
        bool Full;
        int View;
    } Kept{GP::PenRadius, GlobalRTX, GlobalRTY, GlobalUVRef, SM::FullUVPaintMode, CurViewRT};
    GP::PenRadius = 6.5f;
    GlobalRTX = GlobalRTY = 0; // texels taken as they are
    SM::FullUVPaintMode = true;  // the faces are found in the UV view, by texels
    CurViewRT = 0;
    std::vector<uint32_t> Before(32 * 32);
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            Before[size_t(y * 32 + x)] = TexelOf(*S, x, y)->Color;
        }
    }
    PMS.LastPick.InUV = true;
    PMS.LastPick.Hit = true;
    PMS.LastPick.Face = 0;
    PMS.LastPick.Point = cVec3(10, 10, 0);
    SM::M = &PMS;
    SM::Pick = &PMS.LastPick;
    SM::PrevPrevPos = SM::PrevPos = cVec3(8, 10, 0);
    SM::CurrPos = cVec3(12, 10, 0);
    SM::Radius = SM::PrevR = 1000;
    SM::PrepareCubic();
    SmoothMod.Apply();
    PMS.LastPick.InUV = false;
    // The globals are put back before the checks. The fixture restores the pen radius but knows
    // nothing of the view's globals.
    GP::PenRadius = Kept.PenRadius, GlobalRTX = Kept.Rtx, GlobalRTY = Kept.Rty, GlobalUVRef = Kept.Ref;
    SM::FullUVPaintMode = Kept.Full, CurViewRT = Kept.View;
    const struct {
        int x, y;
        bool Smoothed;
        const char *Why;
    } Rows[] = {
        {10, 10, true, "on the segment"},
        {10, 14, true, "4 texels beside it"},
        {12, 7, true, "3 texels beside its end"},
        {10, 16, false, "6 texels beside it"},
        {18, 10, false, "6 texels past its end"},
        {2, 10, false, "6 texels before its start"},
        {10, 25, false, "far away"},
    };
    for (const auto &r : Rows) {
        // The sheet's colours are random, so a texel that was smoothed practically always differs
        // from its old value, and one out of reach must match it exactly.
        EXPECT_EQ(TexelOf(*S, r.x, r.y)->Color != Before[size_t(r.y * 32 + r.x)], r.Smoothed) << r.Why;
    }
}

// Needs neither scene nor pen, hence a plain TEST without the fixture. Samples that don't span a
// plane must give slopes of 0 and the mean depth, and a return of false.
TEST(SmoothingPlaneFit, DegenerateFitsGiveTheFlatPlaneAtTheMeanDepth) {
    struct Sample {
        float t, b, z;
    };
    const struct {
        std::vector<Sample> s;
        cVec3 Want;
        bool Full;
        const char *Why;
    } Rows[] = {
        {{}, cVec3(0, 0, 0), false, "no sample"},
        {{{0.3f, 0.2f, 0.7f}}, cVec3(0, 0, 0.7f), false, "one texel"},
        {{{0, 0, 0.2f}, {1, 1, 0.6f}}, cVec3(0, 0, 0.4f), false, "two texels"},
        {{{0, 0.5f, 1}, {1, 0.5f, 2}, {2, 0.5f, 3}, {3, 0.5f, 6}}, cVec3(0, 0, 3), false, "one row"},
        {{{0, 0, 1}, {1, 0, 3}, {0, 1, 0.5f}, {1, 1, 2.5f}}, cVec3(2, -0.5f, 1), true, "a tilted plane"},
    };
    for (const auto &Row : Rows) {
        float M[9] = {};
        cVec3 Sum(0, 0, 0);
        for (const Sample &p : Row.s) {
            // Builds the least-squares matrix for z = x*t + y*b + z0. It is symmetric and only its
            // upper triangle is filled (0, 1, 2, 4, 5, 8), so the solver must not read the entries
            // below the diagonal, which stay 0.
            M[0] += p.t * p.t, M[1] += p.t * p.b, M[2] += p.t, M[4] += p.b * p.b, M[5] += p.b, M[8] += 1;
            // Goes in as the right-hand side and comes back as the result: the slope along t, the
            // slope along b and the depth at the origin.
            Sum += cVec3(p.t * p.z, p.b * p.z, p.z);
        }
        EXPECT_EQ(SolvePlaneFit(M, Sum), Row.Full) << Row.Why;
        EXPECT_NEAR(Sum.x, Row.Want.x, 1e-5f) << Row.Why;
        EXPECT_NEAR(Sum.y, Row.Want.y, 1e-5f) << Row.Why;
        EXPECT_NEAR(Sum.z, Row.Want.z, 1e-5f) << Row.Why;
    }
}

TEST_F(StrokeMods, SmoothingGridPoints) {
    // A grid plane without a store: a frozen point keeps its values; with locked transparency
    // no opacity changes while colours do.
    for (bool Lock : {false, true}) {
        Reset();
        const SmoothPen Pen(true, true, false);
        Plane(2, 0.5f, 6);
        std::mt19937 Rng(3);
        for (int f = 0; f < PMS.Faces.Count(); f++) {
            LayerOnFace *L = PMS.GetCurrentLayer(f, false);
            ASSERT_NE(L, nullptr);
            for (int i = 0; i < 36; i++) {
                L->Points[i].Color = 0xFF000000u | (Rng() & 0xFFFFFFu);
                L->Points[i].Opacity = float(Rng() % 100) / 100.0f;
            }
        }
        // In a 6 x 6 grid point 14 is column 2 of row 2, so it has neighbours on all sides and
        // would be smoothed if it were not frozen.
        PMS.Faces[0].Points[14].Freeze = 1;
        PMS.GetLayer(PMS.CurrLayer)->LockTransparency = Lock;
        std::vector<OneLayerPoint> Was(PMS.GetCurrentLayer(0, false)->Points, PMS.GetCurrentLayer(0, false)->Points + 36);
        // The radius of 100 dwarfs the plane, whose side is 1, so every point of face 0 is within
        // reach.
        Segment(cVec3(0.4f, 0.5f, 0), cVec3(0.6f, 0.5f, 0), 100.0f, 2, 0.5f);
        SmoothMod.Apply();
        const OneLayerPoint *Now = PMS.GetCurrentLayer(0, false)->Points;
        EXPECT_EQ(Now[14].Color, Was[14].Color);
        EXPECT_EQ(Now[14].Opacity, Was[14].Opacity);
        int ColourChanged = 0, OpacityChanged = 0;
        for (int i = 0; i < 36; i++) {
            ColourChanged += Now[i].Color != Was[i].Color ? 1 : 0;
            OpacityChanged += Now[i].Opacity != Was[i].Opacity ? 1 : 0;
        }
        EXPECT_GT(ColourChanged, 20);
        // Checks both directions at once: with the lock no opacity may change, and without it at
        // least one must.
        EXPECT_EQ(OpacityChanged == 0, Lock);
        PMS.GetLayer(PMS.CurrLayer)->LockTransparency = false;
    }
}

TEST_F(StrokeMods, SmoothFaceColorPLWorksInPlaceInTexelOrder) {
    const SmoothPen Pen(false, true, false);
    ModelPointsScope *S = Sheet(5);
    std::map<std::pair<int, int>, uint32_t> Want;
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            Want[{x, y}] = TexelOf(*S, x, y)->Color;
        }
    }
    // In texel order, each texel takes the mean of its neighbours as they are by then.
    ShortPtArray *L = PMS.Faces[0].TexelList;
    for (int i = 0; i < L->Count; i++) {
        const ShortPtEntry &e = L->Entries()[i];
        cVec4 Sum(0, 0, 0, 0);
        int n = 0;
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                // Neighbours wrap round the store's edges: for X = 0 and dx = -1 the column is (0
                // - 1 + 32) % 32 = 31.
                auto it = Want.find({(e.X + dx + 32) % 32, (e.Y + dy + 32) % 32});
                if ((dx != 0 || dy != 0) && it != Want.end()) {
                    Sum += DW2V4D(it->second);
                    n++;
                }
            }
        }
        cVec4 Mean = Sum * (1.0f / float(n));
        // Written back at once, so later texels take the new value as a neighbour. The result
        // depends on the order, which is why the loop follows the face's own texel list, and on
        // packing to bytes at every step.
        Want[{e.X, e.Y}] = V4D2DW(Mean);
    }
    // The function takes nothing but a face number and works on the current mesh, so that has to
    // be set first.
    CPMS = &PMS;
    SmoothFaceColorPL(0);
    int Differ = 0;
    for (int i = 0; i < L->Count; i++) {
        const ShortPtEntry &e = L->Entries()[i];
        Differ += TexelOf(*S, e.X, e.Y)->Color != Want[{e.X, e.Y}] ? 1 : 0;
    }
    EXPECT_EQ(Differ, 0);
}

TEST_F(StrokeMods, OneAndEightWorkersSmoothTheSame) {
    // Grid points, texels, and texels of a world-normal layer (colour op 26).
    for (int Kind : {0, 1, 2}) {
        const bool Texels = Kind > 0;
        SCOPED_TRACE(Kind == 0 ? "grid" : Kind == 1 ? "per texel" : "world normals");
        std::vector<uint8_t> Bytes[2];
        for (int Run = 0; Run < 2; Run++) {
            Threads t(Run == 0 ? 1 : 8);
            const SmoothPen Pen(true, true, true);
            Plane(8, 0.5f, 12);
            if (Texels) {
                Store(256);
            }
            // Paint first, so there is something to smooth.
            Stroke(DrawMod, 8, 0.5f, 6, 0.6f);
            if (Kind == 2) {
                for (int c = 0; c < PMS.Corners.Count(); c++) {
                    PMS.Corners[c].TangentA = cVec3(1, 0, 0);
                    PMS.Corners[c].TangentB = cVec3(0, 1, 0);
                }
                // Switched after the painting, so the painted colours are now read as packed
                // normals and the smoothing has uneven ones to work on.
                PMS.GetLayer(PMS.CurrLayer)->ColorOp = 26;
            }
            const std::vector<uint8_t> Painted = LayerBytes();
            Stroke(SmoothMod, 8, 0.5f, 6, 0.9f);
            Bytes[Run] = LayerBytes();
            // Two runs that did nothing would be equal as well, so each run must first show that
            // it changed the painted layer.
            EXPECT_NE(Bytes[Run], Painted) << "the smoothing changed nothing";
            Reset();
        }
        // The match is exact to the byte: how the faces and texels are shared out among the
        // workers must have no effect on the result.
        EXPECT_EQ(Bytes[0], Bytes[1]);
    }
}

} // namespace strokemods
