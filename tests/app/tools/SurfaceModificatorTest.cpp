// The stroke segment: its start from a pick, its curve, the distance queries, the stroke frame
// and the brush mip level.
#include "app/tools/SurfaceModificator.h"

#include "app/core/SmallMath.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "comms/core/cMat4.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <gsl/gsl_poly.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using comms::cMat4;
using comms::cVec2;
using comms::cVec3;
using SM = SurfaceModificator;

namespace {

// The stroke engine's state as the program starts it, a 2 x 2 viewport with an identity
// projection (one screen unit per world unit) and no symmetry or shape.
class StrokeFixture : public ::testing::Test {
protected:
    // The viewport and the matrix belong to the whole program, so both are saved before they are
    // replaced. Without the restore in TearDown, later tests in the same program would run with a
    // 2 x 2 viewport.
    void SetUp() override {
        SavedVP = InitVP;
        SavedM = *IRS->GetWorldViewProjTM();
        InitVP = Rct{0, 0, 2, 2};
        IRS->SetWorldViewProjTM(cMat4::Identity);
        ResetStroke();
    }
    // ResetStroke runs while Mesh still exists: a Set leaves SM::Pick pointing at Mesh.LastPick,
    // and that pointer must be gone before the fixture object is destroyed.
    void TearDown() override {
        ResetStroke();
        InitVP = SavedVP;
        IRS->SetWorldViewProjTM(SavedM);
        cTool_Services::ResetAll();
    }
    // The stroke state is static and would carry one table row's segment into the next, so tests
    // also call this between rows. It resets settings such as PenPressureType and BrushMinRadius
    // too, so a row has to write its own values after the call, not before it.
    static void ResetStroke() {
        SM::Pick = nullptr;
        SM::M = nullptr;
        SM::CurrPos = SM::PrevPrevPos = SM::CenterPos = cVec3(0, 0, 0);
        // Far from every pick of the tests: a first pick near PrevPos would collapse.
        SM::PrevPos = cVec3(1000, 1000, 1000);
        SM::Radius = SM::PrevR = SM::PrevPrevR = 0;
        SM::LastNormal = cVec3(0, 1, 0);
        SM::UpDir = SM::ViewDir = SM::RightDir = SM::MovDir = cVec3(0, 0, 0);
        SM::SymmMul[0] = SM::SymmMul[1] = SM::SymmMul[2] = 1;
        SM::SetPoints = SM::EnableCubEq = SM::InvB = false;
        SM::SmoothCoef = 0.85f;
        SM::BrushMinRadius = 0.000001f;
        SM::BrushExtraPressure = SM::BrushExtraPressurePrev = 1;
        SM::NearFaces.Clear();
        GeneralPen::PenPressureType = 0;
        GeneralPen::SoftStrokeMode = 0;
        GeneralPen::SymmetryMask = 0;
        GeneralPen::SymmetryType = 0;
        GeneralPen::SymmCenter = cVec3(0, 0, 0);
        GeneralPen::PenRotation = 0;
        GeneralPen::CurrentShapePtr = nullptr;
    }
    // A Set at world point P on a mesh whose pick hit.
    void SetAt(const cVec3 &P, float r) {
        // Set reads the pick from the mesh's LastPick, so filling that in is enough: no cast is
        // run and Mesh needs no faces.
        Mesh.LastPick.Hit = true;
        Mesh.LastPick.Point = P;
        SM::Set(&Mesh, r);
    }

    PolyMesh Mesh;
    Rct SavedVP;
    cMat4 SavedM;
};

void ExpectVec(const cVec3 &Got, const cVec3 &Want, float Tol, const char *Why) {
    EXPECT_NEAR(Got.x, Want.x, Tol) << Why;
    EXPECT_NEAR(Got.y, Want.y, Tol) << Why;
    EXPECT_NEAR(Got.z, Want.z, Tol) << Why;
}

} // namespace

