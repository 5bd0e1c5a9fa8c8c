// The UV view without a screen: the mapping and its texture aspect, pan and zoom, the
// transform handle's parts and steps, the 2D helpers held
// against Eigen and Boost.Geometry, the shape selection and the debug texts.
#include "app/core/AABoundBox.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/PlatformShims.h"
#include "app/retopo/UVUndo.h"
#include "app/retopo/UVView.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/Transform2D.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cMat4.h"
#include "comms/platform/cInput.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/support/TestUtil.h"

#include <Eigen/Geometry>
#include <boost/geometry.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using comms::cMat3;
using comms::cVec2;
using comms::cVec3;
using retopotest::AddFace;

namespace {

cVec2 Apply(const cMat3 &m, cVec2 p) {
    // The third component is 1 so that the matrix's translation takes effect. The result is not
    // divided by its third component, so this suits affine matrices only.
    const cVec3 r = cVec3::Transform(cVec3(p.x, p.y, 1.0f), m);
    return cVec2(r.x, r.y);
}

void Keys(bool Shift, bool Ctrl) {
    // The input layer clears the key state when it starts: start it first.
    comms::cInput::Init();
    comms::cInput_KeyboardState.KeyDown[comms::cInput::Shift] = Shift;
    comms::cInput_KeyboardState.KeyDown[comms::cInput::Control] = Ctrl;
}

// The view's globals, the tool and a 400 x 404 window at (37, 55), put back afterwards.
class UVViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder is static because googletest calls this function once for UVViewTest and
        // again for the derived UVRectSelection suite. Both calls then share one folder, which
        // lasts until the program ends.
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders();
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder();
        RetopoUndo_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        InitWinCodes();
        Keys(false, false);
        SavedRect = UV_rect, SavedLX = UVLX, SavedLY = UVLY, SavedShift = UV_Shift, SavedScale = UV_scale;
        SavedMode = GeneralPen::SelectionMode;
        // The array is copied element by element into SavedSel, which has room for four floats.
        // Around overwrites the global in the selection tests.
        std::copy(std::begin(GeneralPen::RectSelection), std::end(GeneralPen::RectSelection), SavedSel);
        UV_map_Tool::LastActive = &T;
        Window.ScreenX = 37, Window.ScreenY = 55, Window.Width = 400, Window.Height = 404;
        Window.Flags |= WidgetVisible;
        T.UVPreviewWindow = &Window;
        T.Activated = true;
        UV_Shift = cVec2(0, 0);
        UV_scale = 1;
        UndoMaster::RemoveAllFromDisk();
    }
    void TearDown() override {
        Keys(false, false);
        // Window is declared after T and is therefore destroyed first. Clearing the pointer keeps
        // the tool from holding a dead window while its own destructor runs.
        T.UVPreviewWindow = nullptr;
        UV_map_Tool::LastActive = nullptr;
        // The render targets are global and their sizes set the view's aspect, so any left behind
        // would change the mapping in the next test.
        PMS.RenderTargets.DeleteAll();
        UV_rect = SavedRect, UVLX = SavedLX, UVLY = SavedLY, UV_Shift = SavedShift, UV_scale = SavedScale;
        GeneralPen::SelectionMode = SavedMode;
        std::copy(std::begin(SavedSel), std::end(SavedSel), GeneralPen::RectSelection);
        UndoMaster::RemoveAllFromDisk();
        ClearUvText();
    }
    static void Target(int w, int h) {
        MRenderTarget *r = new MRenderTarget;
        // Only the size is filled in, which is what the aspect is worked out from. The target goes
        // into the global list, and a later DeleteAll removes it.
        r->rtSizeX = w, r->rtSizeY = h;
        PMS.RenderTargets.Add(r);
    }
    UV_map_Tool T;
    BaseWidget Window;
    Rct SavedRect{};
    float SavedLX = 0, SavedLY = 0, SavedScale = 1;
    cVec2 SavedShift{0, 0};
    int SavedMode = 0;
    float SavedSel[4] = {};
};

// ---- mapping

