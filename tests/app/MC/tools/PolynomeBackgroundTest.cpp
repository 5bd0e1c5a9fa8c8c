// The drawing surface: the fit through its base points (held against Eigen's dense solve of
// the same system), the plane and patch picks (held against the closed-form roots of the ray on
// the bilinear patch), the highlighted base point and the free distance functions.
#include "app/MC/tools/PolynomeBackground.h"
#include "app/MC/tools/PickPlaneParams.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/paintmesh/PickServices.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace pbg_test {

// The tests feed the global PBG with base points or a plane, let CreatePolynome build the frame
// and coefficients, and compare its picks and distances with values worked out independently. With
// d the offset from Origin, the patch is the height h(u, w) = c0 + c1·u + c2·w + c3·u·w along
// Normal, where u and w are the parts of d along AxisU and AxisW. The distance is h minus the part
// of d along Normal. CreatePolynome has to run after the points, EditMode and plane inputs are
// set, since it derives the rest from them. The pick ray is kept in globals because the hook that
// returns it is a lambda without captures.
cVec3 g_RayO{0, 0, 100}, g_RayE{0, 0, -1};

// The fixture saves the globals it changes, gives the tests a view down -Z, and restores them in
// TearDown. Tests change g_RayO and g_RayE to aim a pick; SetUp points the ray down the Z axis
// again before the next test.
class PBGTest : public ::testing::Test {
protected:
    void SetUp() override {
        Saved = PBG;
        SavedPick = vo_FirstPick;
        SavedDir = vo_FirstDir;
        PBG = PolynomeBackground();
        InstallPolynomeBackground();
        // The patch kind of the option: quad, so that every fit here draws on the patch.
        SavedKind = PolyBasePoints;
        PolyBasePoints = 2;
        cPick_Services::ViewDir = [] { return cVec3(0, 0, -1); };
        // The screen position is ignored, so the coordinates passed to Pick don't matter here and
        // the tests call Pick(0, 0).
        cPick_Services::GetPickRay = [](const comms::cVec2 &, cVec3 &o, cVec3 &e) {
            o = g_RayO;
            e = g_RayE;
        };
        cPick_Services::Cursor = [] { return comms::cVec2(0, 0); };
        // Screen space: x and y as they are (an orthographic view down -Z).
        cPick_Services::WorldToScreenSpace = [](cVec3 &) {};
        vo_FirstPick = cVec3(0, 0, 0);
        vo_FirstDir = cVec3(0, 0, 1);
        g_RayO = cVec3(0, 0, 100);
        g_RayE = cVec3(0, 0, -1);
    }
    void TearDown() override {
        PBG = Saved;
        cPick_Services::ResetAll();
        cVoxelPick_Services::ResetAll();
        cVoxelTool_Services::ResetAll();
        vo_FirstPick = SavedPick;
        vo_FirstDir = SavedDir;
        PolyBasePoints = SavedKind;
    }
    // Replaces the base points and rebuilds the surface. EditMode has to be on before
    // CreatePolynome runs, and the points have to be in place by then.
    static void Fit(std::initializer_list<cVec3> Points) {
        PBG.BasePoints.Clear();
        for (const cVec3 &p : Points) {
            PBG.BasePoints.Add(p);
        }
        PBG.EditMode = true;
        PBG.CreatePolynome();
    }
    PolynomeBackground Saved;
    cVec3 SavedPick, SavedDir;
    int SavedKind = 0;
};

