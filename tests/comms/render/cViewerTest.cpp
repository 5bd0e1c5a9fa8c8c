// The viewer's state, matrices, planes and pick rays, and the frustum's tests. The matrices
// are checked against the same products built in Eigen in double precision: ours act on row
// vectors, Eigen's on column vectors, so each of ours is the transpose of Eigen's.
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include "RecordingStub.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace comms;

namespace {

const float Tol = 1e-4f;

void ExpectVec(const cVec3 &a, const cVec3 &b, float Tolerance, const char *Why = "") {
    EXPECT_NEAR(a.x, b.x, Tolerance) << Why;
    EXPECT_NEAR(a.y, b.y, Tolerance) << Why;
    EXPECT_NEAR(a.z, b.z, Tolerance) << Why;
}

// Looks along -Z from the origin: 640 x 480, field of view 60, near 1, far 100.
cViewer FrontViewer() {
    // The position, orientation and viewport stay at their defaults. Setting fields of m_State
    // changes no matrix until Update runs.
    cViewer v;
    v.m_State.FovDeg = 60.0f;
    v.m_State.ZNear = 1.0f;
    v.m_State.ZFar = 100.0f;
    v.Update();
    return v;
}

// The result is a true distance only for a unit normal; the sign is positive on the side the
// normal points to.
float PlaneDistance(const cVec4 &Plane, const cVec3 &p) {
    return Plane.x * p.x + Plane.y * p.y + Plane.z * p.z + Plane.w;
}

} // namespace

TEST(cViewer, AspectComesFromTheViewportUnlessSet) {
    struct Row {
        cRect Viewport;
        float Aspect;
        float Expected;
        const char *Why;
    } Rows[] = {
        {cRect(0, 0, 640, 480), 0.0f, 4.0f / 3.0f, "0 takes the viewport's"},
        {cRect(100, 50, 420, 290), 0.0f, 4.0f / 3.0f, "offset viewport"},
        {cRect(0, 0, 640, 480), 2.0f, 2.0f, "a set aspect wins"},
        {cRect(0, 0, 300, 600), 0.0f, 0.5f, "portrait"},
    };
    // The offset viewport shows that its size counts and not its right and bottom edges: 420 - 100
    // = 320 by 290 - 50 = 240 is again 4 / 3.
    for (const Row &r : Rows) {
        cViewer v;
        v.m_State.Viewport = r.Viewport;
        v.m_State.Aspect = r.Aspect;
        v.Update();
        EXPECT_FLOAT_EQ(v.GetAspectUsed(), r.Expected) << r.Why;
        // The elements are 1 / (aspect * t) and 1 / t, with t the tangent of half the vertical
        // field of view, so t cancels and 1 / aspect is left.
        EXPECT_FLOAT_EQ(v.m_Projection.m[0][0] / v.m_Projection.m[1][1], 1.0f / r.Expected) << r.Why;
    }
}

TEST(cViewer, DefaultsFromTheArguments) {
    cViewer::CtorArgs Args;
    EXPECT_EQ(Args.Pos, cVec3::Zero);
    EXPECT_EQ(Args.Angles, cAngles(0, 0, 0));
    EXPECT_EQ(Args.FovDeg, 67.5f);
    EXPECT_EQ(Args.ZNear, 0.1f);
    EXPECT_EQ(Args.ZFar, 4000.0f);
    EXPECT_FALSE(Args.InfiniteFarPlane);
    EXPECT_EQ(Args.OrthoDepth, 4000.0f);

    Args.Pos = cVec3(1, 2, 3);
    Args.Angles = cAngles(0, 90, 0);
    Args.FovDeg = 40.0f;
    Args.InfiniteFarPlane = true;
    Args.OrthoDepth = 50.0f;
    // The constructor has to build the matrices itself, as the checks below read the axes and the
    // view without calling Update.
    cViewer v(Args);
    EXPECT_EQ(v.m_State.Pos, cVec3(1, 2, 3));
    EXPECT_EQ(v.m_State.FovDeg, 40.0f);
    EXPECT_TRUE(v.m_State.InfiniteFarPlane);
    EXPECT_EQ(v.m_State.OrthoDepth, 50.0f);
    EXPECT_EQ(v.m_State.Viewport.Right, 640.0f);
    EXPECT_EQ(v.m_State.OrthoZoom, 1.0f);
    EXPECT_FALSE(v.m_State.IsOrtho);
    EXPECT_FALSE(v.m_State.ClipPlaneEnabled);
    // Yaw 90 turns the view from -Z to -X.
    ExpectVec(v.m_Forward, cVec3::AxisNegX, Tol);
    // The view must move by the eye before it turns; with the order reversed, a rotated viewer
    // away from the origin would not map its own position to zero.
    ExpectVec(cVec3::TransformCoordinate(cVec3(1, 2, 3), v.m_View), cVec3::Zero, Tol, "the eye is the origin");

    // Every argument changed above is still set here, so this shows that old values are replaced.
    Args.SetDefaults();
    EXPECT_EQ(Args.FovDeg, 67.5f);
    EXPECT_EQ(Args.Pos, cVec3::Zero);
}