TEST_F(UVViewTest, ScreenToUVUndoesUVToScreenForAnyZoomAndPan) {
    // The mapping's globals are set directly, without InitUV_rect. UVLX and UVLY differ so that
    // mixing up the two axes would show.
    UV_rect = Rct{37, 55, 400, 404};
    UVLX = 400, UVLY = 200;
    std::mt19937 Rng(226);
    std::uniform_real_distribution<float> Uv(-2.0f, 3.0f), Pan(-5.0f, 5.0f), LogZoom(-3.0f, 3.0f);
    double Worst = 0;
    for (int i = 0; i < 100000; i++) {
        // The exponent is drawn evenly from -3 to 3, so zooms from 0.001 to 1000 are tried with
        // equal weight on each power of ten.
        UV_scale = std::pow(10.0f, LogZoom(Rng));
        UV_Shift = cVec2(Pan(Rng), Pan(Rng));
        const cVec2 p(Uv(Rng), Uv(Rng));
        const cVec2 s = UV2Scr(p), q = Scr2UV(s);
        // The bound, widened by what a float screen point can resolve at this zoom.
        const float ex = 1e-5f + 2 * std::nextafter(std::fabs(s.x), 1e30f) - 2 * std::fabs(s.x);
        const float ey = 1e-5f + 2 * std::nextafter(std::fabs(s.y), 1e30f) - 2 * std::fabs(s.y);
        const double dx = std::fabs(q.x - p.x), dy = std::fabs(q.y - p.y);
        // The error in pixels becomes an error in UV when divided by the pixels per unit. For s.x
        // = 300 two float steps are about 6e-5 pixels; at zoom 0.001 a unit is 0.4 pixels wide, so
        // the limit on dx is about 1.6e-4.
        ASSERT_LE(dx, 1e-5 + ex / (UVLX * UV_scale)) << "zoom " << UV_scale << " at " << p.x;
        ASSERT_LE(dy, 1e-5 + ey / (UVLY * UV_scale)) << "zoom " << UV_scale << " at " << p.y;
        // Zooms below 0.1 are left out of Worst, because there the resolution of the screen point
        // outweighs the flat limit of 1e-5 checked after the loop.
        Worst = std::max(Worst, UV_scale >= 0.1f ? std::max(dx, dy) : 0.0);
    }
    EXPECT_LE(Worst, 1e-5);
}

TEST_F(UVViewTest, TheTextureAspectSetsThePixelsPerUnit) {
    struct Case {
        int w, h;
        bool Square;
        float LX, LY;
        const char *Why;
    } Cases[] = {
        {2048, 1024, false, 400, 200, "twice as wide: v gets half the pixels"},
        {1024, 2048, false, 200, 400, "twice as high: u gets half the width"},
        {1024, 1024, false, 400, 400, "square"},
        {2048, 1024, true, 400, 400, "kept square"},
        {1024, 0, false, 400, 400, "no height: counted as square, not 0"},
        {0, 1024, false, 400, 400, "no width"},
        {-1, -1, false, 400, 400, "no render target"},
    };
    for (const Case &c : Cases) {
        PMS.RenderTargets.DeleteAll();
        // A width of -1 means that no target is added at all, while a width of 0 still adds one
        // with an unusable size. Both have to end up square.
        if (c.w >= 0) {
            Target(c.w, c.h);
        }
        T.KeepUVSquare = c.Square;
        InitUV_rect();
        EXPECT_FLOAT_EQ(UVLX, c.LX) << c.Why;
        EXPECT_FLOAT_EQ(UVLY, c.LY) << c.Why;
        // The ratio is held by the tool and by its mesh, and both must follow the view: 2048 x
        // 1024 gives 200 / 400 = 0.5.
        EXPECT_FLOAT_EQ(T.GetYAspect(), c.LY / c.LX) << c.Why;
        EXPECT_FLOAT_EQ(T.Mesh.UVAspect, c.LY / c.LX) << c.Why;
        EXPECT_FLOAT_EQ(UV_rect.x, 37) << c.Why;
    }
    // A UV set past the targets is square.
    PMS.RenderTargets.DeleteAll();
    Target(2048, 1024);
    T.KeepUVSquare = false;
    // The only target belongs to set 0. If set 1 used it too, UVLY would be 200 as in the first
    // case above.
    T.Mesh.CurUVSet = 1;
    InitUV_rect();
    EXPECT_FLOAT_EQ(UVLY, 400);
    T.Mesh.CurUVSet = 0;
}

