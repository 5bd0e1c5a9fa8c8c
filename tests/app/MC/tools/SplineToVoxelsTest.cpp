// Voxel curves into voxels: the merge after a coarse preview, the brush sweep's dab count,
// placement and jitter (through a recorder of the dab), spikes, smoothing and pushing ends in.
#include "app/MC/prims/SplineBox.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelCurveActions.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"

#include "tests/app/MC/BrushScene.h"
#include "tests/app/MC/SplineRenderStub.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/app/MC/VoxelTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using comms::cVec3;

namespace {

// Exercises what curves do to voxels and to their own points. The sweep tests replace the global
// SplineDab hook with a recorder that appends to gDabs, so the count, position and radius of dabs
// can be checked without touching a volume; one test puts the real dab back and counts solid
// voxels instead. The shaping tests compare points with hand-computed values, and the last group
// merges tube meshes into a volume. Hook, pen and option values are globals, so each change has to
// be undone for later tests.
struct Dab {
    cVec3 P, N, Prev;
    float Depth, R;
    bool Invert;
};
// Filled by RecordDab and not emptied by Sweep, so a test that sweeps more than once clears it in
// between.
std::vector<Dab> gDabs;

// Has the signature of the SplineDab hook and leaves the volume alone. PrevPos is copied at the
// moment of the call, since the sweep moves it on from dab to dab.
void RecordDab(VolumeObject &, const cVec3 &P, const cVec3 &N, float Depth, float R, bool Invert) {
    gDabs.push_back({P, N, SurfaceModificator::PrevPos, Depth, R, Invert});
}

// A curve through the points of radius r in Box.
SplineCurve &AddCurve(SplineBox &Box, const std::vector<cVec3> &Pts, float r) {
    // Relies on the box making the new curve current. No mesh is built here; tests that need one
    // call CreateTempStructures themselves.
    Box.AddCurve();
    SplineCurve &c = *Box.Curves[Box.CurCurve];
    for (const cVec3 &p : Pts) {
        VertAttrib a;
        a.PointIndex = uint16_t(Box.AddPoint(p, cVec3(r, r, r)));
        c.Attribs.Add(a);
    }
    return c;
}

class SplineSweep : public ::testing::Test {
protected:
    void SetUp() override {
        gDabs.clear();
        SplineDab = RecordDab;
        GeneralPen::CurrentShapePtr = &Pen;
        GeneralPen::DeepDegree = 0.5f;
        // An implausible far position: if the sweep did not set PrevPos itself, the first dab
        // would record 999 and the test of first positions would fail.
        SurfaceModificator::PrevPos = cVec3(999, 999, 999);
    }
    // The hook is global, so the real dab must be back before another test sweeps.
    void TearDown() override { SplineDab = SplineDabGrow; }
    // Sweeps one curve with every jitter off except, on request, that of the radius, and returns a
    // copy of all dabs recorded so far.
    std::vector<Dab> Sweep(const std::vector<cVec3> &Pts, float r, float Spacing, float RadiusJitter = 0) {
        SplineBox Box;
        AddCurve(Box, Pts, r);
        Box.RunBrush(Vo, Spacing, 0, 0, 0, RadiusJitter, 0, false);
        return gDabs;
    }
    BrushScene Scene;
    SimplePen Pen;
    VolumeObject Vo;
};

} // namespace

