// The sheet, sphere and cylinder placers: drags as rows (a handle moved and captured, then one
// Process), the normal arrows' visibility, the sphere's arrows around its radius, the short
// cylinder's stretched end handle, and GetTransform's taper and guards.
#include "app/MC/prims/ShapePlacers.h"
#include "app/MC/prims/WidgetElements.h"
#include "tests/app/MC/WidgetView.h"

#include <gtest/gtest.h>

#include <cmath>

using comms::cMat4;
using comms::cVec3;

namespace {

// The allowance is absolute: 0.001 units whatever the size of the vectors.
bool Near(const cVec3 &a, const cVec3 &b, float Tol = 1e-3f) { return (a - b).Length() <= Tol; }

// One NaN or infinite element is enough to fail, which is how a division by a zero length or
// radius would show itself.
bool Finite(const cMat4 &M) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            if (!std::isfinite(M.m[i][j])) {
                return false;
            }
        }
    }
    return true;
}

class ShapePlacersTest : public widgettest::WidgetView {};

TEST_F(ShapePlacersTest, SheetDragsScaleByACornerOrSetOneExtent) {
    // The sheet is 40 x 20, so corner 3 starts at (20, 0, 10); moved to (30, 0, 15) it scales both
    // sizes by 1.5. An edge sets its own half size: 30 along the first axis gives a width of 60,
    // and the stray 4 along the other axis is ignored.
    struct Row {
        const char *Why;
        int Corner, Edge; // -1 none
        cVec3 To;
        float W, H;
    } Rows[] = {
        {"corner (+,+) at 1.5 times its distance", 3, -1, cVec3(30, 0, 15), 60, 30},
        {"corner (-,-) at 1.5 times its distance", 0, -1, cVec3(-30, 0, -15), 60, 30},
        {"edge +first at 30 sets the width only", -1, 0, cVec3(30, 0, 4), 60, 20},
        {"edge -second at 25 sets the height only", -1, 2, cVec3(3, 0, -25), 40, 50},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        SheetPlacer s;
        s.SetParams(cVec3::Zero, cVec3::AxisY, cVec3::AxisX, cVec3::AxisZ, 40, 20);
        // The two handle types differ, and the conditional needs one common type, hence the casts
        // to the base class.
        BaseDrawingPrim *h = r.Corner >= 0 ? static_cast<BaseDrawingPrim *>(s.Corners[r.Corner])
                                           : static_cast<BaseDrawingPrim *>(s.EdgeCubes[r.Edge]);
        ASSERT_NE(h, nullptr);
        // A drag is imitated in two parts: Pos is where the pointer took the handle, and Captured
        // tells Process which handle to follow.
        h->Pos = r.To;
        h->Captured = true;
        s.Process();
        EXPECT_NEAR(s.Width, r.W, 1e-3f);
        EXPECT_NEAR(s.Height, r.H, 1e-3f);
        EXPECT_TRUE(Near(s.Center, cVec3::Zero));
    }
}

TEST_F(ShapePlacersTest, SheetCentreFollowsItsNormalArrowAndASheetOfSizeZeroKeepsItsSize) {
    SheetPlacer s;
    s.SetParams(cVec3::Zero, cVec3::AxisY, cVec3::AxisX, cVec3::AxisZ, 40, 20);
    // The arrow is the captured handle, but the position is read from the centre sphere that it
    // moves.
    s.NormalArrows[0]->Captured = true;
    s.CenterSphere->Pos = cVec3(0, 7, 0);
    // Process also lays out the other handles again: corner 3 of the 40 x 20 sheet follows to (20,
    // 7, 10).
    s.Process();
    EXPECT_TRUE(Near(s.Center, cVec3(0, 7, 0)));
    EXPECT_TRUE(Near(s.Corners[3]->Pos, cVec3(20, 7, 10)));
    EXPECT_NEAR(s.NormalArrows[0]->Length, 10.0f, 1e-4f) << "(w + h) / 6";
    EXPECT_NEAR(s.EdgeArrows[0]->Length, 24.0f, 1e-4f) << "0.6 w";
    EXPECT_NEAR(s.EdgeArrows[2]->Length, 12.0f, 1e-4f) << "0.6 h";

    SheetPlacer z;
    z.SetParams(cVec3::Zero, cVec3::AxisY, cVec3::AxisX, cVec3::AxisZ, 0, 0);
    // A corner drag scales by new distance over old distance. Here the old distance is 0, so the
    // drag has to be ignored instead of giving an infinite or undefined size.
    z.Corners[3]->Pos = cVec3(5, 0, 5);
    z.Corners[3]->Captured = true;
    z.Process();
    EXPECT_EQ(z.Width, 0.0f);
    EXPECT_EQ(z.Height, 0.0f);
}