TEST_F(UVViewTest, TheViewRectangleIsEmptyUnlessTheWindowIsShown) {
    EXPECT_FLOAT_EQ(GetUvPrvRect().w, 400);
    // Each of the three conditions is broken alone and then restored, so a rectangle of width 0
    // can be put down to that one condition.
    T.Activated = false;
    EXPECT_FLOAT_EQ(GetUvPrvRect().w, 0);
    T.Activated = true;
    Window.Flags &= ~uint32_t(WidgetVisible);
    EXPECT_FLOAT_EQ(GetUvPrvRect().w, 0);
    Window.Flags |= WidgetVisible;
    T.UVPreviewWindow = nullptr;
    EXPECT_FLOAT_EQ(GetUvPrvRect().w, 0);
}

TEST_F(UVViewTest, PanningKeepsTheContentUnderTheCursorAndZoomKeepsTheCentre) {
    Target(2048, 1024);
    InitUV_rect();
    UV_scale = 1.7f;
    const cVec2 q(150, 120);
    const cVec2 Before = Scr2UV(q);
    // The navigation passes the mouse motion (dx, dy) as (dx, -dy).
    MoveUVPrv(cVec2(12, -7));
    // The point that was under q must now be 12 pixels right and 7 pixels down, since the second
    // component was passed negated. The zoom of 1.7 checks that the pan is scaled to match.
    const cVec2 After = Scr2UV(cVec2(q.x + 12, q.y + 7));
    EXPECT_NEAR(After.x, Before.x, 1e-5f);
    EXPECT_NEAR(After.y, Before.y, 1e-5f);
    // The fixed point of the zoom is the middle of the UVLX by UVLY area, not of the window: 37 +
    // 200 = 237 and 55 + 100 = 155 for this 2:1 target.
    const cVec2 Centre(UV_rect.x + UVLX / 2, UV_rect.y + UVLY / 2);
    const cVec2 c0 = Scr2UV(Centre);
    ScaleUVPrv(cVec2(30, -10));
    // The exponent 0.2 is (30 - 10) / 100, so the two motions partly cancel and the zoom grows
    // from 1.7 to about 2.08.
    EXPECT_NEAR(UV_scale, 1.7f * std::exp(0.2f), 1e-5f);
    const cVec2 c1 = Scr2UV(Centre);
    EXPECT_NEAR(c1.x, c0.x, 1e-6f);
    EXPECT_NEAR(c1.y, c0.y, 1e-6f);
}

// ---- the transform handle

TEST_F(UVViewTest, HandlePartsByCursorOffset) {
    // Offsets are in pixels from the handle's centre with y pointing down. The parts are 0 move, 1
    // uniform scale, 2 horizontal arrows, 3 vertical arrows, 4 rotation and -1 none. The distance
    // is truncated before it is compared: (-20, 20) is 28.28 away, counts as 28 and misses the
    // disc, while (19, 19) counts as 26 and hits it.
    struct Case {
        int dx, dy, Part;
        const char *Why;
    } Cases[] = {
        {0, 0, 1, "the exact centre is the uniform scale, not the move"},
        {6, 7, 1, "the centre square's corner"},
        {27, 0, 0, "27 pixels: the move disc"},
        {0, -27, 0, ""},
        {19, 19, 0, "26.87 truncates to 26"},
        {28, 0, -1, "28 pixels outside the arrows"},
        {-20, 20, -1, ""},
        {-40, 0, 2, "left arrow"},
        {40, 7, 2, "right arrow"},
        {0, -40, 3, "top arrow"},
        {6, 40, 3, "bottom arrow"},
        {0, -55, 4, "top arc"},
        {52, 19, 4, "the right arc reaches py 83"},
        {-52, 19, -1, "the left one stops at 82"},
        {-52, 18, 4, ""},
        {0, 62, -1, "past the rim"},
    };
    for (const Case &c : Cases) {
        EXPECT_EQ(Handle2DPart(c.dx, c.dy), c.Part) << c.dx << ", " << c.dy << ": " << c.Why;
    }
}