// The count is length / radius * spacing: 200 / 10 * 1 = 20, and 40 at spacing 2. A middle point
// on the line changes nothing. Results below one, such as 5 / 10 = 0.5, 20 * 0.01 = 0.2 or a
// negative spacing, still give a single dab, while a spacing of exactly 0 or a curve of one point
// gives none.
TEST_F(SplineSweep, DabCountFollowsSpacingInLocalRadii) {
    // A straight curve 200 long of radius 10 is 20 radii long.
    struct Case {
        std::vector<cVec3> Pts;
        float Spacing;
        // Both bounds are inclusive; the slack of one allows for rounding of the curve's length.
        int Lo, Hi;
    } Cases[] = {
        {{cVec3(0, 0, 0), cVec3(200, 0, 0)}, 1, 19, 21},
        {{cVec3(0, 0, 0), cVec3(200, 0, 0)}, 2, 39, 41},
        {{cVec3(0, 0, 0), cVec3(100, 0, 0), cVec3(200, 0, 0)}, 1, 19, 21},
        {{cVec3(0, 0, 0)}, 1, 0, 0},                   // one point
        {{cVec3(0, 0, 0), cVec3(200, 0, 0)}, 0, 0, 0}, // no spacing
        {{cVec3(0, 0, 0), cVec3(5, 0, 0)}, 1, 1, 1},   // half a radius long
        {{cVec3(0, 0, 0), cVec3(200, 0, 0)}, 0.01f, 1, 1},
        {{cVec3(0, 0, 0), cVec3(200, 0, 0)}, -1, 1, 1},
    };
    for (const Case &c : Cases) {
        gDabs.clear();
        const std::vector<Dab> d = Sweep(c.Pts, 10, c.Spacing);
        SCOPED_TRACE(::testing::Message() << "points " << c.Pts.size() << " spacing " << c.Spacing);
        EXPECT_GE(int(d.size()), c.Lo);
        EXPECT_LE(int(d.size()), c.Hi);
        if (c.Hi == 1 && !d.empty()) {
            EXPECT_NEAR((d[0].P - c.Pts[0]).Length(), 0, 1e-3f) << "a single dab sits at the start";
        }
    }
}

TEST_F(SplineSweep, DabsCarryRadiusDepthAndTheirOwnFirstPosition) {
    const std::vector<Dab> d = Sweep({cVec3(0, 0, 0), cVec3(200, 0, 0)}, 10, 1);
    ASSERT_GE(d.size(), 2u);
    EXPECT_EQ(d[0].Prev.x, d[0].P.x) << "the first dab moves from where it stands";
    // Each dab starts from where the last one stood, so the brush sees a continuous stroke.
    EXPECT_NEAR(d[1].Prev.x, d[0].P.x, 1e-4f);
    for (const Dab &x : d) {
        EXPECT_NEAR(x.R, 10, 1e-3f);
        EXPECT_FLOAT_EQ(x.Depth, 0.5f);
        EXPECT_FALSE(x.Invert);
    }
    // Evenly spread: one radius apart.
    EXPECT_NEAR(d[5].P.x - d[4].P.x, 10, 0.2f);
}

// Length 4000 at radius 10 makes about 400 dabs, enough for random radii to spread over the range.
// Full jitter may take the radius from a hundredth, 0.1, to twice its value, 20.
TEST_F(SplineSweep, RadiusJitterOfOneStaysWithinAHundredthAndTwiceTheRadius) {
    const std::vector<Dab> d = Sweep({cVec3(0, 0, 0), cVec3(4000, 0, 0)}, 10, 1, 1);
    ASSERT_GE(d.size(), 390u);
    float Lo = 1e9f, Hi = 0;
    for (const Dab &x : d) {
        Lo = std::min(Lo, x.R);
        Hi = std::max(Hi, x.R);
    }
    EXPECT_GE(Lo, 0.1f - 1e-5f);
    EXPECT_LE(Hi, 20.0f);
    // The two bounds above would also hold with no jitter at all; these two show that radii really
    // fall below half and rise above one and a half times the base.
    EXPECT_LT(Lo, 5.0f);
    EXPECT_GT(Hi, 15.0f);
}

TEST_F(SplineSweep, NoPenShapeNoDabs) {
    // Undoes the pen set by SetUp; the sweep has to return without calling the hook.
    GeneralPen::CurrentShapePtr = nullptr;
    EXPECT_TRUE(Sweep({cVec3(0, 0, 0), cVec3(200, 0, 0)}, 10, 1).empty());
}