TEST(cViewer, ProjectionElementsOfTheThreeForms) {
    struct Row {
        bool Ortho, Infinite;
        int Index; // element row * 4 + column
        float Expected;
        const char *Why;
    };
    // The projection uses the tangent of half the angle, hence 30 degrees for a field of view of
    // 60.
    const float t = std::tan(30.0f * cMath::RadsPerDeg); // field of view 60
    const float a = 4.0f / 3.0f;
    const Row Rows[] = {
        // Orthographic: zoom 2 over 640 x 480, depth 100.
        {true, false, 0, 2.0f / 320.0f, "2 / (width / zoom)"},
        {true, false, 5, 2.0f / 240.0f, "2 / (height / zoom)"},
        {true, false, 10, 1.0f / -200.0f, "1 / (zn - zf)"},
        {true, false, 14, -100.0f / -200.0f, "zn / (zn - zf)"},
        {true, false, 15, 1.0f, ""},
        {true, false, 11, 0.0f, ""},
        // Infinite: near 1.
        {false, true, 0, 1.0f / (a * t), ""},
        {false, true, 5, 1.0f / t, ""},
        {false, true, 10, cMath::Epsilon - 1.0f, "e - 1"},
        {false, true, 11, -1.0f, ""},
        {false, true, 14, (cMath::Epsilon - 2.0f) * 1.0f, "(e - 2) near"},
        {false, true, 15, 0.0f, ""},
        // Finite: near 1, far 100.
        {false, false, 0, 1.0f / (a * t), ""},
        {false, false, 5, 1.0f / t, ""},
        {false, false, 10, 101.0f / -99.0f, "(far + near) / (near - far)"},
        {false, false, 11, -1.0f, ""},
        {false, false, 14, 200.0f / -99.0f, "2 near far / (near - far)"},
        {false, false, 15, 0.0f, ""},
    };
    // Each row starts from a fresh viewer. The orthographic zoom and depth are set for the
    // perspective rows too, where they must have no effect.
    for (const Row &r : Rows) {
        cViewer v = FrontViewer();
        v.m_State.IsOrtho = r.Ortho;
        v.m_State.OrthoZoom = 2.0f;
        v.m_State.OrthoDepth = 100.0f;
        v.m_State.InfiniteFarPlane = r.Infinite;
        v.Update();
        // The index splits into row and column, so 14 is row 3, column 2, the depth offset of a
        // row-vector matrix. In the finite form a point at z = -1 gives (101 - 200) / 99 = -1, and
        // one at z = -100 gives 1.
        EXPECT_FLOAT_EQ(v.m_Projection.m[r.Index / 4][r.Index % 4], r.Expected)
            << "ortho " << r.Ortho << " infinite " << r.Infinite << " element " << r.Index << " " << r.Why;
    }
}

TEST(cViewer, SubPixelShift) {
    cViewer v = FrontViewer();
    const cMat4 Plain = v.m_Projection;
    v.SetDXY(0.0f, 0.0f);
    // This compares exactly, without a tolerance: a zero shift must not bring in even rounding.
    EXPECT_TRUE(v.m_Projection == Plain) << "zero shift leaves the projection untouched";

    struct Row {
        float dx, dy;
    } Rows[] = {{1.0f, 0.0f}, {0.0f, -2.0f}, {0.5f, 0.25f}};
    for (const Row &r : Rows) {
        v.SetDXY(r.dx, r.dy);
        // Every shift is compared with the unshifted projection, so SetDXY must replace the
        // previous shift and not add to it. The translation comes after the projection and is
        // scaled by w, which makes the shift the same at any depth.
        EXPECT_TRUE(cMat4::Equals(v.m_Projection, Plain * cMat4::Translation(r.dx / 640.0f, r.dy / 480.0f, 0.0f),
                                  1e-7f));
        // A point on the axis moves dx / width in normalised units: dx / 2 pixels.
        const cVec3 s = cVec3::TransformCoordinate(cVec3(0, 0, -10), v.m_WorldToScreen);
        // Normalised units span 2 over the 640 pixels, so dx = 1 moves the point by 1 / 640 * 320
        // = 0.5 pixel, to 320.5.
        EXPECT_NEAR(s.x, 320.0f + r.dx * 0.5f, 1e-3f);
        EXPECT_NEAR(s.y, 240.0f + r.dy * 0.5f, 1e-3f);
    }
}

TEST(cViewer, ScreenMappingGrowsWithDeviceY) {
    cViewer v = FrontViewer();
    // The viewport is 100 by 200 with its centre at (60, 120), so device +1 lands at 60 + 50 = 110
    // and 120 + 100 = 220. The y axis is not flipped: device top maps to the larger value.
    v.m_State.Viewport = cRect(10, 20, 110, 220);
    v.Update();
    const cVec3 Corner = cVec3::TransformCoordinate(cVec3(1, 1, 0), v.m_ToScreen);
    ExpectVec(Corner, cVec3(110, 220, 0), Tol);
    ExpectVec(cVec3::TransformCoordinate(cVec3(-1, -1, 0), v.m_ToScreen), cVec3(10, 20, 0), Tol);
    EXPECT_TRUE(cMat4::Equals(v.m_ToScreen * v.m_FromScreen, cMat4::Identity, 1e-5f));
}