// One to three points without a unique plane give as many coefficients as points, all zero, and a
// normal equal to the view direction. Three points off a line already give the four coefficients
// of the patch, as four or five points do.
TEST_F(PBGTest, FitCases) {
    struct Row {
        const char *Name;
        std::vector<cVec3> Points;
        int Coefs;
        bool ViewFacing; // the plane through the mean facing along the view
    };
    const Row Rows[] = {
        {"one point", {{3, 4, 5}}, 1, true},
        {"two points", {{0, 0, 0}, {10, 2, 4}}, 2, true},
        {"three points on a line", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, 3, true},
        {"three points", {{0, 0, 0}, {10, 0, 1}, {0, 10, 2}}, 4, false},
        {"four points of a saddle", {{-10, -10, 0}, {10, -10, 3}, {10, 10, 0}, {-10, 10, 3}}, 4, false},
        {"five points: the first four used", {{-10, -10, 0}, {10, -10, 3}, {10, 10, 0}, {-10, 10, 3}, {99, 99, 99}},
         4, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        PBG.BasePoints.Clear();
        for (const cVec3 &p : r.Points) {
            PBG.BasePoints.Add(p);
        }
        PBG.EditMode = true;
        PBG.CreatePolynome();
        EXPECT_TRUE(PBG.UsePolynome);
        ASSERT_EQ(PBG.Coefs.Count(), r.Coefs);
        cVec3 Mean(0, 0, 0);
        // The fit takes at most four points, so for five points the fifth is kept out of the sum
        // and out of the check that the surface passes through the points.
        const int k4 = std::min(int(r.Points.size()), 4);
        for (int i = 0; i < k4; i++) {
            Mean += r.Points[i];
        }
        Mean = Mean / float(r.Points.size());
        EXPECT_NEAR((PBG.Origin - Mean).Length(), 0, 1e-5);
        if (r.ViewFacing) {
            for (int i = 0; i < PBG.Coefs.Count(); i++) {
                EXPECT_EQ(PBG.Coefs[i], 0);
            }
            EXPECT_NEAR((PBG.Normal - cVec3(0, 0, -1)).Length(), 0, 1e-6);
        } else {
            // A distance of zero at a base point means that the patch height there equals the
            // point's own height along Normal.
            for (int i = 0; i < k4; i++) {
                EXPECT_NEAR(PBG.CalcDistanceToSurface(r.Points[i]), 0, 1e-4) << "through point " << i;
            }
            EXPECT_GE(cVec3::Dot(PBG.Normal, cVec3(0, 0, -1)), 0) << "the normal points along the view";
        }
        // The frame must be orthogonal, since u, w and the height are taken as separate dot
        // products.
        EXPECT_NEAR(cVec3::Dot(PBG.Normal, PBG.AxisU), 0, 1e-5);
        EXPECT_NEAR(cVec3::Dot(PBG.Normal, PBG.AxisW), 0, 1e-5);
        EXPECT_NEAR(cVec3::Dot(PBG.AxisU, PBG.AxisW), 0, 1e-5);
        EXPECT_EQ(PBG.DistScale, 1.0f);
    }
}

// Three points off a line lie on one plane, so measured from their mean the patch has no height,
// slope or twist, and all four coefficients are zero.
TEST_F(PBGTest, ThreePointsGiveAFlatPatchAndThePlanePick) {
    Fit({{0, 0, 0}, {10, 0, 5}, {0, 10, 5}});
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(PBG.Coefs[i], 0, 1e-6);
    }
    cVec3 Pos, N;
    // The ray goes straight down at x = 2, y = 3, so it meets the plane at z = (2 + 3) / 2 = 2.5.
    g_RayO = cVec3(2, 3, 100);
    ASSERT_TRUE(PBG.Pick(0, 0, Pos, N));
    // The plane through the three points: z = (x + y) / 2.
    EXPECT_NEAR(Pos.z, 2.5f, 1e-4);
    EXPECT_NEAR((N - PBG.Normal).Length(), 0, 1e-6);
}

