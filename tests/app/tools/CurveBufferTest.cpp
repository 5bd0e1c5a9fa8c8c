// The selection outline's distance buffers, the depth buffer of rectangle picks, the weights of
// a screen point by selection mode, the hexagonal cells and the float-buffer dump.
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/tools/CurveBuffer.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "comms/core/cMat4.h"
#include "comms/core/cMath.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "tests/app/tools/CollectMesh.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using P = GeneralPen;

namespace {

// Last sets LastPoint, the mark that ends a contour, so several contours can share one list. The
// sx, sy and sz fields are zeroed because these tests place points by x and y alone.
OneSelPoint Pt(float x, float y, bool Last = false) {
    OneSelPoint p;
    p.x = x;
    p.y = y;
    p.sx = p.sy = p.sz = 0.0f;
    p.LastPoint = Last;
    return p;
}

// Clears before adding, so one array can carry a new outline for each table row without points
// left from the row before.
void Fill(DynArray<OneSelPoint, 15> &a, const std::vector<OneSelPoint> &v) {
    a.Clear();
    for (const OneSelPoint &p : v) {
        a.Add(p);
    }
}

// Corners run (x0, y0), (x1, y0), (x1, y1), (x0, y1), with no repeated first point and no
// LastPoint mark. The reference functions below close the loop themselves by taking the index
// modulo the point count.
std::vector<OneSelPoint> Rect(float x0, float y0, float x1, float y1) {
    return {Pt(x0, y0), Pt(x1, y0), Pt(x1, y1), Pt(x0, y1)};
}

// A random star-shaped lasso around (cx, cy).
std::vector<OneSelPoint> Lasso(std::mt19937 &Rng, int n, float cx, float cy, float r0, float r1) {
    std::uniform_real_distribution<float> R(r0, r1), J(-0.3f, 0.3f);
    std::vector<OneSelPoint> v;
    for (int k = 0; k < n; k++) {
        // The jitter of at most 0.3 of a step keeps the angles increasing: neighbours stay 0.4 to
        // 1.6 steps apart. With n = 50 a step is 7.2 degrees and the gaps run from 2.88 to 11.52,
        // so the outline goes round the centre once and never crosses itself.
        const double a = (k + 0.5 + J(Rng)) * 2.0 * M_PI / n;
        const float r = R(Rng);
        v.push_back(Pt(cx + r * float(std::cos(a)), cy + r * float(std::sin(a))));
    }
    return v;
}

// A random lasso without thin spikes: a radius of a few smooth waves around (cx, cy), so that
// a rasterised mask follows the outline within a pixel.
std::vector<OneSelPoint> SmoothLasso(std::mt19937 &Rng, int n, float cx, float cy, float r) {
    std::uniform_real_distribution<float> U(0.0f, 1.0f);
    float a[3], ph[3];
    for (int k = 0; k < 3; k++) {
        // Each wave is at most 0.15 r high, so the three together keep the radius between 0.55 r
        // and 1.45 r. For r = 100 that is 55 to 145, and the outline never reaches its centre.
        a[k] = r * 0.15f * U(Rng);
        ph[k] = 6.2831853f * U(Rng);
    }
    std::vector<OneSelPoint> v;
    for (int k = 0; k < n; k++) {
        // The jitter only moves a point forward by up to 0.2 of a step, so the points stay in
        // angular order. The whole-number frequencies 2, 3 and 5 on the next line make the radius
        // meet itself after a full turn.
        const float t = (k + 0.2f * U(Rng)) * 6.2831853f / n;
        const float rr = r + a[0] * std::sin(2 * t + ph[0]) + a[1] * std::sin(3 * t + ph[1]) + a[2] * std::sin(5 * t + ph[2]);
        v.push_back(Pt(cx + rr * std::cos(t), cy + rr * std::sin(t)));
    }
    return v;
}

// Crossings of the outline's edges with the line u = c (u = x, or y when Swap): heights, and
// the largest slope dv/du among the crossing edges.
std::vector<double> Crossings(const std::vector<OneSelPoint> &v, double c, bool Swap, double *Steepest = nullptr) {
    std::vector<double> h;
    for (size_t k = 0; k < v.size(); k++) {
        const OneSelPoint &p = v[k], &q = v[(k + 1) % v.size()];
        double au = Swap ? p.y : p.x, av = Swap ? p.x : p.y, bu = Swap ? q.y : q.x, bv = Swap ? q.x : q.y;
        // Orders the edge's ends along u, so that the half-open test below works whichever way the
        // edge runs.
        if (au > bu) {
            std::swap(au, bu);
            std::swap(av, bv);
        }
        // Half-open, so a vertex on the line that the outline passes through counts once, not
        // twice, and the even-odd counts stay right. An edge parallel to the line has au == bu and
        // fails the test, which also keeps the divisions by bu - au from dividing by zero.
        if (au <= c && c < bu) {
            h.push_back(av + (c - au) * (bv - av) / (bu - au));
            // Takes the maximum with the value already there, so the caller must set it to a
            // starting value first, as RunDistance does with 0.
            if (Steepest != nullptr) {
                *Steepest = std::max(*Steepest, std::fabs((bv - av) / (bu - au)));
            }
        }
    }
    return h;
}

// Along the line u = c at w: the distance to the nearest crossing when inside, else 0. Near
// tells whether w lies within a pixel of a crossing (where the next run's first cell may
// overwrite it), Tol how far the buffer's heights may lie off (it measures columns 0.001 to
// the right, so steep edges shift).
double RunDistance(const std::vector<OneSelPoint> &v, double c, double w, bool Swap, bool &Near, double &Tol) {
    int Below = 0;
    double d = 1e30, Steepest = 0.0;
    for (double h : Crossings(v, c, Swap, &Steepest)) {
        // Even-odd rule: an odd number of crossings at or below w means inside. For Rect(10.5,
        // 20.25, 90.75, 60.5) with c = 50 and w = 30 the crossings are 20.25 and 60.5, so Below is
        // 1 and the result is 9.75. Without crossings d stays 1e30, Near is false and the result
        // is 0.
        Below += h <= w ? 1 : 0;
        d = std::min(d, std::fabs(w - h));
    }
    Near = d < 1.0;
    // A column shift of 0.001 moves a crossing by 0.001 times the slope; 0.0011 leaves a little
    // room above that and 0.01 covers rounding. A slope of 10 gives 0.021.
    Tol = 0.01 + 0.0011 * Steepest;
    return (Below & 1) != 0 ? d : 0.0;
}

bool Inside(const std::vector<OneSelPoint> &v, double x, double y) {
    int n = 0;
    for (double h : Crossings(v, x, false)) {
        // Strictly below, unlike RunDistance: a point exactly on the lowest crossing of its column
        // counts as outside, and one on the next crossing up still counts as inside.
        n += h < y ? 1 : 0;
    }
    return (n & 1) != 0;
}

double OutlineDistance(const std::vector<OneSelPoint> &v, double x, double y) {
    double d = 1e30;
    for (size_t k = 0; k < v.size(); k++) {
        const OneSelPoint &p = v[k], &q = v[(k + 1) % v.size()];
        const double dx = q.x - p.x, dy = q.y - p.y, L2 = dx * dx + dy * dy;
        // Clamping t to 0..1 measures to the nearer end when the foot of the perpendicular falls
        // beyond the edge. An edge of zero length takes t = 0, which gives the distance to its
        // point and avoids dividing by zero.
        const double t = L2 > 0 ? std::clamp(((x - p.x) * dx + (y - p.y) * dy) / L2, 0.0, 1.0) : 0.0;
        d = std::min(d, std::hypot(x - p.x - t * dx, y - p.y - t * dy));
    }
    return d;
}

// GeneralPen keeps its selection settings in static members that outlive a test, so SetUp saves
// those the tests change and TearDown puts them back. The buffers and SelPoints are not saved but
// emptied, so a test must build whatever it looks up. A derived fixture has to call both methods
// of this one.
class CurveBuffers : public pelmtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        Mode = P::SelectionMode;
        Border = P::BorderWidth;
        Far = P::EnableFarPlane;
        FarPlane = P::BasicFarPlane;
        std::copy(P::RectSelection, P::RectSelection + 4, RectKept);
        Centre = P::Center;
        Rx = P::RadiusX, Ry = P::RadiusY;
        Rounding = AllowRoundingInCurveBuffer;
    }
    void TearDown() override {
        P::SelectionMode = Mode;
        P::BorderWidth = Border;
        P::EnableFarPlane = Far;
        P::BasicFarPlane = FarPlane;
        std::copy(RectKept, RectKept + 4, P::RectSelection);
        P::Center = Centre;
        P::RadiusX = Rx, P::RadiusY = Ry;
        AllowRoundingInCurveBuffer = Rounding;
        P::CurvBuff.Clear();
        // A signed build leaves the outside value at -100000; the plain weights of a later test
        // expect 0 outside the grid.
        P::CurvBuff.OutsideValue = 0.0f;
        P::ZCheck.Clear();
        P::SelPoints.Free();
        LogCaptureTest::TearDown();
    }
    int Mode = 0;
    float Border = 0, FarPlane = 0, RectKept[4] = {}, Rx = 0, Ry = 0;
    bool Far = false, Rounding = true;
    cVec2 Centre;
};

