// The line gizmo in a hidden window looking down -Z at the origin: its length and side axes,
// the class mask and panel, clicks, hover, typed entries and their one-frame life, the typed
// transform held against Eigen's composition of the same rotations, moves and scalings, and
// shots of its four looks told apart by pixel colours ("LineGizmo.<look>.png" in the working
// folder).
#include "app/MC/prims/SimpleHandlers.h"
#include "app/reflection/BaseClass.h"
#include "app/render/RenderSystem.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cRender.h"
#include "tests/app/MC/WidgetView.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

using comms::cMat4;
using comms::cRender;
using comms::cVec3;

namespace {

// Relative where it goes through Near, absolute where it goes straight to EXPECT_NEAR or
// cMat4::Equals.
constexpr float Tol = 1e-4f;

// The gizmo lies along world X through the origin, 100 long, side axes Y and Z.
class LineGizmo : public widgettest::WidgetView {
protected:
    void SetUp() override {
        // The base class sets up the window and view first. Axe1 is static, so a value written by
        // one test would still be there in the next; setting it here gives each test the same side
        // axis, at right angles to the line.
        WidgetView::SetUp();
        h.Pivot1 = {-40, 0, 0};
        h.Pivot2 = {60, 0, 0};
        StrightHandlers::Axe1 = cVec3::AxisY;
        h.Active = true;
    }
    // One frame with the pointer at world point p and the left button as given.
    void Frame(const cVec3 &p, bool Down = false) {
        // Pointer and button have to be in place before Render, which works out the hover and any
        // drag from them. The button state goes to two places, the window and Widgets::lPressed.
        // Down defaults to false, so a plain Frame(p) after a click also ends the drag.
        Mouse(At(p));
        Left(Down);
        Widgets::lPressed = Down;
        h.Render();
    }
    // gtest builds a new fixture for each test, so this object starts afresh every time, unlike
    // the static side axes.
    StrightHandlers h;
};

// The allowance grows with the size of the expected vector b: for a length of 100 it is 1e-4 x
// 101, about 0.01, while near zero it stays at 1e-4.
bool Near(const cVec3 &a, const cVec3 &b, float t = Tol) { return (a - b).Length() <= t * (1 + b.Length()); }

TEST_F(LineGizmo, LengthAndAxisCommandsKeepAnOrthonormalFrame) {
    struct Row {
        cVec3 P1, P2;
        // Null stands for a plain NormalizeLength, so one table covers both the commands and the
        // bare length rule.
        void (StrightHandlers::*Command)();
        cVec3 Direction;
        const char *Why;
    } Rows[] = {
        {{5, 5, 5}, {5, 5, 5}, nullptr, {1, 0, 0}, "equal ends: world X"},
        {{0, 0, 0}, {3, 0, 4}, nullptr, {0.6f, 0, 0.8f}, "direction kept"},
        {{1, 2, 3}, {6, 2, 3}, &StrightHandlers::ToY, {0, 1, 0}, "y of exactly 0 points +Y"},
        {{1, 2, 3}, {6, -1, 3}, &StrightHandlers::ToY, {0, -1, 0}, "sign of the y component"},
        {{0, 0, 0}, {0, 0, -9}, &StrightHandlers::ToZ, {0, 0, -1}, "-Z"},
        {{0, 0, 0}, {0, 4, 0}, &StrightHandlers::ToX, {1, 0, 0}, "x of 0 points +X"},
    };
    for (const Row &r : Rows) {
        // Only the ends are reset per row; the static side axes carry over from the row before. A
        // side axis still equal to the starting Y would fail the dot product check in the ToY
        // rows, so the commands have to rebuild it.
        h.Pivot1 = r.P1, h.Pivot2 = r.P2;
        if (r.Command != nullptr) {
            (h.*r.Command)();
        } else {
            h.NormalizeLength();
        }
        // The first end stays put and the second is placed GizmoLength away. The ends (0,0,0) and
        // (3,0,4) are 5 apart, which gives the direction (0.6, 0, 0.8) whatever the old length
        // was.
        EXPECT_TRUE(Near(h.Pivot2, r.P1 + r.Direction * h.GizmoLength)) << r.Why;
        const cVec3 D = cVec3::Normalize(h.Pivot2 - h.Pivot1);
        const cVec3 &A1 = StrightHandlers::Axe1, &A2 = StrightHandlers::Axe2;
        EXPECT_NEAR(A1.Length(), 1, Tol) << r.Why;
        EXPECT_NEAR(cVec3::Dot(A1, D), 0, Tol) << r.Why;
        // The order of the cross product fixes the handedness: a line along X with Axe1 = Y must
        // give Axe2 = +Z, not -Z.
        EXPECT_TRUE(Near(A2, cVec3::Cross(D, A1))) << r.Why << ": right-handed";
    }
}

TEST_F(LineGizmo, ScreenBasedLengthFollowsTheViewAndKeepsItsLengthBehindTheEye) {
    h.ScreenBased = true;
    // The camera sits at z = 100 looking at the origin.
    struct Row {
        cVec3 P1;
        bool Kept;
        const char *Why;
    } Rows[] = {
        {{0, 0, 0}, false, "in front: about 2.5 x GizmoLength pixels"},
        {{0, 0, 100}, true, "on the eye"},
        {{0, 0, 150}, true, "behind the eye"},
    };
    for (const Row &r : Rows) {
        h.Pivot1 = r.P1;
        // An old length of 33 makes a kept length easy to tell from a newly computed one.
        h.Pivot2 = r.P1 + cVec3(33, 0, 0);
        h.NormalizeLength();
        const float L = (h.Pivot2 - h.Pivot1).Length();
        // Projecting a point that lies on the eye means dividing by a depth of 0, so an unguarded
        // length would come out infinite or not a number.
        EXPECT_TRUE(std::isfinite(L)) << r.Why;
        if (r.Kept) {
            EXPECT_NEAR(L, 33, Tol * 33) << r.Why;
        } else {
            // WorldToScreenSpace overwrites its argument, so copies are projected and the gizmo's
            // own ends stay in world space. The length is then compared in pixels, to within one
            // pixel.
            cVec3 a = h.Pivot1, b = h.Pivot2;
            WorldToScreenSpace(a);
            WorldToScreenSpace(b);
            EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), 2.5f * h.GizmoLength, 1) << r.Why;
        }
    }
}

