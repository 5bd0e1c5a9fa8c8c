// Voxel curve sampling: the knot parameter, frames, length profiles and the tube, with tubes
// held against admesh (closed, no degenerate facets, the cylinder's volume).
#include "app/MC/prims/SplineBox.h"

#include "app/MC/voxel/VolumeObject.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"

#include "tests/app/MC/AdmeshCheck.h"
#include "tests/app/MC/SplineRenderStub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using comms::cVec3;

namespace {

// Samples curves into tube meshes and checks the rings, end caps, profiles and up directions of
// the result. A test fills a SplineBox, changes the curve or its points, then calls
// CreateTempStructures again, since the meshes reflect the state at that call. Vertices are read
// as consecutive rings of Sides(r) positions each. The global viewer and current volume are nulled
// for each test and put back afterwards, which fixes the default up direction. The last tests
// write the tube to an STL file and read admesh's report.
class SplineSampling : public ::testing::Test {
protected:
    SplineRenderScope Render;
    void SetUp() override {
        KeptViewer = comms::cRender::s_Viewer;
        comms::cRender::s_Viewer = nullptr;
        KeptVO = CurVObj;
        CurVObj = nullptr;
    }
    void TearDown() override {
        comms::cRender::s_Viewer = KeptViewer;
        CurVObj = KeptVO;
    }
    // A curve through the points, each of radius r.
    SplineCurve &Curve(const std::vector<cVec3> &Pts, float r) {
        // The index AddCurve returns is dropped because the new curve is expected to be the
        // current one, which CurCurve then finds.
        Box.AddCurve();
        SplineCurve &c = *Box.Curves[Box.CurCurve];
        for (const cVec3 &p : Pts) {
            VertAttrib a;
            a.PointIndex = uint16_t(Box.AddPoint(p, cVec3(r, r, r)));
            c.Attribs.Add(a);
        }
        return c;
    }
    // The number of vertices in a ring, which the tests need to split Positions into rings. Radius
    // 5 gives int(17.32 + 3) = 20 sides, or 20 / 3 + 1 = 7 in the coarse preview; radius 4 gives
    // 16.
    static int Sides(float r, bool Coarse) {
        const int s = int(2 * std::sqrt(3.0f) * r + 3);
        return Coarse ? s / 3 + 1 : s;
    }
    // Tells whether a ring has collapsed to a point. The comparison is exact, so a cap has to
    // repeat the very same position, not merely a close one.
    static bool AllEqual(const comms::cMeshConatainer &m, int From, int Count) {
        for (int i = From + 1; i < From + Count; i++) {
            if (!(m.Positions[i] == m.Positions[From])) return false;
        }
        return true;
    }