// ---- the weights

TEST_F(CurveBuffers, WeightsByTable) {
    DynArray<OneSelPoint, 15> Pts;
    // Two contours: a triangle whose last point starts no edge, so it stays open, and a square
    // closed by a copy of its first point, in rows and columns the triangle does not cross.
    std::vector<OneSelPoint> Two = {Pt(100, 100), Pt(300, 100), Pt(200, 300, true)};
    for (const OneSelPoint &p : Rect(400, 400, 500, 500)) {
        Two.push_back(p);
    }
    Two.push_back(Pt(400, 400, true));
    struct Row {
        const char *Why;
        int Mode;
        float Border;
        std::vector<OneSelPoint> Outline;
        float x, y, Want;
    } Rows[] = {
        {"two points: empty grid, outside value", 2, 3, {Pt(0, 0), Pt(50, 50)}, 25, 25, 0},
        {"on the outline", 3, 3, Rect(100, 100, 300, 300), 200, 100, 0},
        {"one border width inside", 5, 3, Rect(100, 100, 300, 300), 200, 103, 1},
        {"a third of the border inside", 2, 3, Rect(100, 100, 300, 300), 200, 101, 1.0f / 3},
        {"hard border inside", 2, 0, Rect(100, 100, 300, 300), 200, 101, 1},
        {"hard border on the outline", 2, 0, Rect(100, 100, 300, 300), 100, 200, 0},
        {"hard border outside", 2, 0, Rect(100, 100, 300, 300), 50, 200, 0},
        {"the open contour holds nothing", 2, 3, Two, 150, 150, 0},
        {"the closed contour", 2, 3, Two, 450, 450, 1},
        {"rectangle mode", 1, 4, {}, 12, 30, 0.5f},
        {"rectangle mode outside", 1, 4, {}, 9, 30, 0},
        {"ellipse", 4, 2, {}, 60, 50, 1},
        {"ellipse border", 4, 8, {}, 50, 68, 0.5f},
        {"no shape", 0, 3, {}, -1e9f, 7, 1},
        {"unknown mode", 9, 3, {}, 0, 0, 0},
    };
    for (const Row &r : Rows) {
        P::SelectionMode = r.Mode;
        // With a soft border the expected weight is the distance inside divided by the border,
        // capped at 1: one pixel of 3 gives 1/3, three of 3 give 1. A border of 0 makes a step
        // instead, with 1 inside and 0 on the outline.
        P::BorderWidth = r.Border;
        P::EnableFarPlane = false;
        // The rectangle is given as x, y, width, height, so it spans 10 to 50 by 20 to 40. The
        // point (12, 30) is 2 from the left side, half of the border of 4.
        P::RectSelection[0] = 10, P::RectSelection[1] = 20, P::RectSelection[2] = 40, P::RectSelection[3] = 20;
        P::Center = cVec2(50, 50);
        // The ellipse border row is not the plain gap to the rim: (50, 68) is 2 below the rim,
        // which would give 2 / 8 = 0.25. The expected 0.5 fits the scaled radius 18 / 20 = 0.9,
        // whose remaining 0.1 times the radius 40 is 4 of the border of 8.
        P::RadiusX = 40, P::RadiusY = 20;
        Fill(Pts, r.Outline);
        P::CurvBuff.CreateCurveBuffer(Pts, true);
        EXPECT_NEAR(P::GetSelWeight(r.x, r.y), r.Want, 1e-5) << r.Why;
        // With the far plane off, even a depth of 1e6 must leave the weight of the line above
        // unchanged.
        EXPECT_NEAR(P::GetSelWeightZ(r.x, r.y, 1e6f), r.Want, 1e-5) << r.Why << ": no depth limit";
    }
    // Pts still holds the last row's empty outline here, so the signed build first has to cope
    // with no points at all, and then with two points that enclose nothing.
    P::CurvBuff.CreateSignedCurveBuffer(Pts, false);
    Fill(Pts, {Pt(0, 0), Pt(9, 9)});
    P::CurvBuff.CreateSignedCurveBuffer(Pts, false);
    P::SelectionMode = 2;
    EXPECT_EQ(P::GetSelWeightSigned(0, 0), -100000.0f) << "empty signed grid";
    // A zero radius would put a division by zero into an ellipse formula. The plain weight has to
    // answer 0 and the signed one its outside value, -100000, even at the centre.
    P::SelectionMode = 4;
    P::RadiusX = 0;
    EXPECT_EQ(P::GetSelWeight(50, 50), 0.0f) << "ellipse without a radius";
    EXPECT_EQ(P::GetSelWeightSigned(50, 50), -100000.0f);
    P::SelectionMode = 7;
    EXPECT_EQ(P::GetSelWeightSigned(50, 50), -100000.0f);
}