TEST_F(UVViewTest, DragStepsOfTheHandle) {
    const cVec2 c(100, 100);
    const float e = std::exp(0.1f);
    const float r = std::sqrt(0.5f);
    // Px and Py are the previous cursor position, Mx and My the current one. Most input points lie
    // one unit from the centre, so the result shows the factor directly. Ten pixels away from the
    // centre scale by exp(0.1), about 1.105, on either side of it; the uniform case adds 5 and 5
    // to get the same ten.
    struct Case {
        int Part, Px, Py, Mx, My;
        cVec2 In, Out;
        const char *Why;
    } Cases[] = {
        {2, 120, 100, 130, 100, {101, 100}, {100 + e, 100}, "10 pixels away on the right"},
        {2, 80, 100, 70, 100, {101, 100}, {100 + e, 100}, "10 pixels away on the left"},
        {2, 130, 100, 120, 100, {101, 100}, {100 + 1 / e, 100}, "10 pixels towards the centre"},
        {3, 100, 80, 100, 70, {100, 101}, {100, 100 + e}, "away above"},
        {1, 120, 120, 125, 125, {101, 100}, {100 + e, 100}, "uniform"},
        {0, 120, 120, 125, 118, {101, 100}, {106, 98}, "move"},
        {4, 110, 100, 100, 110, {101, 100}, {100, 101}, "a quarter turn"},
        {4, 110, 100, 90, 110, {101, 100}, {100 + r, 100 + r}, "135 degrees reads as 45"},
        {4, 110, 100, 110, 100, {101, 100}, {101, 100}, "no movement"},
    };
    // GetTransform reads the current cursor from these globals, which the fixture does not save.
    // The loop uses EXPECT rather than ASSERT, so a failed case still reaches the line that
    // restores them.
    const int Mx = Widgets::MouseX, My = Widgets::MouseY;
    for (const Case &k : Cases) {
        Widgets::MouseX = k.Mx, Widgets::MouseY = k.My;
        const cVec2 p = Apply(GetTransform(k.Part, k.Px, k.Py, c), k.In);
        EXPECT_NEAR(p.x, k.Out.x, 1e-4f) << k.Why;
        EXPECT_NEAR(p.y, k.Out.y, 1e-4f) << k.Why;
    }
    Widgets::MouseX = Mx, Widgets::MouseY = My;
}

TEST_F(UVViewTest, ConstructedTransformsAgreeWithEigen) {
    std::mt19937 Rng(2262);
    std::uniform_real_distribution<float> Pos(-500, 500), Scale(-3, 3), Angle(-360, 360);
    for (int i = 0; i < 10000; i++) {
        const cVec2 c(Pos(Rng), Pos(Rng)), s(Pos(Rng), Pos(Rng)), p(Pos(Rng), Pos(Rng));
        const float sx = Scale(Rng), sy = Scale(Rng), a = Angle(Rng);
        const cVec2 r = Apply(Construct2DTransform(c, s, sx, sy, a), p);
        // Eigen applies the rightmost factor first: the centre moves to the origin, then come
        // rotation, scaling, the shift by s and the way back. Rotation has to precede scaling,
        // because the two do not commute when sx and sy differ.
        const Eigen::Affine2d E = Eigen::Translation2d(c.x, c.y) * Eigen::Translation2d(s.x, s.y) *
                                  Eigen::Scaling(double(sx), double(sy)) *
                                  Eigen::Rotation2Dd(double(a) * M_PI / 180.0) * Eigen::Translation2d(-c.x, -c.y);
        const Eigen::Vector2d q = E * Eigen::Vector2d(p.x, p.y);
        // Offsets can reach a few thousand units after scaling, where neighbouring floats are
        // about 5e-4 apart, so the limit allows only a few such steps.
        ASSERT_NEAR(r.x, q.x(), 2e-3) << i;
        ASSERT_NEAR(r.y, q.y(), 2e-3) << i;
    }
}

