// Randomised comparison of the float math types against Eigen in double precision.
// Our matrices act on row vectors (v' = v·M), Eigen's on column vectors (v' = M·v), so a
// rotation or camera matrix of ours equals the transpose of Eigen's, and our product
// "p then q" of quaternions is Eigen's q * p.
#include "comms/core/cAngles.h"
#include "comms/core/cMat4.h"
#include "comms/core/cQuat.h"

#include "MathTestUtil.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using comms::cMat3;
using comms::cMat4;
using comms::cQuat;
using comms::cVec3;

namespace {

// Feeds random inputs to the matrix, quaternion, angle and projection code, and compares the
// results with the same computation done in double by Eigen. Inputs are usually rounded to float
// first and read back, so that the reference starts from the same numbers and the error measured
// belongs to the operation. Each test keeps the worst error over its loop and compares it with a
// limit at the end, while exact requirements are asserted inside the loop. This count sets the
// number of rounds in each loop.
const int Cases = 10000;

// Supplies the random inputs. The test framework builds a new fixture for each test, so the
// generator restarts from the same seed and one test's draws do not shift those of another.
class EigenCompare : public ::testing::Test {
protected:
    std::mt19937 Rng{20240611u};
    double Uniform(double Lo, double Hi) { return std::uniform_real_distribution<double>(Lo, Hi)(Rng); }
    Eigen::Vector3d RandomVec(double Range) {
        return Eigen::Vector3d(Uniform(-Range, Range), Uniform(-Range, Range), Uniform(-Range, Range));
    }
    Eigen::Quaterniond RandomUnitQuat() {
        std::normal_distribution<double> g;
        // Four normal deviates, normalised, spread evenly over the rotations; uniform deviates
        // would crowd towards the corners of their cube.
        return Eigen::Quaterniond(g(Rng), g(Rng), g(Rng), g(Rng)).normalized();
    }
    Eigen::Vector3d RandomAxis() {
        std::normal_distribution<double> g;
        return Eigen::Vector3d(g(Rng), g(Rng), g(Rng)).normalized();
    }
};

// Copies element by element without transposing. Callers transpose the reference themselves where
// the row and column conventions differ.
template <int N, class M> Eigen::Matrix<double, N, N> ToEigen(const M &m) {
    Eigen::Matrix<double, N, N> e;
    for (int r = 0; r < N; r++) {
        for (int c = 0; c < N; c++) e(r, c) = m.m[r][c];
    }
    return e;
}
template <int N, class M> M FromEigen(const Eigen::Matrix<double, N, N> &e) {
    // Each element is rounded to float here, which is why callers often read the matrix back
    // before computing a reference.
    M m;
    for (int r = 0; r < N; r++) {
        for (int c = 0; c < N; c++) m.m[r][c] = float(e(r, c));
    }
    return m;
}
cQuat FromEigen(const Eigen::Quaterniond &q) { return cQuat(float(q.x()), float(q.y()), float(q.z()), float(q.w())); }
// Eigen's constructor takes w first, while cQuat keeps it last.
Eigen::Quaterniond ToEigen(const cQuat &q) { return Eigen::Quaterniond(q.w, q.x, q.y, q.z); }
cVec3 FromEigen(const Eigen::Vector3d &v) { return cVec3(float(v.x()), float(v.y()), float(v.z())); }

// Largest element difference relative to the reference's magnitude (at least 1).
template <int N, class M> double RelError(const M &Ours, const Eigen::Matrix<double, N, N> &Ref) {
    // With a largest reference element of 50, a difference of 1e-4 counts as 2e-6. Below a
    // magnitude of 1 the error stays absolute, so tiny references do not inflate it.
    const double Scale = std::max(1.0, Ref.cwiseAbs().maxCoeff());
    return (ToEigen<N>(Ours) - Ref).cwiseAbs().maxCoeff() / Scale;
}

// Same rotation up to the sign of the quaternion.
double QuatError(const cQuat &Ours, const Eigen::Quaterniond &Ref) {
    // coeffs() returns x, y, z, w, the same order as the vector built from our quaternion, unlike
    // Eigen's constructor.
    const Eigen::Vector4d a(Ours.x, Ours.y, Ours.z, Ours.w), b = Ref.coeffs();
    return std::min((a - b).cwiseAbs().maxCoeff(), (a + b).cwiseAbs().maxCoeff());
}

} // namespace