TEST_F(LineGizmo, ClassMaskSelectsTheFieldsOfTheStateAndInactiveShowsOnlyTheSeparator) {
    // PresetFlag sets every bit, even on an inactive gizmo. Otherwise an inactive one gives 0x400,
    // line mode gives 0x40 whatever Mode holds, and the rest give 0x40 | (1 << Mode): mode 2 is
    // 0x40 | 4 = 0x44.
    struct Row {
        bool Active, Line, Preset;
        int Mode;
        unsigned Mask;
    } Rows[] = {
        {false, false, true, 0, 0xFFFFFFFFu}, {true, true, false, 2, 0x40}, {true, false, false, 0, 0x41},
        {true, false, false, 1, 0x42},        {true, false, false, 2, 0x44}, {false, false, false, 1, 0x400},
    };
    for (const Row &r : Rows) {
        h.Active = r.Active, h.LineMode = r.Line, h.PresetFlag = r.Preset, h.Mode = r.Mode;
        EXPECT_EQ(h.GetClassMask(), r.Mask) << r.Active << r.Line << r.Preset << r.Mode;
    }
    h.Active = false;
    h.PresetFlag = false;
    // Registration happens once, yet the count goes from 1 to 29 when PresetFlag changes
    // afterwards. The mask is therefore applied when the elements are counted, not when they are
    // registered.
    h.RegisterMembers();
    ASSERT_EQ(h.GetAmountOfElements(), 1);
    EXPECT_STREQ(h.GetElementID(0), "D");
    h.PresetFlag = true;
    EXPECT_EQ(h.GetAmountOfElements(), 29) << "every reflected entry";
    h.PresetFlag = false;
    EXPECT_FALSE(h.OnClick());
}

