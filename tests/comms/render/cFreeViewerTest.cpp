// The free viewer's navigation operations, called directly. Input routed through the widget
// host is tested with the running program (tests/app/main/FreeViewerTest.cpp).
#include "comms/render/cFreeViewer.h"

#include "comms/core/cSphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace comms;

namespace {

// Exercises the camera arithmetic of cFreeViewer by calling one navigation operation on a freshly
// built viewer and comparing its fields with values worked out from the state before the call. The
// eye, the centre, the distance, the scale and the three camera axes depend on one another, so
// ExpectInvariant recomputes the eye from the rest after many of the operations. Points are
// projected through the viewer's own world-to-screen matrix where the test is about the picture. A
// test that writes the orientation directly has to call Update before it relies on the axes. No
// viewer is shared between tests.
void ExpectVec(const cVec3 &a, const cVec3 &b, float Tolerance, const char *Why = "") {
    EXPECT_NEAR(a.x, b.x, Tolerance) << Why;
    EXPECT_NEAR(a.y, b.y, Tolerance) << Why;
    EXPECT_NEAR(a.z, b.z, Tolerance) << Why;
}

cVec3 Eye(const cFreeViewer &v) { return v.m_State.Pos; }

// The eye sits m_Dist behind the centre along Forward: centre (0, 0, 0) and distance 20 put it at
// -20 * Forward. The sideways offsets count only while the centre is overridden, so an operation
// that clears the override must also bring the eye back onto the view axis.
void ExpectInvariant(const cFreeViewer &v, const char *Why = "") {
    cVec3 Expected = v.m_Center - v.m_Forward * v.m_Dist;
    if (v.m_CenterOverridden) {
        Expected += v.m_Right * v.m_OffsetRight + v.m_Up * v.m_OffsetUp;
    }
    ExpectVec(Eye(v), Expected, 1e-3f, Why);
}

// Projects a world point to window coordinates and drops the depth, so results can be compared
// with rectangles in pixels.
cVec2 ScreenOf(const cFreeViewer &v, const cVec3 &p) {
    const cVec3 s = cVec3::TransformCoordinate(p, v.m_WorldToScreen);
    return cVec2(s.x, s.y);
}

} // namespace

TEST(cFreeViewer, ArgumentsAndHome) {
    cFreeViewer::CtorArgs Args;
    EXPECT_EQ(Args.HomeCenter, cVec3::Zero);
    EXPECT_EQ(Args.HomeAngles, cAngles(-28, 45, 0));
    EXPECT_EQ(Args.HomeDist, 20.0f);
    EXPECT_EQ(Args.HomeOrthoScale, 20.0f);
    EXPECT_EQ(Args.Viewer.FovDeg, 67.5f);

    // Only near, far and the home values are taken.
    Args.Viewer.Pos = cVec3(100, 100, 100);
    // These values differ from the expected ones on purpose: had the constructor copied them, 10
    // would replace 67.5, true would replace false and 7 would replace 4000.
    Args.Viewer.FovDeg = 10.0f;
    Args.Viewer.InfiniteFarPlane = true;
    Args.Viewer.OrthoDepth = 7.0f;
    Args.Viewer.ZNear = 1.0f;
    Args.Viewer.ZFar = 500.0f;
    Args.HomeCenter = cVec3(1, 2, 3);
    Args.HomeDist = 50.0f;
    Args.HomeOrthoScale = 4.0f;
    cFreeViewer v(Args);
    EXPECT_EQ(v.m_State.FovDeg, 67.5f);
    EXPECT_FALSE(v.m_State.InfiniteFarPlane);
    EXPECT_EQ(v.m_State.OrthoDepth, 4000.0f);
    EXPECT_EQ(v.m_State.ZNear, 1.0f);
    EXPECT_EQ(v.m_State.ZFar, 500.0f);
    EXPECT_EQ(v.m_Center, cVec3(1, 2, 3));
    EXPECT_EQ(v.m_Dist, 50.0f);
    EXPECT_EQ(v.m_OrthoScale, 4.0f);
    // HomeAngles was left at its default. The orientation is stored as a quaternion, so the
    // direction is compared with a tolerance while the copied numbers above must match exactly.
    ExpectVec(v.m_Forward, cAngles(-28, 45, 0).ToMat3().ToForward(), 1e-5f);
    ExpectInvariant(v, "home");
    EXPECT_EQ(v.m_Mode, 0);
    EXPECT_TRUE(v.m_InputEnabled);
    EXPECT_TRUE(v.m_CenterCrossEnabled);
    EXPECT_EQ(v.m_TrackSpeed, 0.001f);
    EXPECT_EQ(v.m_TumbleSpeed, 0.3f);
    EXPECT_EQ(v.m_DollySpeed, 0.2f);
    EXPECT_EQ(v.m_RollSpeed, 0.3f);
    EXPECT_EQ(v.m_AimSpeed, 1.2f);
    EXPECT_EQ(v.m_OrthoDollySpeed, 0.002f);
    EXPECT_EQ(v.m_OrthoScaleLimit, 1000.0f);

    // Disturbs the centre, the orientation, the override and the projection in turn, so that Home
    // has something to restore in each of them.
    v.Track(cVec2(30, 40));
    v.Tumble(cVec2(5, 5));
    v.SetCenter(cVec3(9, 9, 9));
    v.SetOrthoProj(cFreeViewer::OrthoView::None);
    v.Home();
    EXPECT_FALSE(v.m_IsOrtho);
    EXPECT_FALSE(v.m_State.IsOrtho);
    // A leftover override would make the invariant add the offsets and would also block later Aim
    // calls.
    EXPECT_FALSE(v.m_CenterOverridden);
    EXPECT_EQ(v.m_Center, cVec3(1, 2, 3));
    ExpectVec(v.m_Forward, cAngles(-28, 45, 0).ToMat3().ToForward(), 1e-5f);
    ExpectInvariant(v, "home again");
}

