// The screen-shape cut, hide, unhide, clone and filled rectangle under a fixed parallel view and
// a scripted rectangle: the inverted cut, the outline's half density, the stencil, hide and show,
// unhiding everything with its undo record, cell hiding by the box centre, the first-pick plane
// of mode 10, the clone without erasing and the filled rectangle's seed search.
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/pens/TexturePattern.h"
#include "app/render/RgbaImage.h"
#include "app/tools/PenMaterials.h"
#include "comms/core/cMath.h"
#include "comms/image/cImage.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/CutScene.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <tbb/global_control.h>
#include <tuple>
#include <vector>

using comms::cVec3;
using GP = GeneralPen;

namespace {

// Drives the screen-rectangle operations on small voxel volumes and compares single samples, whole
// cell contents and cell flags with expected values. A typical test fills a block or a sphere,
// selects a rectangle or keeps the fixture's one, whose outline crosses x = 10 and x = -10, runs
// one operation and reads the result through At or CellSamples. Much of the input travels through
// globals and statics such as vo_InvertSelWeight, the current pattern, the tool mode and the
// service callbacks, so these must be set before the operation is called. The last two tests run
// the same cut under two settings and require identical samples.
class ScreenShapeCut : public VoxTreeScene {
protected:
    CutView View;
};

int At(VolumeObject &o, int x, int y, int z) { return SampleAt(o, x, y, z); }

} // namespace

TEST_F(ScreenShapeCut, InvertedCutRemovesEverythingOutside) {
    VolumeObject o;
    FillBlock(o, -4, 3);
    // With the weight inverted the inside stays full and the outside goes to 0. The sample at z =
    // 20 shows that the rectangle reaches through the depth, and x = 14 lies beyond the outline at
    // 10.
    vo_InvertSelWeight = true;
    o.ApplyHoleRect(nullptr, 0, true, false);
    EXPECT_EQ(vo_BordScale, 0.5f) << "two pixels per voxel";
    EXPECT_EQ(At(o, 0, 0, 0), 65535);
    EXPECT_EQ(At(o, 6, -6, 20), 65535);
    EXPECT_EQ(At(o, 14, 0, 0), 0);
    EXPECT_EQ(At(o, 0, -30, -30), 0);
    // Boxes entirely outside the grown rectangle are cut whole.
    for (const auto &c : {std::array<int, 3>{3, 3, 0}, {-4, -4, -4}, {3, 0, 2}}) {
        // Cells are 8 voxels wide, so cell (3, 0, 2) starts at x = 24 and is outside in x alone,
        // while the other two are outside in both x and y. A cell cut whole has no sample array
        // left, just the uniform value 0.
        const VolumeCell *Cell = o.GetCell(c[0], c[1], c[2], false, false, false);
        ASSERT_NE(Cell, nullptr);
        EXPECT_EQ(Cell->Vox, nullptr);
        EXPECT_EQ(Cell->Uniform, 0);
        EXPECT_NE(Cell->Backup, nullptr) << "backed up before the cut";
        EXPECT_NE(o.RemeshCells.get(VolumeObject::Key(c[0], c[1], c[2])), nullptr);
    }
}

TEST_F(ScreenShapeCut, SamplesByDistanceToTheOutline) {
    struct Row {
        const char *Why;
        float Border;
        int x;
        int Want;
    };
    // The block starts at 65535 and the cut leaves a fraction of it. On the outline that is a
    // half, 32767 after truncation. One voxel inside with no border it is 0.3, and 0.3 x 65535 =
    // 19660.5 is truncated to 19660.
    const Row Rows[] = {
        {"on the outline", 0, 10, 32767},
        {"on the other side's outline", 0, -10, 32767},
        {"one border width inside the outline", 2, 8, 32767},
        {"deep inside", 0, 0, 0},
        {"far outside", 0, 20, 65535},
        {"a voxel inside: 0.5 - 0.2", 0, 9, int(0.3f * 65535)},
    };
    for (const Row &r : Rows) {
        // A fresh block for each row, because the cut changes the samples it reads.
        VolumeObject o;
        FillBlock(o, -4, 3);
        o.ApplyHoleRect(nullptr, r.Border, true, false);
        EXPECT_EQ(At(o, r.x, 0, 5), r.Want) << r.Why;
    }
}