    SplineBox Box;
    comms::cViewer *KeptViewer = nullptr;
    VolumeObject *KeptVO = nullptr;
};

TEST_F(SplineSampling, OneAttributeHasNoMeshTwoMakeATube) {
    SplineCurve &c = Curve({cVec3(0, 0, 0)}, 5);
    c.CreateTempStructures(Box);
    EXPECT_EQ(c.GenMesh, nullptr);
    EXPECT_EQ(c.RenderMesh, nullptr);
    VertAttrib a;
    a.PointIndex = uint16_t(Box.AddPoint(cVec3(50, 0, 0), cVec3(5, 5, 5)));
    c.Attribs.Add(a);
    // The meshes don't follow the attribute list by themselves; this second call is what turns the
    // added point into a tube.
    c.CreateTempStructures(Box);
    ASSERT_NE(c.GenMesh, nullptr);
    EXPECT_GT(c.GenMesh->GetPolyCount(), 0);
    // Back to one attribute: both meshes go.
    c.Attribs.pop_back();
    c.CreateTempStructures(Box);
    EXPECT_EQ(c.GenMesh, nullptr);
}

TEST_F(SplineSampling, StraightConstantTubeKeepsOnlyItsEndRings) {
    SplineCurve &c = Curve({cVec3(0, 0, 0), cVec3(40, 0, 0), cVec3(80, 0, 0), cVec3(120, 0, 0)}, 5);
    for (bool Coarse : {false, true}) {
        Box.CoarsePreview = Coarse;
        c.CreateTempStructures(Box);
        ASSERT_NE(c.GenMesh, nullptr);
        const int s = Sides(5, Coarse);
        // The inner rings of a straight stretch add no shape and are dropped. Four rings of 20
        // give 80 positions, and the three bands between them 3 * 20 = 60 faces; the coarse tube
        // has 28 and 21.
        EXPECT_EQ(c.GenMesh->Positions.Count(), 4 * s) << "rings 0, 1, M - 2, M - 1; coarse " << Coarse;
        EXPECT_EQ(c.GenMesh->GetPolyCount(), 3 * s);
    }
    // A bend adds rings where the direction turns.
    Box.CoarsePreview = false;
    // The box was empty before Curve, so point 2 is the third one of this curve. Lifting it by 30
    // bends the tube on both sides of it.
    Box.Points[2].Pos = cVec3(80, 30, 0);
    c.CreateTempStructures(Box);
    // More than eight full rings, 160 positions, are asked for, twice what the straight tube
    // keeps.
    EXPECT_GT(c.GenMesh->Positions.Count(), 8 * Sides(5, false));
}

TEST_F(SplineSampling, EndsAreClosedByPointsUnlessClosedAndSmooth) {
    const struct {
        bool Closed, SharpPoint, EndsInPoints;
        const char *Why;
    } Rows[] = {
        {false, false, true, "an open tube ends in points"},
        {true, false, false, "a closed smooth one has full end rings"},
        {true, true, true, "a closed one with a sharp point ends in points"},
    };
    for (const auto &r : Rows) {
        SplineBox B;
        B.AddCurve();
        SplineCurve &c = *B.Curves[0];
        for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(60, 0, 0), cVec3(60, 60, 0), cVec3(0, 60, 0)}) {
            VertAttrib a;
            a.PointIndex = uint16_t(B.AddPoint(p, cVec3(4, 4, 4)));
            c.Attribs.Add(a);
        }
        c.Closed = r.Closed;
        // One sharp point is enough to make a closed curve end in caps like an open one, although
        // the point lies in the middle of the list.
        if (r.SharpPoint) c.Attribs[2].Flags = VertAttrib::Sharp;
        c.CreateTempStructures(B);
        ASSERT_NE(c.GenMesh, nullptr) << r.Why;
        const comms::cMeshConatainer &m = *c.GenMesh;
        const int s = Sides(4, false), n = m.Positions.Count();
        // Whole rings are a precondition of the checks below, which take the first s and the last
        // s positions as the end rings.
        ASSERT_EQ(n % s, 0) << r.Why;
        EXPECT_EQ(AllEqual(m, 0, s), r.EndsInPoints) << r.Why;
        EXPECT_EQ(AllEqual(m, n - s, s), r.EndsInPoints) << r.Why;
        // Only the outermost ring may shrink to a point; the next one carries the tube's full
        // outline.
        EXPECT_FALSE(AllEqual(m, s, s)) << "the second ring is full: " << r.Why;
    }
}

TEST_F(SplineSampling, RoundProfileExtendsBothEnds) {
    SplineCurve &c = Curve({cVec3(0, 0, 0), cVec3(100, 0, 0)}, 5);
    c.Attribs[1].Scale = cVec3(1, 2, 2); // a1 uses (R.Y + R.Z) / 2 at the end: 10
    c.ProfileType = 1;
    c.CreateTempStructures(Box);
    ASSERT_NE(c.GenMesh, nullptr);
    // Radius over length at each end. The start gives 5 / 100 = 0.05 and an x of -0.05 / 1.05 *
    // 100 = -4.76; the end gives 0.1 and 100 + 0.1 / 1.1 * 100 = 109.09.
    const float a0 = 5.0f / 100, a1 = 10.0f / 100;
    EXPECT_NEAR(c.GenMesh->Positions[0].x, -a0 / (1 + a0) * 100, 1e-3f);
    EXPECT_NEAR(c.GenMesh->Positions[c.GenMesh->Positions.Count() - 1].x, 100 + a1 / (1 + a1) * 100, 1e-3f);
}