TEST_F(ShapePlacersTest, SheetNormalArrowsHideWhenSeenFaceOn) {
    // The camera looks along -Z.
    struct Row {
        cVec3 n;
        bool Shown;
    } Rows[] = {{cVec3::AxisZ, false},
                {cVec3(0, std::sin(0.2f), std::cos(0.2f)), false}, // n . v = 0.980
                {cVec3(0, std::sin(0.4f), std::cos(0.4f)), true},  // n . v = 0.921
                {cVec3::AxisY, true}};
    for (const Row &r : Rows) {
        SheetPlacer s;
        // None of the normals in the table is parallel to X, so the cross product is never zero
        // and the three axes stay perpendicular.
        const cVec3 a = cVec3::AxisX, b = cVec3::Normalize(cVec3::Cross(r.n, a));
        s.SetParams(cVec3::Zero, r.n, a, b, 40, 20);
        // Visibility is already set by SetParams, without a Process. The two tilted rows place the
        // limit on n . v between 0.921 and 0.980.
        EXPECT_EQ(s.NormalArrows[0]->Visible, r.Shown) << r.n.y;
        EXPECT_EQ(s.NormalArrows[1]->Visible, r.Shown) << r.n.y;
    }
}

TEST_F(ShapePlacersTest, SphereRingAtTwiceItsDistanceDoublesTheRadius) {
    SpherePlacer s;
    ASSERT_EQ(s.Elements.Count(), 8);
    EXPECT_EQ(s.Arrows[0]->Color, 0xFFFF0000u);
    EXPECT_EQ(s.Arrows[2]->Color, 0xFF0000FFu);
    s.SetParams(cVec3(1, 2, 3), 40);
    EXPECT_TRUE(Near(s.Center, cVec3(1, 2, 3)));
    // The arrows are 1.5 times the radius: 60 for 40, and 120 after the drag.
    EXPECT_FLOAT_EQ(s.Arrows[1]->Length, 60.0f);
    s.Ring->Captured = true;
    // The ring is dragged through its Radius, not its Pos. Going from 40 to 80 doubles the
    // sphere's radius.
    s.Ring->Radius = 80;
    s.Process();
    EXPECT_FLOAT_EQ(s.Radius, 80.0f);
    for (ArrowPrim *a : s.Arrows) {
        EXPECT_FLOAT_EQ(a->Length, 120.0f);
        EXPECT_EQ(a->Base, s.CenterSphere);
    }
}

TEST_F(ShapePlacersTest, CylinderDragsMoveScaleAndLengthen) {
    // In the short cylinder row the end handle is drawn at 8 instead of 5, so a drag is scaled by
    // 5 / 8: 16 x 0.625 = 10. The far cube reaches twice its distance at 160, so it starts at 80,
    // or 1.6 times the length of 50.
    struct Row {
        const char *Why;
        int Handle; // 0 end sphere, 1 middle cube, 2 far cube, 3 start sphere
        cVec3 P1In, To;
        cVec3 P0, P1;
        float R;
    } Rows[] = {
        {"the middle cube at twice its distance doubles length and radii", 1, {0, 50, 0}, {0, 50, 0}, {}, {0, 100, 0}, 40},
        {"the far cube at twice its distance doubles the length only", 2, {0, 50, 0}, {0, 160, 0}, {}, {0, 100, 0}, 20},
        {"the end sphere of a short cylinder moves p1 by the stretched amount", 0, {0, 5, 0}, {0, 16, 0}, {}, {0, 10, 0},
         20},
        {"the start sphere moves the whole cylinder", 3, {0, 50, 0}, {4, 0, 0}, {4, 0, 0}, {4, 50, 0}, 20},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        CylinderPlacer c;
        c.SetParams(cVec3::Zero, r.P1In, 20, 20, 1, 1);
        // The order has to match the numbers in the Handle field.
        BaseDrawingPrim *h[4] = {c.EndSphere, c.MiddleCube, c.FarCube, c.StartSphere};
        h[r.Handle]->Pos = r.To;
        h[r.Handle]->Captured = true;
        c.Process();
        EXPECT_TRUE(Near(c.P0, r.P0));
        EXPECT_TRUE(Near(c.P1, r.P1)) << c.P1.x << " " << c.P1.y << " " << c.P1.z;
        EXPECT_NEAR(c.R0, r.R, 1e-3f);
        EXPECT_NEAR(c.R1, r.R, 1e-3f);
    }
}

