// The symmetry copies: what a push loads and mirrors, what a pop restores, and the copies a
// segment start fills on a sphere around the symmetry centre.
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicTool.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/ToolServices.h"
#include "comms/core/cMat3.h"
#include "comms/core/cMat4.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using comms::cMat3;
using comms::cMat4;
using comms::cVec3;
using SM = SurfaceModificator;

namespace {

// A perspective-like projection, so that a mirrored point projects differently.
const cMat4 View(0.9f, 0.1f, 0.0f, 0.05f, -0.2f, 1.1f, 0.1f, 0.0f, 0.1f, 0.0f, 0.8f, 0.3f, 0.5f, -0.25f, 2.0f, 4.0f);

// The order of V is the order of Src in Take and of Places in SetUp; the push test relies on
// MovDir being V[11]. Change the three together.
struct Snapshot {
    cVec3 V[12];
    float PrevPressure, PrevPrevPressure;
    int Face;
    cMat4 WVP;
};

// Copies by value and changes nothing, so it can be called on either side of a push and a pop.
Snapshot Take() {
    Snapshot s;
    const cVec3 *Src[12] = {&PMS.LastPick.Point, &BasicTool::Pick.Point, &SM::PrevPos, &SM::PrevPrevPos,
                            &SM::CurrPos,        &SM::CenterPos,         &SM::LastNormal, &SM::ViewDir,
                            &SM::UpDir,          &SM::RightDir,          &SM::PrevN,      &SM::MovDir};
    for (int k = 0; k < 12; k++) {
        s.V[k] = *Src[k];
    }
    s.PrevPressure = SM::PrevPressure;
    s.PrevPrevPressure = SM::PrevPrevPressure;
    s.Face = PMS.LastPick.Face;
    s.WVP = *IRS->GetWorldViewProjTM();
    return s;
}

class SymmFixture : public ::testing::Test {
protected:
    // Sets up a stroke under way: Pick is set, and the live state and the copies' arrays hold
    // values that tell where each came from. A load from the wrong array or the wrong index then
    // gives a number that does not match.
    void SetUp() override {
        SavedVP = InitVP;
        SavedM = *IRS->GetWorldViewProjTM();
        InitVP = Rct{0, 0, 2, 2};
        IRS->SetWorldViewProjTM(View);
        SM::Pick = &PMS.LastPick;
        // Distinct values everywhere, so that a vector left in the wrong place shows.
        float v = 1;
        cVec3 *Places[] = {&PMS.LastPick.Point, &BasicTool::Pick.Point, &SM::PrevPos, &SM::PrevPrevPos,
                           &SM::CurrPos,        &SM::CenterPos,         &SM::LastNormal, &SM::ViewDir,
                           &SM::UpDir,          &SM::RightDir,          &SM::PrevN,      &SM::MovDir};
        for (cVec3 *p : Places) {
            *p = cVec3(v, v + 0.25f, -v);
            // The vectors become (1, 1.25, -1), (2, 2.25, -2) and so on up to MovDir at (12,
            // 12.25, -12). No component is zero, so a missed or extra sign change shows on each
            // axis.
            v += 1;
        }
        // The hundreds tell the position arrays apart and the units the copy: CurrPosS[3] is (103,
        // 1, 0), PrevPosS[3] is (203, 2, 0).
        for (int i = 0; i < 8; i++) {
            SM::CurrPosS[i] = cVec3(100.0f + i, 1, 0);
            SM::PrevPosS[i] = cVec3(200.0f + i, 2, 0);
            SM::PrevPrevPosS[i] = cVec3(300.0f + i, 3, 0);
            SM::CenterPosS[i] = cVec3(400.0f + i, 4, 0);
            SM::PrevNS[i] = cVec3(0, 0, 1.0f + i);
            SM::StartUS[i] = 10.0f + i;
            SM::PrevStartUS[i] = 20.0f + i;
            SM::PickFaceID[i] = 30 + i;
        }
        SM::StartU = 7;
        SM::PrevStartU = 8;
        SM::PrevPressure = 0.5f;
        SM::PrevPrevPressure = 0.25f;
        PMS.LastPick.Face = 3;
        // Off the origin, so that mirroring a point (x becomes 2 - x) differs from just changing
        // its sign.
        GeneralPen::SymmCenter = cVec3(1, 0, 0);
        GeneralPen::SymmetryType = 0;
        GeneralPen::SymmetryMask = 0;
    }
    void TearDown() override {
        SM::Pick = nullptr;
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
        GeneralPen::SymmCenter = cVec3(0, 0, 0);
        GeneralPen::SymmetryType = 0;
        GeneralPen::SymmetryMask = 0;
        SM::LastNormal = cVec3(0, 1, 0);
        // PMS outlives the fixture, so the pick written by the test is replaced by a default one.
        PMS.LastPick = SurfacePick{};
        cTool_Services::ResetAll();
    }
    Rct SavedVP;
    cMat4 SavedM;
};

} // namespace