TEST_F(ScreenShapeCut, StencilBelowHalfKeepsSamples) {
    TextureMask Mask;
    Mask.Pattern = new TexturePattern;
    comms::cImage Image;
    ASSERT_TRUE(CreateRgbaImage(Image, 1, 1));
    // Green 80: 4 x 0.31 - 2 is below 0.5 everywhere.
    *reinterpret_cast<uint32_t *>(Image.GetPixels(0)) = 0xFF005000u;
    Mask.Pattern->CreateFromImage(Image, false, "flat.png");
    // The static pointer refers to a local mask, so it has to be cleared before the test returns.
    // The one ASSERT that can leave early stands before this line.
    GP::CurrentPatternPtr = &Mask;
    VolumeObject o;
    FillBlock(o, -2, 1);
    const auto Before = CellSamples(o);
    o.ApplyHoleRect(nullptr, 0, true, false);
    GP::CurrentPatternPtr = nullptr;
    EXPECT_EQ(CellSamples(o), Before);
}

TEST_F(ScreenShapeCut, HideThenShowRestoresTheDensities) {
    VolumeObject *o = NewLayerObject("Block");
    ASSERT_NE(o, nullptr);
    FillBlock(*o, -3, 2);
    // A ramp across the outline, so the moves split samples.
    VOCellCash c;
    for (int x = -24; x <= 24; x++) {
        // The ramp runs from 28000 at x = -24 to 52000 at x = 24. Uneven values show rounding
        // losses that a block of 65535 alone could miss. At x = 2 it holds 40000 + 1000 = 41000,
        // the value checked at the end.
        o->SetPreciseValue(x, 3, 4, uint16_t(40000 + 500 * x), c);
    }
    DropBackups(*o);
    const auto Before = CellSamples(*o);
    o->HideVoxRect(true);
    ASSERT_NE(o->HiddenObject, nullptr);
    VolumeObject &Hidden = *o->HiddenObject;
    EXPECT_EQ(CurVObj, o);
    EXPECT_EQ(At(*o, 0, 0, 0), 0);
    EXPECT_EQ(At(Hidden, 0, 0, 0), 65535) << "moved, not copied";
    EXPECT_EQ(At(*o, 16, 0, 0), 65535);
    EXPECT_EQ(At(Hidden, 16, 0, 0), 0);
    DropBackups(*o);
    DropBackups(Hidden);
    o->HideVoxRect(false);
    EXPECT_EQ(CurVObj, o);
    int Worst = 0, Lost = 0;
    for (const auto &[k, v] : Before) {
        for (int n = 0; n < VolumeCell::NumSamples; n++) {
            // A cell stores 9 samples along an axis but owns 8; the ninth is the first sample of
            // the next cell. Without the skip, shared samples would be compared more than once.
            if (n % 9 == 8 || n / 9 % 9 == 8 || n / 81 == 8) {
                continue; // each voxel once, from the cell that owns it
            }
            // The sample index runs x first, then y, then z. For n = 173 the local position is (2,
            // 1, 2), since 173 = 2 x 81 + 1 x 9 + 2, and in cell (-1, 0, 0) that is the voxel (-6,
            // 1, 2).
            const int x = std::get<0>(k) * 8 + n % 9, y = std::get<1>(k) * 8 + n / 9 % 9, z = std::get<2>(k) * 8 + n / 81;
            const int Now = At(*o, x, y, z), Left = At(Hidden, x, y, z);
            Worst = std::max(Worst, std::abs(Now - int(v[n])));
            // Counts the voxels whose two parts do not add up exactly. Worst tolerates one step of
            // rounding in the visible volume, but that step must then be found in the hidden one.
            Lost += Now + Left != int(v[n]);
        }
    }
    EXPECT_LE(Worst, 1) << "the outline's halves come back within one step";
    EXPECT_EQ(Lost, 0) << "the visible and the hidden sample add up to the original";
    EXPECT_EQ(At(*o, 0, 0, 0), 65535);
    EXPECT_EQ(At(*o, 2, 3, 4), 41000);
}