// The steps build on each other: each SetAt starts from the PrevPos, CurrPos and Pick the one
// before it left. The first pick is far from PrevPos at (1000, 1000, 1000), so it opens a segment
// whose ends coincide, with PrevPrevR at -1, a value no radius has.
TEST_F(StrokeFixture, FirstSetIsAPointAndCloseSetsCollapse) {
    SetAt(cVec3(10, 0, 0), 2);
    EXPECT_EQ(SM::Pick, &Mesh.LastPick);
    EXPECT_EQ(SM::PrevPrevR, -1);
    EXPECT_EQ(SM::PrevPos, cVec3(10, 0, 0));
    EXPECT_EQ(SM::PrevPrevPos, cVec3(10, 0, 0));
    EXPECT_EQ(SM::CurrPos, cVec3(10, 0, 0));
    SM::PrepareCubic();
    EXPECT_FALSE(SM::EnableCubEq) << "a first segment is straight";

    // 0.03 screen units on: both ends move onto the pick, both radii r', nothing shifts.
    SM::PrevPrevPos = cVec3(7, 7, 7);
    SetAt(cVec3(10.03f, 0, 0), 1.5f);
    EXPECT_EQ(SM::CurrPos, cVec3(10.03f, 0, 0));
    EXPECT_EQ(SM::PrevPos, cVec3(10.03f, 0, 0));
    EXPECT_EQ(SM::Radius, 1.5f);
    EXPECT_EQ(SM::PrevR, 1.5f);
    // The marker written before the Set is still there. A Set that shifted the segment would have
    // overwritten it.
    EXPECT_EQ(SM::PrevPrevPos, cVec3(7, 7, 7));

    // Without a pick under way, a pick within 0.05 of PrevPos starts nothing; the next one
    // farther away does.
    SM::Pick = nullptr;
    // PrevPos is (10.03, 0, 0), so this pick is 0.03 off in x and 0.04 in y: a distance of 0.05,
    // right at the limit.
    SetAt(cVec3(10.0f, 0.04f, 0), 1.5f);
    EXPECT_EQ(SM::Pick, nullptr);
    SetAt(cVec3(20, 0, 0), 1.5f);
    EXPECT_EQ(SM::Pick, &Mesh.LastPick);
    EXPECT_EQ(SM::PrevPrevR, -1);

    // A missed pick clears the segment.
    Mesh.LastPick.Hit = false;
    SM::Set(&Mesh, 1);
    EXPECT_EQ(SM::Pick, nullptr);
    // Pick is null already, so this checks that a null mesh is accepted and starts nothing.
    SM::Set(nullptr, 1);
    EXPECT_EQ(SM::Pick, nullptr);
}

// The last row traced: r = 0.125 is raised to BrushMinRadius 0.5, and 0.125 / 0.5 = 0.25 becomes
// the extra pressure. Half of PrevR = 4 is 2, which then wins over 0.5 as the radius but leaves
// the pressure at 0.25.
TEST_F(StrokeFixture, RadiusRules) {
    struct Row {
        float MinRadius, PrevR, r;
        float WantRadius, WantExtra;
        const char *Why;
    } Rows[] = {
        {0.000001f, 0, 2, 2, 1, "plain"},
        {0.000001f, 8, 2, 4, 1, "never below half of PrevR"},
        {0.5f, 0, 0.125f, 0.5f, 0.25f, "raised to BrushMinRadius, the ratio becomes pressure"},
        {0.5f, 4, 0.125f, 2, 0.25f, "raised, then half of PrevR"},
    };
    for (const Row &w : Rows) {
        ResetStroke();
        SM::BrushMinRadius = w.MinRadius;
        // This Set only opens the stroke. The one at (10, 0, 0) is far enough away to shift the
        // segment instead of collapsing it, and that shift is what the row tests.
        SetAt(cVec3(0, 0, 0), 1);
        // Both radii get the row's value because the next Set moves Radius into PrevR. It has to
        // be written after the first Set, which stores its own radius of 1.
        SM::Radius = SM::PrevR = w.PrevR;
        SetAt(cVec3(10, 0, 0), w.r);
        EXPECT_FLOAT_EQ(SM::Radius, w.WantRadius) << w.Why;
        EXPECT_FLOAT_EQ(SM::PrevR, w.PrevR) << w.Why;
        EXPECT_FLOAT_EQ(SM::BrushExtraPressure, w.WantExtra) << w.Why;
        EXPECT_FLOAT_EQ(SM::BrushExtraPressurePrev, 1) << w.Why;
    }
}