TEST(cViewer, CullPointSigns) {
    cViewer v = FrontViewer();
    cFrustum f;
    // The far distance equals the viewer's ZFar, so one table of answers serves both CullPoint
    // functions.
    v.CalcFrustum(&f, 100.0f);
    struct Row {
        cVec3 p;
        bool Culled;
        const char *Why;
    } Rows[] = {
        {cVec3(0, 0, -10), false, "straight ahead"},
        {cVec3(0, 0, 10), true, "behind"},
        {cVec3(0, 0, -0.5f), true, "before the near plane"},
        {cVec3(0, 0, -150), true, "beyond the far plane"},
        {cVec3(100, 0, -10), true, "right of the view"},
        {cVec3(0, -100, -10), true, "below the view"},
        {cVec3(5, 3, -20), false, "inside, off the axis"},
    };
    // At 10 units away the view reaches 10 * tan 30 * 4 / 3, about 7.7, to each side and 5.8 up
    // and down, so 100 is far outside. At 20 units it reaches 15.4 and 11.5, which leaves (5, 3)
    // inside.
    for (const Row &r : Rows) {
        EXPECT_EQ(v.CullPoint(r.p), r.Culled) << r.Why;
        EXPECT_EQ(f.CullPoint(r.p), r.Culled) << r.Why;
    }
    // Inside: the viewer's planes answer positive (inward), the frustum's negative.
    const cVec3 In(0, 0, -10);
    // The two sets of planes have opposite signs and cannot be swapped for one another without
    // negating them.
    for (const cVec4 &Plane : v.m_Planes) {
        EXPECT_GT(PlaneDistance(Plane, In), 0.0f);
    }
    for (const cPlane &Plane : f.Planes) {
        EXPECT_LT(cVec3::Dot(Plane.Normal, In) + Plane.D, 0.0f);
    }
    // The planes' order: right, left, top, bottom, far, near.
    EXPECT_LT(v.m_Planes[0].x, 0.0f);
    // Inward normals tell the planes apart: the left one points to +X. The view runs along -Z, so
    // the far plane points back to +Z and the near plane on to -Z.
    EXPECT_GT(v.m_Planes[1].x, 0.0f);
    EXPECT_LT(v.m_Planes[2].y, 0.0f);
    EXPECT_GT(v.m_Planes[3].y, 0.0f);
    EXPECT_GT(v.m_Planes[4].z, 0.0f);
    EXPECT_LT(v.m_Planes[5].z, 0.0f);
}

TEST(cViewer, ObliqueNearPlaneCullsTheClippedSide) {
    RecordingStub Stub; // answers OpenGL
    // The stub has to be installed before the first Update with a clip plane, and it is taken out
    // at the end because it is a local object.
    cRender::SetInstance(&Stub);
    struct Row {
        cVec4 Plane;
        cVec3 p;
        bool Culled;
        const char *Why;
    } Rows[] = {
        {cVec4(0, 0, -1, -5), cVec3(0, 0, -3), true, "between the eye and the plane"},
        {cVec4(0, 0, -1, -5), cVec3(0, 0, -8), false, "beyond the plane"},
        {cVec4(0, 0, -2, -10), cVec3(1, 1, -4.5f), true, "the normal is normalised, not the distance"},
        // Tilted: 0.707 y - 0.707 z - 6 after normalising the normal.
        {cVec4(0, 1, -1, -6), cVec3(0, -1.5f, -3), true, "tilted plane, clipped side"},
        {cVec4(0, 1, -1, -6), cVec3(0, 1.5f, -6), true, "clipped: the distance is not normalised"},
        {cVec4(0, 1, -1, -6), cVec3(0, 1, -10), false, "tilted plane, kept side"},
    };
    for (const Row &r : Rows) {
        cViewer v = FrontViewer();
        // Every point is visible without the clip plane, so a culled answer later can come only
        // from the plane.
        EXPECT_FALSE(v.CullPoint(r.p)) << "no clip plane: " << r.Why;
        v.m_State.ClipPlaneEnabled = true;
        v.m_State.ClipPlane = r.Plane;
        v.Update();
        // Points with a negative plane value are culled. For the tilted plane and (0, 1.5, -6) the
        // raw value is 1.5 + 6 - 6 = 1.5, but with only the normal normalised it is 5.30 - 6 =
        // -0.70, so the point is clipped. (0, 1, -10) gives 7.78 - 6 and stays.
        EXPECT_EQ(v.CullPoint(r.p), r.Culled) << r.Why;
        // If the normalised plane were written back to the state, a caller could not read or
        // restore what it had set.
        EXPECT_TRUE(v.m_State.ClipPlane == r.Plane) << "the state keeps the plane as given";
    }
    // A plane through the eye along the view has no depth term: the projection stays sound.
    cViewer v = FrontViewer();
    v.m_State.ClipPlaneEnabled = true;
    v.m_State.ClipPlane = cVec4(1, 0, 0, 0);
    v.Update();
    for (int i = 0; i < 16; i++) {
        // An oblique projection that divides by the plane's depth term would give infinities or
        // NaN here.
        EXPECT_TRUE(std::isfinite(v.m_Projection.m[i / 4][i % 4]));
    }
    cRender::SetInstance(nullptr);
}

TEST(cViewer, PushAndPopRestoreEveryField) {
    cViewer v;
    cViewer::State Changed;
    // Each field gets a value unlike its default, so one forgotten by push or pop would show up
    // below.
    Changed.Pos = cVec3(1, 2, 3);
    Changed.Orient = cAngles(10, 20, 30).ToQuat();
    Changed.Viewport = cRect(5, 6, 700, 800);
    Changed.InfiniteFarPlane = true;
    Changed.FovDeg = 45.0f;
    Changed.ZNear = 2.0f;
    Changed.ZFar = 300.0f;
    Changed.Aspect = 1.5f;
    Changed.ClipPlaneEnabled = true;
    Changed.ClipPlane = cVec4(0, 1, 0, 4);
    Changed.IsOrtho = true;
    Changed.OrthoZoom = 3.0f;
    Changed.OrthoDepth = 70.0f;
    v.m_State = Changed;
    v.Update();
    const cMat4 Projection = v.m_Projection, View = v.m_View;

    // PushState returns the number of states saved before the call: 0 for the first, 1 for the
    // second.
    EXPECT_EQ(v.PushState(), 0);
    v.m_State = cViewer::State();
    v.Update();
    EXPECT_EQ(v.PushState(), 1);
    // The first pop brings back the default state that was pushed last, the second the changed one
    // beneath it.
    v.PopState();
    v.PopState();
    const cViewer::State &s = v.m_State;
    EXPECT_EQ(s.Pos, Changed.Pos);
    EXPECT_EQ(s.Orient, Changed.Orient);
    EXPECT_EQ(s.Viewport.Left, 5.0f);
    EXPECT_EQ(s.Viewport.Bottom, 800.0f);
    EXPECT_EQ(s.InfiniteFarPlane, true);
    EXPECT_EQ(s.FovDeg, 45.0f);
    EXPECT_EQ(s.ZNear, 2.0f);
    EXPECT_EQ(s.ZFar, 300.0f);
    EXPECT_EQ(s.Aspect, 1.5f);
    EXPECT_EQ(s.ClipPlaneEnabled, true);
    EXPECT_TRUE(s.ClipPlane == Changed.ClipPlane);
    EXPECT_EQ(s.IsOrtho, true);
    EXPECT_EQ(s.OrthoZoom, 3.0f);
    EXPECT_EQ(s.OrthoDepth, 70.0f);
    EXPECT_TRUE(v.m_Projection == Projection) << "popping updates";
    EXPECT_TRUE(v.m_View == View);

    // Popping with nothing saved must leave the current state alone and not reset it.
    v.PopState(); // empty: nothing
    EXPECT_EQ(v.m_State.FovDeg, 45.0f);
    EXPECT_TRUE(v.m_States.IsEmpty());
}

