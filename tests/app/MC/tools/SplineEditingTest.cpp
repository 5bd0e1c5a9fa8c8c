// Editing voxel curves with the mouse under a real viewer: selecting, inserting, branching,
// prepending, stroke following, segment picking, the radius drag and the screen plane.
#include "app/MC/prims/SplineBox.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/ScreenProjection.h"
#include "app/ui/BaseWidget.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include "tests/app/MC/SplineRenderStub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using comms::cVec3;

namespace {

class SplineEditing : public ::testing::Test {
protected:
    SplineRenderScope Render;
    // Replaces the global viewer, viewport and matrix with a known camera: the eye at z = 100
    // looks at the origin through a 640 by 480 window, so the curves in the plane z = 0 face it
    // squarely.
    void SetUp() override {
        KeptViewer = comms::cRender::s_Viewer;
        comms::cRender::s_Viewer = &View;
        KeptVP = InitVP;
        KeptVPTM = VPTM;
        KeptVO = CurVObj;
        CurVObj = nullptr;
        InitVP = Rct{0, 0, 640, 480};
        View.SetLookAtViewProjection(cVec3(0, 0, 100), cVec3(0, 0, 0), 60, comms::cRect(0, 0, 640, 480), 0.1f, 1000);
        // Copied only after the camera is set, because the matrix is a product of that call.
        VPTM = View.m_ViewProjection;
        // With no surface hit recorded, a test that wants a point at an exact place sets the hit
        // itself.
        PMS.LastPick.Hit = false;
        VoxelSculptTool::cmRotateMode = false;
        VoxelSculptTool::CurvInvertShiftAction = false;
        VoxelSculptTool::JaggedLineByDefault = false;
        Widgets::lPressed = false;
        // The curve code projects through this hook, so it is pointed at the real projection here
        // and reset in TearDown.
        cVoxel_Services::WorldToScreenSpace = [](cVec3 &p) { WorldToScreenSpace(p); };
        MoveTo(cVec3(-70, 50, 0)); // far from every curve below
    }
    void TearDown() override {
        comms::cRender::s_Viewer = KeptViewer;
        InitVP = KeptVP;
        VPTM = KeptVPTM;
        CurVObj = KeptVO;
        PMS.LastPick.Hit = false;
        VoxelSculptTool::cmRotateMode = false;
        Widgets::lPressed = false;
        Widgets::MouseX = Widgets::MouseY = 0;
        cVoxel_Services::ResetAll();
    }
    // The cursor over a world point (window pixels, y down).
    void MoveTo(const cVec3 &p) {
        comms::cVec2 s;
        View.WorldToClosestScreenPoint(p, &s);
        Widgets::MouseX = int(std::lround(s.x));
        Widgets::MouseY = int(std::lround(480 - s.y));
    }
    // Gives every point the same radius on all three axes and returns the curve's index. Point
    // indices keep counting across curves, so the second curve's points follow the first one's.
    int Curve(const std::vector<cVec3> &Pts, float r) {
        const int c = Box.AddCurve();
        for (const cVec3 &p : Pts) {
            VertAttrib a;
            a.PointIndex = uint16_t(Box.AddPoint(p, cVec3(r, r, r)));
            Box.Curves[c]->Attribs.Add(a);
        }
        return c;
    }