TEST(cFreeViewer, AxisViews) {
    struct Row {
        // The expected axes of each view. In each row Right x Up equals -Forward, for example X x
        // Y = Z for AlongNegZ. The two vertical views need Up along Z, because Y is then parallel
        // to Forward.
        cFreeViewer::OrthoView::Enum View;
        cVec3 Forward, Right, Up;
    } Rows[] = {
        {cFreeViewer::OrthoView::AlongNegX, cVec3::AxisNegX, cVec3::AxisNegZ, cVec3::AxisY},
        {cFreeViewer::OrthoView::AlongNegY, cVec3::AxisNegY, cVec3::AxisX, cVec3::AxisNegZ},
        {cFreeViewer::OrthoView::AlongNegZ, cVec3::AxisNegZ, cVec3::AxisX, cVec3::AxisY},
        {cFreeViewer::OrthoView::AlongPosX, cVec3::AxisX, cVec3::AxisZ, cVec3::AxisY},
        {cFreeViewer::OrthoView::AlongPosY, cVec3::AxisY, cVec3::AxisX, cVec3::AxisZ},
        {cFreeViewer::OrthoView::AlongPosZ, cVec3::AxisZ, cVec3::AxisNegX, cVec3::AxisY},
    };
    for (const Row &r : Rows) {
        cFreeViewer v;
        v.SetView(r.View);
        ExpectVec(v.m_Forward, r.Forward, 1e-5f);
        ExpectVec(v.m_Right, r.Right, 1e-5f);
        ExpectVec(v.m_Up, r.Up, 1e-5f);
        EXPECT_FALSE(v.m_IsOrtho) << "SetView keeps the projection";
        // The centre stays while the camera turns, so the eye has to be placed again behind it
        // along the new Forward.
        ExpectInvariant(v);

        cFreeViewer o;
        // 100 pixels at 0.2 units each use up the whole distance of 20, so the view is switched
        // with the eye on the centre.
        o.Dolly(cVec2(100, 0));
        // Set away from the home scale so that the reset to 20 can be seen.
        o.m_OrthoScale = 77.0f;
        o.SetOrthoProj(r.View);
        EXPECT_TRUE(o.m_State.IsOrtho);
        EXPECT_EQ(o.m_OrthoScale, 20.0f) << "restarts at the home scale";
        EXPECT_EQ(o.m_State.OrthoZoom, 20.0f);
        ExpectVec(o.m_Forward, r.Forward, 1e-5f);
    }
    cFreeViewer v;
    const cQuat Before = v.m_State.Orient;
    v.m_OrthoScale = 77.0f;
    // None switches to orthographic but is not an axis view, so neither the orientation nor the
    // scale of 77 is reset.
    v.SetOrthoProj(cFreeViewer::OrthoView::None);
    EXPECT_EQ(v.m_State.Orient, Before) << "view 0 keeps the orientation";
    EXPECT_EQ(v.m_State.OrthoZoom, 77.0f) << "and the scale";
    // 9 lies outside the six views and None; such a value must leave the orientation alone.
    v.SetView((cFreeViewer::OrthoView::Enum)9);
    EXPECT_EQ(v.m_State.Orient, Before);
    v.SetPerspProj();
    EXPECT_FALSE(v.m_State.IsOrtho);
}