TEST_F(LineGizmo, ModeButtonCyclesWithoutADragAndLineModeHoversNoHandle) {
    // The first handle's outer half: its inner half lies under the larger second handle as the
    // camera sees it.
    const cVec3 Button(-10, 0, 0), FirstHandle(43, 0, 0), FirstEnd(-40, 0, 0);
    for (int Expected : {1, 2, 0}) {
        // OnClick acts on the handle found hot by the latest frame, so each click needs a frame
        // with the pointer on the button first.
        Frame(Button);
        ASSERT_EQ(h.HotHandle, 1);
        EXPECT_TRUE(h.OnClick());
        // The mode steps 0 to 1 to 2 and wraps back to 0. The click is taken, yet DragHandle stays
        // at -1 and nothing is marked as changed, so a mode click can't leave a drag running.
        EXPECT_EQ(h.Mode, Expected);
        EXPECT_EQ(h.DragHandle, -1);
        EXPECT_FALSE(h.Changed);
    }
    Frame(FirstHandle);
    EXPECT_EQ(h.HotHandle, 2) << "the move handle";
    // The same two points gave handles 1 and 2 just above, so a result of 0 here comes from line
    // mode and not from a pointer that missed.
    h.LineMode = true;
    for (const cVec3 &p : {Button, FirstHandle}) {
        Frame(p);
        EXPECT_EQ(h.HotHandle, 0) << p.x;
        EXPECT_FALSE(h.OnClick()) << p.x;
    }
    Frame(FirstEnd);
    EXPECT_EQ(h.HotHandle, 4) << "the ends stay";
}

TEST_F(LineGizmo, DraggingTheFirstEndMovesBothEndsAndCommitsOnRelease) {
    // A drag takes four steps: a frame to make the end hot, the click to capture it, a frame with
    // the button held to move it, and a frame with the button up to finish.
    Frame({-40, 0, 0});
    ASSERT_EQ(h.HotHandle, 4);
    ASSERT_TRUE(h.OnClick());
    Frame({-30, 5, 0}, true);
    // The window is small: the pointer lands within a pixel (about 2.5 units) of the point.
    EXPECT_LT((h.Pivot1 - cVec3(-30, 5, 0)).Length(), 3) << h.Pivot1.x << " " << h.Pivot1.y;
    // The check is far tighter than the one on the position, 0.01 against 3 units: wherever the
    // pointer lands, both ends take the same step and the difference between them stays exact.
    EXPECT_TRUE(Near(h.Pivot2 - h.Pivot1, {100, 0, 0})) << "both ends move by the same step";
    EXPECT_EQ(h.HotHandle, 4);
    // The button is let go far from the end, so it is the release that ends the drag, not the
    // pointer's return to a handle.
    Frame({0, 30, 0});
    EXPECT_EQ(h.DragHandle, -1);
    EXPECT_FALSE(h.Changed);
}

TEST_F(LineGizmo, TypedSpinActsOnceAndReadsZeroFromTheNextFrame) {
    // A typed entry is just a field written between frames; the next Render uses it up. The
    // pointer stays 40 units above the line so that no hover takes part.
    h.Spin = 90;
    Frame({0, 40, 0});
    // The line lies along X, so spin is a turn about the X direction through the first end.
    const cMat4 Spun = cMat4::RotationAt(h.Pivot1, cVec3::AxisX, 90);
    EXPECT_TRUE(cMat4::Equals(h.Transform, Spun, Tol));
    EXPECT_TRUE(h.Changed);
    EXPECT_EQ(h.Spin, 0);
    // Were the entry applied again, the turn would grow from 90 to 180 degrees and the comparison
    // with Spun would fail. A second pass shows that the state has settled.
    for (int k = 0; k < 2; k++) {
        Frame({0, 40, 0});
        EXPECT_EQ(h.Spin, 0);
        EXPECT_TRUE(cMat4::Equals(h.Transform, Spun, Tol)) << "committed, not applied again";
        EXPECT_FALSE(h.Changed);
    }
}