TEST_F(SymmFixture, PushAndPopRestoreTheStrokeBitForBit) {
    // The copy number is a bit mask of mirrored axes: bit 0 is x, bit 1 is y, bit 2 is z. Copy 5,
    // for example, has the factors (-1, 1, -1).
    for (int i = 1; i <= 7; i++) {
        const Snapshot Before = Take();
        const float U = SM::StartU, CopyU = SM::StartUS[i];
        GeneralPen::PushSymmParam(i);
        EXPECT_EQ(SM::CurrPos, SM::CurrPosS[i]);
        EXPECT_EQ(PMS.LastPick.Point, SM::CurrPosS[i]);
        EXPECT_EQ(BasicTool::Pick.Point, SM::CurrPosS[i]);
        EXPECT_EQ(SM::PrevPrevPos, SM::PrevPrevPosS[i]);
        EXPECT_EQ(SM::CenterPos, SM::CenterPosS[i]);
        EXPECT_EQ(SM::PrevN, SM::PrevNS[i]);
        EXPECT_EQ(PMS.LastPick.Face, SM::PickFaceID[i]);
        EXPECT_EQ(SM::PrevStartU, SM::PrevStartUS[i]);
        const float Mul[3] = {(i & 1) ? -1.0f : 1.0f, (i & 2) ? -1.0f : 1.0f, (i & 4) ? -1.0f : 1.0f};
        EXPECT_EQ(std::memcmp(SM::SymmMul, Mul, sizeof Mul), 0) << "copy " << i;
        // A direction takes only the signs and ignores SymmCenter, unlike a point: copy 1 turns
        // (12, 12.25, -12) into (-12, 12.25, -12).
        EXPECT_EQ(SM::MovDir, cVec3(Before.V[11].x * Mul[0], Before.V[11].y * Mul[1], Before.V[11].z * Mul[2]));
        SM::StartU += 0.5f; // the copy's strip advances
        GeneralPen::PopSymmParam(i);
        const Snapshot After = Take();
        // A byte comparison, so a pop that mirrored the vectors back with rounding would fail; the
        // saved values themselves have to return.
        EXPECT_EQ(std::memcmp(Before.V, After.V, sizeof Before.V), 0) << "copy " << i;
        EXPECT_EQ(After.PrevPressure, Before.PrevPressure);
        EXPECT_EQ(After.PrevPrevPressure, Before.PrevPrevPressure);
        EXPECT_EQ(After.Face, Before.Face);
        EXPECT_EQ(std::memcmp(&Before.WVP, &After.WVP, sizeof(cMat4)), 0) << "copy " << i;
        EXPECT_EQ(SM::SymmMul[0] * SM::SymmMul[1] * SM::SymmMul[2], 1.0f);
        // With factors of 1 or -1, a sum of 3 is possible only if all three are 1 again.
        EXPECT_EQ(SM::SymmMul[0] + SM::SymmMul[1] + SM::SymmMul[2], 3.0f);
        // For copy 1, the push loads 11 into StartU, the strip moves it to 11.5, and the pop
        // stores 11.5 in StartUS[1] before StartU goes back to 7. Losing the store would restart
        // the copy's strip with each segment.
        EXPECT_EQ(SM::StartUS[i], CopyU + 0.5f) << "the copy keeps its advanced strip coordinate";
        EXPECT_EQ(SM::StartU, U) << "and the stroke as drawn gets its own back";
    }
}

