// Ribbons, filled patches and profile meshes of voxel curves: the ribbon's offset side under
// Ctrl, the patch's rings, centres, file and closedness in admesh (and the file in assimp),
// and the profile's repetitions, flip, single stretch and a profile on its own axis.
#include "app/MC/prims/SplineBox.h"
#include "app/MC/prims/SplineGeometry.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/render/PlatformShims.h"
#include "app/tools/GeneralPen.h"
#include "comms/core/cIO.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include "tests/app/MC/AdmeshCheck.h"
#include "tests/app/MC/AssimpCounts.h"
#include "tests/app/MC/HeldKeys.h"
#include "tests/app/MC/SplineRenderStub.h"
#include "tests/app/MC/WorkFolder.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

using comms::cVec3;

namespace {

// Building a curve can look at process-wide state, so the viewer, the current volume and the
// current pen shape are set to null for each test and put back afterwards. Results then do not
// depend on the tests that ran before.
class SplineGeometry : public ::testing::Test {
protected:
    // Declared before Box on purpose or not, the order matters: members are destroyed in reverse,
    // so the curves and their meshes go first and the render scope last.
    SplineRenderScope Render;
    HeldKeys Keys;
    static void SetUpTestSuite() {
        EnsureWorkFolder();
        comms::cMeshIO::Init();
    }
    void SetUp() override {
        KeptViewer = comms::cRender::s_Viewer;
        comms::cRender::s_Viewer = nullptr;
        KeptVO = CurVObj;
        CurVObj = nullptr;
        KeptPen = GeneralPen::CurrentShapePtr;
        GeneralPen::CurrentShapePtr = nullptr;
    }
    void TearDown() override {
        comms::cRender::s_Viewer = KeptViewer;
        CurVObj = KeptVO;
        GeneralPen::CurrentShapePtr = KeptPen;
    }
    // Adds a curve, which becomes the current one, and a separate point of even radius r for each
    // position. The returned reference belongs to Box, so it is valid only while Box keeps that
    // curve.
    SplineCurve &Curve(const std::vector<cVec3> &Pts, float r, const cVec3 &Up = cVec3(0, 0, 0)) {
        Box.AddCurve();
        SplineCurve &c = *Box.Curves[Box.CurCurve];
        for (const cVec3 &p : Pts) {
            VertAttrib a;
            a.PointIndex = uint16_t(Box.AddPoint(p, cVec3(r, r, r)));
            a.Up = Up;
            c.Attribs.Add(a);
        }
        return c;
    }
    // A profile mesh owned by the curve: quads joining consecutive pairs of positions.
    static void GiveProfile(SplineCurve &c, const std::vector<cVec3> &Pts) {
        auto *m = new comms::cMeshConatainer;
        for (const cVec3 &p : Pts) m->Positions.Add(p);
        // Positions come in pairs across the strip. The corners i, i + 1, i + 3, i + 2 go round
        // the quad without crossing; six positions give two quads, and fewer than four give none.
        for (int i = 0; i + 3 < int(Pts.size()); i += 2) {
            m->Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
            for (int k : {i, i + 1, i + 3, i + 2}) m->Polys.Add(comms::cVec<int, 3>{{k, -1, -1}});
        }
        // The curve owns its profile, so the old one is deleted first. This lets a test give the
        // same curve several profiles in turn.
        delete c.ProfileMesh;
        c.ProfileMesh = m;
    }
    // The largest distance of a position from the X axis.
    static float Reach(const comms::cMeshConatainer &m) {
        float r = 0;
        for (const cVec3 &p : m.Positions) r = std::max(r, std::hypot(p.y, p.z));
        return r;
    }