// Three picks on a bend: the curve of the second segment leaves PrevPos along the first.
TEST_F(StrokeFixture, CurvedSegmentsFollowThePressureType) {
    // WantCoef is the SmoothCoef found after PrepareCubic. Type 0 leaves 0.5 even where no curve
    // results, as in the last row, whose chord from (10, 0, 0) to (10, 3.5, 0) is only 3.5 long.
    // Type 4 leaves the 0.85 that ResetStroke wrote.
    struct Row {
        int Type;
        cVec3 Third;
        bool WantCurved;
        float WantCoef;
        const char *Why;
    } Rows[] = {
        {0, {10, 10, 0}, true, 0.5f, "a bend"},
        {5, {10, 10, 0}, true, 1.0f, "type 5 keeps the whole tangent"},
        {4, {10, 10, 0}, false, 0.85f, "type 4 never curves"},
        {0, {10, 3.5f, 0}, false, 0.5f, "a chord under 4"},
    };
    for (const Row &w : Rows) {
        ResetStroke();
        GeneralPen::PenPressureType = w.Type;
        SetAt(cVec3(0, 0, 0), 1);
        SetAt(cVec3(10, 0, 0), 1);
        SetAt(w.Third, 1);
        SM::PrepareCubic();
        EXPECT_EQ(SM::EnableCubEq, w.WantCurved) << w.Why;
        EXPECT_FLOAT_EQ(SM::SmoothCoef, w.WantCoef) << w.Why;
        if (w.WantCurved) {
            const float L1 = (w.Third - cVec3(10, 0, 0)).Length();
            // T points along the first segment and is scaled by the length of the second. L1 is 10
            // here, so T is (5, 0, 0) for type 0 and (10, 0, 0) for type 5.
            ExpectVec(SM::T, cVec3(w.WantCoef * L1, 0, 0), 1e-4f, w.Why);
            // GetCubicDV takes a point relative to PrevPos and returns the vector from the curve
            // to it. For the zero point at s = 1 that is PrevPos - CurrPos.
            ExpectVec(SM::GetCubicDV(cVec3(0, 0, 0), 1), cVec3(10, 0, 0) - w.Third, 1e-4f, "ends at CurrPos");
            ExpectVec(SM::GetRodeDir(0), cVec3(1, 0, 0), 1e-6f, "leaves along the incoming direction");
        }
    }
    // The next Set takes PrevPrevPos from the curve at 0.99.
    ResetStroke();
    SetAt(cVec3(0, 0, 0), 1);
    SetAt(cVec3(10, 0, 0), 1);
    SetAt(cVec3(10, 10, 0), 3);
    SM::PrepareCubic();
    // Taken before the next Set, which moves PrevPos and so loses the old curve. Subtracting the
    // vector for the zero point from PrevPos gives the world position on the curve.
    const cVec3 Want = cVec3(10, 0, 0) - SM::GetCubicDV(cVec3(0, 0, 0), 0.99f);
    SetAt(cVec3(0, 10, 0), 3);
    ExpectVec(SM::PrevPrevPos, Want, 1e-5f, "the old curve at 0.99");
    // The radius runs linearly from 1 at PrevPos to 3 at CurrPos, so at 0.99 it is 2.98.
    EXPECT_FLOAT_EQ(SM::PrevPrevR, 1 + 2 * 0.99f);
    EXPECT_EQ(SM::PrevPos, cVec3(10, 10, 0));
}