    SplineBox Box;
    comms::cViewer View;
    comms::cViewer *KeptViewer = nullptr;
    Rct KeptVP{};
    comms::cMat4 KeptVPTM;
    VolumeObject *KeptVO = nullptr;
};

// The cursor is 0.5 from a point whose sphere has radius 3, so the click selects it. CurCurve
// starts at the other curve to show that the selection switches curves as well.
TEST_F(SplineEditing, ClickOnAPointSelectsItAndAddsNothing) {
    Curve({cVec3(-20, 0, 0), cVec3(0, 0, 0)}, 3);
    const int Second = Curve({cVec3(20, 0, 0), cVec3(30, 10, 0)}, 3);
    Box.CurCurve = 0;
    MoveTo(cVec3(20.5f, 0, 0));
    Box.AddScreenPoint(3, false, nullptr);
    EXPECT_EQ(Box.CurPoint, 2);
    EXPECT_EQ(Box.CurCurve, Second) << "the first curve through the point";
    EXPECT_EQ(Box.Points.Count(), 4);
    EXPECT_EQ(Box.Curves[0]->Attribs.Count(), 2);
}

// The click lands halfway along the segment, so every value is the mean of the two ends: radius (2
// + 4) / 2 = 3, angle (10 + 30) / 2 = 20, and scale 2 from 1 and 3. The new point goes to the end
// of Points as index 2, while its attribute goes between the old two.
TEST_F(SplineEditing, ClickOnASegmentInsertsAnInterpolatedPoint) {
    const int c = Curve({cVec3(-20, 0, 0), cVec3(20, 0, 0)}, 2);
    Box.Points[1].Radius = cVec3(4, 4, 4);
    Box.Curves[c]->Attribs[0].Angles = comms::cAngles(0, 10, 0);
    Box.Curves[c]->Attribs[1].Angles = comms::cAngles(0, 30, 0);
    Box.Curves[c]->Attribs[1].Scale = cVec3(3, 3, 3);
    Box.Curves[c]->Dirty = true;
    // Rebuilds the curve with the radii, angles and scale set above before the click is made.
    Box.Update();
    MoveTo(cVec3(0, 0, 0));
    Box.AddScreenPoint(1, false, nullptr);
    const SplineCurve &k = *Box.Curves[c];
    ASSERT_EQ(k.Attribs.Count(), 3);
    EXPECT_EQ(k.Attribs[1].PointIndex, 2) << "after the segment's first attribute";
    EXPECT_EQ(Box.CurPoint, 2);
    EXPECT_EQ(Box.DragState, 3);
    const SplineVertex &v = Box.Points[2];
    EXPECT_NEAR(v.Pos.x, 0, 0.5f);
    EXPECT_NEAR(v.Radius.x, 3, 0.1f);
    EXPECT_NEAR(k.Attribs[1].Angles[1], 20, 1);
    EXPECT_NEAR(k.Attribs[1].Scale.x, 2, 0.1f);
    EXPECT_TRUE(k.Dirty);
}

// The curve holds points 0 to 2, so the new point is always 3, and the row tells where its
// attribute ends up. An interior point cannot be extended in either direction, so a second curve
// starts there and shares point 1 instead of copying it.
TEST_F(SplineEditing, WhereTheCurrentPointIsDecidesWhereANewPointGoes) {
    const struct {
        int Current; // point index, -1 none
        int Curves;  // afterwards
        int Position; // of the new point in its curve
        const char *Why;
    } Rows[] = {
        {-1, 1, 3, "no current point: appended"},
        {2, 1, 3, "the last point: appended"},
        {0, 1, 0, "the first point: prepended"},
        {1, 2, 1, "an interior point: a branch from it"},
    };
    for (const auto &r : Rows) {
        Box.Clear();
        Box.Curves.Clear();
        Curve({cVec3(-20, 0, 0), cVec3(0, 0, 0), cVec3(20, 0, 0)}, 2);
        Box.CurPoint = r.Current;
        // The recorded hit supplies the exact position, and the cursor is still far from the
        // curve, so nothing gets selected instead.
        PMS.LastPick.Hit = true;
        PMS.LastPick.Point = cVec3(0, 30, 0);
        Box.AddScreenPoint(2, false, nullptr);
        ASSERT_EQ(Box.Curves.Count(), r.Curves) << r.Why;
        const SplineCurve &c = *Box.Curves[Box.CurCurve];
        ASSERT_GT(c.Attribs.Count(), r.Position) << r.Why;
        EXPECT_EQ(c.Attribs[r.Position].PointIndex, 3) << r.Why;
        EXPECT_EQ(Box.Points[3].Pos, cVec3(0, 30, 0)) << r.Why;
        if (r.Curves == 2) {
            EXPECT_EQ(c.Attribs[0].PointIndex, 1) << "the branch starts at the current point";
        }
    }
}

// The comparison is with the last point only: index 1 is refused as a repeat, while index 0 is
// accepted although the curve already contains it. Passing an up vector stores it and sets the
// OwnUp flag.
TEST_F(SplineEditing, APointEqualToTheLastIsNotAppended) {
    const int c = Curve({cVec3(0, 0, 0), cVec3(10, 0, 0)}, 2);
    Box.AddPointToCurve(c, 1, nullptr);
    EXPECT_EQ(Box.Curves[c]->Attribs.Count(), 2);
    const cVec3 Up(0, 1, 0);
    Box.AddPointToCurve(c, 0, &Up);
    ASSERT_EQ(Box.Curves[c]->Attribs.Count(), 3);
    EXPECT_EQ(Box.Curves[c]->Attribs[2].Flags & VertAttrib::OwnUp, VertAttrib::OwnUp);
    EXPECT_EQ(Box.Curves[c]->Attribs[2].Up, Up);
}

// The distance is measured from the second-to-last point, not from the last. At 5 there is only
// one point yet, so a second is added. At 8 the distance from 0 is below 10, so the last point
// slides along. At 12 it exceeds 10 and a third point is added, leaving 0, 8 and 12.
TEST_F(SplineEditing, StrokeStepMovesTheLastPointUntilFarEnough) {
    Box.StrokeStep = 10;
    const struct {
        cVec3 At;
        int Attribs;
        cVec3 Last;
    } Steps[] = {
        {cVec3(0, 0, 0), 1, cVec3(0, 0, 0)},
        {cVec3(5, 0, 0), 2, cVec3(5, 0, 0)},
        {cVec3(8, 0, 0), 2, cVec3(8, 0, 0)},   // 8 from the second-to-last: moves the last
        {cVec3(12, 0, 0), 3, cVec3(12, 0, 0)}, // 12: a new point
    };
    for (const auto &s : Steps) {
        PMS.LastPick.Hit = true;
        PMS.LastPick.Point = s.At;
        Box.AddScreenPoint(2, false, nullptr);
        const SplineCurve &c = *Box.Curves[0];
        ASSERT_EQ(c.Attribs.Count(), s.Attribs) << s.At.x;
        EXPECT_EQ(Box.Points[c.Attribs[s.Attribs - 1].PointIndex].Pos, s.Last) << s.At.x;
    }
}

// Curve attributes hold point indices in 16 bits, so the box must refuse to grow past its limit.
// Both ways of adding are tried, and neither may leave a stray attribute behind.
TEST_F(SplineEditing, NothingIsAddedPastThePointLimit) {
    const int c = Curve({cVec3(0, 0, 0)}, 2);
    while (Box.Points.Count() < SplineBox::MaxPoints) Box.AddPoint(cVec3(0, 0, 0), cVec3(0, 0, 0));
    PMS.LastPick.Hit = true;
    PMS.LastPick.Point = cVec3(40, 0, 0);
    Box.AddScreenPoint(2, false, nullptr);
    Box.AddScreenPoint2(cVec3(40, 0, 0), 2, 1, cVec3(0, 0, 1));
    EXPECT_EQ(Box.Curves[c]->Attribs.Count(), 1);
    EXPECT_EQ(Box.Points.Count(), SplineBox::MaxPoints);
}

// The rows aim at the midpoints of the three sides of a closed triangle. The side from the last
// point back to the first is drawn by Closed alone and must not be reported as a hit.
TEST_F(SplineEditing, SegmentPickingSkipsTheClosingSegment) {
    const int c = Curve({cVec3(-20, -10, 0), cVec3(20, -10, 0), cVec3(0, 20, 0)}, 2);
    Box.Curves[c]->Closed = true;
    VoxelSculptTool::cmRotateMode = true;
    const struct {
        cVec3 At;
        bool Hit;
        const char *Why;
    } Rows[] = {
        {cVec3(0, -10, 0), true, "first segment"},
        {cVec3(10, 5, 0), true, "second segment"},
        {cVec3(-10, 5, 0), false, "the closing segment"},
    };
    for (const auto &r : Rows) {
        MoveTo(r.At);
        CurvPickResult Res;
        EXPECT_EQ(Box.Pick(Res, comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY)), -1), r.Hit) << r.Why;
        EXPECT_EQ(Res.OnSegment, r.Hit) << r.Why;
    }
    // Nearer the later point of the first segment: it is the near end.
    MoveTo(cVec3(15, -10, 0));
    CurvPickResult Res;
    ASSERT_TRUE(Box.Pick(Res, comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY)), -1));
    // The cursor is 5 from the second point and 35 from the first, so the second is the near end.
    EXPECT_EQ(Res.NearEnd, 1);
    EXPECT_EQ(Res.FarEnd, 0);
}