    SplineBox Box;
    comms::cViewer *KeptViewer = nullptr;
    VolumeObject *KeptVO = nullptr;
    BasicPenShape *KeptPen = nullptr;
};

TEST_F(SplineGeometry, RibbonWithCtrlHasItsFlatOffsetOnTheUpperSide) {
    struct Row {
        bool Ctrl;
        bool Coarse;
    };
    // Each row gets its own box, so nothing built under one combination of Ctrl and coarse preview
    // carries over into the next.
    for (const Row &r : {Row{false, false}, Row{true, false}, Row{false, true}, Row{true, true}}) {
        SplineBox B;
        B.CoarsePreview = r.Coarse;
        B.AddCurve();
        SplineCurve &c = *B.Curves[0];
        for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(60, 0, 0), cVec3(120, 10, 0)}) {
            VertAttrib a;
            a.PointIndex = uint16_t(B.AddPoint(p, cVec3(6, 6, 6)));
            a.Up = cVec3(0, 0, 1);
            c.Attribs.Add(a);
        }
        c.SurfaceStrip = true;
        // Key 17 is Ctrl. It must be set before the build that reads it, and the empty list
        // releases it again; otherwise the third row would still see the key held from the second.
        Keys.Set(r.Ctrl ? std::initializer_list<int>{17} : std::initializer_list<int>{});
        c.CreateTempStructures(B);
        ASSERT_NE(c.GenMesh, nullptr);
        EXPECT_EQ(c.ProfileType, 1) << "a ribbon takes the round profile";
        // A ring has 64 positions at full detail and 32 in the coarse preview, so the position
        // count must be a whole multiple of that.
        const int Ring = 2 * (r.Coarse ? 16 : 32);
        ASSERT_EQ(c.GenMesh->Positions.Count() % Ring, 0);
        EXPECT_GE(c.GenMesh->Positions.Count() / Ring, 4) << "both end pairs of rings stay";
        // The path lies in the plane z = 0 and the up vector is Z, so the largest heights above
        // and below measure the two sides of the ribbon directly.
        float Up = 0, Down = 0;
        for (const cVec3 &p : c.GenMesh->Positions) {
            Up = std::max(Up, p.z);
            Down = std::max(Down, -p.z);
        }
        // The flat offset k = 0.2 |V| / |U| = 0.2 of the height adds to one side only.
        if (r.Ctrl) {
            EXPECT_NEAR(Up / Down, 1.2f, 0.02f) << "coarse " << r.Coarse;
        } else {
            EXPECT_NEAR(Down / Up, 1.2f, 0.02f) << "coarse " << r.Coarse;
        }
    }
}

TEST_F(SplineGeometry, TriangleOutlineGivesSixRingsClosedAtTheCentres) {
    // Sample counts from the rim inwards for an outline of three points; together they make 157,
    // the number the totals below are built on.
    const int Expected[] = {48, 39, 30, 22, 13, 5};
    for (int j = 0; j < 6; j++) EXPECT_EQ(splinegeom::PatchRingSamples(3, j), Expected[j]) << "ring " << j;
    Box.CoarsePreview = true; // no subdivision: the rings as built
    SplineCurve &c = Curve({cVec3(0, 0, 0), cVec3(100, 0, 0), cVec3(0, 100, 0)}, 4);
    c.FilledInside = true;
    c.CreateTempStructures(Box);
    ASSERT_NE(c.GenMesh, nullptr);
    const comms::cMeshConatainer &m = *c.GenMesh;
    // Two centres plus 157 samples on each of the two sides: 316 positions.
    EXPECT_EQ(m.Positions.Count(), 2 + 2 * (48 + 39 + 30 + 22 + 13 + 5));
    // 48 polygons around the rim and 157 on each side: 362 in all.
    EXPECT_EQ(m.GetPolyCount(), 48 + 2 * (48 + 39 + 30 + 22 + 13 + 5)) << "rim, top and bottom";
    // Positions 0 and 1 are the top and bottom centres. The innermost ring has 5 samples, so each
    // centre must be the corner of exactly 5 triangles; fewer would leave a hole.
    int AtCentre[2] = {0, 0};
    for (int i = 0; i < m.Polys.Count(); i += m.Polys[i][0] + 1) {
        for (int k = 1; k <= m.Polys[i][0]; k++) {
            const int p = m.Polys[i + k][0];
            if (p < 2) {
                EXPECT_EQ(m.Polys[i][0], 3) << "the centres close the patch by triangles";
                AtCentre[p]++;
            }
        }
    }
    EXPECT_EQ(AtCentre[0], 5);
    EXPECT_EQ(AtCentre[1], 5);
    EXPECT_GT(m.Positions[0].z, m.Positions[1].z) << "top above bottom along the outline's normal";
}