// GetPointToLineDV measures from the clamped foot but reports the parameter unclamped. For p = (3,
// 1, 0) the vector is p - b = (1, 1, 0), while t is 1.5. The other functions report t clamped to
// 0..1. A segment of zero length gives 0.5 instead of a division by zero.
TEST(StrokeLines, EndsAndDegenerateSegments) {
    const cVec3 a(0, 0, 0), b(2, 0, 0);
    struct Row {
        cVec3 p, a, b;
        cVec3 WantDV;
        float WantT, WantT01, WantDist;
        const char *Why;
    } Rows[] = {
        {{3, 1, 0}, a, b, {1, 1, 0}, 1.5f, 1, std::sqrt(2.0f), "beyond b"},
        {{-1, 0, 2}, a, b, {-1, 0, 2}, -0.5f, 0, std::sqrt(5.0f), "before a"},
        {{0.5f, 3, 0}, a, b, {0, 3, 0}, 0.25f, 0.25f, 3, "inside"},
        {{1, 1, 1}, a, a, {1, 1, 1}, 0.5f, 0.5f, std::sqrt(3.0f), "degenerate"},
    };
    for (const Row &w : Rows) {
        // The value -9 is expected in no row, so an output that is never written fails.
        float t = -9, t01 = -9, td = -9, t2 = -9;
        ExpectVec(GetPointToLineDV(w.p, w.a, w.b, t), w.WantDV, 1e-6f, w.Why);
        EXPECT_FLOAT_EQ(t, w.WantT) << w.Why;
        // The reciprocal square root estimate is good to about 0.2 %.
        ExpectVec(GetPointToLineDV01(w.p, w.a, w.b, t01), w.WantDV, 5e-3f, w.Why);
        EXPECT_NEAR(t01, w.WantT01, 5e-3f) << w.Why;
        EXPECT_FLOAT_EQ(GetPointToLineDist3D(w.p, w.a, w.b, td), w.WantDist) << w.Why;
        EXPECT_FLOAT_EQ(td, w.WantT01) << w.Why;
        // The 2D query drops z, so only points in the plane z = 0 have the same distance in both.
        if (w.p.z == 0) {
            EXPECT_FLOAT_EQ(GetPointToLineDist2D(cVec2(w.p.x, w.p.y), cVec2(w.a.x, w.a.y), cVec2(w.b.x, w.b.y), t2),
                            w.WantDist)
                << w.Why;
            EXPECT_FLOAT_EQ(t2, w.WantT01) << w.Why;
        }
    }
}

// Random curved segments against dense sampling of the parabola, and the nearest-point cubic's
// roots against GSL's.
TEST_F(StrokeFixture, DistanceToACurvedSegment) {
    // A fixed seed, so that a failing case number can be run again.
    std::mt19937 Gen(7);
    std::uniform_real_distribution<float> U(-20, 20);
    int Curved = 0;
    for (int Case = 0; Case < 200; Case++) {
        ResetStroke();
        GeneralPen::PenPressureType = Case % 2 ? 5 : 0;
        SetAt(cVec3(U(Gen), U(Gen), U(Gen)), 1);
        SetAt(cVec3(U(Gen), U(Gen), U(Gen)), 1);
        SetAt(cVec3(U(Gen), U(Gen), U(Gen)), 1);
        SM::PrepareCubic();
        if (!SM::EnableCubEq) {
            continue;
        }
        Curved++;
        const cVec3 p(U(Gen), U(Gen), U(Gen));
        float t = -9;
        const cVec3 dv = SM::GetDVToRode(p, t);
        float Best = 1e30f, BestS = 0;
        // The step in s is 5e-6. A chord in this box is at most about 69 long and the curve moves
        // at most three times that per unit of s, so neighbouring samples are about 1e-3 apart at
        // worst. The nearest sample is then within the tolerance used below.
        for (int k = 0; k <= 200000; k++) {
            const float s = float(k) / 200000;
            const float d = SM::GetCubicDV(p - SM::PrevPos, s).Length();
            if (d < Best) {
                Best = d, BestS = s;
            }
        }
        ASSERT_NEAR(dv.Length(), Best, 1e-3f) << "case " << Case;
        EXPECT_NEAR(SM::GetDistToRode(p), Best, 1e-3f);
        // Inside the segment the reported parameter is the root mapped by s (c + (1 - c) s).
        const float c = SM::SmoothCoef;
        if (BestS > 0.01f && BestS < 0.99f) {
            EXPECT_NEAR(t, BestS * (c + (1 - c) * BestS), 2e-3f) << "case " << Case;
        }

        const cVec3 q = p - SM::PrevPos;
        // The curve is T s + rT s^2 from PrevPos. Setting the derivative of the squared distance
        // to q to zero gives a cubic in s; dividing by its leading factor t3coef makes it monic,
        // the form gsl_poly_solve_cubic expects. t2coef is used as it stands because it already
        // includes that division.
        const float a = SM::t2coef, b = (SM::T2 - 2 * cVec3::Dot(q, SM::rT)) / SM::t3coef,
                    d = -cVec3::Dot(q, SM::T) / SM::t3coef;
        float Ours[3];
        const int n = Cubic(Ours, a, b, d);
        double G[3];
        const int m = gsl_poly_solve_cubic(a, b, d, &G[0], &G[1], &G[2]);
        std::sort(Ours, Ours + n);
        // A double root may count once or twice; compare the distinct roots of each.
        const double Scale = std::max({1.0, std::fabs(double(a)), std::fabs(double(b)), std::fabs(double(d))});
        // The roots are matched in both directions: this loop catches a root of ours that does not
        // exist, the next one a root we missed.
        for (int i = 0; i < n; i++) {
            double Near = 1e30;
            for (int j = 0; j < m; j++) {
                Near = std::min(Near, std::fabs(G[j] - Ours[i]));
            }
            EXPECT_LT(Near, 2e-3 * Scale) << "our root " << Ours[i] << " case " << Case;
        }
        for (int j = 0; j < m; j++) {
            double Near = 1e30;
            for (int i = 0; i < n; i++) {
                Near = std::min(Near, std::fabs(G[j] - Ours[i]));
            }
            EXPECT_LT(Near, 2e-3 * Scale) << "GSL's root " << G[j] << " case " << Case;
        }
    }
    // Straight cases are skipped above, so this keeps the test from passing with hardly any curve
    // checked.
    EXPECT_GT(Curved, 100);
}