TEST_F(SplineSampling, LowerHalfScaleHalvesTheLowerHalf) {
    // A straight curve has no normal of its own: the up direction is the view direction,
    // -Z without a viewer, so the lower half (cos < 0) lies towards +Z.
    SplineCurve &c = Curve({cVec3(0, 0, 0), cVec3(100, 0, 0)}, 5);
    for (float Scale : {1.0f, 0.5f}) {
        c.LowerHalfScale = Scale;
        c.CreateTempStructures(Box);
        // Both bounds start at the axis, z = 0, so they measure how far the tube reaches to either
        // side. At scale 0.5 that is -5 on the upper side and 2.5 on the lower one.
        float Lo = 0, Hi = 0;
        for (const cVec3 &p : c.GenMesh->Positions) {
            Lo = std::fmin(Lo, p.z);
            Hi = std::fmax(Hi, p.z);
        }
        EXPECT_NEAR(Lo, -5, 1e-4f) << Scale;
        EXPECT_NEAR(Hi, 5 * Scale, 0.05f) << Scale;
    }
}

TEST_F(SplineSampling, UpOfPointsWithoutOwnUpIsRewritten) {
    // Counter-clockwise in XY seen from +Z: the curve normal is -Z by the cross-product order.
    SplineCurve &c = Curve({cVec3(0, 0, 0), cVec3(50, 0, 0), cVec3(50, 50, 0), cVec3(0, 50, 0)}, 3);
    // A value no sampling would produce, so that a point whose Up was left alone is noticed.
    for (int i = 0; i < c.Attribs.Count(); i++) c.Attribs[i].Up = cVec3(1, 2, 3);
    c.CreateTempStructures(Box);
    for (int i = 0; i < c.Attribs.Count(); i++) {
        EXPECT_NEAR((c.Attribs[i].Up - cVec3(0, 0, -1)).Length(), 0, 1e-5f) << i;
        EXPECT_NEAR(c.Attribs[i].Tangent.Length(), 1, 1e-5f) << i;
    }
    // An own up direction is kept and carried on to the points after it.
    c.Attribs[1].Up = cVec3(0, 1, 0);
    c.Attribs[1].Flags = VertAttrib::OwnUp;
    c.CreateTempStructures(Box);
    // The own direction works forwards only: point 0, which comes before it, still has the curve's
    // normal.
    EXPECT_EQ(c.Attribs[0].Up, cVec3(0, 0, -1));
    EXPECT_EQ(c.Attribs[1].Up, cVec3(0, 1, 0));
    EXPECT_EQ(c.Attribs[2].Up, cVec3(0, 1, 0));
    EXPECT_EQ(c.Attribs[3].Up, cVec3(0, 1, 0));
}

TEST_F(SplineSampling, ProfilesTable) {
    // r = 10, L = 100, p = 1: the round and cone ends span 0.1, the arrow heads 0.3.
    const float Sq75 = std::sqrt(0.75f);
    const struct {
        int Type;
        // t = 0.25 lies past a round end's span of 0.1 but inside an arrow head's 0.3, hence 1 for
        // types 1 and 2 and 1.25 for types 4 and 5.
        float At[4]; // t = 0, 0.25, 0.5, 1
    } Rows[] = {
        {0, {1, 1, 1, 1}},
        {1, {0, 1, 1, 0}},
        {2, {0, 1, 1, 0}},
        {3, {1, 1, 1, 0}},
        {4, {0, 1.25f, 1, 1}},
        {5, {0, 1.25f, 1, 0}},
        {6, {1, 0.75f, 0.5f, 0}},
        {7, {0, 0.25f, 0.5f, 1}},
        {8, {0, 0.75f, 1, 0}},
        {9, {0, Sq75, 1, 0}},
        {10, {0, Sq75 * std::exp(-0.25f), 1, 0}},
        {11, {0, Sq75 * 2 * (1.25f - std::exp(-0.5f)), 0.5f, 0}},
        {12, {1, 1, 1, 1}},
    };
    SplineCurve c;
    const float Ts[4] = {0, 0.25f, 0.5f, 1};
    for (const auto &r : Rows) {
        c.ProfileType = r.Type;
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(c.GetProfile(Ts[i], 10, 100), r.At[i], 1e-4f) << "type " << r.Type << " t " << Ts[i];
        }
    }
    c.ProfileType = 1;
    // 0.05 is half of the 0.1 span, where the quarter circle has reached 0.866.
    EXPECT_NEAR(c.GetProfile(0.05f, 10, 100), std::sqrt(0.75f), 1e-4f) << "half way up the round end";
}