TEST_F(SplineGeometry, EveryPatchRebuildWritesTheTestFile) {
    // Where the file hub puts the program's write of that name.
    const std::string File = comms::cIO::ResolveWritePath(GetSafeFolder("Temp/test.obj"), false).ToCharPtr();
    // The work folder is fixed at its first use in the process; an earlier test's may be gone.
    std::filesystem::create_directories(std::filesystem::path(File).parent_path());
    SplineCurve &c = Curve({cVec3(0, 0, 0), cVec3(40, 0, 0), cVec3(40, 40, 0), cVec3(0, 40, 0)}, 3);
    c.FilledInside = true;
    for (bool Coarse : {true, false, true}) {
        // Removed before every rebuild, so finding the file afterwards proves that this rebuild
        // wrote it and not an earlier one.
        std::remove(File.c_str());
        Box.CoarsePreview = Coarse;
        c.CreateTempStructures(Box);
        struct stat st {};
        EXPECT_EQ(stat(File.c_str(), &st), 0) << File << ", coarse " << Coarse;
    }
    const AssimpCounts Read = AssimpInfo(File);
    if (!Read.Ran) GTEST_SKIP() << "assimp info is not available";
    // The file on disk and GenMesh both come from the last pass, the coarse one, so their polygon
    // counts can be compared.
    EXPECT_EQ(Read.Faces, c.GenMesh->GetPolyCount()) << "another reader finds every polygon of the last rebuild";
    std::remove(File.c_str());
}

TEST_F(SplineGeometry, RandomPatchesAreClosedInAdmesh) {
    if (!HaveAdmesh()) GTEST_SKIP() << "admesh is not installed";
    // A fixed seed repeats the same outlines on each run, so a failing case number can be
    // reproduced.
    std::mt19937 Rng(186);
    std::uniform_real_distribution<float> Ang(0, 6.2831853f), Rad(20, 60), Thick(2, 6);
    for (int Case = 0; Case < 5; Case++) {
        // Outlines of 3 to 7 points.
        const int n = 3 + Case;
        std::vector<float> A(static_cast<size_t>(n));
        for (float &a : A) a = Ang(Rng);
        // Sorted angles make the outline go round the Y axis once; in random order its sides could
        // cross and the patch would not bound a solid.
        std::sort(A.begin(), A.end());
        SplineBox B;
        B.AddCurve();
        SplineCurve &c = *B.Curves[0];
        for (float a : A) {
            VertAttrib at;
            const float r = Rad(Rng), t = Thick(Rng);
            // The height grows with the distance from the axis, from 4 at r = 20 to 12 at r = 60,
            // so the outlines are generally not flat.
            at.PointIndex = uint16_t(B.AddPoint(cVec3(r * std::cos(a), 0.2f * r, r * std::sin(a)), cVec3(t, t, t)));
            c.Attribs.Add(at);
        }
        c.FilledInside = true;
        c.CreateTempStructures(B);
        ASSERT_NE(c.GenMesh, nullptr);
        const std::string Path = WriteStl(*c.GenMesh, "patch.stl", false);
        ASSERT_FALSE(Path.empty());
        const std::string Report = Admesh(Path);
        // Besides the degenerate count, the repair counts must be zero: admesh may close or turn
        // facets itself, and a mesh it had to mend would otherwise pass as closed.
        EXPECT_EQ(AdmeshField(Report, "Degenerate facets"), 0) << "case " << Case << "\n" << Report;
        EXPECT_EQ(AdmeshField(Report, "Edges fixed"), 0) << "case " << Case;
        EXPECT_EQ(AdmeshField(Report, "Facets added"), 0) << "case " << Case;
        EXPECT_EQ(AdmeshField(Report, "Facets reversed"), 0) << "case " << Case;
        EXPECT_EQ(AdmeshField(Report, "Number of parts"), 1) << "case " << Case;
        EXPECT_EQ(AdmeshField(Report, "Facets with 1 disconnected edge"), 0) << "case " << Case;
        // No absolute value here: a positive volume also shows that the facets face outwards.
        EXPECT_GT(AdmeshField(Report, "Volume"), 0) << "case " << Case << "\n" << Report;
        std::remove(Path.c_str());
        // rmdir removes only an empty folder, so the STL file has to be deleted first.
        rmdir(Path.substr(0, Path.rfind('/')).c_str());
    }
    // Each patch rebuild also writes this file, so it is cleared away once at the end.
    std::remove(comms::cIO::ResolveWritePath(GetSafeFolder("Temp/test.obj"), false).ToCharPtr());
}