TEST_F(EigenCompare, Products) {
    double Worst3 = 0, Worst4 = 0, WorstPoint = 0, WorstQuat = 0;
    for (int i = 0; i < Cases; i++) {
        // Random() gives elements from -1 to 1, doubled here. It draws from the C library's rand,
        // not from the fixture's generator, so the fixture's seed does not govern these matrices.
        Eigen::Matrix3d a3 = Eigen::Matrix3d::Random() * 2, b3 = Eigen::Matrix3d::Random() * 2;
        Eigen::Matrix4d a4 = Eigen::Matrix4d::Random() * 2, b4 = Eigen::Matrix4d::Random() * 2;
        const cMat3 A3 = FromEigen<3, cMat3>(a3), B3 = FromEigen<3, cMat3>(b3);
        const cMat4 A4 = FromEigen<4, cMat4>(a4), B4 = FromEigen<4, cMat4>(b4);
        a3 = ToEigen<3>(A3), b3 = ToEigen<3>(B3), a4 = ToEigen<4>(A4), b4 = ToEigen<4>(B4); // float-rounded inputs
        Worst3 = std::max(Worst3, RelError<3>(cMat3::Mul(A3, B3), a3 * b3));
        Worst4 = std::max(Worst4, RelError<4>(cMat4::Mul(A4, B4), a4 * b4));
        cMat4 InPlace = A4;
        InPlace.Mul(B4);
        // The member form must agree exactly with the static one, even though it overwrites its
        // own left operand.
        ASSERT_EQ(InPlace, cMat4::Mul(A4, B4));

        // A point as a row vector through an affine matrix = the transposed matrix on a column.
        cMat4 Affine = A4;
        // Our translation sits in row 3, so an affine matrix has 0, 0, 0, 1 in its last column.
        // That keeps w at 1, and the reference can take the first three components without
        // dividing.
        Affine.m[0][3] = Affine.m[1][3] = Affine.m[2][3] = 0;
        Affine.m[3][3] = 1;
        const Eigen::Vector3d p = RandomVec(10);
        const Eigen::Vector4d q = ToEigen<4>(Affine).transpose() * p.homogeneous();
        const cVec3 Ours = cVec3::TransformCoordinate(FromEigen(p), Affine);
        WorstPoint = std::max(WorstPoint, (Eigen::Vector3d(Ours.x, Ours.y, Ours.z) - q.head<3>()).cwiseAbs().maxCoeff() /
                                              std::max(1.0, q.head<3>().cwiseAbs().maxCoeff()));

        // Quaternion product: ours applies p then q, Eigen's q * p does the same on columns.
        const Eigen::Quaterniond qp = RandomUnitQuat(), qq = RandomUnitQuat();
        // The operands are swapped on purpose: Mul(p, q) applies p first, and so does qq * qp on
        // column vectors.
        WorstQuat = std::max(WorstQuat, QuatError(cQuat::Mul(FromEigen(qp), FromEigen(qq)), qq * qp));
    }
    EXPECT_LT(Worst3, 1e-6);
    EXPECT_LT(Worst4, 1e-6);
    EXPECT_LT(WorstPoint, 1e-5);
    EXPECT_LT(WorstQuat, 1e-6);
}