TEST_F(ScreenShapeCut, UnhideAllAddsSaturatingAndEmptiesTheHiddenSpace) {
    VolumeObject *o = NewLayerObject("Block");
    ASSERT_NE(o, nullptr);
    VolumeObject *Hidden = HiddenSpaceOf(*o);
    ASSERT_NE(Hidden, nullptr);
    // The three writes that follow cover both cases of the addition: 40000 + 40000 = 80000 exceeds
    // the 16-bit range and must stop at 65535, while 1000 added to an empty sample stays 1000.
    VOCellCash c, h;
    *o->GetPreciseValueRef(3, 3, 3, c) = 40000;
    *Hidden->GetPreciseValueRef(3, 3, 3, h) = 40000;
    *Hidden->GetPreciseValueRef(4, 3, 3, h) = 1000;
    // A whole hidden cell held as its uniform value.
    VolumeCell *Whole = Hidden->GetCell(2, 0, 0, true, false, false);
    // Uniform and Flags are written by hand and have to agree: a full cell is marked as having
    // inside, and the emptied one further down as having outside. Cell 2 starts at x = 16, so it
    // holds the sample read at x = 20.
    Whole->Uniform = 65535;
    Whole->Flags = VolumeCell::HasInside;
    DropBackups(*o);
    // Cleared before each call, so that a true value afterwards can come from that call alone.
    SomethingVODropped = false;
    o->UnhideAllVoxels();
    EXPECT_TRUE(SomethingVODropped) << "one undo record";
    EXPECT_EQ(At(*o, 3, 3, 3), 65535) << "saturated";
    EXPECT_EQ(At(*o, 4, 3, 3), 1000);
    EXPECT_EQ(At(*o, 20, 4, 4), 65535);
    EXPECT_EQ(At(*Hidden, 3, 3, 3), 0);
    EXPECT_EQ(Hidden->GetCell(0, 0, 0, false, false, false)->Vox, nullptr) << "emptied and compacted";
    EXPECT_EQ(Hidden->GetCell(2, 0, 0, false, false, false)->Uniform, 0) << "the whole cell is emptied too";
    // These three cells touch the shown cell (2, 0, 0) just along an edge or at a corner, yet they
    // must be marked for remeshing as well.
    for (int dx = -1; dx <= 1; dx++) {
        EXPECT_NE(o->RemeshCells.get(VolumeObject::Key(2 + dx, 1, -1)), nullptr);
    }
    // Carved after showing, the whole cell must not come back from the hidden space.
    o->GetCell(2, 0, 0, false, false, false)->Uniform = 0;
    o->GetCell(2, 0, 0, false, false, false)->Flags = VolumeCell::HasOutside;
    SomethingVODropped = false;
    o->UnhideAllVoxels();
    EXPECT_FALSE(SomethingVODropped) << "nothing changed, no record";
    EXPECT_EQ(At(*o, 20, 4, 4), 0);
}