// The plane distance is negative on the side PlaneDir points to: a point 12 units along it gives
// -12, and one 7 units behind gives 7.
TEST_F(PBGTest, PlaneDistanceAlongItsDirectionIsMinusT) {
    PolyBasePoints = 0; // drawing on the plane, not a patch
    PBG.EditMode = false;
    PBG.CreatePolynome();
    EXPECT_FALSE(PBG.UsePolynome);
    vo_FirstPick = cVec3(1, 2, 3);
    cVoxelPick_Services::DrawOnPlane = [] { return true; };
    // The direction has length 5 on purpose. CreatePolynome must normalise it to (0, 0.6, 0.8), or
    // the distances below would come out five times too large.
    vo_FirstDir = cVec3(0, 3, 4);
    PBG.CreatePolynome();
    EXPECT_NEAR((PBG.PlaneDir - cVec3(0, 0.6f, 0.8f)).Length(), 0, 1e-6);
    for (float t : {-7.0f, -1.0f, 0.0f, 0.5f, 12.0f}) {
        EXPECT_NEAR(GetSSDist(PBG.PlanePoint + PBG.PlaneDir * t), -t, 1e-5) << t;
        EXPECT_NEAR(cVoxelTool_Services::GetSSDist(PBG.PlanePoint + PBG.PlaneDir * t), -t, 1e-5);
    }
    // DistScale multiplies the result: 3 units along the direction give -3, and a scale of 2 makes
    // that -6.
    PBG.DistScale = 2;
    EXPECT_NEAR(GetSSDist(PBG.PlanePoint + PBG.PlaneDir * 3), -6, 1e-5);
    EXPECT_EQ((GetSSDir() - PBG.PlaneDir).Length(), 0);
    EXPECT_EQ((GetSSCenter() - PBG.PlanePoint).Length(), 0);
}

// The cursor hook returns (0, 0), so a point's distance is the length of its x and y. The limit is
// exclusive: a point at exactly 8 is not highlighted. Depth plays no part, which is why the point
// at (0, 3, -40) beats the one at (7, 0, 0). On a tie the lower index wins, and an empty list
// gives -1.
TEST_F(PBGTest, HighlightWithinEightPixels) {
    struct Row {
        const char *Name;
        std::vector<cVec3> Points;
        int Index;
    };
    const Row Rows[] = {
        {"none", {}, -1},
        {"every point 8 pixels or more away", {{8, 0, 0}, {0, -9, 5}, {20, 20, 0}}, -1},
        {"the nearer of two", {{7, 0, 0}, {0, 3, -40}}, 1},
        {"a tie: the first", {{0, 5, 0}, {5, 0, 0}}, 0},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        PBG.BasePoints.Clear();
        for (const cVec3 &p : r.Points) {
            PBG.BasePoints.Add(p);
        }
        EXPECT_EQ(PBG.GetHighlightIndex(), r.Index);
    }
}

TEST_F(PBGTest, ARayThatNeverCrossesThePatchFails) {
    // A flat patch z = 0 and a ray parallel to it.
    Fit({{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}});
    // The ray keeps a height of 10 above the patch, so its distance never changes sign and Pick
    // has to return false.
    g_RayO = cVec3(-50, 0, 10);
    g_RayE = cVec3(1, 0, 0);
    cVec3 Pos(7, 7, 7), N;
    EXPECT_FALSE(PBG.Pick(0, 0, Pos, N));
    // Pointed down, it finds z = 0.
    g_RayE = cVec3::Normalize(cVec3(1, 0, -1));
    ASSERT_TRUE(PBG.Pick(0, 0, Pos, N));
    EXPECT_NEAR(Pos.z, 0, 1e-3);
}

