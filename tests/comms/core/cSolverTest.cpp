// Polynomial roots from tables, and the eigen solver and plane fit against Eigen's
// self-adjoint solver in double precision.
#include "comms/core/cMat3.h"
#include "comms/core/cSolver.h"

#include "MathTestUtil.h"

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using comms::cMat3;
using comms::cSolver;
using comms::cVec3;
using mathtest::Near;

namespace {

// The code tells which roots to read: 2 for two real ones, 1 for a double one, 0 for a complex
// pair stored as real and imaginary part, -1 for a linear equation, -2 and -3 for constants
// without x. For 1, 2, 5 the discriminant is 4 - 20 = -16, so the pair is -1 ± 2i, stored as -1
// and 2.
TEST(cSolverTest, QuadraticTable) {
    struct Row {
        float a, b, c;
        int Code;
        float r0, r1;  // checked as far as the code says
    } Rows[] = {
        {0, 0, 0, -3, 0, 0}, {0, 0, 1, -2, 0, 0}, {0, 2, 4, -1, -2, 0},  {1, -2, 1, 1, 1, 0},
        {1, 0, 1, 0, 0, 1},  {1, 2, 5, 0, -1, 2}, {1, -3, 2, 2, 2, 1},   {1, 3, 2, 2, -2, -1},
    };
    for (const Row &r : Rows) {
        // 99 is no root in the table, so a slot that should have been written but was not is
        // noticed.
        float Roots[2] = {99, 99};
        ASSERT_EQ(cSolver::GetRoots2(r.a, r.b, r.c, Roots), r.Code) << r.a << " " << r.b << " " << r.c;
        if (r.Code == -1 || r.Code == 1) {
            EXPECT_FLOAT_EQ(Roots[0], r.r0);
        }
        if (r.Code == 0 || r.Code == 2) {
            EXPECT_FLOAT_EQ(Roots[0], r.r0);
            EXPECT_FLOAT_EQ(Roots[1], r.r1);
        }
    }
    // Cancellation-free: the small root of x² - 1e4·x + 1 keeps its precision.
    float Roots[2];
    // In float 1e8 - 4 rounds back to 1e8, so the plain formula would subtract 1e4 from 1e4 and
    // return 0 for the small root.
    ASSERT_EQ(cSolver::GetRoots2(1, -1e4f, 1, Roots), 2);
    EXPECT_NEAR(std::min(Roots[0], Roots[1]), 1e-4f, 1e-10f);

    float r = 0;
    EXPECT_TRUE(cSolver::GetLowestPositiveRoot2(1, -3, 2, 10, &r));
    EXPECT_FLOAT_EQ(r, 1.0f);
    // A failed search has to leave the caller's value alone, hence the 42 checked after it.
    r = 42;
    EXPECT_FALSE(cSolver::GetLowestPositiveRoot2(1, -3, 2, 1, &r)) << "1 is not below 1";
    EXPECT_EQ(r, 42.0f);
    EXPECT_TRUE(cSolver::GetLowestPositiveRoot2(1, -1, -2, 3, &r)) << "roots -1 and 2";
    EXPECT_FLOAT_EQ(r, 2.0f);
    // x - 1 has the root 1 below the limit 3, yet a zero leading coefficient is refused here.
    EXPECT_FALSE(cSolver::GetLowestPositiveRoot2(0, 1, -1, 3, &r)) << "linear";
}

// The cubic is x³ + a·x² + b·x + c with a leading 1 that is not passed. Three real roots come as
// smallest, largest, middle, so -6, 11, -6 gives 1, 3, 2 and not a sorted list.
TEST(cSolverTest, CubicTable) {
    struct Row {
        float a, b, c;
        int Code;
        float r[3];
    } Rows[] = {
        {0, 0, -8, 1, {2}},
        {0, 0, 8, 1, {-2}},
        {-6, 11, -6, 3, {1, 3, 2}},
        {-3, 3, -1, 3, {1, 1, 1}},  // triple root: no NaN
        {0, 0, 0, 3, {0, 0, 0}},
        {-2, 0, 0, 3, {0, 2, 0}},   // x²(x - 2)
    };
    for (const Row &w : Rows) {
        float r[3] = {99, 99, 99};
        ASSERT_EQ(cSolver::GetRoots3(w.a, w.b, w.c, r), w.Code) << w.a << " " << w.b << " " << w.c;
        // With one real root just r[0] is compared, as the other two slots then describe the
        // complex pair. The tolerance is wide because a double or triple root moves much further
        // than the rounding error that disturbs it.
        for (int i = 0; i < (w.Code == 3 ? 3 : 1); i++) EXPECT_NEAR(r[i], w.r[i], 2e-3f) << i;
    }
    // x³ - 1 = (x - 1)(x² + x + 1): the complex pair -0.5 ± i·0.866.
    float r[3];
    ASSERT_EQ(cSolver::GetRoots3(0, 0, -1, r), 1);
    EXPECT_NEAR(r[1], -0.5f, 1e-6f);
    EXPECT_NEAR(r[2], 0.8660254f, 1e-6f);
}

// Eigenvalues come in the order smallest, largest, middle, and v[i] belongs to l[i]. That is why
// the diagonal 1, 2, 3 yields 1, 3, 2 and +Z, the direction of value 3, is found in v[1].
TEST(cSolverTest, EigenSolveSpecialMatrices) {
    float l[3];
    cVec3 v[3];
    ASSERT_TRUE(cSolver::EigenSolve(cMat3(1, 0, 0, 0, 2, 0, 0, 0, 3), l, v));
    EXPECT_FLOAT_EQ(l[0], 1.0f);
    EXPECT_FLOAT_EQ(l[1], 3.0f);
    EXPECT_FLOAT_EQ(l[2], 2.0f);
    EXPECT_TRUE(Near(v[1], cVec3(0, 0, 1)));
    // Vectors orthogonal to +Z are found too, not left zero.
    EXPECT_NEAR(std::fabs(v[0].x), 1.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(v[2].y), 1.0f, 1e-6f);

    // Any direction is an eigenvector of a multiple of the identity, so the matrix itself singles
    // out no basis and the solver must still supply three independent unit vectors.
    ASSERT_TRUE(cSolver::EigenSolve(cMat3::Scaling(4), l, v)) << "a multiple of the identity";
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(l[i], 4.0f);
        EXPECT_NEAR(v[i].Length(), 1.0f, 1e-6f);
    }
    EXPECT_NEAR(std::fabs(cVec3::Dot(v[0], cVec3::Cross(v[1], v[2]))), 1.0f, 1e-5f) << "an orthonormal basis";