// The radius is multiplied by exp(d / 80), where d is how far the cursor has moved away from the
// centre on the screen. At 80 pixels that takes 4 to about 10.87.
TEST_F(SplineEditing, RightDragOf80PixelsMultipliesTheRadiusByE) {
    Curve({cVec3(0, 0, 0), cVec3(30, 0, 0)}, 4);
    // Starting off the centre matters: the line from the centre to the start gives the drag
    // direction, and at the centre it would have no length.
    MoveTo(cVec3(3, 0, 0)); // on the sphere, off its centre
    Box.OnRmb();
    ASSERT_EQ(Box.CurPoint, 0);
    ASSERT_TRUE(Box.RadiusDrag);
    EXPECT_EQ(Box.DragState, 1);
    // Process keeps the drag going only while a button is held, so this has to be set before the
    // call.
    Widgets::lPressed = true;
    const cVec3 S = GetWorldToScreenSpace(Box.Points[0].Pos);
    const float ux = Box.RadiusDragStart.x - S.x, uy = Box.RadiusDragStart.y - S.y, ul = std::hypot(ux, uy);
    ASSERT_GT(ul, 0);
    Widgets::MouseX = int(std::lround(Box.RadiusDragStart.x + 80 * ux / ul));
    Widgets::MouseY = int(std::lround(Box.RadiusDragStart.y + 80 * uy / ul));
    Box.Process();
    // The cursor sits on whole pixels, and half a pixel changes the factor by about 0.6 percent,
    // which the 1 percent tolerance covers.
    EXPECT_NEAR(Box.Points[0].Radius.x / 4, std::exp(1.0f), std::exp(1.0f) * 0.01f);
    EXPECT_NEAR(Box.Points[0].Radius.z / 4, std::exp(1.0f), std::exp(1.0f) * 0.01f);
    EXPECT_TRUE(Box.Curves[0]->Dirty);
    // Buttons up: the drag ends.
    Widgets::lPressed = false;
    Box.Process();
    EXPECT_FALSE(Box.RadiusDrag);
}