// ---- 2D helpers

TEST_F(UVViewTest, SegmentCrossingsAgreeWithBoostGeometry) {
    namespace bg = boost::geometry;
    using P = bg::model::d2::point_xy<double>;
    using S = bg::model::segment<P>;
    std::mt19937 Rng(22626);
    // Points on a 1/1024 grid: the products are exact in float, so every disagreement would
    // be a real one, and only exact touching lies on a bound.
    std::uniform_int_distribution<int> G(0, 1024);
    auto Pt = [&] { return cVec2(float(G(Rng)) / 1024, float(G(Rng)) / 1024); };
    int Crossings = 0, Compared = 0;
    for (int i = 0; i < 100000; i++) {
        const cVec2 a = Pt(), b = Pt(), c = Pt(), d = Pt();
        // This is the determinant of the two directions. On the 1/1024 grid it is exact, so
        // comparing it with 0 finds the parallel pairs, and also segments whose two ends coincide.
        const double den = double(b.x - a.x) * (c.y - d.y) - double(c.x - d.x) * (b.y - a.y);
        const S ab(P(a.x, a.y), P(b.x, b.y)), cd(P(c.x, c.y), P(d.x, d.y));
        std::vector<P> Out;
        bg::intersection(ab, cd, Out);
        if (den == 0) {
            // Parallel: no single crossing, whatever the overlap.
            cVec2 X;
            float t = 0, s = 0;
            EXPECT_FALSE(CheckLinesIntersection(a, b, c, d, X, t, s));
            continue;
        }
        // Cramer's rule solves a + t (b - a) = c + s (d - c) in double, as a reference for the
        // float results and for finding pairs close to a bound.
        const double t = (double(c.x - a.x) * (c.y - d.y) - double(c.x - d.x) * (c.y - a.y)) / den;
        const double s = (double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x)) / den;
        const double Hi = 0.9999999999;
        // Pairs within 1e-9 of a bound are skipped, because the two sides treat touching
        // differently: Boost reports a crossing at t = 1, while CheckLinesIntersection rejects it.
        if (std::fabs(t) < 1e-9 || std::fabs(t - Hi) < 1e-9 || std::fabs(s) < 1e-9 || std::fabs(s - Hi) < 1e-9 ||
            std::fabs(t - 1) < 1e-9 || std::fabs(s - 1) < 1e-9) {
            continue;
        }
        cVec2 X(0, 0);
        float ft = 0, fs = 0;
        const bool Ours = CheckLinesIntersection(a, b, c, d, X, ft, fs);
        Compared++;
        ASSERT_EQ(Ours, !Out.empty()) << i;
        if (Ours) {
            Crossings++;
            EXPECT_NEAR(X.x, Out[0].x(), 1e-6) << i;
            EXPECT_NEAR(X.y, Out[0].y(), 1e-6) << i;
            EXPECT_NEAR(ft, t, 1e-6) << i;
            EXPECT_NEAR(fs, s, 1e-6) << i;
        }
    }
    // These floors keep the test from passing when the skips above leave almost nothing to
    // compare, or when hardly any pair crosses.
    EXPECT_GT(Compared, 99000);
    EXPECT_GT(Crossings, 10000);
}