// The four-point fit against Eigen's dense solve of c·A = r in double.
TEST_F(PBGTest, FourPointFitMatchesADenseSolve) {
    // The fixed seed makes a failing trial repeatable on the same standard library.
    std::mt19937 Rng(7);
    std::uniform_real_distribution<float> X(-20, 20), Z(-3, 3);
    for (int Trial = 0; Trial < 200; Trial++) {
        PBG.BasePoints.Clear();
        for (int i = 0; i < 4; i++) {
            PBG.BasePoints.Add(cVec3(X(Rng), X(Rng), Z(Rng)));
        }
        PBG.EditMode = true;
        PBG.CreatePolynome();
        // Random points may give a fit that is not a four-coefficient patch or has no normal, and
        // such a trial has nothing to compare.
        if (PBG.Coefs.Count() != 4 || PBG.Normal.Length() == 0) {
            continue;
        }
        Eigen::Matrix4d A = Eigen::Matrix4d::Identity();
        Eigen::Vector4d r = Eigen::Vector4d::Zero();
        for (int k = 0; k < 4; k++) {
            const cVec3 d = PBG.BasePoints[k] - PBG.Origin;
            const double u = cVec3::Dot(PBG.AxisU, d), w = cVec3::Dot(PBG.AxisW, d);
            // Column k holds the four basis terms at point k, so c·A = r states that the patch
            // height at point k equals the point's height in r.
            A.col(k) << 1, u, w, u * w;
            r[k] = cVec3::Dot(PBG.Normal, d);
        }
        if (std::abs(A.determinant()) < 1e-3) {
            continue; // too near singular for a fair float comparison
        }
        // The unknowns stand on the left of A in c·A = r. Eigen solves for a column on the right,
        // hence the transpose.
        const Eigen::Vector4d c = A.transpose().fullPivLu().solve(r);
        for (int i = 0; i < 4; i++) {
            // The tolerance is absolute for coefficients up to 1 and relative above that, because
            // float error grows with the value.
            EXPECT_NEAR(PBG.Coefs[i], c[i], 1e-5 * std::max(1.0, std::abs(c[i]))) << "trial " << Trial << " c" << i;
        }
    }
}

// Picks on random rays against the roots of f(t) = h(u(t), w(t)) - n(t), a quadratic in t.
TEST_F(PBGTest, PatchPickMatchesTheClosedFormRoots) {
    Fit({{-50, -50, 1}, {50, -50, -2}, {50, 50, 3}, {-50, 50, 0}});
    ASSERT_EQ(PBG.Coefs.Count(), 4);
    std::mt19937 Rng(11);
    std::uniform_real_distribution<float> X(-40, 40);
    int Hits = 0;
    for (int Trial = 0; Trial < 300; Trial++) {
        g_RayO = cVec3(X(Rng), X(Rng), 60);
        g_RayE = cVec3::Normalize(cVec3(X(Rng), X(Rng), -60) - g_RayO);
        cVec3 Pos, N;
        ASSERT_TRUE(PBG.Pick(0, 0, Pos, N)) << Trial;
        Hits++;
        const cVec3 d0 = g_RayO - PBG.Origin;
        const double u0 = cVec3::Dot(PBG.AxisU, d0), ue = cVec3::Dot(PBG.AxisU, g_RayE);
        const double w0 = cVec3::Dot(PBG.AxisW, d0), we = cVec3::Dot(PBG.AxisW, g_RayE);
        const double n0 = cVec3::Dot(PBG.Normal, d0), ne = cVec3::Dot(PBG.Normal, g_RayE);
        const double c0 = PBG.Coefs[0], c1 = PBG.Coefs[1], c2 = PBG.Coefs[2], c3 = PBG.Coefs[3];
        // Putting u = u0 + t·ue and w = w0 + t·we into h - n and sorting by powers of t gives a, b
        // and c. The quadratic part comes from the u·w term alone.
        const double a = c3 * ue * we;
        const double b = c1 * ue + c2 * we + c3 * (u0 * we + w0 * ue) - ne;
        const double c = c0 + c1 * u0 + c2 * w0 + c3 * u0 * w0 - n0;
        std::vector<double> Roots;
        // When the ray runs along one of the patch axes, or the twist is nil, the t² term drops
        // out. The quadratic formula would then divide by almost zero, so the linear root is used.
        if (std::abs(a) < 1e-12) {
            Roots.push_back(-c / b);
        } else {
            const double D = b * b - 4 * a * c;
            ASSERT_GE(D, 0);
            Roots.push_back((-b - std::sqrt(D)) / (2 * a));
            Roots.push_back((-b + std::sqrt(D)) / (2 * a));
        }
        // The ray direction has unit length, so this dot product is the ray parameter t of the
        // hit.
        const double t = cVec3::Dot(Pos - g_RayO, g_RayE);
        double Best = 1e30;
        // Pick may return either crossing, so the hit is compared with the nearer root.
        for (double x : Roots) {
            Best = std::min(Best, std::abs(x - t));
        }
        EXPECT_LT(Best, 1e-3) << "trial " << Trial << " t " << t;
        EXPECT_NEAR((N - PBG.CalcGradToSurface(Pos)).Length(), 0, 1e-6);
    }
    EXPECT_EQ(Hits, 300);
}