TEST(cViewer, PickRays) {
    const cVec2 Points[] = {cVec2(0, 0), cVec2(320, 240), cVec2(639, 10), cVec2(17, 470)};
    cViewer v;
    v.m_State.Pos = cVec3(3, -2, 7);
    v.m_State.Orient = cAngles(-20, 35, 5).ToQuat();
    v.m_State.IsOrtho = true;
    v.m_State.OrthoZoom = 4.0f;
    v.Update();
    for (const cVec2 &s : Points) {
        const cSeg Ray = v.GetPickRay(s);
        ExpectVec(Ray.Dir, v.m_Forward, 1e-5f, "orthographic: along Forward");
        // The direction is the same for every pixel here, so the pixel is carried by the start
        // point, which must project back onto it.
        const cVec3 Back = cVec3::TransformCoordinate(Ray.A, v.m_WorldToScreen);
        EXPECT_NEAR(Back.x, s.x, 1e-2f);
        EXPECT_NEAR(Back.y, s.y, 1e-2f);
    }
    v.m_State.IsOrtho = false;
    v.Update();
    for (const cVec2 &s : Points) {
        const cSeg Ray = v.GetPickRay(s);
        cVec3 FromEye = Ray.A - v.m_State.Pos;
        // In perspective the start point is on the line from the eye through the pixel, so the
        // unit vector from the eye to it must equal the ray's direction.
        FromEye.Normalize();
        ExpectVec(Ray.Dir, FromEye, 1e-4f, "perspective: from the eye through the point");
        // Length is the distance already covered from the eye to the start point, not an end limit
        // for the ray.
        EXPECT_NEAR(Ray.Length, (Ray.A - v.m_State.Pos).Length(), 1e-3f);
        const cVec3 Far = cVec3::TransformCoordinate(Ray.A + Ray.Dir * 50.0f, v.m_WorldToScreen);
        EXPECT_NEAR(Far.x, s.x, 1e-2f) << "every point of the ray lies under the window point";
        EXPECT_NEAR(Far.y, s.y, 1e-2f);
    }
}

TEST(cViewer, WorldToClosestScreenPoint) {
    cViewer v = FrontViewer();
    // The function writes the window point in every case; its result only says whether the world
    // point was in view.
    cVec2 s;
    // Inside: the plain projection.
    EXPECT_TRUE(v.WorldToClosestScreenPoint(cVec3(2, 1, -10), &s));
    const cVec3 Plain = cVec3::TransformCoordinate(cVec3(2, 1, -10), v.m_WorldToScreen);
    EXPECT_FLOAT_EQ(s.x, Plain.x);
    EXPECT_FLOAT_EQ(s.y, Plain.y);

    // Behind the camera on the axis: onto the near plane, the window centre.
    EXPECT_FALSE(v.WorldToClosestScreenPoint(cVec3(0, 0, 5), &s));
    // A plain projection of a point behind the eye divides by a negative w and mirrors it to the
    // other side of the window, so the point is first moved onto the near plane.
    EXPECT_NEAR(s.x, 320.0f, 1e-2f);
    EXPECT_NEAR(s.y, 240.0f, 1e-2f);

    // Behind and to the right: onto the near plane, then onto the right side.
    EXPECT_FALSE(v.WorldToClosestScreenPoint(cVec3(50, 0, 5), &s));
    // On the near plane at z = -1 the half width is about 0.77, far less than 50, so x ends on the
    // right edge. Left unmoved, the point would have come out on the left.
    EXPECT_NEAR(s.x, 640.0f, 1e-2f);
    EXPECT_NEAR(s.y, 240.0f, 1e-2f);

    // Behind, above and left: both sides.
    EXPECT_FALSE(v.WorldToClosestScreenPoint(cVec3(-50, 80, 3), &s));
    // The window's y grows upward, so a point above the view ends at 480 and not at 0.
    EXPECT_NEAR(s.x, 0.0f, 1e-2f);
    EXPECT_NEAR(s.y, 480.0f, 1e-2f);

    // In front but outside the left side: kept at its depth on the side.
    EXPECT_FALSE(v.WorldToClosestScreenPoint(cVec3(-200, 0, -20), &s));
    // At 20 units the half width is about 15.4, so -200 is moved to the left edge, while y stays
    // in the middle.
    EXPECT_NEAR(s.x, 0.0f, 1e-2f);
    EXPECT_NEAR(s.y, 240.0f, 1e-2f);

    // Beyond the far plane within the sides: never clamped against the far plane.
    const cVec3 Deep(3, -2, -150);
    EXPECT_FALSE(v.WorldToClosestScreenPoint(Deep, &s));
    // The point is 150 units away, beyond the far plane at 100, so the result is false. It is
    // still within the sides, where the half width is about 115, so the window point is the plain
    // projection.
    const cVec3 DeepPlain = cVec3::TransformCoordinate(Deep, v.m_WorldToScreen);
    EXPECT_FLOAT_EQ(s.x, DeepPlain.x);
    EXPECT_FLOAT_EQ(s.y, DeepPlain.y);
}