TEST(cFreeViewer, DollyPastTheCentrePushesItForward) {
    cFreeViewer v; // distance 20, dolly speed 0.2
    const cVec3 F = v.m_Forward, Start = Eye(v), Center = v.m_Center;
    // Moving the mouse right or giving a negative y both bring the eye closer: 50 * 0.2 = 10, so
    // the distance falls from 20 to 10.
    v.Dolly(cVec2(50, 0)); // 10 units closer
    EXPECT_FLOAT_EQ(v.m_Dist, 10.0f);
    EXPECT_EQ(v.m_Center, Center);
    v.Dolly(cVec2(0, -100)); // 20 more: 10 past the centre
    // The distance stops at exactly zero, and the 10 units left over from the 20 are given to the
    // centre instead.
    EXPECT_EQ(v.m_Dist, 0.0f);
    ExpectVec(v.m_Center, Center + F * 10.0f, 1e-4f, "the centre goes ahead");
    // The two moves add up to 150 pixels * 0.2 = 30 units, so no part of the motion is lost at the
    // moment the distance runs out.
    ExpectVec(Eye(v), Start + F * 30.0f, 1e-4f, "the eye keeps moving");

    // With the centre overridden the distance may go negative.
    cFreeViewer o;
    // The default centre is already zero, but the call still marks it as overridden, and that
    // alone changes how Dolly behaves.
    o.SetCenter(cVec3::Zero);
    o.Dolly(cVec2(150, 0));
    // 20 - 150 * 0.2 = -10. An overridden centre is pinned, so it cannot be pushed ahead, and the
    // eye passes it.
    EXPECT_FLOAT_EQ(o.m_Dist, -10.0f);
    EXPECT_EQ(o.m_Center, cVec3::Zero);
}

TEST(cFreeViewer, OrthographicDollyKeepsTheScaleInBounds) {
    cFreeViewer v;
    v.SetOrthoProj(cFreeViewer::OrthoView::AlongNegZ); // scale 20
    v.Dolly(cVec2(100, 0));
    // The scale is multiplied rather than added to: 1 + 100 * 0.002 = 1.2.
    EXPECT_FLOAT_EQ(v.m_OrthoScale, 20.0f * 1.2f);
    // Each move multiplies by 1 + 300 * 0.002 = 1.6, so from 24 the limit of 1000 is passed on the
    // eighth move; the remaining moves check that the scale stays there.
    for (int i = 0; i < 100; i++) {
        v.Dolly(cVec2(300, 0));
    }
    EXPECT_EQ(v.m_OrthoScale, 1000.0f) << "the upper limit";
    EXPECT_EQ(v.m_State.OrthoZoom, 1000.0f);

    // Unbounded, the factor would be 1 - 10000 * 0.002 = -19 and would mirror the view. It is held
    // at 0.1, which takes 1000 to 100.
    v.Dolly(cVec2(-10000, 0));
    EXPECT_GT(v.m_OrthoScale, 0.0f) << "one long move neither flips nor blanks the view";
    EXPECT_FLOAT_EQ(v.m_OrthoScale, 100.0f) << "at most tenfold smaller per move";
    // A hundred tenfold cuts would underflow a float to zero, so the limit per move is not enough
    // and the scale needs a floor above zero too.
    for (int i = 0; i < 100; i++) {
        v.Dolly(cVec2(0, 10000));
    }
    EXPECT_GT(v.m_OrthoScale, 0.0f);
    v.Track(cVec2(10, 10));
    EXPECT_TRUE(std::isfinite(v.m_Center.x) && std::isfinite(v.m_Center.y)) << "tracking divides by the scale";
}