TEST_F(SplineSweep, RealDabsGrowOrCarveTheSurfaceAlongTheCurve) {
    SplineDab = SplineDabGrow;
    VolumeObject *Kept = CurVObj;
    for (bool Invert : {false, true}) {
        VolumeObject Solid;
        // The solid's top face is z = 0 and the curve lies in that face, so there is room to grow
        // above it and material to carve below.
        Solid.CreateGlobalVoxAABB({cVec3(-60, -60, -60), cVec3(60, 60, 0)}, false);
        DropBackups(Solid);
        CurVObj = &Solid; // the dabs run through the current object's symmetry pass
        auto Count = [&] {
            VOCellCash Cache;
            int n = 0;
            // Samples the slice y = 0, reaching past the curve's ends at x = -30 and 30 and past
            // its radius of 8 in z. Values above 32767 count as solid.
            for (int x = -40; x <= 40; x++) {
                for (int z = -12; z <= 12; z++) n += Solid.GetPreciseValue(x, 0, z, Cache, false) > 32767;
            }
            return n;
        };
        const int Before = Count();
        SplineBox Box;
        AddCurve(Box, {cVec3(-30, 0, 0), cVec3(30, 0, 0)}, 8);
        Box.RunBrush(Solid, 1, 0, 0, 0, 0, 0, Invert);
        const int After = Count();
        if (Invert) {
            EXPECT_LT(After, Before);
        } else {
            EXPECT_GT(After, Before);
        }
    }
    // CurVObj pointed at a Solid local to the loop, which is gone by now, so it must not be left
    // that way.
    CurVObj = Kept;
}

TEST(SplineShaping, SpikeTapersFromTheLargestRadiusToZero) {
    SplineBox Box;
    SplineCurve &c = AddCurve(Box, {cVec3(0, 0, 0), cVec3(10, 0, 0), cVec3(20, 0, 0)}, 4);
    // The largest radius sits in the middle, so the test can tell the overall maximum, 6, from the
    // first point's own 4.
    Box.Points[1].Radius = cVec3(6, 6, 6);
    Box.Points[2].Radius = cVec3(5, 5, 5);
    c.CreateSpike(Box);
    // The values fit 6 * (1 - t * t) with t the share of the length: 6 at the start, 6 * 0.75 =
    // 4.5 halfway, 0 at the tip. A linear taper would give 3 in the middle.
    const float Want[] = {6, 4.5f, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(Box.Points[i].Radius.x, Want[i]);
        EXPECT_FLOAT_EQ(Box.Points[i].Radius.z, Want[i]);
    }
    // All points in one place: nothing changes.
    SplineBox Same;
    // Coincident points give a length of 0, by which no share can be worked out, so the radii have
    // to survive untouched.
    SplineCurve &s = AddCurve(Same, {cVec3(1, 1, 1), cVec3(1, 1, 1)}, 3);
    s.CreateSpike(Same);
    EXPECT_FLOAT_EQ(Same.Points[1].Radius.x, 3);
}

