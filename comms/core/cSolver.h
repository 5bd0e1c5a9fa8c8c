// comms::cSolver: static solvers for quadratic and cubic equations, the eigen decomposition
// of a 3 x 3 matrix and the plane that best fits a point set. No state; any thread.
#pragma once

namespace comms {

class cVec3;
class cMat3;

class cSolver {
public:
    cSolver() = delete;

    // a·x² + b·x + c = 0 into roots (room for two). Returns
    //   2: two real roots, in no particular order;   1: one double root in roots[0];
    //   0: complex pair roots[0] ± i·roots[1];        -1: linear (a = 0), root in roots[0];
    //   -2: no solution (a = b = 0, c != 0);          -3: every x solves it (all zero).
    static int GetRoots2(float a, float b, float c, float *roots);
    // The smallest real root r with 0 < r < MaxRoot into Root; false (Root untouched) when
    // there is none or the equation is not a true quadratic with real roots.
    static bool GetLowestPositiveRoot2(float a, float b, float c, float MaxRoot, float *Root);
    // x³ + a·x² + b·x + c = 0 into roots (room for three). Returns
    //   3: three real roots, the smallest, the largest, then the middle one;
    //   2: roots[0] and a double root roots[1];
    //   1: the real root roots[0] and the complex pair roots[1] ± i·roots[2].
    static int GetRoots3(float a, float b, float c, float *roots);
    // Eigenvalues and unit eigenvectors (v·M = λ·v) of M; either output may be null. Values
    // come in the order of GetRoots3 (smallest, largest, middle). A symmetric M always
    // succeeds with an orthonormal set of vectors, repeated eigenvalues included. Any other
    // M answers false, writing nothing, unless its characteristic polynomial has three
    // distinct real roots.
    static bool EigenSolve(const cMat3 &M, float *Values, cVec3 *Vectors);
    // Center receives the centroid and Normal the unit normal of the best-fitting plane (the
    // direction in which the points spread least). A point set whose box is at most
    // Flatness thick along X, Y or Z (tried in that order) gets that axis as its normal.
    // False with both outputs zero for fewer than 3 points.
    static bool ApproximatePoints(const cVec3 *Points, int Count, cVec3 *Center, cVec3 *Normal, float Flatness);
};

} // namespace comms