// ---- against admesh

TEST_F(SplineSampling, RandomTubesAreClosedInAdmesh) {
    if (!HaveAdmesh()) GTEST_SKIP() << "admesh is not installed";
    // The seed is fixed so that a failing case number means the same tube on the next run.
    std::mt19937 Rng(184);
    std::uniform_real_distribution<float> Pos(-100, 100), Rad(2, 9);
    for (int Case = 0; Case < 6; Case++) {
        SplineBox B;
        B.AddCurve();
        SplineCurve &c = *B.Curves[0];
        // Two to seven points. Odd cases get a sharp second point, even ones the coarse preview,
        // cases 4 and 5 are closed, and cases 2 and 5 have round ends; case 5 thus joins closed,
        // sharp and round.
        const int n = 2 + Case;
        for (int i = 0; i < n; i++) {
            VertAttrib a;
            a.PointIndex = uint16_t(B.AddPoint(cVec3(Pos(Rng), Pos(Rng), Pos(Rng)), cVec3(Rad(Rng), Rad(Rng), Rad(Rng))));
            if (i == 1 && Case % 2 == 1) a.Flags = VertAttrib::Sharp;
            c.Attribs.Add(a);
        }
        c.Closed = Case >= 4;
        c.ProfileType = Case % 3 == 2 ? 1 : 0;
        B.CoarsePreview = Case % 2 == 0;
        c.CreateTempStructures(B);
        ASSERT_NE(c.GenMesh, nullptr);
        const std::string Path = WriteStl(*c.GenMesh, "tube.stl");
        ASSERT_FALSE(Path.empty());
        const std::string Report = Admesh(Path);
        // admesh repairs what it reads, so a zero count of repairs is what shows that the mesh was
        // closed and evenly wound when written.
        EXPECT_EQ(AdmeshField(Report, "Degenerate facets"), 0) << "case " << Case << "\n" << Report;
        EXPECT_EQ(AdmeshField(Report, "Edges fixed"), 0) << "case " << Case << "\n" << Report;
        EXPECT_EQ(AdmeshField(Report, "Facets added"), 0) << "case " << Case;
        EXPECT_EQ(AdmeshField(Report, "Facets reversed"), 0) << "consistently wound: case " << Case;
        EXPECT_EQ(AdmeshField(Report, "Number of parts"), 1) << "case " << Case;
        EXPECT_EQ(AdmeshField(Report, "Facets with 1 disconnected edge"), 0) << "case " << Case;
        EXPECT_EQ(AdmeshField(Report, "Facets with 2 disconnected edges"), 0) << "case " << Case;
        EXPECT_EQ(AdmeshField(Report, "Facets with 3 disconnected edges"), 0) << "case " << Case;
        std::remove(Path.c_str());
        // rmdir removes only an empty directory, so the file has to go first.
        rmdir(Path.substr(0, Path.rfind('/')).c_str());
    }
}

TEST_F(SplineSampling, StraightTubeHasTheCylindersVolumeInAdmesh) {
    if (!HaveAdmesh()) GTEST_SKIP() << "admesh is not installed";
    SplineCurve &c = Curve({cVec3(0, 0, 0), cVec3(200, 0, 0)}, 20);
    c.CreateTempStructures(Box);
    ASSERT_NE(c.GenMesh, nullptr);
    const std::string Path = WriteStl(*c.GenMesh, "cyl.stl");
    ASSERT_FALSE(Path.empty());
    const std::string Report = Admesh(Path);
    const int s = Sides(20, false);
    // The tube is a prism, so it is compared with the area of a regular polygon rather than the
    // circle. With 72 sides that is 0.5 * 72 * 400 * sin(5 degrees) * 200, about 251008, against
    // 251327 for the true cylinder.
    const double Polygon = 0.5 * s * 20.0 * 20.0 * std::sin(2 * M_PI / s) * 200;
    const double Volume = AdmeshField(Report, "Volume");
    // The sign of a mesh's volume depends on its winding, which is not the subject here.
    EXPECT_NEAR(std::fabs(Volume) / Polygon, 1.0, 0.02) << Report;
    std::remove(Path.c_str());
    rmdir(Path.substr(0, Path.rfind('/')).c_str());
}

} // namespace