TEST(SplineShaping, SmoothMovesInteriorPointsAndAveragesUp) {
    struct Case {
        float Strength;
        float MiddleY;
    } Cases[] = {{0, 9}, {1, 3}, {1000, 0.0045f}};
    // The middle height fits 9 / (1 + 2 * strength), both neighbours being at 0: 9 for 0, 9 / 3 =
    // 3 for 1, and 9 / 2001 = 0.0045 for 1000. A huge strength therefore approaches the
    // neighbours' mean without overshooting.
    for (const Case &k : Cases) {
        SplineBox Box;
        SplineCurve &c = AddCurve(Box, {cVec3(0, 0, 0), cVec3(10, 9, 0), cVec3(20, 0, 0)}, 2);
        c.Attribs[0].Up = cVec3(1, 0, 0);
        c.Attribs[1].Up = cVec3(0, 0, 1);
        c.Attribs[2].Up = cVec3(0, 1, 0);
        c.Smooth(Box, k.Strength, false);
        SCOPED_TRACE(k.Strength);
        EXPECT_NEAR(Box.Points[1].Pos.y, k.MiddleY, 1e-3f);
        EXPECT_NEAR(Box.Points[1].Pos.x, 10, 1e-4f);
        EXPECT_EQ(Box.Points[0].Pos.y, 0) << "the ends stay";
        EXPECT_EQ(Box.Points[2].Pos.x, 20);
        // Up becomes the normalised sum of the neighbours' vectors, (1,0,0) + (0,1,0), and its own
        // (0,0,1) drops out. This holds even at strength 0, where the position does not move.
        EXPECT_NEAR(c.Attribs[1].Up.x, std::sqrt(0.5f), 1e-5f);
        EXPECT_NEAR(c.Attribs[1].Up.y, std::sqrt(0.5f), 1e-5f);
        EXPECT_TRUE(c.Dirty);
    }
}

// The first flag picks the end, false for the first point and true for the last; the second picks
// the direction, true for inwards. The step is the point's radius, 3.
TEST(SplineShaping, PushInsideMovesAnEndByItsRadiusAlongTheGradient) {
    SplineBox Box;
    SplineCurve &c = AddCurve(Box, {cVec3(19.5f, 0.5f, 0.5f), cVec3(80, 0.5f, 0.5f)}, 3);
    VolumeObject Empty;
    c.PushInside(Box, Empty, false, true);
    EXPECT_EQ(Box.Points[0].Pos.x, 19.5f) << "no gradient far from any surface";

    VolumeObject Solid;
    Solid.CreateGlobalVoxAABB({cVec3(-20, -20, -20), cVec3(20, 20, 20)}, false);
    DropBackups(Solid); // the gradient reads the field as the last operation left it
    // The point starts half a unit inside the face at x = 20, so a push of 3 inwards ends at 19.5
    // - 3 = 16.5.
    c.PushInside(Box, Solid, false, true);
    EXPECT_NEAR(Box.Points[0].Pos.x, 16.5f, 0.05f) << "into the denser voxels";
    c.PushInside(Box, Solid, true, true);
    EXPECT_EQ(Box.Points[1].Pos.x, 80) << "the far end has no gradient";
    // Back to the start, since the inward push moved the point; outwards it then ends at 19.5 + 3
    // = 22.5.
    Box.Points[0].Pos = cVec3(19.5f, 0.5f, 0.5f);
    c.PushInside(Box, Solid, false, false);
    EXPECT_NEAR(Box.Points[0].Pos.x, 22.5f, 0.05f);
}

// Runs the merges with no viewer and no current object, and hands both back before the base class
// cleans up.
class SplineToBody : public VoxTreeScene {
protected:
    SplineRenderScope Render;
    void SetUp() override {
        VoxTreeScene::SetUp();
        KeptViewer = comms::cRender::s_Viewer;
        comms::cRender::s_Viewer = nullptr;
        KeptVO = CurVObj;
        CurVObj = nullptr;
    }
    void TearDown() override {
        comms::cRender::s_Viewer = KeptViewer;
        CurVObj = KeptVO;
        VoxTreeScene::TearDown();
    }
    comms::cViewer *KeptViewer = nullptr;
    VolumeObject *KeptVO = nullptr;
};

