/*
 * Solves quadratics and cubics in closed form and builds eigenvectors and plane fitting on top.
 * ApproximatePoints turns a point set into a symmetric scatter matrix and hands it to EigenSolve.
 * EigenSolve sends nearly symmetric matrices to Jacobi iteration and others through the
 * characteristic cubic and GetRoots3. Both routes deliver values as smallest, largest, middle, so
 * callers can treat them alike.
 */
#include "comms/core/cSolver.h"

#include "comms/core/cBounds.h"
#include "comms/core/cMat3.h"

#include <cmath>

namespace comms {

int cSolver::GetRoots2(float a, float b, float c, float *roots) {
    if (a == 0.0f) {
        if (b == 0.0f) return c == 0.0f ? -3 : -2;
        roots[0] = -c / b;
        return -1;
    }
    const float Disc = b * b + (-4.0f * a) * c;
    if (Disc == 0.0f) {
        roots[0] = b / (-2.0f * a);
        return 1;
    }
    if (Disc < 0.0f) {
        const float h = 0.5f / a;
        roots[0] = -b * h;
        roots[1] = h * std::sqrt(-Disc);
        return 0;
    }
    // This form avoids the cancellation of the textbook formula.
    const float r = std::sqrt(Disc);
    // b and the square root are added with equal signs, so q cannot be a small difference of large
    // numbers. For x² - 3x + 2, Disc is 1, q is 2 and the roots are 2/1 = 2 and 2/2 = 1.
    const float q = b >= 0.0f ? -0.5f * (b + r) : -0.5f * (b - r);
    roots[0] = q / a;
    roots[1] = c / q;
    return 2;
}

bool cSolver::GetLowestPositiveRoot2(float a, float b, float c, float MaxRoot, float *Root) {
    float r[2];
    const int n = GetRoots2(a, b, c, r);
    // Codes of 0 and below cover complex pairs, linear equations and the constant cases, so a
    // linear equation is refused even when its root is in range.
    if (n <= 0) return false;
    if (n == 1) {
        // Doubling the single root fills both entries, so the loop below reads no unset value.
        r[1] = r[0];
    } else if (r[0] > r[1]) {
        const float t = r[0];
        r[0] = r[1];
        r[1] = t;
    }
    for (float x : r) {
        if (x > 0.0f && x < MaxRoot) {
            *Root = x;
            return true;
        }
    }
    return false;
}

int cSolver::GetRoots3(float a, float b, float c, float *roots) {
    const double A = a, B = b, C = c;
    // Substituting x = y - a/3 removes the square term and leaves y³ - 3Qy + 2R = 0, whose roots
    // are all real when R² <= Q³. Double precision limits the cancellation in these differences.
    const double Q = (A * A - 3.0 * B) / 9.0;
    const double R = ((2.0 * A * A - 9.0 * B) * A + 27.0 * C) / 54.0;
    const double Q3 = Q * Q * Q, R2 = R * R;
    const double Shift = A / 3.0;
    if (Q3 >= R2) {
        // Q3 = 0 is the triple root (R = 0 too); any angle gives -a/3 three times.
        const double k = Q3 > 0.0 ? R / std::sqrt(Q3) : 0.0;
        // Rounding can push k just outside [-1, 1], where acos would return NaN.
        const double Theta = k <= -1.0 ? cMath::dPi : (k >= 1.0 ? 0.0 : std::acos(k));
        // Example: x³ - 6x² + 11x - 6 has Q = 1/3, R = 0 and Shift = -2. Theta is 90 degrees, the
        // cosines are taken at 30, 150 and -90 degrees, and the roots come out as 1, 3, 2.
        const double s = -2.0 * std::sqrt(Q);
        roots[0] = float(s * std::cos(Theta / 3.0) - Shift);
        roots[1] = float(s * std::cos((Theta + cMath::dTwoPi) / 3.0) - Shift);
        roots[2] = float(s * std::cos((Theta - cMath::dTwoPi) / 3.0) - Shift);
        return 3;
    }
    // Cardano's formula: both terms are non-negative, so nothing cancels, and the sign opposite to
    // R is applied afterwards. S follows from P * S = Q. For x³ - 1, R = -0.5 gives P = 1 and S =
    // 0: the real root 1 and the pair -0.5 ± 0.866i.
    double P = std::cbrt(std::fabs(R) + std::sqrt(R2 - Q3));
    if (R >= 0.0) P = -P;
    const double S = P != 0.0 ? Q / P : 0.0;
    roots[0] = float(P + S - Shift);
    roots[1] = float(-0.5 * (P + S) - Shift);
    const float Im = float(std::fabs(P - S) * 0.8660254037844386);
    // The imaginary part is tested after narrowing to float, so a pair that close counts as a
    // double root and roots[2] is left unwritten.
    if (Im == 0.0f) return 2;
    roots[2] = Im;
    return 1;
}

namespace {

// Cyclic Jacobi rotations on a symmetric matrix in double: the diagonal converges to the
// eigenvalues and the columns of V to orthonormal eigenvectors, whatever their
// multiplicity.
void JacobiSymmetric(double a[3][3], double V[3][3]) {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) V[i][j] = i == j ? 1.0 : 0.0;
    }
    // NaN entries never satisfy the convergence test, so the sweep limit is what ends the loop for
    // them.
    for (int Sweep = 0; Sweep < 50; Sweep++) {
        const double Off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        const double Diag = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
        if (Off <= 1e-30 * Diag || Off == 0.0) return;
        for (int p = 0; p < 2; p++) {
            for (int q = p + 1; q < 3; q++) {
                if (a[p][q] == 0.0) continue;
                // t is the smaller tangent that zeroes a[p][q], which keeps the turn within 45
                // degrees. With both diagonal entries 2 and a[p][q] = 1, Theta is 0, t is 1 and
                // the diagonal becomes 1 and 3.
                const double Theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (Theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(Theta) + std::sqrt(Theta * Theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 3; k++) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                // The rows are turned after the columns and read the values just written; both
                // halves are needed to keep the matrix symmetric and its eigenvalues unchanged.
                for (int k = 0; k < 3; k++) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; k++) {
                    const double vkp = V[k][p], vkq = V[k][q];
                    V[k][p] = c * vkp - s * vkq;
                    V[k][q] = s * vkp + c * vkq;
                }
            }
        }
    }
}