    // A non-symmetric matrix with distinct real eigenvalues 2, 3 and 5 (left eigenvectors).
    const cMat3 U(2, 1, 0, 0, 3, 1, 0, 0, 5);
    ASSERT_TRUE(cSolver::EigenSolve(U, l, v));
    // Checking v·U = l·v directly makes the test independent of the sign of the vectors and of the
    // order of the values.
    for (int i = 0; i < 3; i++) EXPECT_TRUE(Near(cVec3::Transform(v[i], U), v[i] * l[i], 1e-4f)) << i;
    // A rotation has complex eigenvalues.
    EXPECT_FALSE(cSolver::EigenSolve(cMat3::RotationZ(30), l, v));
    // Both outputs are optional; a caller may ask just whether the matrix can be solved.
    EXPECT_TRUE(cSolver::EigenSolve(cMat3(1, 0, 0, 0, 2, 0, 0, 0, 3), nullptr, nullptr));
}

// GoogleTest builds a new fixture object for each test, so each one starts from the same seed and
// its cases do not depend on which tests ran before.
class SolverEigenCompare : public ::testing::Test {
protected:
    std::mt19937 Rng{4242u};
    double Uniform(double Lo, double Hi) { return std::uniform_real_distribution<double>(Lo, Hi)(Rng); }
};

// Each random symmetric matrix is solved twice, in float by EigenSolve and in double by Eigen.
// Values are compared for all cases, directions just where they are well defined.
TEST_F(SolverEigenCompare, RandomSymmetricMatrices) {
    for (int Case = 0; Case < 5000; Case++) {
        Eigen::Matrix3d e;
        for (int r = 0; r < 3; r++) {
            // The upper triangle is drawn and mirrored. Rounding to float before storing lets both
            // solvers work on exactly the same numbers.
            for (int c = r; c < 3; c++) e(r, c) = e(c, r) = float(Uniform(-10, 10));
        }
        if (Case % 5 == 0) e.row(2).setZero(), e.col(2).setZero();  // eigenvector +Z with value 0
        // Here e(2, 2) stays as drawn, so +Z has an arbitrary eigenvalue and may be the smallest,
        // middle or largest.
        if (Case % 7 == 0) e(0, 2) = e(2, 0) = e(1, 2) = e(2, 1) = 0;  // +Z is an eigenvector
        cMat3 m;
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) m.m[r][c] = float(e(r, c));
        }
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> Ref(e);
        float l[3];
        cVec3 v[3];
        ASSERT_TRUE(cSolver::EigenSolve(m, l, v)) << m;
        const Eigen::Vector3d &w = Ref.eigenvalues();  // ascending
        // The tolerance grows with the largest absolute eigenvalue but never drops below that for
        // 1, so matrices with small values are not held to an impossible precision.
        const double Scale = std::max(1.0, w.cwiseAbs().maxCoeff());
        const double Expect[3] = {w(0), w(2), w(1)};    // smallest, largest, middle
        // Col names the Eigen column for each result slot, since Eigen sorts ascending: slot 1,
        // the largest value, is column 2.
        const int Col[3] = {0, 2, 1};
        for (int i = 0; i < 3; i++) {
            ASSERT_NEAR(l[i], Expect[i], 1e-5 * Scale) << Case << " " << m;
            // Compare directions only where the eigenvalue is well separated.
            double Gap = 1e30;
            for (int j = 0; j < 3; j++) {
                if (j != Col[i]) Gap = std::min(Gap, std::fabs(w(j) - w(Col[i])));
            }
            // This stands before the skip below, so unit length is required even where eigenvalues
            // nearly coincide.
            ASSERT_NEAR(v[i].Length(), 1.0f, 1e-5f);
            // Close eigenvalues leave the direction within their common plane almost free. With 1,
            // 1.001 and 8 the limit is 0.08: the gap 0.001 skips the first two, while 8 with a gap
            // of 6.999 is compared.
            if (Gap < 1e-2 * Scale) continue;
            const Eigen::Vector3d r = Ref.eigenvectors().col(Col[i]);
            // An eigenvector may point either way, so the absolute cosine is compared.
            const double Cos = std::fabs(v[i].x * r.x() + v[i].y * r.y() + v[i].z * r.z());
            ASSERT_NEAR(Cos, 1.0, 1e-4) << Case << " " << m << " value " << l[i];
        }
    }
}