TEST(cViewer, SetLookAtViewProjection) {
    cViewer v;
    // These leftovers of an earlier use have to be undone by the call, or they would spoil the
    // perspective view.
    v.m_State.IsOrtho = true;
    v.m_State.ClipPlaneEnabled = true;
    v.m_State.Aspect = 3.0f;
    v.SetLookAtViewProjection(cVec3(0, 0, 10), cVec3(10, 0, 10), 45.0f, cRect(0, 0, 200, 100), 0.5f, 50.0f);
    ExpectVec(v.m_Forward, cVec3::AxisX, Tol);
    ExpectVec(v.m_Up, cVec3::AxisY, Tol);
    // Right is Forward x Up, here X x Y = Z.
    ExpectVec(v.m_Right, cVec3::AxisZ, Tol);
    EXPECT_EQ(v.m_State.Pos, cVec3(0, 0, 10));
    EXPECT_FALSE(v.m_State.IsOrtho);
    EXPECT_FALSE(v.m_State.ClipPlaneEnabled);
    EXPECT_TRUE(v.m_State.ClipPlane == cVec4::Zero);
    EXPECT_EQ(v.m_State.Aspect, 0.0f);
    // The aspect comes from the new 200 by 100 viewport, and not from the 3 set before.
    EXPECT_FLOAT_EQ(v.GetAspectUsed(), 2.0f);
    EXPECT_EQ(v.m_State.OrthoDepth, 20000.0f);
    EXPECT_EQ(v.m_State.OrthoZoom, 1.0f);
    // The steps through state, view and projection must end in the same matrix as the direct
    // function.
    EXPECT_TRUE(cMat4::Equals(v.m_ViewProjection,
                              cMat4::LookAtViewProjection(cVec3(0, 0, 10), cVec3(10, 0, 10), 45.0f, 2.0f, 0.5f, 50.0f),
                              1e-4f));
}

TEST(cViewer, DeletingTheCurrentViewerLeavesTheFacadeWithout) {
    // Allocated on the heap so that it can be destroyed while it is still the current viewer.
    cViewer *v = new cViewer;
    cViewer Other;
    cRender::SetViewer(v);
    // A viewer that is current clears the facade's pointer as it goes, or the pointer would
    // dangle.
    delete v;
    EXPECT_EQ(cRender::s_Viewer, nullptr);
    cRender::SetViewer(&Other);
    {
        // Temp is destroyed without ever being current, so the pointer to Other must survive it.
        cViewer Temp;
    }
    EXPECT_EQ(cRender::s_Viewer, &Other) << "another viewer's end leaves the current one";
    cRender::s_Viewer = nullptr;
}

// ---- Against Eigen ----------------------------------------------------------------------

namespace {

typedef Eigen::Matrix4d M4;

M4 ToEigenT(const cMat4 &m) {
    M4 e;
    for (int r = 0; r < 4; r++) {
        // Row and column are swapped on the way over, which turns a row-vector matrix into its
        // column-vector counterpart.
        for (int c = 0; c < 4; c++) e(c, r) = m.m[r][c];
    }
    return e;
}

// Largest element difference relative to the reference's largest element.
double RelativeError(const cMat4 &Ours, const M4 &Reference) {
    // The scale is at least 1, so for matrices with small elements the error is absolute and does
    // not blow up by a division by nearly nothing.
    const double Scale = std::max(1.0, Reference.cwiseAbs().maxCoeff());
    return (ToEigenT(Ours) - Reference).cwiseAbs().maxCoeff() / Scale;
}

} // namespace