TEST_F(CurveBuffers, SignedWeightsOfTheAnalyticShapes) {
    P::RectSelection[0] = 0, P::RectSelection[1] = 0, P::RectSelection[2] = 40, P::RectSelection[3] = 20;
    P::Center = cVec2(0, 0);
    P::RadiusX = 10, P::RadiusY = 10;
    struct Row {
        int Mode;
        bool Rounding;
        float x, y, Want;
    } Rows[] = {
        {1, false, 5, 10, 5},   {1, true, 5, 10, 3.75f}, {1, true, 20, 10, 5}, {1, true, -2, 10, -2},
        {4, false, 4, 0, 6},    {4, true, 0, 0, 5},      {4, true, 20, 0, -10}, {0, true, 3, 3, 1},
    };
    // The rounded values fit d - d * d / (2 * M), where d is the unrounded distance and M = 10 the
    // largest one in either shape. At (5, 10) in the rectangle d = 5 gives 5 - 25 / 20 = 3.75, and
    // the deepest point gives 10 - 100 / 20 = 5. Negative distances stay as they are, and mode 0
    // gives 1.
    for (const Row &r : Rows) {
        P::SelectionMode = r.Mode;
        AllowRoundingInCurveBuffer = r.Rounding;
        EXPECT_FLOAT_EQ(P::GetSelWeightSigned(r.x, r.y), r.Want) << r.Mode << " " << r.x;
    }
    P::SelectionMode = 1;
    AllowRoundingInCurveBuffer = false;
    P::EnableFarPlane = true;
    P::BasicFarPlane = 10;
    EXPECT_FLOAT_EQ(P::GetSelWeightSignedZ(5, 10, 8, 0.5f), 4) << "(10 - 8) / 0.5 is the smaller";
    // At depth 0 the depth term is (10 - 0) / 0.5 = 20, so the distance of 5 to the left side is
    // now the smaller.
    EXPECT_FLOAT_EQ(P::GetSelWeightSignedZ(5, 10, 0, 0.5f), 5);
}