TEST_F(UVViewTest, CrossingBoundsAndWhatAFailedTestLeaves) {
    struct Case {
        cVec2 a, b, c, d;
        bool Cross;
        float t, s;
        const char *Why;
    } Cases[] = {
        {{0, 0}, {2, 0}, {1, -1}, {1, 1}, true, 0.5f, 0.5f, "a plain crossing"},
        {{0, 0}, {2, 0}, {0, -1}, {0, 1}, true, 0.0f, 0.5f, "t = 0 is inside"},
        {{0, 0}, {2, 0}, {2, -1}, {2, 1}, false, 1.0f, -7.0f, "t = 1 is past the upper bound; s untouched"},
        {{0, 0}, {2, 0}, {1, 0.5f}, {1, 1}, false, 0.5f, -1.0f, "s below 0, t set"},
        {{0, 0}, {2, 0}, {0, 1}, {2, 1}, false, -7.0f, -7.0f, "parallel"},
    };
    for (const Case &k : Cases) {
        cVec2 X(0, 0);
        // The value -7 marks an output that was not written. Parallel lines leave both untouched.
        // Otherwise t is stored first, and s only once t is within its bounds: the third case
        // stores t = 1, fails there and leaves s at -7.
        float t = -7, s = -7;
        EXPECT_EQ(CheckLinesIntersection(k.a, k.b, k.c, k.d, X, t, s), k.Cross) << k.Why;
        EXPECT_FLOAT_EQ(t, k.t) << k.Why;
        EXPECT_FLOAT_EQ(s, k.s) << k.Why;
    }
}

TEST_F(UVViewTest, ScreenLinesAgainstAProjectedBox) {
    // The matrix is copied, not kept as a pointer, because the next call replaces it. The fixture
    // saves neither the matrix nor InitVP, so the test restores both itself.
    const comms::cMat4 Kept = *IRS->GetWorldViewProjTM();
    const Rct KeptVP = InitVP;
    IRS->SetWorldViewProjTM(comms::cMat4::Identity);
    InitVP = Rct{0, 0, 200, 200};
    // The box grown by 1 is [-1, 1]^3, on screen the square 0..200.
    const AABoundBox Box{cVec3(0, 0, 0), cVec3(0, 0, 0)};
    // A line crosses when some projected corners are strictly on its upper side and others are
    // not. Corners exactly on the line count as not above, which is why two lines of the same
    // direction give false on the right edge and true on the left one.
    struct Case {
        float ax, ay, bx, by;
        bool Crosses;
        const char *Why;
    } Cases[] = {
        {100, -10, 100, 300, true, "through the middle"},
        {-10, 50, 300, 60, true, "across"},
        {250, 0, 250, 10, false, "right of it"},
        {200, 0, 200, 10, false, "along the right edge: no corner above the line"},
        {0, 0, 0, 10, true, "along the left edge: the right corners above"},
        {-50, 0, 0, -50, false, "past the corner"},
    };
    for (const Case &c : Cases) {
        EXPECT_EQ(ABIntersect(Box, c.ax, c.ay, c.bx, c.by), c.Crosses) << c.Why;
    }
    IRS->SetWorldViewProjTM(Kept);
    InitVP = KeptVP;
}

TEST_F(UVViewTest, SlicesAreForcedHorizontalOrVertical) {
    // CorrectSlice gets only the moving end and compares its distances from this start without
    // their signs. For (4, 2) they are 3 and 1, so y falls back to 1; for (-3, 0) they are 4 and
    // 1, with the same outcome.
    T.SliceStart = cVec2(1, 1);
    struct Case {
        cVec2 In, Out;
        const char *Why;
    } Cases[] = {
        {{4, 2}, {4, 1}, "mostly horizontal"},
        {{2, 5}, {1, 5}, "mostly vertical"},
        {{-3, 0}, {-3, 1}, ""},
        {{3, 3}, {1, 3}, "a tie drops the horizontal part"},
        {{1, 1}, {1, 1}, "the start itself"},
    };
    for (const Case &c : Cases) {
        cVec2 p = c.In;
        CorrectSlice(p);
        EXPECT_FLOAT_EQ(p.x, c.Out.x) << c.Why;
        EXPECT_FLOAT_EQ(p.y, c.Out.y) << c.Why;
    }
}

// ---- selection by a shape