// The form for runs of points gives what one call per point gives, on the patch and the plane,
// for a count that is not a whole number of its inner runs.
TEST_F(PBGTest, RunsOfPointsMatchOneCallPerPoint) {
    std::mt19937 Rng(5);
    std::uniform_real_distribution<float> X(-60, 60);
    // 37 is prime, so no run length between 2 and 36 divides it, and the rest after the last full
    // run is exercised too.
    std::vector<cVec3> P(37);
    for (cVec3 &p : P) {
        p = cVec3(X(Rng), X(Rng), X(Rng));
    }
    for (bool Patch : {true, false}) {
        SCOPED_TRACE(Patch ? "patch" : "plane");
        Fit({{-50, -50, 1}, {50, -50, -20}, {50, 50, 3}, {-50, 50, 15}});
        // Fit leaves the patch on; this switch selects the plane for the second round without
        // building again.
        PBG.UsePolynome = Patch;
        PBG.PlanePoint = cVec3(1, 2, 3);
        // Written directly and not through CreatePolynome, so it has to be a unit vector already:
        // 0.36 + 0.64 = 1.
        PBG.PlaneDir = cVec3(0, 0.6f, 0.8f);
        // A scale other than 1 exposes a form that leaves the factor out while the other applies
        // it.
        PBG.DistScale = 0.5f;
        // The extra last element keeps 99 unless the run form writes beyond the count it was
        // given.
        std::vector<float> Out(P.size() + 1, 99.0f);
        GetSSDist(P.data(), Out.data(), int(P.size()));
        for (size_t i = 0; i < P.size(); i++) {
            EXPECT_NEAR(Out[i], GetSSDist(P[i]), 1e-4f * (1 + std::abs(Out[i]))) << i;
        }
        EXPECT_EQ(Out.back(), 99.0f) << "nothing written past n";
    }
}

// CalcDistanceToSurface measures along Normal and overstates the distance where the patch is
// steep. Dividing by the root of 1 + hu² + hw² corrects this to first order: a distance of 2 at a
// slope of 1 becomes about 1.41.
TEST_F(PBGTest, SlopeAndGradient) {
    Fit({{-10, -10, 0}, {10, -10, 3}, {10, 10, 0}, {-10, 10, 3}});
    const cVec3 p(2, -3, 1);
    const cVec3 d = p - PBG.Origin;
    const float u = cVec3::Dot(PBG.AxisU, d), w = cVec3::Dot(PBG.AxisW, d);
    // These are the partial derivatives of h. Because of the u·w term, the slope along u depends
    // on w and the other way round.
    const float hu = PBG.Coefs[1] + PBG.Coefs[3] * w, hw = PBG.Coefs[2] + PBG.Coefs[3] * u;
    EXPECT_NEAR(PBG.CalcDistanceToSurface2(p), PBG.CalcDistanceToSurface(p) / std::sqrt(1 + hu * hu + hw * hw), 1e-6);
    const cVec3 g = PBG.CalcGradToSurface(p);
    EXPECT_NEAR(g.Length(), 1, 1e-6);
    // The gradient is the direction in which the distance falls fastest.
    const float e = 1e-2f;
    EXPECT_LT(PBG.CalcDistanceToSurface(p + g * e), PBG.CalcDistanceToSurface(p));
}

} // namespace pbg_test