TEST_F(EigenCompare, Inverses) {
    double WorstAffine = 0, WorstGeneral = 0, WorstDet = 0;
    int General = 0;
    for (int i = 0; i < Cases; i++) {
        // Rigid motion with scaling: how the engine's matrices mostly look.
        Eigen::Affine3d t = Eigen::Translation3d(RandomVec(50)) * RandomUnitQuat() *
                            Eigen::Scaling(Uniform(0.2, 5), Uniform(0.2, 5), Uniform(0.2, 5));
        // On columns the scaling acts first, then the rotation, then the translation; the
        // transpose turns this into our row layout.
        const cMat4 M = FromEigen<4, cMat4>(Eigen::Matrix4d(t.matrix().transpose()));
        const Eigen::Matrix4d m = ToEigen<4>(M);
        cMat4 Inv;
        ASSERT_TRUE(cMat4::Invert(M, &Inv));
        WorstAffine = std::max(WorstAffine, RelError<4>(Inv, Eigen::Matrix4d(m.inverse())));
        // The error is relative to the determinant itself, because the product of the three scales
        // ranges from 0.2^3 = 0.008 to 5^3 = 125.
        WorstDet = std::max(WorstDet, std::fabs(M.Determinant() - m.determinant()) / std::fabs(m.determinant()));
        const cMat3 M3 = M.ToMat3();
        cMat3 Inv3;
        ASSERT_TRUE(cMat3::Invert(M3, &Inv3));
        // The reference is inverted from M3 as extracted, so this measures the 3x3 inverse alone.
        WorstAffine = std::max(WorstAffine, RelError<3>(Inv3, Eigen::Matrix3d(ToEigen<3>(M3).inverse())));

        // General matrices, error weighed by the condition number.
        const cMat4 G = FromEigen<4, cMat4>(Eigen::Matrix4d(Eigen::Matrix4d::Random()));
        const Eigen::Matrix4d g = ToEigen<4>(G), gi = g.inverse();
        // The product of the two norms tells how strongly inversion magnifies input rounding.
        // Nearly singular matrices are left out, and the error of the others is divided by this
        // factor so that one limit fits them.
        const double Cond = g.norm() * gi.norm();
        if (std::fabs(g.determinant()) > 1e-3 && Cond < 1e4) {
            cMat4 GInv;
            ASSERT_TRUE(cMat4::Invert(G, &GInv));
            WorstGeneral = std::max(WorstGeneral, RelError<4>(GInv, gi) / Cond);
            General++;
        }

        // Rows 2 and 3 equal make the determinant exactly 0: refused, output untouched.
        cMat4 Singular = G;
        for (int c = 0; c < 4; c++) Singular.m[3][c] = Singular.m[2][c];
        // Identity serves as a marker: a refused inversion must leave it in place.
        cMat4 Out = cMat4::Identity;
        ASSERT_LT(std::fabs(ToEigen<4>(Singular).determinant()), 1e-12);
        // This demands exactly 0, not a small value. Regrouping the terms of Determinant so that a
        // rounding remainder survives would fail here, even if the result were accurate.
        ASSERT_EQ(Singular.Determinant(), 0.0f);
        ASSERT_FALSE(cMat4::Invert(Singular, &Out));
        ASSERT_EQ(Out, cMat4::Identity);
    }
    // Guards the filter above: if it rejected half of the matrices or more, the limit on the
    // general inverse would rest on too few cases.
    EXPECT_GT(General, Cases / 2);
    EXPECT_LT(WorstAffine, 1e-5);
    EXPECT_LT(WorstGeneral, 1e-5);
    EXPECT_LT(WorstDet, 1e-5);
}

TEST_F(EigenCompare, QuaternionMatrixConversion) {
    double WorstToMat = 0, WorstToQuat = 0, WorstAxis = 0, WorstEuler = 0, WorstAngles = 0;
    for (int i = 0; i < Cases; i++) {
        const Eigen::Quaterniond q = RandomUnitQuat();
        const cQuat Q = FromEigen(q);
        const Eigen::Matrix3d r = q.toRotationMatrix();
        // The reference is transposed because a matrix that turns row vectors is the transpose of
        // the one that turns columns.
        WorstToMat = std::max(WorstToMat, RelError<3>(Q.ToMat3(), Eigen::Matrix3d(r.transpose())));
        // Back from the matrix, also when the trace is not positive (about two cases in three).
        const cMat3 R = FromEigen<3, cMat3>(Eigen::Matrix3d(r.transpose()));
        // The conversion may return either q or -q, since both stand for the same rotation, and
        // QuatError accepts both.
        WorstToQuat = std::max(WorstToQuat, QuatError(R.ToQuat(), q));

        const Eigen::Vector3d Axis = RandomAxis();
        const double Degrees = Uniform(-360, 360);
        const Eigen::Matrix3d Ra = Eigen::AngleAxisd(Degrees * comms::cMath::dRadsPerDeg, Axis).toRotationMatrix();
        // Rotation takes its angle in degrees, whereas the reference needed radians.
        WorstAxis = std::max(WorstAxis, RelError<3>(cMat3::Rotation(FromEigen(Axis), float(Degrees)),
                                                     Eigen::Matrix3d(Ra.transpose())));

        // RotationXYZ applies X first: Eigen's Z * Y * X on columns.
        const double ax = Uniform(-180, 180), ay = Uniform(-180, 180), az = Uniform(-180, 180);
        const Eigen::Matrix3d Re = (Eigen::AngleAxisd(az * comms::cMath::dRadsPerDeg, Eigen::Vector3d::UnitZ()) *
                                    Eigen::AngleAxisd(ay * comms::cMath::dRadsPerDeg, Eigen::Vector3d::UnitY()) *
                                    Eigen::AngleAxisd(ax * comms::cMath::dRadsPerDeg, Eigen::Vector3d::UnitX()))
                                       .toRotationMatrix();
        const comms::cAngles Angles{float(ax), float(ay), float(az)};
        WorstEuler = std::max(WorstEuler, RelError<3>(Angles.ToMat3(), Eigen::Matrix3d(Re.transpose())));
        // The direct route from angles to a quaternion is held to the same reference as the matrix
        // route, so the two cannot drift apart in axis order.
        WorstEuler = std::max(WorstEuler, QuatError(Angles.ToQuat(), Eigen::Quaterniond(Re)));
        // The angles read back give the same orientation (they need not be the same angles).
        WorstAngles = std::max(WorstAngles, RelError<3>(Q.ToAngles().ToMat3(), Eigen::Matrix3d(r.transpose())));
    }
    EXPECT_LT(WorstToMat, 1e-6);
    EXPECT_LT(WorstToQuat, 1e-5);
    EXPECT_LT(WorstAxis, 1e-5);
    EXPECT_LT(WorstEuler, 1e-5);
    // The round trip through angles gets 1e-4, a hundred times the limit for the plain quaternion
    // to matrix conversion.
    EXPECT_LT(WorstAngles, 1e-4);
}

