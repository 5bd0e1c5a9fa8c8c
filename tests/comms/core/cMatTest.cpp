/*
 * Checks matrix products, rotations, inverses and vector transforms against results worked out by
 * hand and against identities such as a matrix times its inverse. Vectors are rows, so in a
 * product the left factor acts first, and angles are in degrees. Near is used where rounding is
 * expected, while EXPECT_EQ marks results that must be exact or outputs that must stay untouched.
 * Several cases pass one object as both input and output, because the operations have to work in
 * place.
 */
#include "comms/core/cList.h"
#include "comms/core/cMat2.h"
#include "comms/core/cMat4.h"

#include "MathTestUtil.h"

#include <gtest/gtest.h>

using comms::cMat2;
using comms::cMat3;
using comms::cMat4;
using comms::cVec2;
using comms::cVec3;
using mathtest::Near;

static cVec3 Apply(const cVec3 &p, const cMat4 &m) { return cVec3::TransformCoordinate(p, m); }

TEST(cMat, RowVectorsComposeLeftToRight) {
    // The origin moves to (1, 0, 0) and then turns to (0, 1, 0). In the swapped order below, the
    // turn leaves the origin alone and only the move shows.
    EXPECT_TRUE(Near(Apply(cVec3::Zero, cMat4::Translation(1, 0, 0) * cMat4::RotationZ(90)), cVec3(0, 1, 0)));
    EXPECT_TRUE(Near(Apply(cVec3::Zero, cMat4::RotationZ(90) * cMat4::Translation(1, 0, 0)), cVec3(1, 0, 0)));
    // The member product gives the same, also when multiplied by itself.
    cMat4 m = cMat4::Translation(1, 0, 0);
    // Mul puts its argument on the right, so the translation in m still acts first.
    m.Mul(cMat4::RotationZ(90));
    EXPECT_TRUE(Near(Apply(cVec3::Zero, m), cVec3(0, 1, 0)));
    cMat3 r = cMat3::RotationZ(30);
    // The argument is the target itself, so writing entries before all of them are read would
    // spoil the result; two turns of 30 degrees must give 60.
    r.Mul(r);
    EXPECT_TRUE(Near(r, cMat3::RotationZ(60)));
    cMat4 t = cMat4::Translation(1, 2, 3);
    t.Mul(t);
    EXPECT_TRUE(Near(t, cMat4::Translation(2, 4, 6)));
}