TEST(cFreeViewer, TrackMovesTheCentreOrTheOffsets) {
    cFreeViewer v;
    const cVec3 R = v.m_Right, U = v.m_Up, C = v.m_Center;
    v.Track(cVec2(100, -50));
    // Perspective tracking is the track speed times the distance plus 10, here 0.03 units per
    // pixel. The added 10 keeps tracking alive when the distance has reached zero.
    const float k = 0.001f * (20.0f + 10.0f);
    // The centre moves against the mouse so that the scene seems to follow it: 100 pixels right
    // give 3 units along -Right, and y of -50 gives 1.5 units along +Up.
    ExpectVec(v.m_Center, C - R * (k * 100) - U * (k * -50), 1e-5f);
    ExpectInvariant(v);

    // None keeps the orientation, so R and U taken earlier are still the camera's axes.
    v.SetOrthoProj(cFreeViewer::OrthoView::None);
    const cVec3 C2 = v.m_Center;
    v.Track(cVec2(40, 20));
    ExpectVec(v.m_Center, C2 - R * (40 / 20.0f) - U * (20 / 20.0f), 1e-5f, "orthographic: pixels over the scale");

    cFreeViewer o;
    o.SetCenter(cVec3(1, 1, 1));
    // The overridden centre must not move, so the same 3 units go into the right offset as -3 and
    // the eye shifts sideways from the centre.
    o.Track(cVec2(100, 0));
    EXPECT_EQ(o.m_Center, cVec3(1, 1, 1));
    EXPECT_FLOAT_EQ(o.m_OffsetRight, -k * 100);
    ExpectInvariant(o, "overridden");

    cFreeViewer p;
    const cVec3 N = cVec3::AxisY;
    const float Height = p.m_Center.y;
    p.PlaneTrack(cVec2(70, -30), N);
    EXPECT_NEAR(p.m_Center.y, Height, 1e-5f) << "stays in the plane";
    // The height check alone would pass if nothing had moved. The default centre is the origin, so
    // its length is the distance travelled.
    EXPECT_GT((p.m_Center - cVec3::Zero).Length(), 0.5f);
}

TEST(cFreeViewer, TurningOperationsKeepTheCentre) {
    // The operations share one signature, so member pointers let the same checks run on each of
    // them.
    struct Row {
        const char *Name;
        void (cFreeViewer::*Op)(const cVec2 &);
    } Rows[] = {{"Tumble", &cFreeViewer::Tumble},
                {"ScreenTumble", &cFreeViewer::ScreenTumble},
                {"Roll", &cFreeViewer::Roll},
                {"ScreenRoll", &cFreeViewer::ScreenRoll}};
    for (const Row &r : Rows) {
        cFreeViewer v;
        const cQuat Before = v.m_State.Orient;
        (v.*r.Op)(cVec2(12, 7));
        EXPECT_NE(v.m_State.Orient, Before) << r.Name;
        EXPECT_EQ(v.m_Center, cVec3::Zero) << r.Name;
        // Turning moves the eye on a sphere about the centre, whose radius is the home distance of
        // 20.
        EXPECT_NEAR((Eye(v) - v.m_Center).Length(), 20.0f, 1e-3f) << r.Name;
        ExpectInvariant(v, r.Name);
    }
    // A screen roll turns about the view axis: Forward stays.
    cFreeViewer v;
    const cVec3 F = v.m_Forward;
    v.ScreenRoll(cVec2(30, 0));
    ExpectVec(v.m_Forward, F, 1e-5f);
    // A tumble by y only turns about the camera's X: Right stays.
    cFreeViewer t;
    const cVec3 R = t.m_Right;
    t.Tumble(cVec2(0, 40));
    ExpectVec(t.m_Right, R, 1e-5f);

    cFreeViewer m;
    const cQuat Before = m.m_State.Orient;
    // The left factor applies first: the centre at the origin is unmoved by the rotation and then
    // lands exactly on (1, 2, 3). With the factors swapped the translation would be rotated as
    // well.
    m.Transform(cMat4::RotationY(30) * cMat4::Translation(1, 2, 3));
    EXPECT_EQ(m.m_Center, cVec3(1, 2, 3));
    ExpectVec(m.m_Forward, cQuat::Mul(cMat4::RotationY(30).ToQuat(), Before).ToMat3().ToForward(), 1e-5f);
}