// Points are scattered around a random plane and the fitted normal is compared with the direction
// of least spread that Eigen finds for the same points.
TEST_F(SolverEigenCompare, PlaneFitIncludingVerticalPlanes) {
    for (int Case = 0; Case < 500; Case++) {
        // A random plane, every fifth one vertical (normal orthogonal to Z).
        Eigen::Vector3d n(Uniform(-1, 1), Uniform(-1, 1), Case % 5 == 0 ? 0.0 : Uniform(-1, 1));
        n.normalize();
        // a and b are unit vectors at right angles to n and to each other, so they span the plane.
        const Eigen::Vector3d a = n.unitOrthogonal(), b = n.cross(a);
        const Eigen::Vector3d Origin(Uniform(-100, 100), Uniform(-100, 100), Uniform(-100, 100));
        std::vector<cVec3> Pts;
        for (int i = 0; i < 40; i++) {
            // The spread is up to 5 and 3 within the plane but 0.01 along the normal, which keeps
            // the smallest eigenvalue of the scatter far from the other two and the normal well
            // defined.
            const Eigen::Vector3d p =
                Origin + a * Uniform(-5, 5) + b * Uniform(-3, 3) + n * Uniform(-0.01, 0.01);
            Pts.push_back(cVec3(float(p.x()), float(p.y()), float(p.z())));
        }
        // The reference uses the mean of the rounded points and not Origin, because 40 random
        // offsets do not average to zero.
        Eigen::Vector3d Mean = Eigen::Vector3d::Zero();
        for (const cVec3 &p : Pts) Mean += Eigen::Vector3d(p.x, p.y, p.z);
        Mean /= double(Pts.size());
        Eigen::Matrix3d Scatter = Eigen::Matrix3d::Zero();
        for (const cVec3 &p : Pts) {
            const Eigen::Vector3d d = Eigen::Vector3d(p.x, p.y, p.z) - Mean;
            Scatter += d * d.transpose();
        }
        // Eigenvalues ascend, so column 0 is the direction with the smallest sum of squared
        // distances, the least squares normal.
        const Eigen::Vector3d Ref = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(Scatter).eigenvectors().col(0);

        cVec3 Center, Normal;
        ASSERT_TRUE(cSolver::ApproximatePoints(Pts.data(), int(Pts.size()), &Center, &Normal, 1e-4f));
        EXPECT_TRUE(Near(Center, cVec3(float(Mean.x()), float(Mean.y()), float(Mean.z())), 1e-3f));
        const double Cos = std::fabs(Normal.x * Ref.x() + Normal.y * Ref.y() + Normal.z * Ref.z());
        ASSERT_NEAR(Cos, 1.0, 1e-4) << "case " << Case << " normal " << Normal;
    }
}

// All points share z = 5, so the normal must be exactly +Z, sign included. The center is the mean:
// x is (0 + 1 + 0 + 2) / 4 = 0.75 and y is (0 + 0 + 3 + 2) / 4 = 1.25.
TEST(cSolverTest, PlaneFitShortcuts) {
    const cVec3 Flat[4] = {{0, 0, 5}, {1, 0, 5}, {0, 3, 5}, {2, 2, 5}};
    cVec3 c, n;
    ASSERT_TRUE(cSolver::ApproximatePoints(Flat, 4, &c, &n, 0.001f));
    EXPECT_EQ(n, cVec3(0, 0, 1));
    EXPECT_TRUE(Near(c, cVec3(0.75f, 1.25f, 5)));
    // Two points fix no plane. Presetting 9 shows that the failing call itself clears both outputs
    // to zero.
    c = n = cVec3(9, 9, 9);
    EXPECT_FALSE(cSolver::ApproximatePoints(Flat, 2, &c, &n, 0.001f));
    EXPECT_EQ(c, cVec3::Zero);
    EXPECT_EQ(n, cVec3::Zero);
}

} // namespace
