// The box placer driven through its scheme's frame step with the mouse: face handles, the
// uniform cube, arrows with Shift, rotators, automatic sizing, move-only and a handle dragged
// onto the centre; the accumulated transforms held against the boxes they map and against the
// same composition built with Eigen.
#include "app/MC/prims/CubePlacer.h"
#include "app/MC/prims/PlacerParts.h"
#include "app/MC/prims/WidgetElements.h"
#include "app/tools/GeneralPen.h"
#include "tests/app/MC/WidgetView.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using comms::cMat4;
using comms::cVec2;
using comms::cVec3;

namespace {

constexpr int VW = 640, VH = 480;

// Bit a of i picks the side along axis a, so i = 5 (binary 101) is the corner at +u, -v, +w. The
// order is the same for every state, which lets two boxes be compared corner by corner. Size is
// the distance from the centre to a face, half the edge.
std::vector<cVec3> Corners(const CP_State &s) {
    std::vector<cVec3> c;
    for (int i = 0; i < 8; i++) {
        cVec3 p = s.Center;
        for (int a = 0; a < 3; a++) {
            p += s.Axis[a] * (s.Size[a] * ((i >> a) & 1 ? 1.0f : -1.0f));
        }
        c.push_back(p);
    }
    return c;
}

// The largest distance between M applied to From's corners and To's corners.
float CornerError(const cMat4 &M, const CP_State &From, const CP_State &To) {
    // Corners are paired by number, so M has to carry each corner to its own counterpart; a matrix
    // that covers the same box with its corners swapped gives a large error.
    const std::vector<cVec3> a = Corners(From), b = Corners(To);
    float e = 0;
    for (int i = 0; i < 8; i++) {
        e = std::max(e, (cVec3::TransformCoordinate(a[size_t(i)], M) - b[size_t(i)]).Length());
    }
    return e;
}

// Compares exactly, without tolerance, since a step that has nothing to do must leave the very
// same bits.
bool Same(const CP_State &a, const CP_State &b) {
    bool e = a.Center == b.Center;
    for (int i = 0; i < 3; i++) {
        e = e && a.Size[i] == b.Size[i] && a.Axis[i] == b.Axis[i];
    }
    return e;
}

bool Finite(const cMat4 &M) {
    for (int i = 0; i < 16; i++) {
        if (!std::isfinite((&M.m[0][0])[i])) {
            return false;
        }
    }
    return true;
}

// VisibleGrid is a static shared with everything else in the process, and tests here change it, so
// the value found at the start is put back at the end. The camera starts on the Z axis; a test
// that needs another view calls LookFrom before it makes its placer.
class CubePlacerTest : public widgettest::WidgetView {
protected:
    void SetUp() override {
        WidgetView::SetUp();
        Grid = GeneralPen::VisibleGrid;
        LookFrom({0, 0, 300});
    }
    void TearDown() override {
        GeneralPen::VisibleGrid = Grid;
        WidgetView::TearDown();
    }
    // SetupVPTM follows every change of the viewer, so that window points computed afterwards
    // belong to the new view.
    void LookFrom(const cVec3 &Eye) {
        m_Viewer.SetLookAtViewProjection(Eye, {0, 0, 0}, 60, comms::cRect(0, 0, VW, VH), 1, 5000);
        SetupVPTM();
    }
    // The mouse at the pixel nearest m (the window's pointer is whole pixels).
    static void MouseAt(const cVec2 &m) { Mouse({std::round(m.x), std::round(m.y)}); }
    // Holds h and moves the mouse from its place to To in Steps events, one frame each, then
    // lets go in a last frame.
    static void Drag(CubePlacer &p, BaseDrawingPrim *h, cVec2 From, cVec2 To, int Steps) {
        // One frame runs with the mouse already at the start, so the jump to the handle is not
        // taken for part of the drag. Captured is then set directly, which frees the tests from
        // which handle the pointer would pick where several overlap.
        MouseAt(From);
        p.Render();
        h->Captured = true;
        Left(true);
        for (int i = 1; i <= Steps; i++) {
            MouseAt(From + (To - From) * (float(i) / float(Steps)));
            p.Render();
        }
        // The release takes effect in a frame of its own, with the mouse still at To; checks after
        // the drag see the state once the handle has been let go.
        Left(false);
        p.Render();
    }
    // The first frames of a placer: handles made and laid out, nothing held.
    static void Start(CubePlacer &p) {
        // The pointer is parked near the window's corner, away from the handles at the centre.
        Mouse({5, 5});
        p.Render();
        p.Render();
    }
    float Grid = 1;
};

TEST_F(CubePlacerTest, DragsReshapeTheBoxAndTheTransformsCarryTheChange) {
    struct Row {
        const char *Why;
        // A function and not a pointer, because each row makes its own placer and the handles do
        // not exist while the table is being written. To is a function for the same reason, and
        // because window points depend on the camera.
        std::function<BaseDrawingPrim *(CubePlacer &)> Handle;
        std::function<cVec2(CubePlacer &, cVec2)> To; // from the handle's window point
        bool Shift, MoveOnly;
        cVec3 Center;
        float Size[3];
        float SizeTol; // relative, with 1e-6 absolute; the mouse moves in whole pixels
    } Rows[] = {
        {"face +u to twice its distance doubles the size along u, the centre stays",
         [](CubePlacer &p) { return p.Faces[0]; }, [](CubePlacer &, cVec2) { return At({125, 0, 0}); }, false, false,
         {0, 0, 0}, {100, 50, 50}, 0.01f},
        {"the uniform cube straight up changes nothing", [](CubePlacer &p) { return p.UniformCube; },
         [](CubePlacer &, cVec2 a) { return a + cVec2{0, -100}; }, false, false, {0, 0, 0}, {50, 50, 50}, 1e-4f},
        {"the uniform cube 100 pixels right multiplies the sizes by e", [](CubePlacer &p) { return p.UniformCube; },
         [](CubePlacer &, cVec2 a) { return a + cVec2{100, 0}; }, false, false, {0, 0, 0},
         {50 * 2.7182818f, 50 * 2.7182818f, 50 * 2.7182818f}, 0.01f},
        {"an arrow with Shift moves the box in whole grid steps", [](CubePlacer &p) { return p.Arrows[0]; },
         [](CubePlacer &p, cVec2) { return At(p.Arrows[0]->Pos + cVec3(37, 0, 0)); }, true, false, {30, 0, 0},
         {50, 50, 50}, 0},
        {"a face handle dragged to the centre's pixel leaves a small finite size",
         [](CubePlacer &p) { return p.Faces[0]; }, [](CubePlacer &, cVec2) { return At({0, 0, 0}); }, false, false,
         {0, 0, 0}, {0.5f, 50, 50}, 1.0f},
        {"move-only: the box moves", [](CubePlacer &p) { return p.Arrows[2]; },
         [](CubePlacer &p, cVec2) { return At(p.Arrows[2]->Pos + cVec3(0, 20, 0)); }, false, true, {0, 20, 0},
         {50, 50, 50}, 0},
    };
    for (const Row &r : Rows) {
        // The face handles rest at 1.25 times the largest size, 62.5 for a size of 50; pulling one
        // out to 125 doubles the distance and so the size, to 100. With a grid of 10, an arrow
        // pulled by 37 under Shift moves the box by three whole steps, 30.
        GeneralPen::VisibleGrid = 10;
        CubePlacer p;
        p.MoveOnly = r.MoveOnly;
        Start(p);
        // The box before the drag is kept to check afterwards that the transform maps it onto the
        // new one.
        CP_State Before;
        p.CreateCPState(Before);
        BaseDrawingPrim *h = r.Handle(p);
        ASSERT_NE(h, nullptr) << r.Why;
        const cVec2 From = At(h->Pos);
        // Shift goes down before the drag and up after its last frame, so that every frame of the
        // drag, the release included, sees the same key state.
        Key(16, r.Shift);
        Drag(p, h, From, r.To(p, From), 8);
        Key(16, false);
        EXPECT_FALSE(p.Captured()) << r.Why;
        // The floor depends on the largest size, so it is worked out from the sizes after the
        // drag.
        const float m0 = std::max({p.Size[0], p.Size[1], p.Size[2]});
        for (int a = 0; a < 3; a++) {
            // With Shift the centre must land on the grid exactly; without it, half a unit allows
            // for the mouse moving in whole pixels.
            EXPECT_NEAR(p.Center[a], r.Center[a], r.Shift ? 0.0f : 0.5f) << r.Why;
            EXPECT_NEAR(p.Size[a], r.Size[a], r.SizeTol * r.Size[a] + 1e-6f) << r.Why << ", axis " << a;
            EXPECT_TRUE(std::isfinite(p.Size[a]) && p.Size[a] >= ExtentFloor(m0)) << r.Why;
            EXPECT_TRUE(std::isfinite(p.RefDist[a]) && p.RefDist[a] >= ExtentFloor(m0)) << r.Why;
        }
        const float m = std::max({p.Size[0], p.Size[1], p.Size[2]});
        // Handle 1 was not dragged, yet it must follow: after the release the layout puts it at
        // 1.25 times the new largest size on the minus side.
        EXPECT_NEAR((p.Faces[1]->Pos - (p.Center - p.Axis[0] * 1.25f * m)).Length(), 0, 1e-3f * m)
            << r.Why << ": -u follows at the layout";
        CP_State After;
        p.CreateCPState(After);
        if (r.MoveOnly) {
            // In move-only mode the box itself moves but no transform is recorded, so both
            // matrices stay at identity.
            EXPECT_TRUE(p.Transform3 == cMat4::Identity) << r.Why;
            EXPECT_TRUE(p.GlobalTransform == cMat4::Identity) << r.Why;
        } else {
            // Finiteness is checked on its own because the largest corner distance cannot reveal
            // NaN: std::max keeps the earlier value when compared with it.
            EXPECT_TRUE(Finite(p.Transform3)) << r.Why;
            EXPECT_LT(CornerError(p.Transform3, Before, After), 1e-3f * m) << r.Why;
            // The placer is new and has made one drag, so the transform of the drag and the
            // accumulated one agree.
            EXPECT_TRUE(cMat4::Equals(p.GlobalTransform, p.Transform3, 1e-6f)) << r.Why;
        }
    }
}

TEST_F(CubePlacerTest, AHandleHeldOnTheCentreStaysFiniteAndCanGrowAgain) {
    CubePlacer p;
    Start(p);
    CubePrim *f = p.Faces[0];
    auto Check = [&p](const char *When) {
        EXPECT_TRUE(std::isfinite(p.Size[0]) && p.Size[0] >= ExtentFloor(50)) << When;
        EXPECT_TRUE(std::isfinite(p.RefDist[0]) && p.RefDist[0] >= ExtentFloor(50)) << When;
        EXPECT_TRUE(Finite(p.Transform3)) << When;
        cMat4 Inv;
        // A size of exactly zero would put a zero scale into the transform and make it singular;
        // no later drag could then bring the box back.
        EXPECT_TRUE(cMat4::Invert(p.Transform3, &Inv)) << When;
    };
    MouseAt(At(f->Pos));
    p.Render();
    f->Captured = true;
    Left(true);
    MouseAt(At({0, 0, 0}));
    p.Render();
    // Exactly on the centre, where a drag onto it leaves the handle, for two steps.
    f->Pos = p.Center, f->Distance = 0;
    p.Process();
    EXPECT_FLOAT_EQ(p.Size[0], ExtentFloor(50)) << "the axis stops at the floor";
    p.Process();
    EXPECT_FLOAT_EQ(p.Size[0], ExtentFloor(50)) << "and stays there";
    Check("on the centre");
    // 62.5 is where the handle rested at size 50, so dragging it back there must restore 50, give
    // or take the rounding to pixels.
    MouseAt(At({62.5f, 0, 0}));
    p.Render();
    Check("dragged out again");
    EXPECT_NEAR(p.Size[0], 50.0f, 1.0f) << "the axis grows back with the handle";
    Left(false);
    p.Render();
}

TEST_F(CubePlacerTest, AQuarterTurnAboutVTurnsUAndWAndTheTransformMapsTheBox) {
    // The camera looks down from above, so the circle about Y that the drag follows is seen open
    // and not edge-on.
    LookFrom({0, 300, 100});
    CubePlacer p;
    Start(p);
    CP_State Before;
    p.CreateCPState(Before);
    RotatorPrim *r = p.Rotators[0];
    ASSERT_EQ(r->Axis, cVec3::AxisY);
    MouseAt(At(r->Pos));
    p.Render();
    r->Captured = true;
    Left(true);
    // Shift turns in steps of 45 degrees for three times the angle dragged: 38 degrees of arc
    // give two steps.
    Key(16, true);
    // The mouse follows a circle in the XZ plane with the rotator's own distance as radius, 4.75
    // degrees for each of the eight events, so that no frame has to judge a large jump.
    const float R = r->Distance;
    for (int i = 1; i <= 8; i++) {
        const float t = 38.0f * float(i) / 8.0f * 3.14159265f / 180.0f;
        MouseAt(At(cVec3(std::cos(t), 0, std::sin(t)) * R));
        p.Render();
    }
    // The last frame runs without Shift and without the button; the stepped turn must outlast it.
    Key(16, false);
    Left(false);
    p.Render();
    EXPECT_NEAR(cVec3::Dot(p.Axis[1], cVec3::AxisY), 1.0f, 1e-6f) << "v is kept";
    // The sense of the turn is left open by taking absolute values. The triple product below then
    // rules out a mirrored frame, which absolute values alone would let through.
    EXPECT_NEAR(std::fabs(cVec3::Dot(p.Axis[0], Before.Axis[2])), 1.0f, 1e-5f) << "u turned onto w";
    EXPECT_NEAR(std::fabs(cVec3::Dot(p.Axis[2], Before.Axis[0])), 1.0f, 1e-5f) << "w turned onto u";
    EXPECT_NEAR(cVec3::Dot(cVec3::Cross(p.Axis[0], p.Axis[1]), p.Axis[2]), 1.0f, 1e-5f) << "still right-handed";
    CP_State After;
    p.CreateCPState(After);
    EXPECT_LT(CornerError(p.Transform3, Before, After), 1e-4f);
}

// A frame step may run again with the mouse unmoved, so movement has to be counted once: if the
// step applied the same distance again, the box would creep and the transforms would pile up while
// a handle is held still.
TEST_F(CubePlacerTest, TwoFrameStepsInARowChangeNothingTheSecondTime) {
    struct Row {
        const char *Why;
        std::function<BaseDrawingPrim *(CubePlacer &)> Handle;
        cVec2 Step;
    } Rows[] = {
        {"face", [](CubePlacer &p) { return p.Faces[2]; }, {0, -30}},
        {"uniform cube", [](CubePlacer &p) { return p.UniformCube; }, {40, 10}},
        {"arrow", [](CubePlacer &p) { return p.Arrows[1]; }, {-25, 0}},
        {"rotator about w", [](CubePlacer &p) { return p.Rotators[2]; }, {30, 10}},
        {"circle rotator", [](CubePlacer &p) { return p.CircleRotator; }, {0, 30}},
    };
    for (const Row &r : Rows) {
        CubePlacer p;
        Start(p);
        BaseDrawingPrim *h = r.Handle(p);
        // The circle rotator is centred on the box, so it is taken on its rim, at its radius along
        // X; the other handles are taken at their own position.
        const cVec2 From = r.Handle(p) == p.CircleRotator ? At({p.CircleRotator->Radius, 0, 0}) : At(h->Pos);
        MouseAt(From);
        p.Render();
        h->Captured = true;
        Left(true);
        MouseAt(From + r.Step);
        p.Render();
        CP_State s1;
        p.CreateCPState(s1);
        const cMat4 T1 = p.Transform3, G1 = p.GlobalTransform;
        // Process is called directly, with the button still down and the mouse where it was. All
        // comparisons after it are exact.
        p.Process();
        CP_State s2;
        p.CreateCPState(s2);
        EXPECT_TRUE(Same(s1, s2)) << r.Why;
        EXPECT_TRUE(T1 == p.Transform3) << r.Why;
        EXPECT_TRUE(G1 == p.GlobalTransform) << r.Why;
        // Without this the test could pass on a drag that did nothing in either step.
        EXPECT_FALSE(T1 == cMat4::Identity) << r.Why << ": the drag changed something";
        Left(false);
        p.Render();
    }
}

TEST_F(CubePlacerTest, AutomaticSizeKeepsAHundredPixelsUntilSizedByTheUser) {
    // The box's extent along the camera's right direction, in pixels.
    auto Pixels = [](const CubePlacer &p) {
        const cVec3 Right = GetViewer()->m_Right;
        return (At(p.Center + Right * p.Size[0]) - At(p.Center)).Length();
    };
    for (bool Keep : {false, true}) {
        CubePlacer p;
        p.AutoSize = true;
        p.KeepOrientation = Keep;
        // The axes are given as Y, Z, X, a turned frame, so it can be told whether the frame was
        // kept or set back to the world's. The translation put into Transform3 serves the same
        // end: it survives when the orientation is kept and goes back to identity otherwise.
        p.SetParams({0, 0, 0}, cVec3::AxisY, cVec3::AxisZ, cVec3::AxisX, 50, 50, 50);
        p.Transform3 = cMat4::Translation(1, 2, 3);
        float Last = 0;
        // Size on screen falls with distance, so 100 pixels need twice the size at 600 as at 300,
        // and a quarter of that at 150. Each zoom must therefore give a new size.
        for (float z : {300.0f, 600.0f, 150.0f}) {
            LookFrom({0, 0, z});
            Start(p);
            EXPECT_NEAR(Pixels(p), 100.0f, 0.5f) << "zoomed to " << z;
            EXPECT_NE(p.Size[0], Last);
            Last = p.Size[0];
        }
        EXPECT_EQ(p.Axis[0], Keep ? cVec3::AxisY : cVec3::AxisX) << "keep orientation " << Keep;
        EXPECT_EQ(p.Transform3 == cMat4::Identity, !Keep) << "keep orientation " << Keep;
        // From here on the camera no longer decides: at 900 the box must hold exactly the size it
        // had at 150.
        p.SizedByUser = true;
        LookFrom({0, 0, 900});
        Start(p);
        EXPECT_EQ(p.Size[0], Last) << "sized by the user, the box keeps its size";
    }
}

// Moves, turns and scalings put through the owners' path (a snapshot, SetParams, then
// ProcessTransforms with force) against the same steps composed with Eigen, column vectors:
// scaling along each old axis about the old centre, the turn about the new centre, the move.
// No step both moves and turns (no handle does), so the first box also maps onto the last.
TEST_F(CubePlacerTest, TheAccumulatedTransformMatchesEigensComposition) {
    // Takes the state by value and turns its axes alone; centre and sizes stay as they were.
    auto Turned = [](CP_State s, cVec3 Axis, float Degrees) {
        const cMat4 R = cMat4::Rotation(cVec3::Normalize(Axis), Degrees);
        for (cVec3 &a : s.Axis) {
            a = cVec3::TransformNormal(a, R);
        }
        return s;
    };
    CubePlacer p;
    // Each state builds on the one before, so s carries its changes along; the comma puts a change
    // and its push into one statement. Some steps change a size together with a turn or a move,
    // which makes the order of the parts matter.
    std::vector<CP_State> Steps;
    CP_State s;
    Steps.push_back(s);
    s.Center = {10, -5, 3}, Steps.push_back(s);
    s = Turned(s, {1, 2, 3}, 30), Steps.push_back(s);
    s.Size[0] = 80, s.Size[1] = 50, s.Size[2] = 20, Steps.push_back(s);
    s = Turned(s, {0, -1, 2}, 75), s.Size[1] = 65, Steps.push_back(s);
    s.Center = {-4, 7, 12}, s.Size[2] = 60, Steps.push_back(s);
    s = Turned(s, {1, 0, 0}, -50), s.Size[0] = 40, s.Size[2] = 35, Steps.push_back(s);

    auto V = [](const cVec3 &v) { return Eigen::Vector3f(v.x, v.y, v.z); };
    Eigen::Affine3f A = Eigen::Affine3f::Identity();
    for (size_t i = 1; i < Steps.size(); i++) {
        const CP_State &o = Steps[i - 1], &n = Steps[i];
        p.SetParams(n.Center, n.Axis[0], n.Axis[1], n.Axis[2], n.Size[0], n.Size[1], n.Size[2]);
        // The placer already holds the new box after SetParams, so the old one has to be handed
        // over for the change to be worked out.
        p.ProcessTransforms(o, true);
        Eigen::Matrix3f O, N;
        // With the axes as columns, N * O.inverse() carries each old axis onto the new one of the
        // same number.
        for (int a = 0; a < 3; a++) {
            O.col(a) = V(o.Axis[a]);
            N.col(a) = V(n.Axis[a]);
        }
        Eigen::Affine3f S = Eigen::Affine3f::Identity();
        for (int a = 0; a < 3; a++) {
            const Eigen::Vector3f d = V(o.Axis[a]).normalized();
            // The ratio of new to old size, for example 65 / 50 = 1.3 along the second axis in the
            // fourth step.
            const float k = n.Size[a] / o.Size[a];
            // Stretches by k along the unit vector d and leaves everything at right angles to it
            // alone. As the old axes are perpendicular, the order of the three scalings makes no
            // difference.
            const Eigen::Matrix3f L = Eigen::Matrix3f::Identity() + (k - 1) * d * d.transpose();
            S = Eigen::Translation3f(V(o.Center)) * Eigen::Affine3f(L) * Eigen::Translation3f(-V(o.Center)) * S;
        }
        const Eigen::Affine3f X = Eigen::Translation3f(V(n.Center)) * Eigen::Affine3f(Eigen::Matrix3f(N * O.inverse())) *
                                  Eigen::Translation3f(-V(n.Center));
        const Eigen::Affine3f T(Eigen::Translation3f(V(n.Center) - V(o.Center)));
        // Column vectors apply the rightmost factor first: everything so far, then the scaling,
        // the turn and the move. Swapping S and X would scale along axes that have already turned.
        A = T * X * S * A;
    }
    const Eigen::Matrix4f E = A.matrix();
    // The error of each entry is relative where the expected value is above 1 and absolute below
    // it, so large translations and entries near zero are both judged fairly.
    float Worst = 0;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            // Row vectors: our M is Eigen's matrix transposed.
            const float d = std::fabs(p.Transform3.m[r][c] - E(c, r)) / std::max(1.0f, std::fabs(E(c, r)));
            Worst = std::max(Worst, d);
        }
    }
    EXPECT_LT(Worst, 1e-5f);
    // Tolerance 0: both matrices began at identity and took the same steps, so they must agree
    // exactly.
    EXPECT_TRUE(cMat4::Equals(p.GlobalTransform, p.Transform3, 0));
    EXPECT_LT(CornerError(p.Transform3, Steps.front(), Steps.back()), 1e-3f) << "the first box onto the last";
}