TEST_F(StrokeFixture, StrokeFrame) {
    struct Row {
        bool Inv;
        float Mul;
        cVec3 WantB;
        const char *Why;
    } Rows[] = {
        {false, 1, {-1, 0, 0}, "N x U"},
        {true, 1, {1, 0, 0}, "InvB"},
        {false, -1, {1, 0, 0}, "a mirror factor"},
        {true, -1, {-1, 0, 0}, "both"},
    };
    // With N = (0, 1, 0) and the up vector (0, 0, -1), N x U is (-1, 0, 0). InvB and a negative
    // mirror factor each turn B round, so together they cancel; T and N stay the same in all four
    // rows.
    for (const Row &w : Rows) {
        SM::LastNormal = cVec3(0, 1, 0);
        SM::UpDir = cVec3(0, 1, 0);
        SM::InvB = w.Inv;
        SM::SymmMul[1] = w.Mul;
        GeneralPen::PenRotation = 4.712389f; // angle 0: T is the up vector
        cVec3 T, N, B;
        SM::GetTNB(T, N, B, true);
        ExpectVec(N, cVec3(0, 1, 0), 1e-6f, w.Why);
        ExpectVec(T, cVec3(0, 0, -1), 1e-6f, "minus z is up");
        ExpectVec(B, w.WantB, 1e-6f, w.Why);
    }
}

// Where the up vector comes from, at angle 0 (T is the up vector).
TEST_F(StrokeFixture, StrokeFrameUpVector) {
    BasicPenShape Shape;
    struct Row {
        bool InUV, AlongMotion;
        cVec3 Normal, Up;
        cVec3 WantT, WantN;
        const char *Why;
    } Rows[] = {
        {false, false, {0, 0, 2}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, "normal along z: the x axis"},
        {false, false, {3, 0, 0}, {1, 0, 0}, {0, -1, 0}, {1, 0, 0}, "normal along x: minus y"},
        {false, false, {0, 0, 0}, {0, 1, 1}, {0, 1, 1}, {1, 0, 0}, "no normal: the x axis"},
        {false, true, {0, 0, 1}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, "along the motion"},
        {true, false, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, -1}, "the UV view"},
    };
    GeneralPen::CurrentShapePtr = &Shape;
    GeneralPen::PenRotation = 4.712389f;
    for (const Row &w : Rows) {
        PMS.LastPick.InUV = w.InUV;
        Shape.RotateAlongMotion = w.AlongMotion;
        // The z part lies along the normal of the motion row and has to be projected out: (3, 3,
        // 0.5) gives T along (1, 1, 0). The other rows must ignore this motion.
        SM::MovDir = cVec3(3, 3, 0.5f);
        SM::LastNormal = w.Normal;
        SM::UpDir = w.Up;
        cVec3 T, N, B;
        SM::GetTNB(T, N, B, true);
        ExpectVec(T, cVec3::Normalize(w.WantT), 1e-6f, w.Why);
        ExpectVec(N, w.WantN, 1e-6f, w.Why);
        ExpectVec(B, cVec3::Normalize(cVec3::Cross(N, T)), 1e-6f, w.Why);
    }
    // ResetStroke does not touch PMS, so the UV flag has to be cleared here or later tests would
    // run in the UV view.
    PMS.LastPick.InUV = false;
}