// The cursor's ray is cut with the plane that passes through the reference point and faces the
// viewer. When there is no usable cut, the reference itself comes back unchanged.
TEST_F(SplineEditing, ScreenPlaneFallsBackToTheReference) {
    // In front of the eye: the point under the cursor in the plane z = 5.
    MoveTo(cVec3(10, -4, 5));
    const cVec3 Hit = GetScreenPointPos(cVec3(1, 2, 5), float(Widgets::MouseX), float(Widgets::MouseY));
    EXPECT_NEAR(Hit.z, 5, 1e-3f);
    EXPECT_NEAR(Hit.x, 10, 0.3f);
    EXPECT_NEAR(Hit.y, -4, 0.3f);
    // Behind the eye.
    EXPECT_EQ(GetScreenPointPos(cVec3(1, 2, 300), 320, 240), cVec3(1, 2, 300));
    // A plane parallel to the ray: the view direction turned across the pick rays.
    View.m_Forward = cVec3(1, 0, 0);
    EXPECT_EQ(GetScreenPointPos(cVec3(7, 8, 9), 320, 240), cVec3(7, 8, 9));
}

TEST_F(SplineEditing, UpdateRebuildsDirtyCurvesAndGrowsTheDirtyRectangle) {
    const int c = Curve({cVec3(-20, 0, 0), cVec3(20, 0, 0)}, 3);
    Box.Curves[c]->Dirty = true;
    // Emptied first, so that any size found afterwards was added by Update.
    VolumeObject::DirtRect = Rct{0, 0, 0, 0};
    Box.Update();
    EXPECT_TRUE(Box.CoarsePreview);
    EXPECT_FALSE(Box.Curves[c]->Dirty);
    ASSERT_NE(Box.Curves[c]->GenMesh, nullptr);
    const Rct r = VolumeObject::DirtRect;
    EXPECT_GT(r.w, 0);
    EXPECT_GT(r.h, 0);
    comms::cVec2 a, b;
    View.WorldToClosestScreenPoint(cVec3(-20, 0, 0), &a);
    View.WorldToClosestScreenPoint(cVec3(20, 0, 0), &b);
    // The rectangle must span at least the distance between the two projected ends, or part of the
    // tube would not be redrawn.
    EXPECT_GE(r.w, std::fabs(b.x - a.x)) << "the whole tube";
    // The rectangle is static and would otherwise carry over into other tests.
    VolumeObject::DirtRect = Rct{0, 0, 0, 0};
}

} // namespace