TEST(cFreeViewer, AimMovesTheCentreNotTheEye) {
    cFreeViewer v;
    const cVec3 Start = Eye(v);
    const cMat4 VP = v.m_ViewProjection;
    EXPECT_TRUE(v.Aim(5.0f));
    EXPECT_TRUE(v.m_AimChanged);
    // Aim adds the aim speed times its argument to the distance: 20 + 1.2 * 5 = 26.
    EXPECT_FLOAT_EQ(v.m_Dist, 26.0f);
    ExpectVec(Eye(v), Start, 1e-4f);
    // The centre slides along the view axis while the eye and the orientation stay, so the picture
    // must not change.
    EXPECT_TRUE(cMat4::Equals(v.m_ViewProjection, VP, 1e-4f));
    // A tumble then orbits the new centre.
    const cVec3 Aimed = v.m_Center;
    v.Tumble(cVec2(20, 15));
    EXPECT_EQ(v.m_Center, Aimed);
    EXPECT_NEAR((Eye(v) - Aimed).Length(), 26.0f, 1e-3f);
    EXPECT_GT((Eye(v) - Start).Length(), 1.0f);
    v.Home();
    EXPECT_FALSE(v.m_AimChanged) << "Home clears the flag";
    // 20 - 1.2 * 100 would be -100. The distance is held at zero, which puts the centre on the
    // eye.
    EXPECT_TRUE(v.Aim(-100.0f));
    EXPECT_EQ(v.m_Dist, 0.0f) << "not behind the eye";
    ExpectVec(v.m_Center, v.m_State.Pos, 1e-4f);

    cFreeViewer o;
    o.SetOrthoProj(cFreeViewer::OrthoView::None);
    // A refused call must leave m_AimChanged unset as well as return false.
    EXPECT_FALSE(o.Aim(1.0f)) << "orthographic";
    EXPECT_FALSE(o.m_AimChanged);
    cFreeViewer c;
    c.SetCenter(cVec3(1, 0, 0));
    EXPECT_FALSE(c.Aim(1.0f)) << "overridden centre";
}

TEST(cFreeViewer, OverrideCenterKeepsThePictureAndTumblesAboutIt) {
    cFreeViewer v;
    // An oblique orientation makes the distance and both offsets take part in the result, where an
    // axis view could hide a mix-up between them.
    v.Tumble(cVec2(13, -21));
    const cVec3 Start = Eye(v);
    const cMat4 VP = v.m_ViewProjection;
    const cVec3 c(3, -2, 1.5f);
    v.OverrideCenter(c);
    EXPECT_TRUE(v.m_CenterOverridden);
    EXPECT_EQ(v.m_Center, c);
    // To hold the eye still, the distance becomes the part of the new centre's direction that lies
    // along Forward, and the two offsets take up the rest.
    ExpectVec(Eye(v), Start, 1e-4f);
    EXPECT_TRUE(cMat4::Equals(v.m_ViewProjection, VP, 1e-4f));

    const cVec2 OnScreen = ScreenOf(v, c);
    const float Radius = (Start - c).Length();
    v.Tumble(cVec2(25, 10));
    EXPECT_GT((Eye(v) - Start).Length(), 1.0f) << "the eye moved";
    // The distance and offsets are fixed in the camera's own frame, so a turn carries the eye
    // round the centre at an unchanged radius. For the same reason the centre keeps its place on
    // screen.
    EXPECT_NEAR((Eye(v) - c).Length(), Radius, 1e-3f) << "about the new centre";
    const cVec2 After = ScreenOf(v, c);
    EXPECT_NEAR(After.x, OnScreen.x, 1e-2f) << "which stays where it was on screen";
    EXPECT_NEAR(After.y, OnScreen.y, 1e-2f);

    cFreeViewer s;
    s.SetCenter(cVec3(5, 5, 5));
    EXPECT_EQ(s.m_Dist, 20.0f) << "SetCenter keeps the distance";
    // Unlike OverrideCenter, SetCenter moves the eye along with the centre and so changes the
    // picture.
    ExpectVec(Eye(s), cVec3(5, 5, 5) - s.m_Forward * 20.0f, 1e-4f);
}