// Two triangles sharing the UV edge (1, 2) in the unit square's lower left quarter.
class UVRectSelection : public UVViewTest {
protected:
    void SetUp() override {
        // The base SetUp comes first, since it provides the window and the tool's state that the
        // selection relies on.
        UVViewTest::SetUp();
        ClusteredMesh &M = T.Mesh;
        M.Clear();
        M.Layers.Add(new RetopoGroup);
        // At 400 pixels per unit, neighbouring corners are 120 pixels apart, so the 10 pixel
        // square made by Around can hold only one of them.
        const cVec2 uv[4] = {{0.1f, 0.1f}, {0.4f, 0.1f}, {0.1f, 0.4f}, {0.4f, 0.4f}};
        for (int k = 0; k < 4; k++) {
            M.GetNewVert(cVec3(uv[k].x, uv[k].y, 0), cVec3(0, 0, 1));
            M.UVVerts.Add(uv_vertexx{unsigned(k), 0, uv[k].x, uv[k].y});
        }
        AddFace(M, {0, 1, 2}, {0, 1, 2});
        // The loop runs 1, 3, 2, so the shared edge goes from 2 to 1 here and from 1 to 2 in the
        // first face. The edge test below depends on these directions.
        AddFace(M, {1, 3, 2}, {1, 3, 2});
        M.CreateTopoLists();
        T.uvVerts = T.uvEdges = T.uvFaces = T.uvBody = false;
        GeneralPen::SelectionMode = 1;
        GeneralPen::BorderWidth = 0;
    }
    // A rectangle around the screen point of a UV point.
    Rct Around(cVec2 uv) {
        InitUV_rect();
        const cVec2 s = UV2Scr(uv);
        // The pen's global takes position and size, not two corners. It has to describe the same
        // square as the returned rectangle.
        GeneralPen::RectSelection[0] = s.x - 5, GeneralPen::RectSelection[1] = s.y - 5;
        GeneralPen::RectSelection[2] = GeneralPen::RectSelection[3] = 10;
        return Rct{s.x - 5, s.y - 5, 10, 10};
    }
};

TEST_F(UVRectSelection, AnEdgeIsTakenByTheCornerThatEndsIt) {
    T.uvEdges = true;
    // One shape selection is expected to add exactly one undo step.
    const int Level = UndoMaster::UndoLevel;
    EXPECT_TRUE(T.OnUvRectSelection(Around(cVec2(0.4f, 0.4f))));
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1);
    // Corner 3 ends (1, 3) in its loop (1, 3, 2); it starts (3, 2).
    ASSERT_EQ(T.Mesh.SelUVEdges.Count(), 1);
    EXPECT_EQ(T.Mesh.SelUVEdges[0], (DWORDS2{1, 3}));
    // Corner 2 ends (1, 2) and (3, 2); Shift adds.
    Keys(true, false);
    EXPECT_TRUE(T.OnUvRectSelection(Around(cVec2(0.1f, 0.4f))));
    // The edge (1, 3) stays, and corner 2 adds one edge from each face: (1, 2) from the loop 0, 1,
    // 2 and (3, 2) from the loop 1, 3, 2.
    EXPECT_EQ(T.Mesh.SelUVEdges.Count(), 3);
}

TEST_F(UVRectSelection, ControlRemovesAndPlainReplaces) {
    // Vertices and faces are both switched on, so one shape has to update both selections. A face
    // counts as hit when a single corner of it is inside.
    T.uvVerts = true;
    T.uvFaces = true;
    for (unsigned k : {0u, 1u, 2u, 3u}) {
        T.Mesh.SelUVVerts.Add(k);
    }
    T.Mesh.SelFaces.Add(0);
    T.Mesh.SelFaces.Add(1);
    Keys(false, true);
    EXPECT_TRUE(T.OnUvRectSelection(Around(cVec2(0.4f, 0.4f))));
    EXPECT_EQ(T.Mesh.SelUVVerts.Count(), 3);
    ASSERT_EQ(T.Mesh.SelFaces.Count(), 1);
    EXPECT_EQ(T.Mesh.SelFaces[0], 0u) << "only face 1 has corner 3";
    Keys(false, false);
    EXPECT_TRUE(T.OnUvRectSelection(Around(cVec2(0.1f, 0.1f))));
    ASSERT_EQ(T.Mesh.SelUVVerts.Count(), 1);
    EXPECT_EQ(T.Mesh.SelUVVerts[0], 0u);
    // This is again face 0, the only one with corner 0.
    EXPECT_EQ(T.Mesh.SelFaces.Count(), 1);
}