TEST_F(ScreenShapeCut, HideModeHidesCellsByTheirBoxCentre) {
    VolumeObject o;
    FillBlock(o, -3, 2);
    const auto Before = CellSamples(o);
    // With HideRect set, the same ApplyHoleRect call flags whole cells as hidden and leaves their
    // samples alone.
    o.HideRect = 1;
    o.ApplyHoleRect(nullptr, 0, true, false);
    int Hidden = 0;
    hash_context It;
    while (auto *r = o.Cells.next_key(It)) {
        const int x = int(r->key.V1), y = int(r->key.V2);
        // Cells -1 and 0 have their centres at -3.5 and 4.5, within the outline at 10 on either
        // side. Cells -2 and 1, at -11.5 and 12.5, stay visible although part of each lies inside
        // the rectangle.
        const bool Inside = (x == -1 || x == 0) && (y == -1 || y == 0);
        EXPECT_EQ((r->value->Flags & VolumeCell::Hidden) != 0, Inside) << x << " " << y;
        Hidden += Inside;
        const unsigned *Mark = o.RemeshCells.get(r->key);
        // The comparison works both ways: a hidden cell must carry the mark 2, and a visible one
        // must not.
        EXPECT_EQ(Mark != nullptr && *Mark == 2u, Inside) << "a visibility mark on the hidden cells";
    }
    // Four columns of cells, each through the six layers from z = -3 to 2, as the rectangle does
    // not limit the depth.
    EXPECT_EQ(Hidden, 4 * 6);
    EXPECT_EQ(CellSamples(o), Before) << "no density moves";
    // The inverted action (Ctrl) shows nothing again.
    cVoxelPick_Services::CtrlHeld = [] { return true; };
    // The hidden flags from the first call are still set here, so the second call has something it
    // could wrongly show.
    const int Marked = o.RemeshCells.elem_count();
    o.ApplyHoleRect(nullptr, 0, true, false);
    EXPECT_EQ(o.RemeshCells.elem_count(), Marked);
    EXPECT_NE(o.GetCell(0, 0, 0, false, false, false)->Flags & VolumeCell::Hidden, 0);
}

TEST_F(ScreenShapeCut, ModeTenLeavesCellsBehindTheFirstPick) {
    cVoxelTool_Services::GetSSDist = [](const cVec3 &) { return 1000.0f; }; // the surface far off
    struct Row {
        int Mode, z, Want;
    };
    // Cell z = -2 (centre -11.5) is within 12 voxels of the plane z = 0, cell -3 (-19.5) not.
    const Row Rows[] = {{10, -10, 0}, {10, -20, 65535}, {10, 20, 0}, {0, -20, 0}};
    for (const Row &r : Rows) {
        VoxelSculptTool::CurrentMode = r.Mode;
        VolumeObject o;
        FillBlock(o, -4, 3);
        o.ApplyHoleRect(nullptr, 0, true, false);
        EXPECT_EQ(At(o, 0, 0, r.z), r.Want) << "mode " << r.Mode << ", z " << r.z;
    }
}

TEST_F(ScreenShapeCut, CloneWithoutErasingLeavesTheSource) {
    VolumeObject *o = NewLayerObject("Ball");
    ASSERT_NE(o, nullptr);
    const cVec3 Shift(30.25f, -20.5f, 7);
    o->SetTransform(comms::cMat4::Translation(Shift));
    o->CreateSphere(cVec3(0.3f, 0.2f, 0.1f), 20, false, false);
    DropBackups(*o);
    CutView::SelectVoxels(-10 + Shift.x, -10 + Shift.y, 10 + Shift.x, 10 + Shift.y);
    PMS.LastPick.Point = Shift;
    const auto Before = CellSamples(*o);
    cVec3 Centre(0, 0, 0);
    // The caller owns the returned mesh, hence the unique_ptr. The second argument is the erase
    // switch, and false must leave every sample of the source as it was.
    std::unique_ptr<comms::cMeshConatainer> Mesh(o->CreateClone(&Centre, false));
    ASSERT_NE(Mesh, nullptr);
    EXPECT_EQ(CellSamples(*o), Before);
    EXPECT_EQ(CurVObj, o);
    ASSERT_GT(Mesh->Positions.Count(), 100);
    // Starting the box from the first vertex avoids made-up limits; the count checked just above
    // guarantees that this vertex exists.
    cVec3 Lo = Mesh->Positions[0], Hi = Lo;
    for (int i = 0; i < Mesh->Positions.Count(); i++) {
        const cVec3 &p = Mesh->Positions[i];
        Lo = cVec3(std::min(Lo.x, p.x), std::min(Lo.y, p.y), std::min(Lo.z, p.z));
        Hi = cVec3(std::max(Hi.x, p.x), std::max(Hi.y, p.y), std::max(Hi.z, p.z));
    }
    EXPECT_LT(((Lo + Hi) * 0.5f).Length(), 1e-3f) << "centred at the origin";
    EXPECT_LT((Centre - (Shift + cVec3(0.3f, 0.2f, 0.1f))).Length(), 1.5f) << "the world centre of the prism's part";
    EXPECT_NEAR(Hi.x - Lo.x, 21, 1.5f) << "the prism's width";
    // The rectangle does not bound the depth, so the clone keeps the ball's full diameter of 2 x
    // 20 along z.
    EXPECT_NEAR(Hi.z - Lo.z, 40, 2.0f) << "the ball's depth";
    // Nothing selected: no mesh.
    CutView::SelectVoxels(300, 300, 310, 310);
    EXPECT_EQ(o->CreateClone(&Centre, false), nullptr);
}