TEST_F(LineGizmo, ScaleEntriesReplaceMovesAndRotationsAndUnusableScalesChangeNothing) {
    struct Row {
        cVec3 Move;
        float Spin, DirScale, OvrScale;
        bool Moved;
        const char *Why;
    } Rows[] = {
        {{5, 0, 0}, 30, 2, 1, true, "direction scaling replaces the move and spin"},
        {{0, 7, 0}, 45, 1, 3, true, "uniform scaling replaces them"},
        {{0, 0, 0}, 0, 1, 0, false, "zero scale"},
        {{0, 0, 0}, 0, NAN, 1, false, "not a number"},
        {{0, 0, 0}, 0, 1, INFINITY, false, "infinite"},
    };
    for (const Row &r : Rows) {
        // Both objects get the same ends and scales, but only Mixed also gets a move and a spin.
        // Equal results mean that the scaling replaced those entries rather than combining with
        // them.
        StrightHandlers Alone, Mixed;
        for (StrightHandlers *g : {&Alone, &Mixed}) {
            g->Pivot1 = h.Pivot1, g->Pivot2 = h.Pivot2;
            g->DirScale = r.DirScale, g->OvrScale = r.OvrScale;
        }
        Mixed.AbsMove = r.Move, Mixed.Spin = r.Spin;
        // Y x X = -Z, the third axis that ApplyNumInput expects beside the line's direction. The
        // call works on the entries directly, with no frame rendered.
        const cVec3 E = cVec3::Normalize(cVec3::Cross(StrightHandlers::Axe1, cVec3::AxisX));
        Alone.ApplyNumInput(cVec3::AxisX, E);
        Mixed.ApplyNumInput(cVec3::AxisX, E);
        EXPECT_TRUE(cMat4::Equals(Alone.DeltaTransform, Mixed.DeltaTransform, Tol)) << r.Why;
        // A usable scale must move DeltaTransform away from identity, and an unusable one must
        // leave it there; otherwise two equally wrong matrices would pass the comparison above.
        EXPECT_EQ(!cMat4::Equals(Alone.DeltaTransform, cMat4::Identity, Tol), r.Moved) << r.Why;
    }
    // Through the frame: a zero overall scale leaves Transform as it was.
    h.Spin = 90;
    // The spin makes Transform differ from identity first, so that leaving it alone can be told
    // from resetting it.
    Frame({0, 40, 0});
    const cMat4 Before = h.Transform;
    h.OvrScale = 0;
    Frame({0, 40, 0});
    // The tolerance is 0: the matrix must be the very same, not just close.
    EXPECT_TRUE(cMat4::Equals(h.Transform, Before, 0));
    EXPECT_FALSE(h.Changed);
}

// p carried by a row-vector matrix.
Eigen::Vector3f By(const cMat4 &M, const Eigen::Vector3f &p) {
    const cVec3 q = cVec3::TransformCoordinate(cVec3(p.x(), p.y(), p.z()), M);
    return {q.x, q.y, q.z};
}
Eigen::Vector3f E3(const cVec3 &v) { return {v.x, v.y, v.z}; }