// Copy 0 is the stroke itself and 8 is past the last copy, so neither push may enter. The pop then
// has no push to match.
TEST_F(SymmFixture, UnmatchedCallsChangeNothing) {
    const Snapshot Before = Take();
    GeneralPen::PushSymmParam(0);
    GeneralPen::PushSymmParam(8);
    GeneralPen::PopSymmParam(3);
    const Snapshot After = Take();
    EXPECT_EQ(std::memcmp(Before.V, After.V, sizeof Before.V), 0);
    EXPECT_EQ(std::memcmp(&Before.WVP, &After.WVP, sizeof(cMat4)), 0);
    EXPECT_EQ(SM::StartU, 7);
    // Still the 10 + 3 from SetUp: a pop that went through would have stored the live StartU, 7,
    // here.
    EXPECT_EQ(SM::StartUS[3], 13);
}

TEST_F(SymmFixture, SecondPushIsAProgrammingError) {
    // In this style the child process runs the test from its start instead of going on from a
    // fork, which matters in a program that has worker threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEBUG_DEATH(
        {
            GeneralPen::PushSymmParam(1);
            GeneralPen::PushSymmParam(2);
        },
        "already entered");
    // Where asserts are off the second push is refused, and the first one is left.
    GeneralPen::PopSymmParam(1);
}

// TransformSymm maps x = 3 to 2 x 1 - 3 = -1 around the centre. The second half checks that a push
// puts the same mirror in front of the projection, so an unchanged point lands where its mirror
// image would without the push.
TEST_F(SymmFixture, CopyOneMirrorsThroughTheCentre) {
    cVec3 p(3, 2, 5);
    GeneralPen::TransformSymm(p, cVec3(-1, 1, 1));
    EXPECT_EQ(p, cVec3(-1, 2, 5));

    const cVec3 Want = cVec3::TransformCoordinate(cVec3(-1, 2, 5), View);
    GeneralPen::PushSymmParam(1);
    const cVec3 Got = cVec3::TransformCoordinate(cVec3(3, 2, 5), *IRS->GetWorldViewProjTM());
    // Has to be read between push and pop, because GetWorldToScreenSpace uses the matrix in force;
    // the comparison value below is computed after the pop for the same reason.
    const cVec3 ScreenGot = GetWorldToScreenSpace(cVec3(3, 2, 5));
    GeneralPen::PopSymmParam(1);
    EXPECT_NEAR((Got - Want).Length(), 0, 1e-5f);
    EXPECT_NEAR((ScreenGot - GetWorldToScreenSpace(cVec3(-1, 2, 5))).Length(), 0, 1e-4f);
}