TEST_F(ScreenShapeCut, FilledRectangleSeedSearch) {
    cVoxelTool_Services::GetSSDist = [](const cVec3 &p) { return p.z; };
    GP::PenRadius = 3;
    VoxelSculptTool::BorderStyle = 1;
    // Without a positive field value the walk makes its 1000 draws and fills nothing.
    CutView::SelectVoxels(1000, 1000, 1010, 1010);
    VolumeObject Empty;
    // The number of attempts is measured through the random stream. The walk runs from seed 77 and
    // the next number is kept; then the same seed is replayed with 1000 RandNormal calls. One draw
    // more or less in the walk would shift the stream and the next numbers would differ.
    comms::cMath::Randomize(77);
    Empty.ApplyFilledRect(cVec3(0, 0, 1), cVec3(0, 0, 1), comms::cMat4::Identity);
    const int After = comms::cMath::Rand(0, 1 << 30);
    comms::cMath::Randomize(77);
    for (int i = 0; i < 1000; i++) {
        cVec3::RandNormal();
    }
    EXPECT_EQ(After, comms::cMath::Rand(0, 1 << 30)) << "exactly 1000 attempts";
    EXPECT_EQ(Empty.Cells.elem_count(), 0);
    // Inside the shape the slab 0 < z < 2 x 3 is filled.
    CutView::SelectVoxels(-10, -10, 10, 10);
    VolumeObject Filled;
    Filled.ApplyFilledRect(cVec3(0, 0, 1), cVec3(0, 0, 1), comms::cMat4::Identity);
    EXPECT_EQ(vo_Thickness, 3.0f);
    EXPECT_GE(At(Filled, 0, 0, 3), 0x8000);
    EXPECT_GE(At(Filled, 8, -8, 2), 0x8000);
    EXPECT_LT(At(Filled, 0, 0, 9), 0x8000);
    EXPECT_LT(At(Filled, 0, 0, -3), 0x8000);
    EXPECT_LT(At(Filled, 14, 0, 3), 0x8000);
}

TEST_F(ScreenShapeCut, SameBytesOnOneAndEightThreads) {
    struct Row {
        const char *Why;
        bool Outside, Additive;
        float Border;
    };
    const Row Rows[] = {{"a cut into a destination", false, false, 1.5f},
                        {"a move out of the rectangle's outside", true, true, 0}};
    for (const Row &r : Rows) {
        // The first index is the run, the second the volume: 0 for the source, 1 for the
        // destination.
        std::map<std::tuple<int, int, int>, std::vector<uint16_t>> Results[2][2];
        for (int t = 0; t < 2; t++) {
            // The limit holds as long as this object lives, so it covers the sphere, the cut and
            // the sampling of one run and ends before the next.
            tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, t == 0 ? 1 : 8);
            VolumeObject o, Dest;
            o.CreateSphere(cVec3(0.3f, 0.2f, 0.1f), 30, false, false);
            vo_InvertSelWeight = r.Outside;
            CutView::SelectVoxels(-12.5f, -7, 9, 16.5f);
            o.ApplyHoleRect(&Dest, r.Border, true, r.Additive);
            Results[t][0] = CellSamples(o);
            Results[t][1] = CellSamples(Dest);
        }
        EXPECT_EQ(Results[0][0], Results[1][0]) << r.Why;
        EXPECT_EQ(Results[0][1], Results[1][1]) << r.Why;
        // Two empty destinations would also be equal, so the destination must hold more than ten
        // cells for the comparison to mean anything.
        EXPECT_GT(Results[0][1].size(), 10u) << r.Why;
    }
}