TEST_F(SplineToBody, CoarsePreviewIsRebuiltAtFullSidesBeforeTheMerge) {
    SplineBox Full, Coarse;
    for (SplineBox *b : {&Full, &Coarse}) {
        AddCurve(*b, {cVec3(0, 0, 0), cVec3(30, 0, 0), cVec3(30, 30, 0)}, 6);
        AddCurve(*b, {cVec3(0, 0, 20), cVec3(0, 30, 20)}, 4);
        AddCurve(*b, {cVec3(50, 50, 50)}, 4); // no geometry: skipped
        // The flag must be set before the structures are built, because the build decides the
        // number of sides from it.
        b->CoarsePreview = b == &Coarse;
        for (int i = 0; i < b->Curves.Count(); i++) b->Curves[i]->CreateTempStructures(*b);
    }
    ASSERT_NE(Coarse.Curves[0]->GenMesh, nullptr);
    // Makes sure the preview really is coarser; otherwise the equal counts after the merge would
    // prove nothing.
    ASSERT_LT(Coarse.Curves[0]->GenMesh->Positions.Count(), Full.Curves[0]->GenMesh->Positions.Count());
    VolumeObject Vo;
    Coarse.ToBody(Vo, false);
    EXPECT_FALSE(Coarse.CoarsePreview);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(Coarse.Curves[i]->GenMesh->Positions.Count(), Full.Curves[i]->GenMesh->Positions.Count());
    }
    EXPECT_EQ(Coarse.Curves[2]->GenMesh, nullptr);
    VOCellCash Cache;
    EXPECT_GT(Vo.GetPreciseValue(15, 0, 0, Cache, false), 32767) << "inside the first tube";
    EXPECT_GT(Vo.GetPreciseValue(0, 15, 20, Cache, false), 32767) << "inside the second";
    // This point lies between the two curves, about 18 units from either against radii of 6 and 4,
    // so it catches a merge that fills too much.
    EXPECT_LT(Vo.GetPreciseValue(15, 15, 10, Cache, false), 32768);

    // Full holds the same tubes that Coarse just added to this volume, so the inverted merge must
    // empty the point tested as solid above.
    Full.ToBody(Vo, true);
    EXPECT_LT(Vo.GetPreciseValue(15, 0, 0, Cache, false), 32768) << "inverted, the tubes are carved out";
}

TEST_F(SplineToBody, EnterRunsThePenOrMergesAsTheOptionSays) {
    gDabs.clear();
    SimplePen Pen;
    BasicPenShape *KeptPen = GeneralPen::CurrentShapePtr;
    GeneralPen::CurrentShapePtr = &Pen;
    const bool KeptOption = VoxelSculptTool::RunBrushAlongCurve;
    const float KeptSpacing = VoxelSculptTool::Spacing;
    VoxelSculptTool::Spacing = 1;
    SplineDab = RecordDab;
    struct Case {
        bool Brush;
        bool Dabs, Voxels;
    } Cases[] = {{true, true, false}, {false, false, true}};
    for (const Case &k : Cases) {
        gDabs.clear();
        VoxelSculptTool::RunBrushAlongCurve = k.Brush;
        SplineBox Box;
        AddCurve(Box, {cVec3(0, 0, 0), cVec3(60, 0, 0)}, 6);
        Box.Curves[0]->CreateTempStructures(Box);
        VolumeObject Vo;
        // Taken after the volume exists and right before the calls, so a difference can be put
        // down to them. Only the merge is expected to change it, as the recorder leaves the voxels
        // alone.
        const uint16_t Stamp = VolumeObject::RenderStamp;
        VoxCurveEnter(Box, &Vo, false);
        VoxCurveEnter(Box, nullptr, false); // no object: nothing
        VOCellCash Cache;
        EXPECT_EQ(!gDabs.empty(), k.Dabs);
        EXPECT_EQ(Vo.GetPreciseValue(30, 0, 0, Cache, false) > 32767, k.Voxels);
        EXPECT_EQ(VolumeObject::RenderStamp != Stamp, k.Voxels);
    }
    // Restored by hand, as this fixture does not know these globals. The checks in the loop are
    // EXPECTs, so a failed one still reaches these lines; an ASSERT there would skip them.
    SplineDab = SplineDabGrow;
    VoxelSculptTool::RunBrushAlongCurve = KeptOption;
    VoxelSculptTool::Spacing = KeptSpacing;
    GeneralPen::CurrentShapePtr = KeptPen;
}