TEST_F(SymmFixture, TopologicalCopyOne) {
    GeneralPen::SymmetryType = -1;
    const cVec3 View0 = SM::ViewDir, Normal0 = SM::LastNormal;
    // Copies 2 to 7 are still plane mirrors.
    for (int i = 2; i <= 7; i++) {
        GeneralPen::PushSymmParam(i);
        // The product is negative for an odd number of mirrored axes: copies 2 and 4 flip one and
        // 7 flips three, while 3, 5 and 6 flip two.
        EXPECT_EQ(SM::SymmMul[0] * SM::SymmMul[1] * SM::SymmMul[2], (i == 3 || i == 5 || i == 6) ? 1.0f : -1.0f);
        EXPECT_NE(SM::ViewDir, View0) << "copy " << i;
        GeneralPen::PopSymmParam(i);
    }
    // No transform from the pick: the positions are loaded, the view stays.
    GeneralPen::PushSymmParam(1);
    EXPECT_EQ(SM::CurrPos, SM::CurrPosS[1]);
    EXPECT_EQ(SM::PrevPos, SM::PrevPosS[1]);
    EXPECT_EQ(SM::ViewDir, View0);
    EXPECT_EQ(SM::LastNormal, Normal0);
    // This copy is not a plane mirror, so the factors must stay at 1 even though its number has
    // bit 0 set.
    EXPECT_EQ(SM::SymmMul[0] + SM::SymmMul[1] + SM::SymmMul[2], 3.0f);
    EXPECT_EQ(std::memcmp(IRS->GetWorldViewProjTM(), &View, sizeof(cMat4)), 0);
    GeneralPen::PopSymmParam(1);

    // With a transform: the rotation turns the view and precedes the projection.
    cTool_Services::SymmCreateFromPick = [] { return true; };
    // Vectors multiply from the left, so this matrix maps (x, y, z) to (-y, x, z), a quarter turn
    // about z. The point (1, 0, 0) therefore has to project where (0, 1, 0) does without the push.
    cTool_Services::SymmGetRotation = [](const cVec3 &) { return cMat3(0, 1, 0, -1, 0, 0, 0, 0, 1); };
    GeneralPen::PushSymmParam(1);
    EXPECT_EQ(SM::ViewDir, cVec3(-View0.y, View0.x, View0.z));
    const cVec3 Got = cVec3::TransformCoordinate(cVec3(1, 0, 0), *IRS->GetWorldViewProjTM());
    GeneralPen::PopSymmParam(1);
    EXPECT_NEAR((Got - cVec3::TransformCoordinate(cVec3(0, 1, 0), View)).Length(), 0, 1e-5f);
    EXPECT_EQ(SM::ViewDir, View0);
}

namespace {

// Lon has to be even: MirrorFace uses Lon / 2 to mirror in x, and only then does a half turn end
// on a face border.
constexpr int Lon = 32, Lat = 16;
constexpr float SphereR = 20;

// A latitude-longitude sphere around C whose faces map onto faces under the mirrors through C;
// face (k, j) of longitude k and latitude j has index j Lon + k.
void Sphere(PolyMesh &m, const cVec3 &C) {
    const float Pi = 3.14159265f;
    // One more entry than faces in both directions: the seam is stored twice so that u can run
    // from 0 to 1, and a pole has an entry for each longitude.
    std::vector<unsigned int> At((Lat + 1) * (Lon + 1));
    for (int j = 0; j <= Lat; j++) {
        for (int k = 0; k <= Lon; k++) {
            const float th = Pi * float(j) / Lat, ph = 2 * Pi * float(k) / Lon;
            const cVec3 p = C + cVec3(std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)) * SphereR;
            const unsigned int v = unsigned(m.AddVertexPos(p));
            At[j * (Lon + 1) + k] = meshbuild::Corner(m, v, float(k) / Lon, float(j) / Lat);
        }
    }
    for (int j = 0; j < Lat; j++) {
        for (int k = 0; k < Lon; k++) {
            const unsigned int a = At[j * (Lon + 1) + k], b = At[j * (Lon + 1) + k + 1];
            const unsigned int c = At[(j + 1) * (Lon + 1) + k + 1], d = At[(j + 1) * (Lon + 1) + k];
            meshbuild::Face(m, {a, b, c, d});
        }
    }
    // The cells come last because they need the finished faces and bounds, and PutPointOnSurface
    // walks them to find its hit.
    m.CellSize = m.GetBestCellSize(m.Bounds);
    m.PutFacesInCells();
    m.RefreshCellBoxes();
}