TEST_F(LineGizmo, TypedTransformMatchesEigensCompositionAboutTheFirstEnd) {
    // A fixed seed repeats the same 40 cases on each run, so a failing case number can be looked
    // at again.
    std::mt19937 Rng(181);
    std::uniform_real_distribution<float> U(-1, 1);
    auto Rand3 = [&](float s) { return cVec3(U(Rng), U(Rng), U(Rng)) * s; };
    const float Rad = float(M_PI / 180);
    for (int Case = 0; Case < 40; Case++) {
        StrightHandlers g;
        g.Pivot1 = Rand3(50);
        // The 0.1 in x keeps the direction from being zero when all three draws are 0.
        g.Pivot2 = g.Pivot1 + cVec3::Normalize(Rand3(1) + cVec3(0.1f, 0, 0)) * 100;
        StrightHandlers::Axe1 = Rand3(1);
        // The random side axis is neither of unit length nor perpendicular to the line.
        // NormalizeLength puts that right, so it has to run before D, E and Axe1 are read below.
        g.NormalizeLength();
        const cVec3 D = cVec3::Normalize(g.Pivot2 - g.Pivot1);
        const cVec3 E = cVec3::Normalize(cVec3::Cross(StrightHandlers::Axe1, D));
        const int Kind = Case % 3;
        // Moves and angles are filled in for the scaling kinds as well, though their expected
        // matrices leave them out. Those cases fail if a scale is combined with them.
        g.AbsMove = Rand3(20), g.DirectShift = 30 * U(Rng);
        g.Spin = 180 * U(Rng), g.Rotation = 180 * U(Rng), g.Pitch = 180 * U(Rng);
        if (Kind == 1) {
            // The factor lies between 0.5 and 2.5, so it is always positive and usable.
            g.DirScale = 1.5f + U(Rng);
        } else if (Kind == 2) {
            g.OvrScale = 1.5f + U(Rng);
        }
        g.ApplyNumInput(D, E);

        const Eigen::Vector3f P1 = E3(g.Pivot1), Ed = E3(E), Dd = E3(D);
        const Eigen::Vector3f Side = E3(StrightHandlers::Axe1);
        auto About = [&](const Eigen::Vector3f &Axis, float Deg) {
            return Eigen::Affine3f(Eigen::Translation3f(P1) * Eigen::AngleAxisf(Deg * Rad, Axis.normalized()) *
                                   Eigen::Translation3f(-P1));
        };
        Eigen::Affine3f X = Eigen::Affine3f::Identity();
        if (Kind == 0) {
            // Applied in the order of the entries: each later one acts on the result.
            X = Eigen::Translation3f(E3(g.AbsMove)) * X;
            // E is Axe1 x D, the opposite of the second side axis D x Axe1, so turning by -Pitch
            // about E is the same as turning by +Pitch about that side axis.
            X = About(Ed, -g.Pitch) * X;
            X = About(Side, g.Rotation) * X;
            X = Eigen::Translation3f(Dd * g.DirectShift) * X;
            X = About(Dd, g.Spin) * X;
        } else if (Kind == 1) {
            // Stretches only the part of a vector that runs along D. With D = X and a factor of 2
            // the matrix is diag(2, 1, 1).
            const Eigen::Matrix3f S =
                Eigen::Matrix3f::Identity() + (g.DirScale - 1) * (Dd * Dd.transpose());
            X = Eigen::Translation3f(P1) * Eigen::Affine3f(S) * Eigen::Translation3f(-P1);
        } else {
            X = Eigen::Translation3f(P1) * Eigen::Scaling(g.OvrScale) * Eigen::Translation3f(-P1);
        }
        // An affine map is fixed by four points that don't share a plane, so four random points
        // test the whole matrix.
        for (int k = 0; k < 4; k++) {
            const Eigen::Vector3f p = E3(Rand3(80));
            const Eigen::Vector3f Ours = By(g.DeltaTransform, p), Theirs = X * p;
            EXPECT_LE((Ours - Theirs).norm(), 1e-5f * (1 + Theirs.norm())) << "case " << Case << " kind " << Kind;
        }
    }
}

// GreenSum adds up brightness besides the pixel count, so a shot whose green only gets brighter
// still differs.
struct Tally {
    int Green = 0, Red = 0, Yellow = 0;
    long GreenSum = 0;
};

