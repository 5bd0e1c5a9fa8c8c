// The screen-shape cut, fill and split held against OpenVDB's level sets: a rectangle cut
// through a ball against the ball minus the rectangle's prism, a filled rectangle against the
// ball's union with the slab, and a split that moves samples whole on either side of the outline
// and keeps the volume.
#include "tests/app/MC/CutScene.h"
#include "tests/support/vdb/VdbLevelSet.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using comms::cVec3;

namespace {

class ScreenShapeCutVdb : public VoxTreeScene {
protected:
    CutView View;
};

const cVec3 BallCentre(0.31f, -0.27f, 0.18f);
constexpr float BallRadius = 40;

// The box [Lo, Hi] as a level set.
void BoxLevelSet(VdbLevelSet &Out, const cVec3 &Lo, const cVec3 &Hi) { Out.MakeBox({Lo.x, Lo.y, Lo.z}, {Hi.x, Hi.y, Hi.z}, 3); }

// Voxels of the ball's neighbourhood farther than Margin from the reference surface, and how
// many of them our samples put on the other side.
struct Agreement {
    int Compared = 0, Disagree = 0;
};
Agreement Compare(VolumeObject &o, const VdbLevelSet &Ref, float Margin) {
    Agreement a;
    VOCellCash Cache;
    for (int z = -46; z <= 46; z++) {
        for (int y = -46; y <= 46; y++) {
            for (int x = -46; x <= 46; x++) {
                const float d = Ref.Value(x, y, z);
                if (std::fabs(d) <= Margin) {
                    continue;
                }
                a.Compared++;
                a.Disagree += (o.GetPreciseValue(x, y, z, Cache, false) >= 0x8000) != (d < 0);
            }
        }
    }
    return a;
}

} // namespace

TEST_F(ScreenShapeCutVdb, RectangleCutMatchesTheBallMinusThePrism) {
    VolumeObject o;
    o.CreateSphere(BallCentre, BallRadius, false, false);
    DropBackups(o);
    CutView::SelectVoxels(-12.5f, -20, 17.5f, 8);
    o.ApplyHoleRect(nullptr, vo_SplitBorder, true, false);
    VdbLevelSet Ref, Prism;
    Ref.MakeSphere(BallRadius, {BallCentre.x, BallCentre.y, BallCentre.z}, 3);
    BoxLevelSet(Prism, cVec3(-12.5f, -20, -60), cVec3(17.5f, 8, 60));
    Ref.Difference(Prism);
    const Agreement a = Compare(o, Ref, 1 + vo_SplitBorder);
    RecordProperty("disagree", std::to_string(a.Disagree));
    EXPECT_GT(a.Compared, 500000);
    EXPECT_EQ(a.Disagree, 0);
}

TEST_F(ScreenShapeCutVdb, FilledRectangleMatchesTheUnionWithTheSlab) {
    // The drawing surface is the plane z = 30; the fill is the slab 30 < z < 30 + 2 x 3.
    cVoxelTool_Services::GetSSDist = [](const cVec3 &p) { return p.z - 30; };
    GeneralPen::PenRadius = 3;
    VoxelSculptTool::BorderStyle = 1;
    VolumeObject o;
    o.CreateSphere(BallCentre, BallRadius, false, false);
    DropBackups(o);
    CurVObj = &o;
    CutView::SelectVoxels(-15, -9.5f, 11, 13);
    o.ApplyFilledRectSymm(cVec3(0, 0, 31), cVec3(0, 0, 1));
    VdbLevelSet Ref, Slab;
    Ref.MakeSphere(BallRadius, {BallCentre.x, BallCentre.y, BallCentre.z}, 3);
    BoxLevelSet(Slab, cVec3(-15, -9.5f, 30), cVec3(11, 13, 36));
    Ref.Union(Slab);
    const Agreement a = Compare(o, Ref, 1);
    RecordProperty("disagree", std::to_string(a.Disagree));
    EXPECT_GT(a.Compared, 500000);
    EXPECT_EQ(a.Disagree, 0);
    EXPECT_GE(SampleAt(o, 10, 12, 35), 0x8000) << "the slab reaches out of the ball";
}

TEST_F(ScreenShapeCutVdb, SplitMovesSamplesWholeAwayFromTheOutline) {
    VolumeObject *o = NewLayerObject("Ball");
    ASSERT_NE(o, nullptr);
    o->CreateSphere(BallCentre, BallRadius, false, false);
    DropBackups(*o);
    const auto Before = CellSamples(*o);
    VdbLevelSet Whole;
    Whole.FromDensity(*o, float(o->BorderWidth));
    CutView::SelectVoxels(-20, -5, 25.5f, 30);
    std::unique_ptr<VolumeObject> Part(o->SplitInTwo(false, true));
    ASSERT_NE(Part, nullptr);
    EXPECT_EQ(CurVObj, o);
    EXPECT_EQ(vo_Dest, nullptr);
    int Whole1 = 0, Split = 0, Moved = 0;
    for (const auto &[k, v] : Before) {
        for (int n = 0; n < VolumeCell::NumSamples; n++) {
            const int x = std::get<0>(k) * 8 + n % 9, y = std::get<1>(k) * 8 + n / 9 % 9, z = std::get<2>(k) * 8 + n / 81;
            // Screen distance to the outline in voxels; the ramp takes 2.5 voxels each way.
            const float dx = std::min(std::fabs(x + 20.0f), std::fabs(x - 25.5f));
            const float dy = std::min(std::fabs(y + 5.0f), std::fabs(y - 30.0f));
            const bool InX = x > -20 && x < 25.5f, InY = y > -5 && y < 30;
            const float Dist = (InX && InY) ? std::min(dx, dy) : (!InX && !InY ? std::max(dx, dy) : (InX ? dy : dx));
            if (Dist <= 3) {
                continue;
            }
            const int s = SampleAt(*o, x, y, z), t = SampleAt(*Part, x, y, z);
            Whole1++;
            const bool Kept = s == v[n] && t == 0, Gone = s == 0 && t == v[n];
            Split += !(Kept || Gone);
            Moved += Gone && v[n] != 0;
        }
    }
    EXPECT_GT(Whole1, 500000);
    EXPECT_EQ(Split, 0);
    EXPECT_GT(Moved, 10000);
    VdbLevelSet A, B;
    A.FromDensity(*o, float(o->BorderWidth));
    B.FromDensity(*Part, float(o->BorderWidth));
    const double dv = (A.Volume() + B.Volume()) / Whole.Volume() - 1;
    RecordProperty("volume_error", std::to_string(dv));
    EXPECT_LT(std::fabs(dv), 0.01);
}