TEST(cFreeViewer, SnapVecAndSnapAxis) {
    struct Row {
        // A component strictly largest in magnitude becomes 1 or -1 and the others zero. When two
        // tie for the largest no axis is chosen and the vector is only normalised: (0.5, 0.1,
        // -0.5) has length 0.714143, giving 0.70014 for 0.5. The input need not have unit length.
        cVec3 In, Out;
        const char *Why;
    } Rows[] = {
        {cVec3(0.9f, 0.1f, -0.2f), cVec3(1, 0, 0), "x largest"},
        {cVec3(0.1f, -3, 0.2f), cVec3(0, -1, 0), "y largest, sign kept"},
        {cVec3(0.1f, 0.2f, 0.5f), cVec3(0, 0, 1), "z largest"},
        {cVec3(1, 1, 0), cVec3(0.70710677f, 0.70710677f, 0), "tie of x and y: only normalised"},
        {cVec3(0, -2, 2), cVec3(0, -0.70710677f, 0.70710677f), "tie of y and z"},
        {cVec3(0.5f, 0.1f, -0.5f), cVec3(0.70014004f, 0.14002801f, -0.70014004f), "tie of x and z"},
    };
    for (const Row &r : Rows) {
        cVec3 v = r.In;
        SnapVec(v);
        ExpectVec(v, r.Out, 1e-5f, r.Why);
    }

    cFreeViewer v;
    v.m_State.Orient = cAngles(10, 80, -5).ToQuat();
    // Orient was written directly, so Right, Up and Forward are stale until Update rebuilds them,
    // and SnapAxis would otherwise start from the home axes.
    v.Update();
    v.SnapAxis();
    ExpectVec(v.m_Forward, cVec3::AxisNegX, 1e-5f, "yaw near 90 snaps to -X");
    ExpectVec(v.m_Up, cVec3::AxisY, 1e-5f);
    ExpectInvariant(v);

    // Yaw 45: Right and Forward tie in x and z and stay; Up is already an axis.
    cFreeViewer t;
    t.m_State.Orient = cAngles(0, 45, 0).ToQuat();
    t.Update();
    const cVec3 F = t.m_Forward;
    t.SnapAxis();
    ExpectVec(t.m_Forward, F, 1e-5f);
}