TEST_F(UVRectSelection, IslandsGrowToWholeIslands) {
    T.uvBody = true;
    EXPECT_TRUE(T.OnUvRectSelection(Around(cVec2(0.1f, 0.1f))));
    // The rectangle touches only face 0. Face 1 joins because the two share the UV edge (1, 2).
    EXPECT_EQ(T.Mesh.SelFaces.Count(), 2);
}

TEST_F(UVRectSelection, ARectangleOutsideTheViewChangesNothing) {
    T.uvVerts = true;
    T.Mesh.SelUVVerts.Add(2);
    const int Level = UndoMaster::UndoLevel;
    // The view reaches to about 437 across and 459 down, so a rectangle starting at (600, 600)
    // misses it. The call returns false, and neither the selection nor the undo level may change.
    EXPECT_FALSE(T.OnUvRectSelection(Rct{600, 600, 20, 20}));
    EXPECT_EQ(UndoMaster::UndoLevel, Level);
    ASSERT_EQ(T.Mesh.SelUVVerts.Count(), 1);
    // Without a window the view takes nothing either; a handle drag takes the shape.
    T.UVPreviewWindow = nullptr;
    EXPECT_FALSE(T.OnUvRectSelection(Rct{40, 60, 20, 20}));
    T.UVPreviewWindow = &Window;
    T.Mesh.UVHandlePart = 100;
    // This rectangle covers nearly the whole view. The call reports the shape as handled, yet the
    // one selected vertex stays and no undo step is added.
    EXPECT_TRUE(T.OnUvRectSelection(Rct{40, 60, 400, 400}));
    EXPECT_EQ(T.Mesh.SelUVVerts.Count(), 1);
    EXPECT_EQ(UndoMaster::UndoLevel, Level);
    T.Mesh.UVHandlePart = -1;
}

// ---- debug texts and the palette

TEST_F(UVViewTest, DebugTextsAreFormattedWithinTheirBuffer) {
    const std::string Long(5000, 'x');
    // The return value is the index of the new entry in DbgUText, so the two calls give 0 and 1.
    EXPECT_EQ(AddDbgUvText(cVec2(0.5f, 0.5f), 0xFFFF0000u, "%d:%s", 7, "seven"), 0);
    EXPECT_EQ(AddDbgUvText(cVec2(0, 0), 0xFFFFFFFFu, "%s", Long.c_str()), 1);
    ASSERT_EQ(DbgUText.Count(), 2);
    EXPECT_STREQ(DbgUText[0]->Text.cpchar(), "7:seven");
    EXPECT_EQ(DbgUText[0]->Height, 12);
    // The text of 5000 characters is cut to 4095, which leaves one byte of a 4096 byte buffer for
    // the terminating zero.
    EXPECT_EQ(std::strlen(DbgUText[1]->Text.cpchar()), 4095u);
    ClearUvText();
    EXPECT_EQ(DbgUText.Count(), 0);
}

TEST_F(UVViewTest, ThePaletteOnlyGrowsAndIsOpaque) {
    UV_map_Tool::CheckPalColors(300);
    // The palette is static and may already be longer from earlier use, so the count is checked as
    // a minimum.
    ASSERT_GE(UV_map_Tool::PalColors.Count(), 300);
    const unsigned First = UV_map_Tool::PalColors[0];
    // A smaller request must not rebuild the list; the unchanged first colour shows that the
    // entries were kept.
    UV_map_Tool::CheckPalColors(10);
    EXPECT_EQ(UV_map_Tool::PalColors[0], First);
    for (int i = 0; i < UV_map_Tool::PalColors.Count(); i++) {
        EXPECT_EQ(UV_map_Tool::PalColors[i] >> 24, 0xFFu) << i;
    }
}

} // namespace