bool IsSymmetric(const cMat3 &M) {
    float Scale = 0.0f;
    for (const auto &Row : M.m) {
        for (float e : Row) Scale = std::fmax(Scale, std::fabs(e));
    }
    // The tolerance scales with the largest entry: 100 allows a mismatch of 1e-4. A zero matrix
    // gives tolerance 0 and still passes because of <=.
    const float Tol = Scale * 1e-6f;
    return std::fabs(M.m[0][1] - M.m[1][0]) <= Tol && std::fabs(M.m[0][2] - M.m[2][0]) <= Tol &&
           std::fabs(M.m[1][2] - M.m[2][1]) <= Tol;
}

bool EigenSolveSymmetric(const cMat3 &M, float *Values, cVec3 *Vectors) {
    double a[3][3], V[3][3];
    for (int i = 0; i < 3; i++) {
        // Averaging mirrored entries removes the mismatch IsSymmetric tolerates, since the Jacobi
        // step assumes exact symmetry.
        for (int j = 0; j < 3; j++) a[i][j] = 0.5 * (double(M.m[i][j]) + double(M.m[j][i]));
    }
    JacobiSymmetric(a, V);
    for (int i = 0; i < 3; i++) {
        // Checked before either output is touched, so a failure writes nothing.
        if (!std::isfinite(a[i][i])) return false;
    }
    // Smallest, largest, middle: the order in which the cubic's trigonometric roots come.
    int Lo = 0, Hi = 0;
    for (int i = 1; i < 3; i++) {
        if (a[i][i] < a[Lo][Lo]) Lo = i;
        if (a[i][i] > a[Hi][Hi]) Hi = i;
    }
    // Lo and Hi coincide only when all three values are equal; they must differ for 3 - Lo - Hi to
    // name the remaining index.
    if (Lo == Hi) Hi = Lo == 0 ? 1 : 0;
    const int Order[3] = {Lo, Hi, 3 - Lo - Hi};
    for (int r = 0; r < 3; r++) {
        const int i = Order[r];
        if (Values) Values[r] = float(a[i][i]);
        if (!Vectors) continue;
        cVec3 v(static_cast<float>(V[0][i]), static_cast<float>(V[1][i]), static_cast<float>(V[2][i]));
        // The sign the product form e·(M - λj)(M - λk) with e = +Z gives: z >= 0 for the
        // outer values, z <= 0 for the middle one.
        const float Want = r == 2 ? -1.0f : 1.0f;
        if (v.z * Want < 0.0f) v = -v;
        Vectors[r] = cVec3::Normalize(v);
    }
    return true;
}

} // namespace