TEST(cViewer, MatricesAgreeWithEigen) {
    // The fixed seed makes a failing viewer number come back on the next run with the same
    // library.
    std::mt19937 Rng(27027u);
    auto U = [&](double Lo, double Hi) { return std::uniform_real_distribution<double>(Lo, Hi)(Rng); };
    std::normal_distribution<double> Gauss;
    for (int i = 0; i < 1000; i++) {
        cViewer v;
        cViewer::State &s = v.m_State;
        // Four normal deviates scaled to unit length give rotations spread evenly over all
        // directions. Eigen's constructor takes w first, while cQuat below takes it last.
        const Eigen::Quaterniond q = Eigen::Quaterniond(Gauss(Rng), Gauss(Rng), Gauss(Rng), Gauss(Rng)).normalized();
        s.Orient = cQuat(float(q.x()), float(q.y()), float(q.z()), float(q.w()));
        const Eigen::Vector3d Eye(U(-100, 100), U(-100, 100), U(-100, 100));
        s.Pos = cVec3(float(Eye.x()), float(Eye.y()), float(Eye.z()));
        const double Left = U(-50, 500), Top = U(-50, 500), W = U(50, 1500), H = U(50, 1500);
        s.Viewport = cRect(float(Left), float(Top), float(Left + W), float(Top + H));
        s.FovDeg = float(U(10, 120));
        s.ZNear = float(U(0.1, 5));
        // The far plane is a multiple of the near one, so the two can never cross or come too
        // close.
        s.ZFar = float(s.ZNear * U(10, 1000));
        // A set aspect comes every third viewer and the projection kind repeats every fourth, so
        // any 12 viewers in a row cover each pairing.
        s.Aspect = i % 3 == 0 ? float(U(0.3, 3)) : 0.0f;
        const int Kind = i % 4; // 0, 1 finite, 2 infinite, 3 orthographic
        s.InfiniteFarPlane = Kind == 2;
        s.IsOrtho = Kind == 3;
        s.OrthoZoom = float(U(0.1, 10));
        s.OrthoDepth = float(U(10, 5000));
        v.Update();

        // The same camera in double precision, column-vector convention.
        const double w = double(s.Viewport.Right) - s.Viewport.Left, h = double(s.Viewport.Bottom) - s.Viewport.Top;
        // The viewport is read back from the float state, so rounding on the way in is not counted
        // as an error of the matrices.
        const double L = s.Viewport.Left, T = s.Viewport.Top;
        const double Aspect = s.Aspect != 0.0f ? double(s.Aspect) : w / h;
        const Eigen::Matrix3d Rot = q.toRotationMatrix(); // columns: right, up, back
        M4 View = M4::Identity();
        View.block<3, 3>(0, 0) = Rot.transpose();
        // A world point p maps to Rot^T * (p - Eye), which leaves -Rot^T * Eye as the translation
        // column.
        View.block<3, 1>(0, 3) = -Rot.transpose() * Eye;
        M4 Proj = M4::Zero();
        // Half the angle in radians is degrees * pi / 360.
        const double t = std::tan(double(s.FovDeg) * M_PI / 360.0), n = s.ZNear, f = s.ZFar;
        if (s.IsOrtho) {
            // The orthographic depth reaches equally far behind and ahead of the eye.
            const double zn = -double(s.OrthoDepth), zf = s.OrthoDepth;
            Proj(0, 0) = 2.0 / (w / s.OrthoZoom);
            Proj(1, 1) = 2.0 / (h / s.OrthoZoom);
            Proj(2, 2) = 1.0 / (zn - zf);
            Proj(2, 3) = zn / (zn - zf);
            Proj(3, 3) = 1.0;
        } else {
            Proj(0, 0) = 1.0 / (Aspect * t);
            Proj(1, 1) = 1.0 / t;
            Proj(3, 2) = -1.0;
            if (s.InfiniteFarPlane) {
                Proj(2, 2) = 0.001 - 1.0;
                Proj(2, 3) = (0.001 - 2.0) * n;
            } else {
                Proj(2, 2) = (f + n) / (n - f);
                Proj(2, 3) = 2.0 * n * f / (n - f);
            }
        }
        M4 Screen = M4::Identity();
        // Device -1 to 1 is scaled by half the size and moved to the viewport's centre; h / 2 is
        // positive, so y is not flipped.
        Screen(0, 0) = w / 2;
        Screen(1, 1) = h / 2;
        Screen(0, 3) = L + w / 2;
        Screen(1, 3) = T + h / 2;
        // With column vectors the first transform stands on the right, the reverse of the order
        // used for row vectors.
        const M4 VP = Proj * View;

        struct Check {
            const cMat4 *Ours;
            M4 Reference;
            // Most inverses get a looser limit, since inverting in single precision magnifies
            // rounding.
            double Tolerance;
            const char *Name;
        } Checks[] = {
            {&v.m_View, View, 1e-5, "View"},
            {&v.m_ViewInverse, View.inverse(), 1e-5, "inverse View"},
            {&v.m_Projection, Proj, 1e-5, "Projection"},
            {&v.m_ProjectionInverse, Proj.inverse(), 1e-4, "inverse Projection"},
            {&v.m_ToScreen, Screen, 1e-6, "ToScreen"},
            {&v.m_FromScreen, Screen.inverse(), 1e-5, "FromScreen"},
            {&v.m_ViewProjection, VP, 1e-5, "ViewProjection"},
            {&v.m_ViewProjectionInverse, VP.inverse(), 1e-4, "inverse ViewProjection"},
            {&v.m_WorldToScreen, Screen * VP, 1e-5, "WorldToScreen"},
            {&v.m_ScreenToWorld, (Screen * VP).inverse(), 1e-4, "ScreenToWorld"},
            {&v.m_ProjectionToScreen, Screen * Proj, 1e-5, "Projection then ToScreen"},
            {&v.m_ScreenToProjection, (Screen * Proj).inverse(), 1e-4, "FromScreen then inverse Projection"},
        };
        for (const Check &c : Checks) {
            EXPECT_LT(RelativeError(*c.Ours, c.Reference), c.Tolerance) << c.Name << ", viewer " << i << " kind " << Kind;
        }
        // All matrices of the failing viewer are reported before the loop stops, so one bad viewer
        // does not bring up to a thousand more reports.
        if (HasFailure()) {
            break;
        }
    }
}

// ---- Frustum ----------------------------------------------------------------------------