TEST_F(EigenCompare, Slerp) {
    double Worst = 0;
    for (int i = 0; i < Cases; i++) {
        Eigen::Quaterniond a = RandomUnitQuat(), b = RandomUnitQuat();
        // Every tenth pair is almost equal, with b moved by at most 1e-3 per component. There the
        // sine of the angle between them nears 0, and dividing by it would lose precision.
        if (i % 10 == 0) b = Eigen::Quaterniond(a.coeffs() + 1e-3 * Eigen::Vector4d::Random()).normalized();
        const cQuat A = FromEigen(a), B = FromEigen(b);
        a = ToEigen(A), b = ToEigen(B);
        const double t = Uniform(0, 1);
        const Eigen::Quaterniond Ref = a.slerp(t, b); // takes the shorter arc, as our flag does
        const cQuat Ours = cQuat::Slerp(A, B, float(t), true);
        // The sign counts here, unlike in QuatError. Eigen negates the second quaternion's share
        // when the dot product is negative, so ours must also stay on A's side and not return the
        // opposite quaternion.
        Worst = std::max(Worst, (Eigen::Vector4d(Ours.x, Ours.y, Ours.z, Ours.w) - Ref.coeffs()).cwiseAbs().maxCoeff());
    }
    EXPECT_LT(Worst, 2e-4);
}