TEST_F(CurveBuffers, DepthLimit) {
    DynArray<OneSelPoint, 15> Pts;
    Fill(Pts, Rect(0, 0, 200, 200));
    P::CurvBuff.CreateCurveBuffer(Pts, true);
    P::SelectionMode = 2;
    P::BorderWidth = 4;
    P::EnableFarPlane = true;
    P::BasicFarPlane = 10;
    struct Row {
        float z, Want;
        const char *Why;
    } Rows[] = {
        {12.01f, 0, "more than half a border behind, deep inside"},
        {14.5f, 0, "beyond the border"},
        {10, 0.5f, "at the far plane"},
        {8, 1, "half a border in front"},
        {-50, 1, "near the eye"},
    };
    // The expected values follow a ramp one border wide and centred on the far plane, 0.5 + (10 -
    // z) / 4 held to 0..1. So z = 10 gives 0.5, z = 8 gives 1, and z = 12.01 falls just below 0
    // and gives 0.
    for (const Row &r : Rows) {
        EXPECT_NEAR(P::GetSelWeightZ(100, 100, r.z), r.Want, 1e-5) << r.Why;
    }
    EXPECT_NEAR(P::GetSelWeightZ(100, 1, 8), 0.25f, 1e-5) << "the plain weight is the smaller";
    EXPECT_EQ(P::GetSelWeightZ(-50, 1, 8), 0.0f) << "outside the shape";
}

TEST_F(CurveBuffers, MaxWeightByMode) {
    DynArray<OneSelPoint, 15> Pts;
    Fill(Pts, Rect(100, 100, 300, 300));
    // The negative height checks that the size is taken by magnitude: the smaller side is 20, and
    // half of it is the expected 10. For the ellipse the smaller radius, 12, is expected.
    P::RectSelection[0] = 0, P::RectSelection[1] = 0, P::RectSelection[2] = 40, P::RectSelection[3] = -20;
    P::RadiusX = 30, P::RadiusY = 12;
    struct Row {
        int Mode;
        bool Built;
        float Want;
    } Rows[] = {{0, false, 1}, {1, false, 10}, {2, false, 0}, {3, true, 200}, {5, true, 200}, {4, false, 12}, {6, false, -100000}};
    for (const Row &r : Rows) {
        P::SelectionMode = r.Mode;
        // Emptied for each row, so that a row with Built false cannot see an outline built by an
        // earlier one.
        P::CurvBuff.Clear();
        if (r.Built) {
            P::CurvBuff.CreateCurveBuffer(Pts, true);
        }
        EXPECT_FLOAT_EQ(GetMaxSelWeight(), r.Want) << r.Mode;
    }
}

// ---- the inner buffer against brute force

TEST_F(CurveBuffers, InnerBufferAgainstTheRuns) {
    // The fixed seed repeats the lassos from run to run. The cases share the generator, so adding
    // or reordering draws changes the outlines of the cases after them.
    std::mt19937 Rng(7);
    DynArray<OneSelPoint, 15> Pts;
    for (int Case = 0; Case < 4; Case++) {
        const std::vector<OneSelPoint> v =
            Case == 0 ? Rect(10.5f, 20.25f, 90.75f, 60.5f) : Lasso(Rng, 30 + 20 * Case, 120, 100, 20, 90);
        Fill(Pts, v);
        CurveBuffer Vertical, Both;
        // Vertical is compared with the column runs alone, Both with the smaller of column and row
        // runs. A mismatch in the first buffer therefore points at the runs, and one only in the
        // second at the row pass or the relaxation.
        Vertical.CreateCurveBuffer(Pts, false);
        Both.CreateCurveBuffer(Pts, true);
        ASSERT_GT(Vertical.Lx, 0);
        int Bad = 0, Lowered = 0, Checked = 0;
        for (int j = 0; j < Vertical.Ly; j++) {
            for (int i = 0; i < Vertical.Lx; i++) {
                const int x = Vertical.X0 + i, y = Vertical.Y0 + j;
                bool NearV, NearH;
                double TolV, TolH;
                const double V = RunDistance(v, x, y, false, NearV, TolV), H = RunDistance(v, y, x, true, NearH, TolH);
                // Cells beside a crossing in either direction are left out, since the start of the
                // next run may have overwritten them.
                if (NearV || NearH) {
                    continue;
                }
                Checked++;
                Bad += std::fabs(Vertical.GetIDist(x, y) - V) > TolV ? 1 : 0;
                const float b = Both.GetIDist(x, y);
                // The relaxation may lower a cell but never raise it, so the smaller run is an
                // upper bound: a value above it is an error, a value below it is only counted.
                const double Runs = std::min(V, H), Tol = std::max(TolV, TolH);
                Bad += b > Runs + Tol ? 1 : 0;
                Lowered += b < Runs - Tol ? 1 : 0;
                // A rectangle's runs already step by at most one cell: nothing is relaxed.
                Bad += Case == 0 && std::fabs(b - Runs) > Tol ? 1 : 0;
            }
        }
        // Keeps the skip above from hollowing out the test: more than half of the grid's cells
        // must really have been compared.
        EXPECT_GT(Checked, Vertical.Lx * Vertical.Ly / 2) << Case;
        EXPECT_EQ(Bad, 0) << Case;
        if (Case > 0) {
            EXPECT_GT(Lowered, 0) << "the diagonal relaxation lowers some cells";
        }
    }
}

// ---- the signed buffer against scipy's Euclidean distance transform