// The random draws start over with each Set, so the first frame after any of the three Sets is the
// same, while a second call within one segment draws on and differs. The picks are 10 apart so
// that none collapses into the one before.
TEST_F(StrokeFixture, RandomRotationAndFlipsRepeatForEverySet) {
    BasicPenShape Shape;
    Shape.RotationAmplitude = 90;
    Shape.RandomFlipX = Shape.RandomFlipY = true;
    GeneralPen::CurrentShapePtr = &Shape;
    SM::LastNormal = cVec3(0, 0, 1);
    SM::UpDir = cVec3(0, 1, 0);
    cVec3 T[3], B[3], N;
    for (int k = 0; k < 3; k++) {
        SetAt(cVec3(float(k) * 10, 0, 0), 1);
        SM::GetTNB(T[k], N, B[k], true);
        cVec3 T2, B2;
        SM::GetTNB(T2, N, B2, true);
        EXPECT_NE(T2, T[k]) << "draws go on within a segment";
    }
    for (int k = 1; k < 3; k++) {
        EXPECT_EQ(T[k], T[0]);
        EXPECT_EQ(B[k], B[0]);
    }
}

namespace {

class Picture256 : public BasicPenShape {
public:
    cVec2 GetPictureSize() override { return cVec2(256, 256); }
};

} // namespace

// A plane of 4 x 4 quads of 0.5 stored units, ModelScale 3, UVs over a 512 x 512 target: one
// texel is 2 x 3 / 512 world units wide.
TEST_F(StrokeFixture, BrushMipFromTheTexelSize) {
    PMS.Clear(false);
    meshbuild::QuadGrid(PMS, 4, 4, 0.5f);
    PMS.ModelScale = 3;
    MRenderTarget *Target = new MRenderTarget;
    Target->rtSizeX = Target->rtSizeY = 512;
    PMS.RenderTargets.Add(Target);
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        PMS.Faces[f].UVSetIndex = 0;
    }
    SM::NearFaces.Add(5);
    SM::NearFaces.Add(6);
    // The grid has 16 faces, so this index is out of range and must be skipped, not read.
    SM::NearFaces.Add(999); // no such face
    Picture256 Shape;
    GeneralPen::CurrentShapePtr = &Shape;
    SM::Radius = 0.75f;
    SM::CalcBrushMip();
    const float Texel = 2.0f * 3.0f / 512.0f;
    EXPECT_NEAR(SM::BrushMinRadius / Texel, 1.0f, 1e-4f);
    // The numbers are chosen to meet: 4 x 0.75 / 256 and 6 / 512 are both 0.01171875. The ratio is
    // 1, its logarithm 0, and the expected level just -0.25.
    EXPECT_NEAR(SM::DefaultMipLevel, -std::log(4 * 0.75 / 256 / Texel) / std::log(2.0) - 0.25, 1e-4);

    PMS.LastPick.InUV = true;
    SM::CalcBrushMip();
    EXPECT_EQ(SM::BrushMinRadius, 1.0f) << "one texel in the UV view";
    PMS.LastPick.InUV = false;
    // The test frees the target itself, then empties the list so that PMS does not keep the
    // dangling pointer.
    delete Target;
    PMS.RenderTargets.Clear();
    PMS.Clear(false);
}