bool cSolver::EigenSolve(const cMat3 &M, float *Values, cVec3 *Vectors) {
    if (IsSymmetric(M)) return EigenSolveSymmetric(M, Values, Vectors);
    const float *m0 = M.m[0], *m1 = M.m[1], *m2 = M.m[2];
    // Coefficients of the characteristic polynomial: minus the trace, the sum of the principal 2 x
    // 2 minors and minus the determinant.
    const float a = -(m0[0] + m1[1] + m2[2]);
    const float b = m0[0] * m1[1] + m0[0] * m2[2] + m1[1] * m2[2] - m1[2] * m2[1] - m0[1] * m1[0] - m0[2] * m2[0];
    const float c = -M.Determinant();
    float Roots[3];
    if (GetRoots3(a, b, c, Roots) != 3) return false;
    if (Values) {
        for (int i = 0; i < 3; i++) Values[i] = Roots[i];
    }
    if (!Vectors) return true;
    for (int i = 0; i < 3; i++) {
        // Rows of (M - λj)(M - λk) are multiples of the left eigenvector of λ; take the
        // longest, signed like the Z row so that Z-aligned inputs keep their usual sign.
        const float K = a + Roots[i], J = Roots[i] * K + b;
        cVec3 Best = cVec3::Zero, ZRow = cVec3::Zero;
        for (int r = 0; r < 3; r++) {
            const cVec3 e(r == 0 ? 1.0f : 0.0f, r == 1 ? 1.0f : 0.0f, r == 2 ? 1.0f : 0.0f);
            const cVec3 f = cVec3::Transform(e, M), g = cVec3::Transform(f, M);
            const cVec3 w = e * J + f * K + g;
            if (w.LengthSq() > Best.LengthSq()) Best = w;
            if (r == 2) ZRow = w;
        }
        if (cVec3::Dot(Best, ZRow) < 0.0f) Best = -Best;
        Vectors[i] = cVec3::Normalize(Best);
    }
    return true;
}

bool cSolver::ApproximatePoints(const cVec3 *Points, int Count, cVec3 *Center, cVec3 *Normal, float Flatness) {
    *Center = cVec3::Zero;
    *Normal = cVec3::Zero;
    if (Count < 3) return false;
    double Sum[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < Count; i++) {
        for (int k = 0; k < 3; k++) Sum[k] += Points[i][k];
    }
    const double c[3] = {Sum[0] / Count, Sum[1] / Count, Sum[2] / Count};
    *Center = cVec3(float(c[0]), float(c[1]), float(c[2]));

    const cBounds Box = cBounds::FromPoints(Points, Count);
    const cVec3 Extent = Box.Max - Box.Min;
    // A set this thin gets its axis directly, without the eigen solver.
    if (Extent.x <= Flatness) {
        *Normal = cVec3::AxisX;
        return true;
    }
    if (Extent.y <= Flatness) {
        *Normal = cVec3::AxisY;
        return true;
    }
    if (Extent.z <= Flatness) {
        *Normal = cVec3::AxisZ;
        return true;
    }

    // The negated scatter about the centroid, accumulated from centred points in double
    // so that points far from the origin keep their precision.
    double S[3][3] = {};
    for (int i = 0; i < Count; i++) {
        const double d[3] = {Points[i].x - c[0], Points[i].y - c[1], Points[i].z - c[2]};
        for (int r = 0; r < 3; r++) {
            // Subtracting negates the scatter, so the direction of least spread has the largest
            // eigenvalue. Spreads of 10, 4 and 0.1 return as -10, -0.1, -4, and entry 1 is picked.
            for (int k = 0; k < 3; k++) S[r][k] -= d[r] * d[k];
        }
    }
    cMat3 M;
    for (int r = 0; r < 3; r++) {
        for (int k = 0; k < 3; k++) M.m[r][k] = float(S[r][k]);
    }
    float l[3];
    cVec3 v[3];
    // On this failure Center already holds the centroid while Normal is still zero.
    if (!EigenSolve(M, l, v)) return false;
    // The largest value of the negated scatter; ties go to the later one.
    int Pick;
    if (l[0] > l[1]) {
        Pick = l[0] > l[2] ? 0 : 2;
    } else {
        Pick = l[1] > l[2] ? 1 : 2;
    }
    *Normal = v[Pick];
    return true;
}

} // namespace comms