// The signed distance transform of the mask (1 inside) by /usr/bin/python3's scipy: the
// distance to the nearest outside cell inside, minus the distance to the nearest inside cell
// outside.
std::vector<float> ScipySigned(const std::vector<uint8_t> &Mask, int w, int h) {
    // The mask goes to the script as one byte per cell, row after row, and the distances come back
    // as raw 32-bit floats in the same order. The directory object has to live until the result
    // has been read.
    pelmtest::TempDir Dir;
    const std::string In = Dir.File("mask.bin"), Out = Dir.File("dist.bin");
    pelmtest::WriteFile(In, std::string(Mask.begin(), Mask.end()));
    const std::string Script =
        "import sys, numpy as np\n"
        "from scipy.ndimage import distance_transform_edt as edt\n"
        "m = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(int(sys.argv[4]), int(sys.argv[3])) != 0\n"
        "(edt(m) - edt(~m)).astype(np.float32).tofile(sys.argv[2])\n";
    pelmtest::WriteFile(Dir.File("edt.py"), Script);
    bool Ok = false;
    // The width is passed before the height, but numpy's reshape takes rows first, which is why
    // the script reads argument 4 before argument 3.
    pelmtest::CommandOutput("/usr/bin/python3 " + Dir.File("edt.py") + " " + In + " " + Out + " " + std::to_string(w) +
                                " " + std::to_string(h),
                            &Ok);
    const std::string Bytes = pelmtest::ReadFile(Out);
    // A failed command or a result of the wrong size gives an empty vector. The caller turns that
    // into a failure that names the needed package, and the copy below never reads past the bytes.
    if (!Ok || Bytes.size() != size_t(w) * size_t(h) * sizeof(float)) {
        return {};
    }
    std::vector<float> d(size_t(w) * size_t(h));
    std::memcpy(d.data(), Bytes.data(), Bytes.size());
    return d;
}