TEST(cFrustum, TablesAndPlanes) {
    // Segment 8 joins near corner 0 to far corner 4: corners 0 to 3 are the near face, and each
    // far corner has the number of its near one plus 4.
    EXPECT_EQ(cFrustum::Segments[8][0], 0);
    EXPECT_EQ(cFrustum::Segments[8][1], 4);
    EXPECT_EQ(cFrustum::Triangles[2][1], 7);
    for (const cVec3 &p : cFrustum::Zero.Points) {
        EXPECT_EQ(p, cVec3::Zero);
    }
    for (const cPlane &p : cFrustum::Zero.Planes) {
        EXPECT_EQ(p.Normal, cVec3::Zero);
        EXPECT_EQ(p.D, 0.0f);
    }

    cViewer v = FrontViewer();
    cFrustum f;
    // The distances given here, 2 and 20, take the place of the viewer's own 1 and 100.
    v.CalcFrustum(&f, 2.0f, 20.0f);
    // At distance 2 the half height is 2 * tan 30, about 1.155, and the half width 4 / 3 of that,
    // about 1.540. The far face is ten times as large.
    const float c = 2.0f * std::tan(30.0f * cMath::RadsPerDeg), d = c * 4.0f / 3.0f;
    ExpectVec(f.Points[0], cVec3(-d, -c, -2), Tol, "near corner (-x, -y)");
    ExpectVec(f.Points[2], cVec3(d, c, -2), Tol, "near corner (+x, +y)");
    ExpectVec(f.Points[7], cVec3(-d * 10, c * 10, -20), Tol, "far corner (-x, +y)");
    // Planes near, far, bottom, top, left, right, pointing out.
    const cVec3 Out[6] = {cVec3::AxisZ, cVec3::AxisNegZ, cVec3::AxisNegY, cVec3::AxisY, cVec3::AxisNegX, cVec3::AxisX};
    for (int k = 0; k < 6; k++) {
        // The side planes lean by half the view angle, so their normals meet the axis at only
        // about 0.87 and 0.79. A limit of 0.4 allows for that and still rejects a plane in the
        // wrong place.
        EXPECT_GT(cVec3::Dot(f.Planes[k].Normal, Out[k]), 0.4f) << "plane " << k;
        EXPECT_NEAR(f.Planes[k].Normal.Length(), 1.0f, 1e-5f);
    }
    // The frustum is perspective also for an orthographic viewer.
    v.m_State.IsOrtho = true;
    v.Update();
    cFrustum g;
    v.CalcFrustum(&g, 2.0f, 20.0f);
    ExpectVec(g.Points[7], f.Points[7], Tol);

    // A degenerate face culls nothing.
    cFrustum Flat = f;
    // With the four far corners in one point the far face has no area, and so no direction for its
    // normal.
    for (int i = 4; i < 8; i++) {
        Flat.Points[i] = Flat.Points[0];
    }
    Flat.CalcPlanes();
    // A zero plane gives 0 for every point, which is not on the outer side, so it cannot cull.
    EXPECT_EQ(Flat.Planes[1].Normal, cVec3::Zero);
    EXPECT_EQ(Flat.Planes[1].D, 0.0f);
}

TEST(cFrustum, ScaleAboutTheFaceCentres) {
    cViewer v = FrontViewer();
    cFrustum f;
    v.CalcFrustum(&f, 1.0f, 10.0f);
    cFrustum Same = f;
    Same.Scale(cVec2(1, 1));
    for (int i = 0; i < 8; i++) {
        ExpectVec(Same.Points[i], f.Points[i], 1e-6f);
    }
    cFrustum Half = f;
    Half.Scale(cVec2(0.5f, 0.25f));
    for (int i = 0; i < 8; i++) {
        // The axis of this view is Z, so both face centres have x = y = 0 and scaling about them
        // multiplies the coordinates directly.
        EXPECT_NEAR(Half.Points[i].x, f.Points[i].x * 0.5f, 1e-5f) << i;
        EXPECT_NEAR(Half.Points[i].y, f.Points[i].y * 0.25f, 1e-5f) << i;
        EXPECT_NEAR(Half.Points[i].z, f.Points[i].z, 1e-5f) << i;
    }
    EXPECT_FALSE(Half.CullPoint(cVec3(0, 0, -5)));
    // The mix of opposite far corners is 0.9 - 0.1 = 0.8 of corner 4, beyond the halved width but
    // within the full one. Scale must therefore bring the planes up to date along with the points.
    EXPECT_TRUE(Half.CullPoint(f.Points[4] * 0.9f + f.Points[6] * 0.1f)) << "inside the wide one only";
    EXPECT_FALSE(f.CullPoint(f.Points[4] * 0.9f + f.Points[6] * 0.1f));
}

namespace {

// The separating-axis test of two convex eight-corner boxes in the frustum's corner order:
// the overlap along the axis that separates best, relative to the axis' length; below 0 the
// two are apart.
double SeparationDepth(const cVec3 *A, const cVec3 *B) {
    std::vector<Eigen::Vector3d> Axes;
    std::vector<Eigen::Vector3d> EdgesA, EdgesB;
    auto E = [](const cVec3 &v) { return Eigen::Vector3d(v.x, v.y, v.z); };
    for (const cVec3 *P : {A, B}) {
        for (int k = 0; k < 6; k++) {
            // Two consecutive triangles make up a face, so the first of each pair gives the normal
            // for all of it. The same table serves both boxes, which therefore need the same
            // corner order.
            const int *t = cFrustum::Triangles[2 * k];
            Axes.push_back((E(P[t[1]]) - E(P[t[0]])).cross(E(P[t[2]]) - E(P[t[0]])));
        }
    }
    for (const auto &Edge : cFrustum::Segments) {
        EdgesA.push_back(E(A[Edge[1]]) - E(A[Edge[0]]));
        EdgesB.push_back(E(B[Edge[1]]) - E(B[Edge[0]]));
    }
    for (const auto &a : EdgesA) {
        for (const auto &b : EdgesB) {
            // Two convex bodies can be apart along no face normal and still not touch, edge
            // against edge; the cross products of their edges cover that case.
            Axes.push_back(a.cross(b));
        }
    }
    double Depth = 1e300;
    for (Eigen::Vector3d Axis : Axes) {
        const double Len = Axis.norm();
        // Parallel edges give a zero cross product, which is no direction, and dividing by its
        // length would give NaN.
        if (Len < 1e-9) {
            continue;
        }
        Axis /= Len;
        double MinA = 1e300, MaxA = -1e300, MinB = 1e300, MaxB = -1e300;
        for (int i = 0; i < 8; i++) {
            const double a = Axis.dot(E(A[i])), b = Axis.dot(E(B[i]));
            MinA = std::min(MinA, a);
            MaxA = std::max(MaxA, a);
            MinB = std::min(MinB, b);
            MaxB = std::max(MaxB, b);
        }
        // The overlap of the two ranges is the lesser maximum minus the greater minimum: 0 to 4
        // and 5 to 7 give 4 - 5 = -1, a gap. One negative axis is enough to separate the boxes, so
        // the smallest value decides.
        Depth = std::min(Depth, std::min(MaxA, MaxB) - std::max(MinA, MinB));
    }
    return Depth;
}

} // namespace