// Face k covers the angles from k to k + 1 steps. The x mirror sends an angle to half a turn minus
// itself, so k = 3 becomes 12, and k = 20 becomes -5, wrapped to 27. The y mirror gives 31 - k and
// the z mirror 15 - j.
int MirrorFace(int Face, int i) {
    int k = Face % Lon, j = Face / Lon;
    if (i & 1) {
        k = (Lon / 2 - 1 - k + Lon) % Lon;
    }
    if (i & 2) {
        k = Lon - 1 - k;
    }
    if (i & 4) {
        j = Lat - 1 - j;
    }
    return j * Lon + k;
}

} // namespace

TEST_F(SymmFixture, SetFillsTheCopiesOnASphere) {
    const cVec3 C(1, 0, 0);
    PMS.Clear(false);
    Sphere(PMS, C);
    GeneralPen::SymmetryMask = 7;
    // SetUp left a stroke under way; clearing Pick makes the first Set open a new one.
    SM::Pick = nullptr;
    SM::Radius = SM::PrevR = 1;
    // A bend of picks over the sphere, each inside a face.
    const float Angles[][2] = {{0.9f, 0.3f}, {1.2f, 0.45f}, {1.25f, 0.85f}, {1.0f, 1.1f}};
    for (const auto &a : Angles) {
        const cVec3 Dir(std::sin(a[0]) * std::cos(a[1]), std::sin(a[0]) * std::sin(a[1]), std::cos(a[0]));
        unsigned int Face = 0;
        // The casts run along the inward normal: the cell walk misses the near side of a cast
        // that points out of the lower half of this sphere.
        const cVec3 P = PMS.PutPointOnSurface(C + Dir * SphereR, -Dir, Face, nullptr, false, false, false);
        PMS.LastPick.Point = P;
        PMS.LastPick.Face = int(Face);
        PMS.LastPick.Hit = true;
        SM::LastNormal = -Dir;
        // Reads the pick just written to PMS and the normal in LastNormal, so both have to be in
        // place first. It then fills the seven copies checked below.
        SM::Set(&PMS, 1);
        for (int i = 1; i <= 7; i++) {
            const cVec3 f((i & 1) ? -1.0f : 1.0f, (i & 2) ? -1.0f : 1.0f, (i & 4) ? -1.0f : 1.0f);
            cVec3 Q = P;
            GeneralPen::TransformSymm(Q, f);
            EXPECT_NEAR((SM::CurrPosS[i] - Q).Length(), 0, 1e-3f) << "copy " << i;
            // The first pick falls in longitude 1 and latitude 4, face 129. Copy 1 expects
            // longitude 14, face 142; copy 7 expects longitude 17 and latitude 11, face 369.
            EXPECT_EQ(SM::PickFaceID[i], MirrorFace(int(Face), i)) << "copy " << i;
            EXPECT_EQ(SM::PrevNS[i], cVec3(-Dir.x * f.x, -Dir.y * f.y, -Dir.z * f.z));
            // The earlier points must be mirrored as well, or a copy would bend differently from
            // the stroke it follows.
            cVec3 Prev = SM::PrevPos, PrevPrev = SM::PrevPrevPos;
            GeneralPen::TransformSymm(Prev, f);
            GeneralPen::TransformSymm(PrevPrev, f);
            EXPECT_NEAR((SM::PrevPosS[i] - Prev).Length(), 0, 1e-3f) << "copy " << i;
            EXPECT_NEAR((SM::PrevPrevPosS[i] - PrevPrev).Length(), 0, 1e-3f) << "copy " << i;
        }
    }
    // The last Set took PrevPrevPos from a curve, and each copy from its own (checked above).
    EXPECT_GT((SM::PrevPrevPos - SM::PrevPos).Length(), 0.01f);
    PMS.Clear(false);
}