// For the first row the point (1, 2, 3) stays put, and (2, 2, 3), one unit along X, goes to (3, 2,
// 3). The last row has k = -1, a mirror through the point. The remaining probe lies to the side of
// the direction and must not move.
TEST(GetDirScale, ScalesAlongTheDirectionAboutThePointOnly) {
    struct Row {
        cVec3 p, d;
        float k;
    } Rows[] = {
        {{1, 2, 3}, {1, 0, 0}, 2}, {{0, 0, 0}, {0, 1, 0}, 0.5f}, // along world Y: the side axis comes from X
        {{-4, 5, 1}, cVec3::Normalize({1, 1, 1}), 3}, {{2, 2, 2}, {0, 0, 1}, -1},
    };
    for (const Row &r : Rows) {
        const cMat4 M = GetDirScale(r.p, r.d, r.k);
        EXPECT_LT((cVec3::TransformCoordinate(r.p, M) - r.p).Length(), 1e-5f) << "the point stays";
        EXPECT_LT((cVec3::TransformCoordinate(r.p + r.d, M) - (r.p + r.d * r.k)).Length(), 1e-5f);
        // The fixed vector is parallel to none of the directions in the table, so the cross
        // product cannot vanish and has a proper unit length after Normalize.
        const cVec3 Across = cVec3::Normalize(cVec3::Cross(r.d, cVec3(0.3f, 0.7f, -0.2f)));
        EXPECT_LT((cVec3::TransformCoordinate(r.p + Across, M) - (r.p + Across)).Length(), 1e-5f);
    }
    EXPECT_TRUE(GetDirScale({1, 2, 3}, {1, 0, 0}, 1) == cMat4::Identity);
    EXPECT_TRUE(GetDirScale({1, 2, 3}, {0, 0, 0}, 2) == cMat4::Identity) << "no direction, no scaling";
}