TEST_F(EigenCompare, ProjectionBuilders) {
    double WorstMat = 0, WorstNdc = 0;
    // Compares points after the division by w. The reference matrix is passed in column form,
    // untransposed, while ours takes the point as a row.
    auto CheckNdc = [&](const cMat4 &Ours, const Eigen::Matrix4d &RefColumns, const Eigen::Vector3d &p) {
        const Eigen::Vector3d Ref = (RefColumns * p.homogeneous()).hnormalized();
        const cVec3 n = cVec3::TransformCoordinate(FromEigen(p), Ours);
        WorstNdc = std::max(WorstNdc, (Eigen::Vector3d(n.x, n.y, n.z) - Ref).cwiseAbs().maxCoeff());
    };
    for (int i = 0; i < Cases; i++) {
        const double Fov = Uniform(10, 170), Aspect = Uniform(0.3, 3), Near = Uniform(0.01, 10);
        const double Far = Near * Uniform(1.5, 1000);
        // The cotangent of half the field of view: 90 degrees gives 1. Only the x scale is divided
        // by Aspect, so Fov is the vertical angle.
        const double f = 1 / std::tan(Fov * comms::cMath::dRadsPerDeg / 2);
        // The classic column-vector perspective, depth -1 to 1.
        Eigen::Matrix4d P = Eigen::Matrix4d::Zero();
        P(0, 0) = f / Aspect;
        P(1, 1) = f;
        P(2, 2) = (Far + Near) / (Near - Far);
        // At z = -Near the depth row yields -Near and w is Near, so the depth is -1; at z = -Far
        // it is 1.
        P(2, 3) = 2 * Far * Near / (Near - Far);
        P(3, 2) = -1;
        const cMat4 Persp = cMat4::Perspective(float(Fov), float(Aspect), float(Near), float(Far));
        WorstMat = std::max(WorstMat, RelError<4>(Persp, Eigen::Matrix4d(P.transpose())));
        // A point inside the frustum.
        const double z = -Uniform(Near, Far), h = -z / f;
        const Eigen::Vector3d In(Uniform(-h * Aspect, h * Aspect), Uniform(-h, h), z);
        CheckNdc(Persp, P, In);

        // Off-centre orthographic as Eigen's scaling then translation, depth 0 to 1.
        const double l = Uniform(-10, 10), r = l + Uniform(0.1, 20), b = Uniform(-10, 10), t = b + Uniform(0.1, 20);
        // Depth here runs from 0 to 1, unlike the perspective above: z = -Near gives 0 and z =
        // -Far gives 1. In x, the left edge gives (2l - l - r) / (r - l) = -1.
        const Eigen::Affine3d O = Eigen::Translation3d(-(l + r) / (r - l), -(t + b) / (t - b), Near / (Near - Far)) *
                                  Eigen::Scaling(2 / (r - l), 2 / (t - b), 1 / (Near - Far));
        const cMat4 Ortho =
            cMat4::Ortho(float(l), float(r), float(b), float(t), float(Near), float(Far));
        WorstMat = std::max(WorstMat, RelError<4>(Ortho, Eigen::Matrix4d(O.matrix().transpose())));
        CheckNdc(Ortho, O.matrix(), Eigen::Vector3d(Uniform(l, r), Uniform(b, t), -Uniform(Near, Far)));
        // This overload takes a width and a height and centres the volume on the view axis, so its
        // reference has no shift in x or y.
        const cMat4 Centred = cMat4::Ortho(float(r - l), float(t - b), float(Near), float(Far));
        const Eigen::Affine3d Oc = Eigen::Translation3d(0, 0, Near / (Near - Far)) *
                                   Eigen::Scaling(2 / (r - l), 2 / (t - b), 1 / (Near - Far));
        WorstMat = std::max(WorstMat, RelError<4>(Centred, Eigen::Matrix4d(Oc.matrix().transpose())));

        // Look-at: the column-vector view matrix with rows side, up, -forward.
        const Eigen::Vector3d Eye = RandomVec(20);
        Eigen::Vector3d Target = RandomVec(20);
        // When the view direction is nearly vertical, its cross product with the Y axis almost
        // vanishes and the side vector loses its meaning. Shifting the target sideways avoids
        // that.
        if (std::fabs((Target - Eye).normalized().y()) > 0.99) Target.x() += 5;
        const Eigen::Vector3d F = (Target - Eye).normalized(), S = F.cross(Eigen::Vector3d::UnitY()).normalized(),
                              U = S.cross(F);
        Eigen::Matrix4d V = Eigen::Matrix4d::Identity();
        V.block<1, 3>(0, 0) = S.transpose();
        V.block<1, 3>(1, 0) = U.transpose();
        V.block<1, 3>(2, 0) = -F.transpose();
        // The eye must land on the view origin, so the translation is the eye turned by the
        // rotation block and negated. That block therefore has to be filled before this line.
        V.block<3, 1>(0, 3) = -V.block<3, 3>(0, 0) * Eye;
        const cMat4 LookAt = cMat4::LookAtViewProjection(FromEigen(Eye), FromEigen(Target), float(Fov), float(Aspect),
                                                         float(Near), float(Far));
        const Eigen::Matrix4d PV = P * V;
        WorstMat = std::max(WorstMat, RelError<4>(LookAt, Eigen::Matrix4d(PV.transpose())));
        // The point lies 0.2 radians off the view direction, at half of a distance between Near
        // and Far. It may fall outside the frustum, but it is always ahead of the eye, so w stays
        // positive.
        CheckNdc(LookAt, PV, Eye + (Eigen::AngleAxisd(0.2, S) * F) * Uniform(Near, Far) * 0.5);
    }
    EXPECT_LT(WorstMat, 3e-5);
    // The point limit is wider than the matrix limit because dividing by w, which can be as small
    // as about 0.005 for the nearest points, magnifies float rounding.
    EXPECT_LT(WorstNdc, 1e-3);
}