TEST(cFreeViewer, FrameFitsTheBoxIntoTheRectangle) {
    // A fixed seed repeats the same cases on each run of a build, so a reported case number can be
    // looked into again.
    std::mt19937 Rng(4115u);
    auto U = [&](float Lo, float Hi) { return std::uniform_real_distribution<float>(Lo, Hi)(Rng); };
    // In perspective the centre is moved on screen at its own depth, so an off-centre
    // rectangle holds the box's centre but nearer and farther corners shift by parallax.
    const struct {
        cRect Rect;
        bool Centred;
    } Rects[] = {{cRect(0, 0, 640, 480), true},
                 {cRect(170, 90, 470, 390), true},
                 {cRect(100, 50, 300, 400), false},
                 {cRect(400, 300, 620, 470), false}};
    for (int i = 0; i < 80; i++) {
        const bool Ortho = i % 2 == 1;
        // Odd cases are orthographic and every pair of cases moves on to the next rectangle: case
        // 5 is orthographic with rectangle 2. Over 80 cases each rectangle is used ten times in
        // each projection.
        const cRect &Rect = Rects[(i / 2) % 4].Rect;
        const bool AllCorners = Ortho || Rects[(i / 2) % 4].Centred;
        cFreeViewer v;
        v.m_State.Orient = cAngles(U(-80, 80), U(-180, 180), U(-30, 30)).ToQuat();
        if (Ortho) {
            v.SetOrthoProj(cFreeViewer::OrthoView::None);
        }
        v.Update();
        const cVec3 Half(U(0.5f, 30), U(0.5f, 30), U(0.5f, 30));
        const cBounds Box(-Half, Half);
        // The box is built about the origin, then turned and only then moved, so M also covers
        // boxes that are neither aligned with the world nor near it.
        const cMat4 M = cAngles(U(-90, 90), U(-90, 90), 0).ToMat4() * cMat4::Translation(U(-50, 50), U(-50, 50), U(-50, 50));
        v.Frame(Box, M, Rect);
        EXPECT_EQ(v.m_IsOrtho, Ortho);
        ExpectInvariant(v);
        cVec3 Corners[8];
        Box.ToPoints(Corners);
        cVec3::TransformCoordinate(Corners, 8, M);
        const cVec3 Middle3 = cSphere::FromPoints(Corners, 8).Center;
        const cVec2 Middle = ScreenOf(v, Middle3);
        EXPECT_NEAR(Middle.x, (Rect.Left + Rect.Right) * 0.5f, 0.5f) << "case " << i;
        EXPECT_NEAR(Middle.y, (Rect.Top + Rect.Bottom) * 0.5f, 0.5f) << "case " << i;
        const float Slack = 0.5f;
        for (const cVec3 &p : Corners) {
            if (!AllCorners) {
                continue;
            }
            // The corner is pulled 0.1 % towards the middle, because one that lies right on a
            // plane of the volume could be culled by rounding alone.
            EXPECT_FALSE(v.CullPoint(p * 0.999f + Middle3 * 0.001f)) << "case " << i << ": inside the volume";
            const cVec2 s = ScreenOf(v, p);
            EXPECT_GE(s.x, Rect.Left - Slack) << "case " << i << (Ortho ? " ortho" : " persp");
            EXPECT_LE(s.x, Rect.Right + Slack) << "case " << i;
            EXPECT_GE(s.y, Rect.Top - Slack) << "case " << i;
            EXPECT_LE(s.y, Rect.Bottom + Slack) << "case " << i;
        }
        // One bad case can report dozens of failed checks, so the loop ends after the first one
        // that fails.
        if (HasFailure()) {
            break;
        }
    }
}

TEST(cFreeViewer, FrameOfATinyBoxAndOfNothing) {
    cFreeViewer v;
    v.SetOrthoProj(cFreeViewer::OrthoView::AlongNegZ);
    const cRect Rect(0, 0, 640, 480);
    // At its real half-extent of 0.01 the box would call for 240 / 0.01 = 24000 pixels per unit,
    // far over the scale limit of 1000. Frame treats it as having a half-extent of 1.
    v.Frame(cBounds(cVec3(-0.01f, -0.01f, -0.01f), cVec3(0.01f, 0.01f, 0.01f)), cMat4::Translation(4, 5, 6), Rect);
    EXPECT_FLOAT_EQ(v.m_OrthoScale, 240.0f) << "half-extent 1: min(640 / 2, 480 / 2)";
    ExpectVec(v.m_Center, cVec3(4, 5, 6), 1e-4f);

    cFreeViewer n;
    // Moves the view away from home, so a Frame that reset the viewer would be noticed.
    n.Tumble(cVec2(10, 10));
    const cMat4 VP = n.m_ViewProjection;
    // Half a pixel wide, half a pixel high, and a right edge left of the left one.
    const cRect Bad[] = {cRect(10, 10, 10.5f, 200), cRect(10, 10, 200, 10.5f), cRect(200, 10, 10, 200)};
    for (const cRect &r : Bad) {
        n.Frame(cBounds(cVec3(-1, -1, -1), cVec3(1, 1, 1)), cMat4::Identity, r);
        // Compared without tolerance: a rejected rectangle must leave the matrix untouched, not
        // merely close.
        EXPECT_TRUE(n.m_ViewProjection == VP) << "rectangle under a pixel or inverted";
    }
    // Rect is the valid one here, so the empty box is the sole reason for Frame to do nothing.
    n.Frame(cBounds::Empty, cMat4::Identity, Rect);
    EXPECT_TRUE(n.m_ViewProjection == VP) << "empty box";
}