TEST_F(LineGizmo, ShotsOfTheThreeHandleSetsAndTheArrowShowTheHotHandleInGreen) {
    constexpr int SW = 320, SH = 240;
    m_Viewer.SetLookAtViewProjection({10, 40, 90}, {10, 0, 0}, 60, comms::cRect(0, 0, SW, SH), 1, 5000);
    SetupVPTM();
    const int Nearest = cRender::GetSamplerStateID(comms::cFilter::Nearest, comms::cAddressMode::Clamp,
                                                   comms::cAddressMode::Clamp, comms::cAddressMode::Clamp);
    const int Target = cRender::AddRenderTarget(SW, SH, comms::cFormat::Rgba8, Nearest, false, 1);
    const int Depth = cRender::AddRenderDepth(Target);
    comms::RegisterImageCodecs();
    auto Shot = [&](const cVec3 &Pointer, const std::string &Name) {
        const int Face = 0;
        cRender::PushRenderTarget(&Target, 1, Depth, &Face, false);
        cRender::SetViewer(&m_Viewer);
        cRender::Clear(true, true, comms::cColor(0, 0, 0, 1), 1.0f);
        Frame(Pointer);
        ::rsFlush();
        cRender::PopRenderTarget();
        comms::cImage Image;
        EXPECT_TRUE(cRender::SaveRenderTarget(Target, &Image));
        // Each row writes two pictures, for example LineGizmo.move.cold.png and
        // LineGizmo.move.png.
        EXPECT_TRUE(comms::SaveImage((std::filesystem::current_path() / ("LineGizmo." + Name + ".png")).string().c_str(),
                                     Image));
        Tally t;
        const unsigned char *p = Image.GetPixels(0);
        for (int i = 0; i < SW * SH * 4; i += 4) {
            const int R = p[i], G = p[i + 1], B = p[i + 2];
            // The three classes can't overlap: green needs R below 20, red needs G below 20, and
            // yellow needs both above 60. A pixel of (0, 50, 0) adds 1 to Green and 50 to
            // GreenSum.
            const bool Greenish = G > 40 && R < 20 && B < 20;
            t.Green += Greenish;
            t.GreenSum += Greenish ? G : 0;
            t.Red += R > 60 && G < 20 && B < 20;
            t.Yellow += R > 60 && G > 60 && B < 20;
        }
        return t;
    };
    struct Row {
        const char *Name;
        int Mode;
        bool Line;
        cVec3 Pointer;
        int Hot;
    } Rows[] = {
        {"move", 0, false, {40, 0, 0}, 2},
        {"rotate", 1, false, {24, 0, 0}, 3},
        {"scale", 2, false, {40, 0, 0}, 2},
        {"line", 0, true, {58, 0, 0}, 5},  // the arrow's head
    };
    for (const Row &r : Rows) {
        h.Mode = r.Mode, h.LineMode = r.Line;
        // The same look with the pointer away, then over the element.
        const Tally Cold = Shot({0, 200, 0}, std::string(r.Name) + ".cold");
        // A frame ahead of the shot puts the pointer on the element first, so the picture doesn't
        // depend on the hot colour appearing in the very frame that finds the hover.
        Frame(r.Pointer);
        const Tally t = Shot(r.Pointer, r.Name);
        EXPECT_EQ(h.HotHandle, r.Hot) << r.Name;
        // The ends are green whether or not a handle is hot. That is why the checks below compare
        // against the cold shot instead of a fixed count.
        EXPECT_GT(t.Green, 10) << r.Name << ": the ends";
        if (!r.Line) {
            // The hot handle turns from red to green.
            EXPECT_GT(t.GreenSum, Cold.GreenSum + 1000) << r.Name;
            EXPECT_GT(t.Green, Cold.Green + 10) << r.Name;
            EXPECT_LT(t.Red, Cold.Red - 10) << r.Name;
        }
        EXPECT_GT(t.Yellow, 10) << r.Name << ": the line";
        if (r.Line) {
            EXPECT_EQ(t.Red, 0) << "no handle and no mode button in line mode";
        } else {
            EXPECT_GT(t.Red, 20) << r.Name << ": the other handles and the mode button";
        }
    }
    cRender::SetViewer(&m_Viewer);
}

} // namespace