TEST_F(CurveBuffers, SignedBufferAgainstScipy) {
    std::mt19937 Rng(11);
    DynArray<OneSelPoint, 15> Pts;
    for (int Case = 0; Case < 3; Case++) {
        const std::vector<OneSelPoint> v = SmoothLasso(Rng, 40 + 60 * Case, 160, 140, 60 + 20 * Case);
        Fill(Pts, v);
        // Reseeds the shared generator before each build, so that whatever the build draws from it
        // is the same in every run.
        comms::cMath::Randomize(1234);
        CurveBuffer B;
        B.CreateSignedCurveBuffer(Pts, false);
        // The signed grid has a margin round the outline; the expected sizes in
        // OutlinesOffTheScreen fit 64 cells on each side. More than 128 columns therefore means
        // that the outline itself takes up part of the grid.
        ASSERT_GT(B.Lx, 128);
        std::vector<uint8_t> Mask(size_t(B.Lx) * size_t(B.Ly));
        for (int j = 0; j < B.Ly; j++) {
            for (int i = 0; i < B.Lx; i++) {
                // The mask is sampled at the same whole coordinates as the buffer's cells, with
                // the grid's origin added, so both arrays can be compared index by index.
                Mask[size_t(i) + size_t(j) * size_t(B.Lx)] = Inside(v, B.X0 + i, B.Y0 + j) ? 1 : 0;
            }
        }
        const std::vector<float> Ref = ScipySigned(Mask, B.Lx, B.Ly);
        ASSERT_FALSE(Ref.empty()) << "/usr/bin/python3 with scipy (python3-scipy) is needed";
        int WrongSign = 0, WrongSize = 0, Band = 0;
        for (int j = 0; j < B.Ly; j++) {
            for (int i = 0; i < B.Lx; i++) {
                const size_t c = size_t(i) + size_t(j) * size_t(B.Lx);
                const float Ours = B.Buf[c], Theirs = Ref[c];
                const double Exact = OutlineDistance(v, B.X0 + i, B.Y0 + j);
                // Within a pixel of the outline a cell may fall on either side in a rasterised
                // mask, so signs are compared only farther out.
                if (Exact > 1.0) {
                    WrongSign += (Ours > 0) != (Theirs > 0) ? 1 : 0;
                }
                // Sizes are compared only in a band of 8 pixels round the outline. The 1.5 allows
                // for the reference measuring from cell to cell, not to the outline itself. The
                // magnitudes are compared without their signs, which the test above covers.
                if (Exact <= 8.0) {
                    Band++;
                    WrongSize += std::fabs(std::fabs(Ours) - std::fabs(Theirs)) > 1.5f ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(WrongSign, 0) << Case;
        EXPECT_EQ(WrongSize, 0) << Case << " of " << Band;
        EXPECT_EQ(B.OutsideValue, -100000.0f);
        // One column left of the grid must give the outside value, not a neighbouring cell of the
        // array.
        EXPECT_EQ(B.GetIDist(B.X0 - 1, B.Y0), -100000.0f);
    }
}

TEST_F(CurveBuffers, SignedBufferIsTheSameOnOneAndEightThreads) {
    std::mt19937 Rng(5);
    DynArray<OneSelPoint, 15> Pts;
    Fill(Pts, Lasso(Rng, 300, 300, 200, 40, 180));
    std::vector<float> Got[2];
    for (int t = 0; t < 2; t++) {
        // The limit holds while this object lives, so it must stay in scope during the build, and
        // it ends before the next pass sets its own. It is a ceiling: eight threads are allowed,
        // not guaranteed.
        tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, t == 0 ? 1 : 8);
        comms::cMath::Randomize(1234);
        CurveBuffer B;
        B.CreateSignedCurveBuffer(Pts, false);
        Got[t].assign(B.Buf, B.Buf + size_t(B.Lx) * size_t(B.Ly));
    }
    // Two empty buffers would compare as equal, and different sizes would make memcmp read past
    // the shorter one, so both are ruled out first. The comparison is bit for bit, with no
    // tolerance for a different order of additions.
    ASSERT_FALSE(Got[0].empty());
    ASSERT_EQ(Got[0].size(), Got[1].size());
    EXPECT_EQ(std::memcmp(Got[0].data(), Got[1].data(), Got[0].size() * sizeof(float)), 0);
}

// ---- outlines far off the screen

TEST_F(CurveBuffers, OutlinesOffTheScreen) {
    DynArray<OneSelPoint, 15> Pts;
    struct Row {
        const char *Why;
        std::vector<OneSelPoint> Outline;
        bool Signed;
        // The plain rows fit an origin held at -2 and an end 2 past the truncated outline: 40.5
        // gives 40 + 2 + 2 = 44 columns, and -4.5 gives -4 + 2 + 2 = 0, an empty grid. The signed
        // row fits a margin of 64: from -50 - 64 = -114 to 40 + 64 = 104, 218 columns.
        int X0, Lx; // Lx 0: empty
        size_t Lines;
    } Rows[] = {
        {"negative x: the origin stays at -2", Rect(-50.5f, 10.5f, 40.5f, 60.5f), false, -2, 44, 0},
        {"wholly left of the screen", Rect(-300.5f, 10.5f, -100.5f, 60.5f), false, 0, 0, 0},
        {"just left of x = -4", Rect(-30.5f, 10.5f, -4.5f, 60.5f), false, 0, 0, 0},
        {"at plus and minus 1e9", {Pt(-1e9f, 0), Pt(1e9f, 0), Pt(0, 1e9f)}, false, 0, 0, 1},
        {"signed at plus and minus 1e9", {Pt(-1e9f, -1e9f), Pt(1e9f, 0), Pt(0, 1e9f)}, true, 0, 0, 1},
        {"not finite", {Pt(NAN, 0), Pt(INFINITY, 0), Pt(0, -INFINITY)}, true, 0, 0, 1},
        {"signed with negative x", Rect(-50.5f, -10.5f, 40.5f, 60.5f), true, -114, 218, 0},
    };
    for (const Row &r : Rows) {
        // Drops the messages of the row before, so that the count below belongs to this build.
        // Outlines that are merely off the screen stay silent; huge or non-finite ones must log
        // exactly one line.
        Lines.clear();
        Fill(Pts, r.Outline);
        CurveBuffer B;
        if (r.Signed) {
            B.CreateSignedCurveBuffer(Pts, false);
        } else {
            B.CreateCurveBuffer(Pts, true);
        }
        EXPECT_EQ(B.Lx, r.Lx) << r.Why;
        EXPECT_EQ(Lines.size(), r.Lines) << r.Why;
        if (r.Lx == 0) {
            EXPECT_EQ(B.Buf, nullptr) << r.Why;
            EXPECT_EQ(B.GetDist(0, 0), B.OutsideValue) << r.Why;
            continue;
        }
        EXPECT_EQ(B.X0, r.X0) << r.Why;
        if (!r.Signed) {
            // The part right of the origin holds its runs: (10, 35) lies 25 rows inside.
            EXPECT_FLOAT_EQ(B.GetIDist(10, 35), 24.5f) << r.Why;
            // The point lies inside the outline but left of the origin at -2, so it has no cell
            // and gives the outside value.
            EXPECT_EQ(B.GetIDist(-3, 35), 0.0f) << r.Why;
        } else {
            // Near the top edge, far from where the smoothing reaches.
            EXPECT_NEAR(B.GetIDist(0, -5), 5.5f, 1e-3) << r.Why;
        }
    }
    // Lookups far away answer the outside value.
    CurveBuffer B;
    Fill(Pts, Rect(0, 0, 10, 10));
    B.CreateCurveBuffer(Pts, true);
    // Converting a NaN or a float beyond the range of int to an int is undefined in C++, so the
    // lookup has to reject these values before it computes a cell.
    for (float f : {1e30f, -1e30f, NAN, INFINITY}) {
        EXPECT_EQ(B.GetDist(f, 5), 0.0f);
        EXPECT_EQ(B.GetDist(5, f), 0.0f);
    }
    // INT32_MAX minus a negative origin does not fit in an int, so these extremes test the range
    // check itself.
    EXPECT_EQ(B.GetIDist(INT32_MAX, INT32_MIN), 0.0f);
    ZChecker Z;
    Lines.clear();
    // A rectangle this large must be refused with one log line and no buffer, not lead to a huge
    // allocation.
    Z.CreateZBuffer(Rct{-1e9f, 0, 2e9f, 1e9f});
    EXPECT_EQ(Z.Buf, nullptr);
    EXPECT_EQ(Lines.size(), 1u);
}

// ---- hexagonal cells

TEST(HexCells, OriginAndNearestCentre) {
    for (float Size : {1.0f, 48.0f, 0.3f}) {
        // Started at -1 so that a call that left its outputs untouched would fail.
        int c = -1, r = -1;
        PointToHex(0, 0, Size, c, r);
        EXPECT_EQ(c, 0);
        EXPECT_EQ(r, 0);
    }
    // The cells are those of the nearest centre in the three axis values (a, -a/2 + b, -a/2 - b)
    // of the scaled point: the centres are the integer triples summing to 0.
    std::mt19937 Rng(3);
    std::uniform_real_distribution<float> U(-500.0f, 500.0f);
    const float Size = 48.0f;
    for (int k = 0; k < 2000; k++) {
        const float x = U(Rng), y = U(Rng);
        // The three axis values sum to 0, as the centres' triples do, so i and j fix a centre and
        // the third number follows as -i - j.
        const double a = x / Size, b = y / Size, p = -a / 2 + b, n = -a / 2 - b;
        double Best = 1e30;
        int Bi = 0, Bj = 0;
        // Searches five candidates along each of two axes, from 2 below to 2 above the
        // rounded-down value, which brackets the nearest centre without scanning the plane.
        for (int i = int(std::floor(a)) - 2; i <= int(std::floor(a)) + 2; i++) {
            for (int j = int(std::floor(p)) - 2; j <= int(std::floor(p)) + 2; j++) {
                const int kk = -i - j;
                const double d = (a - i) * (a - i) + (p - j) * (p - j) + (n - kk) * (n - kk);
                if (d < Best) {
                    Best = d, Bi = i, Bj = j;
                }
            }
        }
        // The centre of triple (i, j, -i-j) is a = i, b = (j - k) / 2.
        const float Cx = float(Bi) * Size, Cy = float((Bj - (-Bi - Bj)) * 0.5) * Size;
        // The point and its nearest centre must get the same cell, so the test does not depend on
        // how cells are numbered. For example triple (1, 0, -1) has its centre at a = 1, b = 0.5,
        // which is (48, 24) at size 48.
        int c0, r0, c1, r1;
        PointToHex(x, y, Size, c0, r0);
        PointToHex(Cx, Cy, Size, c1, r1);
        ASSERT_EQ(c0, c1) << x << " " << y;
        ASSERT_EQ(r0, r1) << x << " " << y;
    }
}

// ---- the depth buffer

// A W x W point grid over face f's quad, bilinear between its corners at the cell centres.
void PointGridOverQuad(PolyMesh &m, int f, int W) {
    // Gathers the corner positions in the face's own corner order. The blend below uses c[0] to
    // c[3], so the face must have four corners.
    std::vector<cVec3> c;
    hash_context h;
    m.FaceCorners.start_scan(unsigned(f), h);
    while (const unsigned *e = m.FaceCorners.next(h)) {
        c.push_back(m.Positions[int(m.Corners[int(*e)].PosIndex)].Pos);
    }
    FaceInfo &F = m.Faces[f];
    // Releases a grid the face already has, such as the one from Plane, before GiveGrid sets up
    // the W x W one. On a face without a grid the pointer must be null, for which delete[] does
    // nothing.
    delete[] F.Points;
    meshbuild::GiveGrid(m, unsigned(f), W, W);
    for (int y = 0; y < W; y++) {
        for (int x = 0; x < W; x++) {
            // Samples lie at cell centres, never on the quad's edge: for W = 4 they are 0.125,
            // 0.375, 0.625 and 0.875. The four weights below sum to 1, so a flat quad gives points
            // in its plane.
            const float u = (x + 0.5f) / W, v = (y + 0.5f) / W;
            F.Points[y * W + x].Pos = c[0] * ((1 - u) * (1 - v)) + c[1] * (u * (1 - v)) + c[2] * (u * v) + c[3] * ((1 - u) * v);
        }
    }
}

// Adds the global mesh, view rectangle and transform to the saved state. The base SetUp runs first
// and the base TearDown last, so the pen's settings are restored after the mesh and the pick lists
// have been emptied.
class DepthBuffer : public CurveBuffers {
protected:
    void SetUp() override {
        CurveBuffers::SetUp();
        SavedVP = InitVP;
        SavedM = *IRS->GetWorldViewProjTM();
        // World (x, y) lands on screen (100 (x + 1), 100 (1 - y)); depth is the world z.
        InitVP = Rct{0, 0, 200, 200};
        IRS->SetWorldViewProjTM(comms::cMat4::Identity);
        PMS.Clear(true);
        PMS.ModelScale = 1;
        PMS.LastPick = SurfacePick{};
        Ignore = SurfaceModificator::IgnoreBackFaces;
    }
    void TearDown() override {
        PMS.Clear(true);
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
        SurfaceModificator::IgnoreBackFaces = Ignore;
        // A pick may leave entries in these static lists, so they are emptied along with the mesh
        // they were made from.
        SurfaceModificator::NearVerts.Clear();
        SurfaceModificator::InsideVerts.Clear();
        SurfaceModificator::NearFaces.Clear();
        CurveBuffers::TearDown();
    }
    Rct SavedVP{};
    comms::cMat4 SavedM;
    bool Ignore = false;
};

TEST_F(DepthBuffer, VisibilityOfPointsAgainstAPlane) {
    for (bool Grids : {false, true}) {
        PMS.Clear(true);
        collectmesh::Plane(PMS, 4, 4, 0.25f, Grids); // world 0..1: screen x 100..200, y 0..100
        for (int f = 0; Grids && f < PMS.Faces.Count(); f++) {
            PointGridOverQuad(PMS, f, 4);
        }
        ZChecker Z;
        EXPECT_EQ(Z.CheckPoint(cVec3(0.5f, 0.5f, 7)), 1.0f) << "never built";
        // The rectangle covers screen x 90 to 210 and y 0 to 110. It is wider than the plane,
        // which leaves a strip from 90 to 100 where nothing is drawn.
        Z.CreateZBuffer(Rct{90, 0, 120, 110});
        ASSERT_NE(Z.Buf, nullptr);
        struct Row {
            cVec3 p;
            float Want;
        } Rows[] = {
            {{0.6f, 0.4f, 0}, 1},       {{0.6f, 0.4f, 1.5f}, 0.75f}, {{0.3f, 0.6f, 3.5f}, 0},
            {{0.6f, 0.4f, -0.1f}, 0},   {{-0.5f, 0.5f, 1.5f}, 0.75f},
        };
        // The last point lands on screen at (50, 50), left of the buffer's start at 90. It still
        // gets 0.75, the same as a point of depth 1.5 over the plane at depth 0.
        for (const Row &r : Rows) {
            EXPECT_NEAR(Z.CheckPoint(r.p), r.Want, 1e-4) << Grids << " " << r.p.x << " " << r.p.z;
        }
        EXPECT_FLOAT_EQ(Z.GetIDist(95, 50), 100000000.0f) << Grids << ": nothing drawn there";
        Z.Clear();
        EXPECT_EQ(Z.CheckPoint(cVec3(0.5f, 0.5f, 7)), 1.0f) << "cleared";
    }
}

TEST_F(DepthBuffer, PicksRebuildTheSelectionBuffers) {
    collectmesh::Plane(PMS, 4, 4, 0.25f);
    DynArray<OneSelPoint, 15> Pts;
    Fill(Pts, Rect(110, 10, 190, 90));
    // The reference is built directly from the same outline, so that the pick's own rebuild can be
    // compared with it byte for byte.
    CurveBuffer Want;
    Want.CreateCurveBuffer(Pts, true);
    Fill(P::SelPoints, Rect(110, 10, 190, 90));
    P::RectSelection[0] = 108, P::RectSelection[1] = 8, P::RectSelection[2] = 84, P::RectSelection[3] = 84;
    // The rows show what each buffer depends on: the outline buffer is expected for the modes 2
    // and 5, the depth buffer when IgnoreBackFaces is set and the mode has a shape. Mode 0 leaves
    // both empty.
    struct Row {
        int Mode;
        bool Ignore, Outline, Depth;
    } Rows[] = {{2, false, true, false}, {5, true, true, true}, {1, true, false, true}, {0, true, false, false}};
    for (const Row &r : Rows) {
        P::SelectionMode = r.Mode;
        SurfaceModificator::IgnoreBackFaces = r.Ignore;
        // Plants small stale buffers before the pick. A buffer the mode needs must then be
        // replaced, and one it does not need must be dropped; without them a pick that did nothing
        // could pass for mode 0.
        Fill(Pts, Rect(0, 0, 5, 5));
        P::CurvBuff.CreateCurveBuffer(Pts, false);
        P::ZCheck.CreateZBuffer(Rct{0, 0, 3, 3});
        SurfaceModificator::CreateRectPick(Rct{108, 8, 84, 84});
        ASSERT_EQ(P::CurvBuff.Buf != nullptr, r.Outline) << r.Mode;
        if (r.Outline) {
            // The sizes must match before memcmp, which reads as many bytes as the reference
            // holds.
            ASSERT_EQ(P::CurvBuff.Lx, Want.Lx);
            ASSERT_EQ(P::CurvBuff.Ly, Want.Ly);
            EXPECT_EQ(std::memcmp(P::CurvBuff.Buf, Want.Buf, sizeof(float) * size_t(Want.Lx) * size_t(Want.Ly)), 0);
        }
        EXPECT_EQ(P::ZCheck.Buf != nullptr, r.Depth) << r.Mode;
        if (r.Depth) {
            // The stale buffer started at 0 and was made from a rectangle 3 wide, so these values
            // show that the pick rebuilt it from its own rectangle.
            EXPECT_EQ(P::ZCheck.X0, 108);
            EXPECT_EQ(P::ZCheck.Lx, 84);
        }
    }
}

// ---- the float-buffer dump

TEST(FloatBuffDump, GreyAndBlueTintedLevels) {
    // A static local is initialised only once, so the codecs are registered a single time even if
    // the test is repeated in the same process.
    static const bool Registered = (comms::RegisterImageCodecs(), true);
    (void)Registered;
    pelmtest::TempDir Dir;
    // One value for each case. 0.5 gives 127.5, cut to 0x7f; -0.25 gives 63.75, cut to 0x3f in red
    // and green with blue at full; 3.0 is held at 0xff; and 0 is black, not tinted.
    const float Values[4] = {0.5f, -0.25f, 3.0f, 0.0f};
    const std::string Path = Dir.File("buf.bmp");
    ASSERT_TRUE(SaveFloatBuff(Values, 4, 1, 1.0f, 0.0f, Path.c_str()));
    comms::cImage Image;
    ASSERT_TRUE(LoadRgbaImage(Image, Path.c_str()));
    ASSERT_EQ(Image.Width, 4);
    const uint32_t *Px = reinterpret_cast<const uint32_t *>(Image.GetPixels(0));
    // Words 0xAARRGGBB: grey levels, blue at full for negative values.
    const uint32_t Want[4] = {0xff7f7f7fu, 0xff3f3fffu, 0xffffffffu, 0xff000000u};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(Px[i], Want[i]) << i;
    }
}

} // namespace