// Lines and cells far from the outline are answered whole; the far plane set out of reach gives
// the same weights but makes every sample be worked alone, so both must agree to the byte.
TEST_F(ScreenShapeCut, WholeLinesAgreeWithSampleBySample) {
    const float c = std::cos(0.5f), s = std::sin(0.5f), c2 = std::cos(0.3f), s2 = std::sin(0.3f);
    // About z, then about x.
    const comms::cMat4 Turn(c, s * c2, s * s2, 0, -s, c * c2, c * s2, 0, 0, -s2, c2, 0, 0, 0, 0, 1);
    // Down y: x stays the screen's x, so the viewer's right vector gives a finite screen scale.
    const comms::cMat4 Side(0.01f, 0, 0, 0, 0, 0, 0.001f, 0, 0, 0.01f, 0, 0, 0, 0, 0.5f, 1);
    // Here w is 1 + 0.002 z, about 0.94 at z = -30 and 1.06 at z = 30, so the scale changes with
    // depth and the rectangle's sides are not parallel in space.
    const comms::cMat4 Persp(0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.001f, 0.002f, 0, 0, 0.5f, 1);
    struct Row {
        const char *Why;
        comms::cMat4 View;
        bool Outside;
        float Border;
        bool ToDest;
    };
    const Row Rows[] = {
        {"down z", CutViewTM, false, 0, false},
        {"down z, outside, into a destination", CutViewTM, true, 1.5f, true},
        {"down y, border 3", Side, false, 3, true},
        {"turned parallel view", Turn * CutViewTM, false, 0, true},
        {"turned perspective, outside", Turn * Persp, true, 0.5f, false},
    };
    // The far plane is static state that outlives the test, so the distance is saved here and put
    // back at the end. The checks in the loop are EXPECTs, which do not leave the function, so a
    // mismatch still reaches the restore.
    const float Far = GP::BasicFarPlane;
    for (const Row &r : Rows) {
        std::map<std::tuple<int, int, int>, std::vector<uint16_t>> Results[2][2];
        for (int Alone = 0; Alone < 2; Alone++) {
            IRS->SetWorldViewProjTM(r.View);
            // The second run turns the far plane on at a distance of 1e30, which excludes nothing
            // but rules out the shortcut for whole lines and cells.
            GP::EnableFarPlane = Alone == 1;
            GP::BasicFarPlane = 1e30f;
            VolumeObject o, Dest;
            o.CreateSphere(cVec3(0.3f, 0.2f, 0.1f), 30, false, false);
            const auto Before = CellSamples(o);
            vo_InvertSelWeight = r.Outside;
            CutView::SelectVoxels(-12.5f, -7, 9, 16.5f);
            o.ApplyHoleRect(r.ToDest ? &Dest : nullptr, r.Border, true, false);
            Results[Alone][0] = CellSamples(o);
            Results[Alone][1] = CellSamples(Dest);
            // Guards against both runs agreeing merely because neither cut anything.
            EXPECT_NE(Results[Alone][0], Before) << r.Why << ": the cut removes something";
        }
        EXPECT_EQ(Results[0][0], Results[1][0]) << r.Why;
        EXPECT_EQ(Results[0][1], Results[1][1]) << r.Why;
    }
    GP::BasicFarPlane = Far;
    GP::EnableFarPlane = false;
}