// A two-sided strip 2 wide along Y: e = 1.
const std::vector<cVec3> Strip = {cVec3(-1, 0, 0), cVec3(1, 0, 0), cVec3(-1, 0.5f, 0),
                                  cVec3(1, 0.5f, 0), cVec3(-1, 1, 0), cVec3(1, 1, 0)};

TEST_F(SplineGeometry, ProfileRepeatsByLengthInRadii) {
    struct Row {
        float Length; // radius 1: the length in radii
        int Copies;
    };
    // The count is the length in radii rounded to the nearest whole number: 4.4 gives 4 and 4.6
    // gives 5. A length of 0.2 would round to 0, but at least one copy is laid.
    for (const Row &r : {Row{4.4f, 4}, Row{4.6f, 5}, Row{0.2f, 1}}) {
        SplineBox B;
        B.AddCurve();
        SplineCurve &c = *B.Curves[0];
        for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(r.Length, 0, 0)}) {
            VertAttrib a;
            a.PointIndex = uint16_t(B.AddPoint(p, cVec3(1, 1, 1)));
            c.Attribs.Add(a);
        }
        GiveProfile(c, Strip);
        c.CreateTempStructures(B);
        ASSERT_NE(c.GenMesh, nullptr);
        // Copies share no positions: each brings its own six, along with its two quads.
        EXPECT_EQ(c.GenMesh->Positions.Count(), r.Copies * 6) << r.Length;
        EXPECT_EQ(c.GenMesh->GetPolyCount(), r.Copies * 2) << r.Length;
        // Copy a starts where copy a - 1 ends: end to end along the curve.
        for (int a = 1; a < r.Copies; a++) {
            // With a = 1 this compares position 6, the first of copy 1 at profile y = 0, with
            // position 4 of copy 0, which has the same profile x at y = 1.
            EXPECT_NEAR(c.GenMesh->Positions[a * 6].x, c.GenMesh->Positions[a * 6 - 2].x, 1e-3f) << r.Length;
        }
    }
}

TEST_F(SplineGeometry, FlipRunsEachCopyBackwardsAndMirrorsX) {
    // The profile has no symmetry, so a flip that only mirrored or only reversed it would not
    // match.
    std::vector<cVec3> Uneven = {cVec3(-1, 0, 0.3f), cVec3(0.5f, 0.1f, 0), cVec3(-0.7f, 0.6f, 0.2f),
                                 cVec3(1, 0.9f, -0.4f)};
    std::vector<cVec3> Mirrored;
    // The expected flip done by hand: (0.5, 0.1, 0) becomes (-0.5, 0.9, 0).
    for (const cVec3 &p : Uneven) Mirrored.push_back(cVec3(-p.x, 1 - p.y, p.z));
    SplineCurve &c = Curve({cVec3(0, 0, 0), cVec3(20, 5, 0), cVec3(40, 0, 3)}, 2);
    GiveProfile(c, Uneven);
    Box.FlipProfile = true;
    c.CreateTempStructures(Box);
    ASSERT_NE(c.GenMesh, nullptr);
    // Copied out, because the next build replaces the contents of GenMesh.
    std::vector<cVec3> Flipped(c.GenMesh->Positions.begin(), c.GenMesh->Positions.end());
    GiveProfile(c, Mirrored);
    Box.FlipProfile = false;
    c.CreateTempStructures(Box);
    ASSERT_EQ(int(Flipped.size()), c.GenMesh->Positions.Count());
    // The profile has four positions, so more than four means that at least two copies are
    // compared.
    ASSERT_GT(Flipped.size(), 4u) << "several copies";
    for (size_t i = 0; i < Flipped.size(); i++) {
        // Compared index by index: flipping moves the positions but must keep their order.
        EXPECT_NEAR((Flipped[i] - c.GenMesh->Positions[int(i)]).Length(), 0, 1e-3f) << i;
    }
}