// Each row turns one vector by a quarter, which fixes the direction of positive angles. In the
// RotationXYZ row, (0, 0, 1) goes to (1, 0, 0) about Y and then to (0, 1, 0) about Z.
TEST(cMat, AxisRotations) {
    const struct {
        cMat3 m;
        cVec3 In, Out;
    } Rows[] = {
        {cMat3::RotationZ(90), {1, 0, 0}, {0, 1, 0}},
        {cMat3::RotationX(90), {0, 1, 0}, {0, 0, 1}},
        {cMat3::RotationY(90), {0, 0, 1}, {1, 0, 0}},
        {cMat3::RotationY(90), {1, 0, 0}, {0, 0, -1}},
        {cMat3::RotationXYZ(0, 90, 90), {0, 0, 1}, {0, 1, 0}}, // Y acts before Z
        {cMat3::Rotation(cVec3::AxisZ, 90), {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto &r : Rows) EXPECT_TRUE(Near(cVec3::Transform(r.In, r.m), r.Out)) << r.In;

    for (float a : {-170.0f, 25.0f, 90.0f}) {
        EXPECT_TRUE(Near(cMat3::Rotation(cVec3::AxisX, a), cMat3::RotationX(a)));
        EXPECT_TRUE(Near(cMat3::Rotation(cVec3::AxisY, a), cMat3::RotationY(a)));
        EXPECT_TRUE(Near(cMat3::Rotation(cVec3::AxisZ, a), cMat3::RotationZ(a)));
    }
    // The axis is taken as given: a non-unit axis does not give a rotation.
    EXPECT_FALSE(Near(cMat3::Rotation(cVec3(0, 0, 2), 90), cMat3::RotationZ(90), 1e-3f));
    // The point lies at (1, 0) from the centre, turns to (0, 1), and adding the centre back gives
    // (1, 1).
    EXPECT_TRUE(Near(Apply(cVec3(2, 0, 0), cMat4::RotationAt(cVec2(1, 0), 90)), cVec3(1, 1, 0)));
    EXPECT_TRUE(Near(Apply(cVec3(0, 2, 1), cMat4::RotationAt(cVec3(0, 1, 1), cVec3::AxisX, 90)), cVec3(0, 1, 2)));
    // The offset from the centre is (2, 0, 4); doubled it is (4, 0, 8), and adding the centre
    // gives (5, 1, 9).
    EXPECT_TRUE(Near(Apply(cVec3(3, 1, 5), cMat4::ScalingAt(cVec3(1, 1, 1), 2)), cVec3(5, 1, 9)));
    // The form with four numbers takes a centre (1, 1) and factors 2 and 3 for x and y: x becomes
    // 1 + 2 * 2 = 5, y sits on the centre, and z stays 5.
    EXPECT_TRUE(Near(Apply(cVec3(3, 1, 5), cMat4::ScalingAt(1.0f, 1.0f, 2.0f, 3.0f)), cVec3(5, 1, 5)));
}

TEST(cMat, InvertThreshold) {
    // det = 1e-15 is at or below MatrixInvertEpsilon: false, output untouched.
    const cMat3 Tiny = cMat3::Scaling(1e-5f, 1e-5f, 1e-5f);
    // Starts from a known value so that a write by the failing call would show.
    cMat3 Out = cMat3::Identity;
    EXPECT_FALSE(cMat3::Invert(Tiny, &Out));
    EXPECT_EQ(Out, cMat3::Identity);
    cMat4 Out4 = cMat4::Translation(7, 7, 7);
    EXPECT_FALSE(cMat4::Invert(cMat4::Scaling(1e-5f, 1e-5f, 1e-5f), &Out4));
    EXPECT_EQ(Out4, cMat4::Translation(7, 7, 7));
    EXPECT_FALSE(cMat4::Invert(cMat4::Zero, &Out4));

    // det = 1e-13 inverts.
    const cMat3 Small = cMat3::Scaling(1e-5f, 1e-5f, 1e-3f);
    ASSERT_TRUE(cMat3::Invert(Small, &Out));
    EXPECT_TRUE(Near(cMat3::Mul(Small, Out), cMat3::Identity, 1e-4f));

    // In place equals into another matrix.
    const cMat4 m = cMat4::RotationXYZ(10, 20, 30) * cMat4::Translation(1, -2, 3) * cMat4::Scaling(2, 3, 4);
    cMat4 Other, Self = m;
    ASSERT_TRUE(cMat4::Invert(m, &Other));
    // Input and output are the same matrix here, and the result must match the separate output
    // exactly.
    ASSERT_TRUE(cMat4::Invert(Self, &Self));
    EXPECT_EQ(Self, Other);
    EXPECT_TRUE(Near(m * Other, cMat4::Identity, 1e-5f));
    cMat3 s3 = m.ToMat3(), o3;
    ASSERT_TRUE(cMat3::Invert(s3, &o3));
    ASSERT_TRUE(cMat3::Invert(s3, &s3));
    EXPECT_EQ(s3, o3);
    // The determinant is 2 * 3 * 4 from the scaling; the rotation and the translation each
    // contribute a factor of 1.
    EXPECT_FLOAT_EQ(m.Determinant(), 24.0f);
    EXPECT_FLOAT_EQ(m.ToMat3().Determinant(), 24.0f);
}

TEST(cMat2, InvertAndArithmetic) {
    // The determinant is 1 * 4 - 2 * 2 = 0, so the in-place inversion must fail and leave the
    // entries as they were.
    cMat2 Singular(1, 2, 2, 4);
    EXPECT_FALSE(Singular.Invert());
    EXPECT_EQ(Singular.m[0][1], 2.0f);
    EXPECT_EQ(Singular.m[1][1], 4.0f);

    cMat2 a(1, 2, 3, 4);
    cMat2 Inv = a;
    ASSERT_TRUE(Inv.Invert());
    cMat2 p = a;
    p *= Inv;
    EXPECT_NEAR(p.m[0][0], 1, 1e-6f);
    EXPECT_NEAR(p.m[0][1], 0, 1e-6f);
    EXPECT_NEAR(p.m[1][0], 0, 1e-6f);
    EXPECT_NEAR(p.m[1][1], 1, 1e-6f);
    cMat2 b = a;
    b *= b; // (1 2; 3 4)^2 = (7 10; 15 22)
    EXPECT_EQ(b.m[0][0], 7.0f);
    EXPECT_EQ(b.m[1][1], 22.0f);
    // From (7 10; 15 22), subtracting a gives (6 8; 12 18), halving (3 4; 6 9), adding the
    // identity (4 4; 6 10) and doubling (8 8; 12 20). These are small whole numbers, so exact
    // comparison holds.
    b -= a;
    b /= 2.0f;
    b += cMat2::Identity;
    b *= 2.0f;
    EXPECT_EQ(b.m[1][0], 12.0f);
    EXPECT_EQ(b.m[0][0], 8.0f);
}

TEST(cMat, NormalMatrixAndEquals) {
    EXPECT_TRUE(Near(cMat4::Scaling(2).ToNormalMatrix(), cMat3::Scaling(0.5f)));
    cMat4 Flat = cMat4::Identity;
    // With its 3x3 part zeroed the matrix has no inverse to build normals from, and the identity
    // is expected instead.
    Flat.m[0][0] = Flat.m[1][1] = Flat.m[2][2] = 0;
    EXPECT_EQ(Flat.ToNormalMatrix(), cMat3::Identity);
    // Non-uniform scaling: normals scale inversely.
    const cMat3 n = cMat4::Scaling(1, 4, 1).ToNormalMatrix();
    EXPECT_TRUE(Near(cVec3::Transform(cVec3(0, 1, 0), n), cVec3(0, 0.25f, 0)));

    cMat4 a = cMat4::Identity;
    // The two values lie on either side of MatrixEpsilon: 1e-7 still counts as equal, 1e-5 does
    // not.
    a.m[3][0] = 1e-7f;
    EXPECT_TRUE(cMat4::Equals(cMat4::Identity, a, comms::cMath::MatrixEpsilon));
    a.m[3][0] = 1e-5f;
    EXPECT_FALSE(cMat4::Equals(cMat4::Identity, a, comms::cMath::MatrixEpsilon));
    a.m[3][0] = 0.5f;
    EXPECT_TRUE(cMat4::Equals(cMat4::Identity, a, 0.5f)); // equal to the tolerance counts
}

TEST(cMat3, BasisVectors) {
    // The first row only needs shortening to (1, 0, 0). The second loses its part along the first
    // and becomes (0, 1, 0), and the third shrinks to unit length.
    cMat3 m(2, 0, 0, 1, 1, 0, 0, 0, 5);
    m.OrthoNormalize();
    EXPECT_TRUE(Near(m, cMat3::Identity));

    EXPECT_EQ(cMat3::Identity.ToForward(), cVec3(0, 0, -1));
    const cVec3 F(0, 1, 0), R(1, 0, 0), U(0, 0, 1);
    const cMat3 b = cMat3::FromVectors(F, R, U);
    // The nines show that a null output is skipped and that its neighbour is not written by
    // mistake.
    cVec3 f, r, u(9, 9, 9);
    b.ToVectors(&f, &r, nullptr);
    EXPECT_EQ(f, F);
    EXPECT_EQ(r, R);
    EXPECT_EQ(u, cVec3(9, 9, 9));
    b.ToVectors(nullptr, nullptr, &u);
    EXPECT_EQ(u, U);
}

TEST(cVec3, Transforms) {
    cMat4 m = cMat4::Scaling(2);
    // Makes W equal 2, so (1, 2, 3) is scaled to (2, 4, 6) and divided back to (1, 2, 3).
    m.m[3][3] = 2;
    EXPECT_EQ(cVec3::TransformCoordinate(cVec3(1, 2, 3), m), cVec3(1, 2, 3));
    // W exactly 1: no division, so the result is exact.
    EXPECT_EQ(cVec3::TransformCoordinate(cVec3(1, 2, 3), cMat4::Translation(0.1f, 0, 0)), cVec3(1.1f, 2, 3));
    EXPECT_EQ(cVec3::TransformNormal(cVec3(1, 0, 0), cMat4::Translation(5, 5, 5)), cVec3(1, 0, 0));
    EXPECT_TRUE(Near(cVec2::TransformCoordinate(cVec2(1, 0), cMat4::RotationZ(90) * cMat4::Translation(1, 1)),
                     cVec2(1, 2)));
    EXPECT_EQ(cVec2::TransformCoordinate(cVec2(4, 2), m), cVec2(4, 2));

    comms::cList<cVec3> Points;
    Points.Add(cVec3(1, 0, 0));
    Points.Add(cVec3(0, 1, 0));
    cVec3::TransformCoordinate(Points, cMat4::Translation(0, 0, 1));
    EXPECT_EQ(Points[1], cVec3(0, 1, 1));
    // The points now hold the earlier translation, so the first is (1, 0, 1). As a normal it
    // ignores the new translation and is only doubled.
    cVec3::TransformNormal(Points, cMat4::Translation(9, 9, 9) * cMat4::Scaling(2));
    EXPECT_EQ(Points[0], cVec3(2, 0, 2));
    cVec3 Raw[3] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    cVec3::TransformCoordinate(Raw, 2, cMat4::Translation(1, 0, 0));
    EXPECT_EQ(Raw[1], cVec3(3, 2, 2));
    EXPECT_EQ(Raw[2], cVec3(3, 3, 3)); // past the count: untouched
    // Raw[0] became (2, 1, 1) in the call above, and halving gives (1, 0.5, 0.5).
    cVec3::TransformNormal(Raw, 1, cMat4::Scaling(0.5f));
    EXPECT_EQ(Raw[0], cVec3(1, 0.5f, 0.5f));
}

TEST(cVec3, Perpendiculars) {
    const struct {
        cVec3 v, First, Second;
    } Rows[] = {
        {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const auto &r : Rows) {
        cVec3 a, b;
        r.v.ToPerps(a, b);
        EXPECT_TRUE(Near(a, r.First)) << r.v;
        EXPECT_TRUE(Near(b, r.Second)) << r.v;
        // The single-vector form must agree with the first output of ToPerps.
        EXPECT_TRUE(Near(r.v.ToPerp(), r.First)) << r.v;
    }
    // Any direction: unit, perpendicular, first in the XZ plane, first x second along v.
    for (const cVec3 &v : {cVec3(1, 2, 3), cVec3(-0.3f, -5, 0.1f), cVec3(0, -2, 0)}) {
        // None of these inputs has unit length, yet both outputs must. For (0, -2, 0) every
        // horizontal direction is perpendicular, so one has to be picked.
        cVec3 a, b;
        v.ToPerps(a, b);
        EXPECT_NEAR(a.Length(), 1, 1e-5f);
        EXPECT_NEAR(b.Length(), 1, 1e-5f);
        EXPECT_NEAR(a.y, 0, 1e-6f);
        EXPECT_NEAR(cVec3::Dot(a, v), 0, 1e-5f);
        EXPECT_NEAR(cVec3::Dot(b, v), 0, 1e-5f);
        EXPECT_TRUE(Near(cVec3::Cross(a, b), cVec3::Normalize(v))) << v;
    }
}

TEST(cMat, GetScalingIsTheRowLengths) {
    // Scaling comes first, so each row is a unit row of the rotation times its own factor and its
    // length is that factor. The translation sits in the fourth row and must not count.
    const cMat4 m = cMat4::Scaling(2, 3, 4) * cMat4::RotationXYZ(30, 40, 50) * cMat4::Translation(5, 6, 7);
    EXPECT_TRUE(Near(m.GetScaling(), cVec3(2, 3, 4)));
    EXPECT_TRUE(Near(cMat4::Identity.GetScaling(), cVec3(1, 1, 1)));
    EXPECT_TRUE(Near(cMat4::Scaling(-2.0f).GetScaling(), cVec3(2, 2, 2))) << "lengths, not signs";
}