TEST_F(CubePlacerTest, HandlesAreMadeOnceInOrderWithTheirColoursAndLinks) {
    CubePlacer p;
    EXPECT_FALSE(p.HandlesMade());
    p._init();
    // The second call must find the handles made and add nothing, or the count below would double.
    p._init();
    ASSERT_EQ(p.Elements.Count(), 27);
    // The order in Elements is part of what is checked: the disc first, then arrows, rotators and
    // faces axis by axis, and the lines last. The total is 1 disc, 6 arrows, 1 circle, 6 rotators,
    // 6 faces, 1 uniform cube and 6 lines.
    const BaseDrawingPrim *Order[27] = {p.CenterDisc, p.Arrows[0], p.Arrows[1], p.CircleRotator, p.Rotators[0],
                                        p.Rotators[1], p.Faces[0], p.Faces[1], p.Arrows[2], p.Arrows[3],
                                        p.Rotators[2], p.Rotators[3], p.Faces[2], p.Faces[3], p.Arrows[4],
                                        p.Arrows[5], p.Rotators[4], p.Rotators[5], p.Faces[4], p.Faces[5],
                                        p.UniformCube, p.Lines[0], p.Lines[1], p.Lines[2], p.Lines[3],
                                        p.Lines[4], p.Lines[5]};
    const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF, L = 0xFFA0A000;
    // Arrows and faces carry the colour of the axis they lie on, rotators that of the axis they
    // turn about; so the pair at +-u is green. The disc's alpha of 0x30 makes it mostly
    // transparent.
    const uint32_t Colours[27] = {0x30FFFFFF, R, R, W, G, G, R, R, G, G, B, B, G, G, B, B, R, R, B, B, W, L, L, L, L, L, L};
    for (int i = 0; i < 27; i++) {
        EXPECT_EQ(p.Elements[i], Order[i]) << i;
        EXPECT_EQ(Order[i]->Color, Colours[i]) << i;
    }
    EXPECT_TRUE(p.CenterDisc->LowPriority);
    EXPECT_EQ(p.CenterDisc->Radius, 100.0f);
    EXPECT_EQ(p.CircleRotator->Centre, p.CenterDisc);
    for (int k = 0; k < 6; k++) {
        // Handles come in pairs: k / 2 is the axis, an even k its plus side and an odd k its minus
        // side. The next axis wraps round, so k = 5 stands at -w with u as its next axis.
        const float s = k % 2 == 0 ? 1.0f : -1.0f;
        const cVec3 &Own = p.Axis[k / 2], &Next = p.Axis[(k / 2 + 1) % 3];
        EXPECT_EQ(p.Arrows[k]->Base, p.CenterDisc);
        EXPECT_EQ(p.Arrows[k]->Direction, Own * s);
        EXPECT_FLOAT_EQ(p.Arrows[k]->Length, 80.0f);
        EXPECT_EQ(p.Rotators[k]->Centre, p.CenterDisc);
        EXPECT_EQ(p.Rotators[k]->Axis, Next) << "the rotators at +-u turn about v, +-v about w, +-w about u";
        EXPECT_FLOAT_EQ(p.Rotators[k]->Distance, 90.0f);
        EXPECT_EQ(p.Faces[k]->Centre, p.CenterDisc);
        EXPECT_EQ(p.Faces[k]->Up, Next);
        EXPECT_FLOAT_EQ(p.Faces[k]->Distance, 62.5f);
    }
    // Each line runs in the plus direction of its axis: from the centre to the arrow on the plus
    // side, or from the arrow on the minus side to the centre.
    const BaseDrawingPrim *Ends[6][2] = {{p.CenterDisc, p.Arrows[0]}, {p.Arrows[1], p.CenterDisc},
                                         {p.CenterDisc, p.Arrows[2]}, {p.Arrows[3], p.CenterDisc},
                                         {p.CenterDisc, p.Arrows[4]}, {p.Arrows[5], p.CenterDisc}};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(p.Lines[i]->First, Ends[i][0]) << i;
        EXPECT_EQ(p.Lines[i]->Second, Ends[i][1]) << i;
    }
}

// The floor follows the largest usable size: 80 in the first row and 2 in the second, where a
// negative and a tiny size are both raised. NaN and infinity are left out of that choice and
// raised like any other bad size, so the third row's floor comes from 30. With nothing usable an
// absolute least size of 1e-4 remains.
TEST_F(CubePlacerTest, SizesGivenBelowTheFloorAreRaisedToIt) {
    CubePlacer p;
    struct Row {
        float s[3];
        float Want[3];
    } Rows[] = {
        {{0, 40, 80}, {ExtentFloor(80), 40, 80}},
        {{-5, 1e-9f, 2}, {ExtentFloor(2), ExtentFloor(2), 2}},
        {{NAN, 30, INFINITY}, {ExtentFloor(30), 30, ExtentFloor(30)}},
        {{0, 0, 0}, {1e-4f, 1e-4f, 1e-4f}},
    };
    for (const Row &r : Rows) {
        p.SetParams({0, 0, 0}, cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ, r.s[0], r.s[1], r.s[2]);
        for (int a = 0; a < 3; a++) {
            EXPECT_FLOAT_EQ(p.Size[a], r.Want[a]) << r.s[0] << " " << r.s[1] << " " << r.s[2];
        }
    }
}

} // namespace