TEST_F(SplineGeometry, ProfileLaidOnceGrowsWithTheLengthInRadii) {
    Box.ProfileOnce = true;
    float Reaches[2];
    for (int k = 0; k < 2; k++) {
        SplineBox B;
        B.ProfileOnce = true;
        B.AddCurve();
        SplineCurve &c = *B.Curves[0];
        // The two lengths are 10 and 20, with a radius of 1.
        for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(10.0f * float(k + 1), 0, 0)}) {
            VertAttrib a;
            a.PointIndex = uint16_t(B.AddPoint(p, cVec3(1, 1, 1)));
            c.Attribs.Add(a);
        }
        GiveProfile(c, Strip);
        c.CreateTempStructures(B);
        ASSERT_NE(c.GenMesh, nullptr);
        EXPECT_EQ(c.GenMesh->Positions.Count(), 6) << "laid once";
        // The single copy is scaled evenly in width and length. Its half-width of 1 stretched over
        // a length of 10 reaches 10 from the axis, and twice the length must reach twice as far.
        Reaches[k] = Reach(*c.GenMesh);
    }
    EXPECT_NEAR(Reaches[0], 10, 1e-3f) << "sigma = Lr2 / e = 10";
    EXPECT_NEAR(Reaches[1] / Reaches[0], 2, 1e-3f);
}

TEST_F(SplineGeometry, ProfileOnItsAxisStaysFinite) {
    for (bool Once : {true, false}) {
        SplineBox B;
        B.ProfileOnce = Once;
        B.AddCurve();
        SplineCurve &c = *B.Curves[0];
        for (const cVec3 &p : {cVec3(0, 0, 0), cVec3(30, 0, 0)}) {
            VertAttrib a;
            a.PointIndex = uint16_t(B.AddPoint(p, cVec3(2, 2, 2)));
            c.Attribs.Add(a);
        }
        // Every position has x = 0 and z = 0, so the profile's half-width is zero. Dividing by it
        // to get a scale would give infinity or NaN, in either laying mode.
        GiveProfile(c, {cVec3(0, 0, 0), cVec3(0, 0.25f, 0), cVec3(0, 0.5f, 0), cVec3(0, 1, 0)});
        c.CreateTempStructures(B);
        ASSERT_NE(c.GenMesh, nullptr);
        ASSERT_GT(c.GenMesh->Positions.Count(), 0);
        for (const cVec3 &p : c.GenMesh->Positions) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << "once " << Once;
        }
    }
}

TEST_F(SplineGeometry, EmptyProfileGivesAnEmptyMesh) {
    SplineCurve &c = Curve({cVec3(0, 0, 0), cVec3(30, 0, 0)}, 2);
    // A profile without positions still yields a mesh object, just an empty one, so code that uses
    // GenMesh does not meet a null pointer here.
    GiveProfile(c, {});
    c.CreateTempStructures(Box);
    ASSERT_NE(c.GenMesh, nullptr);
    EXPECT_EQ(c.GenMesh->Positions.Count(), 0);
    EXPECT_EQ(c.GenMesh->GetPolyCount(), 0);
}

TEST_F(SplineGeometry, ProfilePolygonsPastItsPositionsAreLeftOut) {
    SplineCurve &c = Curve({cVec3(0, 0, 0), cVec3(3, 0, 0)}, 1);
    GiveProfile(c, Strip); // two quads, laid 3 times
    // Adds a triangle whose last corner is position 99, although the profile has only six.
    c.ProfileMesh->Polys.Add(comms::cVec<int, 3>{{3, 0, 0}});
    for (int k : {0, 1, 99}) c.ProfileMesh->Polys.Add(comms::cVec<int, 3>{{k, -1, -1}});
    c.CreateTempStructures(Box);
    ASSERT_NE(c.GenMesh, nullptr);
    // A length of 3 at radius 1 lays three copies, and each keeps its two quads; the bad triangle
    // is dropped from every copy.
    EXPECT_EQ(c.GenMesh->GetPolyCount(), 3 * 2);
    const comms::cMeshConatainer &m = *c.GenMesh;
    for (int i = 0; i < m.Polys.Count(); i += m.Polys[i][0] + 1) {
        // Every index that remains must lie within the 18 positions laid.
        for (int k = 1; k <= m.Polys[i][0]; k++) EXPECT_LT(m.Polys[i + k][0], m.Positions.Count());
    }
}

} // namespace