TEST_F(ShapePlacersTest, AShortCylinderShowsItsEndHandleBeyondItsEnd) {
    CylinderPlacer c;
    // G = 0.2 (20 + 20) = 8 > 5.
    c.SetParams(cVec3::Zero, cVec3(0, 5, 0), 20, 20, 1, 1);
    // The stretch is real length over shown length, 5 / 8.
    EXPECT_NEAR(c.HandleStretch, 0.625f, 1e-6f);
    EXPECT_TRUE(Near(c.EndSphere->Pos, cVec3(0, 8, 0)));
    c.SetParams(cVec3::Zero, cVec3(0, 30, 0), 20, 20, 1, 1);
    EXPECT_EQ(c.HandleStretch, 1.0f) << "long enough: back on the real end";
    EXPECT_TRUE(Near(c.EndSphere->Pos, cVec3(0, 30, 0)));
    // There is no direction or ratio to compute here, so the 1 left by the previous call stays.
    // The same placer is reused on purpose to show this.
    c.SetParams(cVec3::Zero, cVec3::Zero, 20, 20, 1, 1);
    EXPECT_EQ(c.HandleStretch, 1.0f) << "a zero length keeps the stretch";
    EXPECT_TRUE(Near(c.EndSphere->Pos, cVec3::Zero));
    EXPECT_TRUE(Finite(c.GetTransform(cMat4::Identity)));
    // The side axes stay unit and perpendicular to the axis.
    c.SetParams(cVec3::Zero, cVec3(3, 4, 12), 20, 10, 1, 2);
    const cVec3 dn = cVec3::Normalize(cVec3(3, 4, 12));
    EXPECT_NEAR(c.Side1.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(c.Side2.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(cVec3::Dot(c.Side1, dn), 0.0f, 1e-5f);
    EXPECT_NEAR(cVec3::Dot(c.Side2, dn), 0.0f, 1e-5f);
    EXPECT_NEAR(cVec3::Dot(c.Side1, c.Side2), 0.0f, 1e-5f);
}

TEST_F(ShapePlacersTest, GetTransformTapersFromTheStartRadiusToTheEndRadius) {
    CylinderPlacer c;
    c.SetParams(cVec3(1, 2, 3), cVec3(1, 62, 3), 20, 20, 1, 1);
    const cMat4 Equal = c.GetTransform(cMat4::Identity);
    // The matrix takes a unit cylinder running from y = -1 to y = 1: the lower end lands on P0 and
    // the upper one on P1.
    EXPECT_TRUE(Near(cVec3::TransformCoordinate(cVec3(0, -1, 0), Equal), cVec3(1, 2, 3)));
    EXPECT_TRUE(Near(cVec3::TransformCoordinate(cVec3(0, 1, 0), Equal), cVec3(1, 62, 3)));
    // Element [1][3] is the weight of y in w. The taper comes from dividing by w, so it must be
    // exactly 0 when the radii are equal.
    EXPECT_EQ(Equal.m[1][3], 0.0f) << "equal radii: no taper";
    EXPECT_FLOAT_EQ(Equal.m[3][3], 1.0f);

    c.SetParams(cVec3(1, 2, 3), cVec3(1, 62, 3), 20, 10, 1, 2);
    const cMat4 T = c.GetTransform(cMat4::Identity);
    const cVec3 Top = cVec3::TransformCoordinate(cVec3(0, 1, 0), T);
    const cVec3 Bottom = cVec3::TransformCoordinate(cVec3(0, -1, 0), T);
    EXPECT_TRUE(Near(Top, cVec3(1, 62, 3)));
    EXPECT_TRUE(Near(Bottom, cVec3(1, 2, 3)));
    // Across the first unit direction the radius is r x s0, across the second r x s1.
    EXPECT_NEAR((cVec3::TransformCoordinate(cVec3(1, -1, 0), T) - Bottom).Length(), 20.0f, 1e-3f);
    EXPECT_NEAR((cVec3::TransformCoordinate(cVec3(1, 1, 0), T) - Top).Length(), 10.0f, 1e-3f);
    // The start radius is 20 and the second side's factor is 2, which gives 40 across this
    // direction.
    EXPECT_NEAR((cVec3::TransformCoordinate(cVec3(0, -1, 1), T) - Bottom).Length(), 40.0f, 1e-3f);

    // A cone's tip of 0 and a zero length still give finite matrices.
    c.SetParams(cVec3::Zero, cVec3(0, 100, 0), 40, 0, 1, 1);
    EXPECT_TRUE(Finite(c.GetTransform(cMat4::Identity)));
    c.SetParams(cVec3::Zero, cVec3(0, 100, 0), 0, 0, 1, 1);
    EXPECT_TRUE(Finite(c.GetTransform(cMat4::Identity)));
}

TEST_F(ShapePlacersTest, HandlesAreMadeInCreationOrder) {
    // Code that walks Elements depends on this order, so adding a handle in the middle shifts the
    // indices checked here.
    SheetPlacer s;
    EXPECT_EQ(s.Elements.Count(), 25);
    EXPECT_EQ(s.Elements[0], s.CenterSphere);
    EXPECT_EQ(s.Elements[5], s.EdgeCubes[0]);
    EXPECT_EQ(s.Elements[6], s.EdgeArrows[0]);
    EXPECT_EQ(s.Elements[13], s.NormalArrows[0]);
    CylinderPlacer c;
    EXPECT_EQ(c.Elements.Count(), 19);
    EXPECT_EQ(c.Elements[0], c.StartSphere);
    EXPECT_EQ(c.Elements[4], c.MiddleRing);
    EXPECT_EQ(c.MiddleRing->Color, 0xFF0000FFu);
    EXPECT_EQ(c.Elements[11], c.AxisArrow);
    EXPECT_EQ(c.Elements[13], c.FarCube);
    // The axis arrow is tied to the end sphere itself, so it follows that handle, including its
    // stretched position on a short cylinder.
    EXPECT_EQ(c.AxisArrow->Second, c.EndSphere);
}

} // namespace