TEST(cFrustum, CullBoundsNamedCases) {
    cViewer v = FrontViewer();
    cFrustum f;
    v.CalcFrustum(&f, 1.0f, 10.0f);
    struct Row {
        cBounds Box;
        cMat4 M;
        bool Culled;
        const char *Why;
    } Rows[] = {
        {cBounds(cVec3(-1, -1, -6), cVec3(1, 1, -4)), cMat4::Identity, false, "a corner inside"},
        {cBounds(cVec3(-1, -1, 4), cVec3(1, 1, 6)), cMat4::Identity, true, "behind the eye"},
        {cBounds(cVec3(-100, -100, -100), cVec3(100, 100, 100)), cMat4::Identity, false, "encloses the frustum"},
        {cBounds(cVec3(-100, -0.1f, -5.1f), cVec3(100, 0.1f, -4.9f)), cMat4::Identity, false,
         "thin bar across the view: its edges cross the frustum"},
        {cBounds(cVec3(-100, -100, -5.1f), cVec3(100, 100, -4.9f)), cMat4::Identity, false,
         "thin plate across the view: the frustum's edges cross it"},
        {cBounds(cVec3(-1, -1, -1), cVec3(1, 1, 1)), cMat4::Scaling(100, 100, 100), false,
         "enclosing after the matrix"},
        {cBounds(cVec3(-1, -1, -1), cVec3(1, 1, 1)), cMat4::Scaling(-100, 100, 100), false,
         "enclosing after a mirroring matrix"},
        {cBounds(cVec3(-1, -1, -1), cVec3(1, 1, 1)), cMat4::Translation(0, 0, -200), true, "beyond the far plane"},
        {cBounds(cVec3(8, 8, -2), cVec3(9, 9, -1)), cMat4::Identity, true, "right of and above the view"},
    };
    for (const Row &r : Rows) {
        // Testing corners alone would not do. The thin bar and the plate have all corners outside
        // the view and still meet it, and the enclosing boxes contain the frustum without any
        // edges crossing. The mirroring matrix also turns the box's winding around.
        EXPECT_EQ(f.CullBounds(r.Box, r.M), r.Culled) << r.Why;
    }
}

TEST(cFrustum, CullBoundsAgreesWithSeparatingAxes) {
    std::mt19937 Rng(4112u);
    auto U = [&](double Lo, double Hi) { return float(std::uniform_real_distribution<double>(Lo, Hi)(Rng)); };
    std::normal_distribution<float> Gauss;
    int Compared = 0, Culled = 0;
    for (int i = 0; i < 100000; i++) {
        cViewer v;
        v.m_State.FovDeg = U(20, 100);
        // Normalising four normal deviates again gives evenly spread rotations.
        v.m_State.Orient = cQuat::Normalize(cQuat(Gauss(Rng), Gauss(Rng), Gauss(Rng), Gauss(Rng)));
        v.m_State.Pos = cVec3(U(-2, 2), U(-2, 2), U(-2, 2));
        v.Update();
        cFrustum f;
        v.CalcFrustum(&f, U(0.5f, 2), U(5, 12));

        const cVec3 Half(U(0.05f, 4), U(0.05f, 4), U(0.05f, 4));
        const cBounds Box(-Half, Half);
        // Every fifth box is mirrored in x, since a negative scale reverses the winding of its
        // faces.
        const cVec3 Scale(U(0.3f, 2) * (i % 5 == 0 ? -1.0f : 1.0f), U(0.3f, 2), U(0.3f, 2));
        const cQuat Turn = cQuat::Normalize(cQuat(Gauss(Rng), Gauss(Rng), Gauss(Rng), Gauss(Rng)));
        // For row vectors the product reads from left to right: scale about the box's own centre,
        // turn, then move.
        const cMat4 M = cMat4::Scaling(Scale) * Turn.ToMat4() * cMat4::Translation(U(-14, 14), U(-14, 14), U(-14, 14));

        cVec3 Corners[8];
        // SeparationDepth reads these corners through the frustum's tables, so ToPoints has to
        // deliver them in the frustum's order.
        Box.ToPoints(Corners);
        cVec3::TransformCoordinate(Corners, 8, M);
        const double Depth = SeparationDepth(f.Points, Corners);
        // So close to touching, single and double precision may rightly disagree, so such cases
        // are not judged.
        if (std::fabs(Depth) < 1e-2) {
            continue; // touching within rounding
        }
        Compared++;
        const bool Expected = Depth < 0;
        Culled += Expected;
        // CullBounds gets the untransformed box and the matrix, while the reference works on the
        // transformed corners. The first mismatch ends the test, with its number and depth.
        ASSERT_EQ(f.CullBounds(Box, M), Expected) << "case " << i << " depth " << Depth;
    }
    // At most about one case in a hundred may be dropped as touching, so the skip above cannot
    // hollow out the test.
    EXPECT_GT(Compared, 99000);
    EXPECT_GT(Culled, Compared / 10) << "both answers are well represented";
    EXPECT_LT(Culled, Compared * 9 / 10);
}
