/*
 * Solves the line-triangle equation as four determinants, det, un, vn and tn, where u, v and t are
 * the last three divided by det. The integer test compares these numerators with det exactly and
 * divides only to report an accepted point. The double versions get the same four values from
 * Terms and differ in whether they compare before or after dividing. The box test is a cheap
 * filter to run ahead of them.
 */
#include "app/MC/bool/IntersectionTests.h"

#include <cmath>
#include <cstdlib>

double _isLastU = 0, _isLastV = 0;
bool _isCriticalSituation = false;

namespace {

using i128 = __int128;

struct L3 {
    int64_t x, y, z;
};

// Widened before the subtraction, since two 32-bit coordinates can differ by more than 32 bits
// hold.
L3 Diff(const iVector &a, const iVector &b) { return {int64_t(a.x) - b.x, int64_t(a.y) - b.y, int64_t(a.z) - b.z}; }
struct W3 {
    i128 x, y, z;
};
W3 Cross(const L3 &a, const L3 &b) {
    return {i128(a.y) * b.z - i128(a.z) * b.y, i128(a.z) * b.x - i128(a.x) * b.z, i128(a.x) * b.y - i128(a.y) * b.x};
}
i128 Dot(const L3 &a, const W3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct D3 {
    double x, y, z;
};
D3 Diff(const dVector &a, const dVector &b) {
    const dVector d = a - b;
    return {d.x, d.y, d.z};
}
D3 Cross(const D3 &a, const D3 &b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(const D3 &a, const D3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// det, un, vn and tn of the shared formulation in double precision.
void Terms(const dVector &P, const dVector &D, const dVector &A, const dVector &B, const dVector &C, double &det,
           double &un, double &vn, double &tn) {
    const D3 E1 = Diff(B, A), E2 = Diff(C, A), T = Diff(P, A), Dd{D.x, D.y, D.z};
    const D3 p = Cross(Dd, E2), q = Cross(T, E1);
    det = Dot(E1, p);
    un = Dot(T, p);
    vn = Dot(Dd, q);
    tn = Dot(E2, q);
}

} // namespace

double iSectionTri(const iVector &P, const iVector &D, const iVector &A, const iVector &B, const iVector &C) {
    const L3 E1 = Diff(B, A), E2 = Diff(C, A), T = Diff(P, A), Dl{D.x, D.y, D.z};
    const W3 p = Cross(Dl, E2);
    const i128 det = Dot(E1, p);
    if (det == 0) {
        return -1;
    }
    const i128 un = Dot(T, p);
    // q = T x E1 with 64-bit components: T and E1 are differences of 32-bit values.
    const W3 q = Cross(T, E1);
    const i128 vn = i128(Dl.x) * q.x + i128(Dl.y) * q.y + i128(Dl.z) * q.z;
    const i128 tn = E2.x * q.x + E2.y * q.y + E2.z * q.z;
    // The sign of det depends on the side the line comes from, so a negative one turns every
    // comparison round. With det = -8, un = -2 and vn = -4 the sum -6 is still >= -8: inside, at u
    // = 0.25 and v = 0.5.
    const bool In = det > 0 ? un >= 0 && un <= det && vn >= 0 && un + vn <= det
                            : un <= 0 && un >= det && vn <= 0 && un + vn >= det;
    if (!In) {
        return -1;
    }
    const double dd = double(det);
    _isLastU = double(un) / dd;
    _isLastV = double(vn) / dd;
    // The border conditions are tested whatever t is, so a line that meets the border beyond the
    // ends of its segment raises the flag too.
    if (tn == 0 || tn == det || un == 0 || un == det || vn == 0 || vn == det || un + vn == det) {
        _isCriticalSituation = true;
    }
    return double(tn) / dd;
}

double SectionTri(const dVector &P, const dVector &D, const dVector &A, const dVector &B, const dVector &C) {
    double det, un, vn, tn;
    Terms(P, D, A, B, C, det, un, vn, tn);
    bool In = false;
    if (det > 1e-6) {
        In = un >= 0 && un <= det && vn >= 0 && un + vn <= det;
    } else if (det < -1e-6) {
        In = un <= 0 && un >= det && vn <= 0 && un + vn >= det;
    }
    return In ? tn * (1 / det) : -1;
}

double SectionTri2(const dVector &P, const dVector &D, const dVector &A, const dVector &B, const dVector &C) {
    double det, un, vn, tn;
    Terms(P, D, A, B, C, det, un, vn, tn);
    if (std::fabs(det) <= 1e-6) {
        return -1;
    }
    const double u = un / det, v = vn / det;
    return u >= 0 && u <= 1 && v >= 0 && u + v <= 1 ? tn * (1 / det) : -1;
}

bool CubesIntersects(const iVector &lo1, const iVector &hi1, const iVector &lo2, const iVector &hi2) {
    const auto Axis = [](int64_t l1, int64_t h1, int64_t l2, int64_t h2) {
        // Compares doubled centre distance with the sum of the lengths, which avoids halves: [0,
        // 4] and [4, 10] give 10 <= 10 and count as touching.
        return std::llabs((l1 + h1) - (l2 + h2)) <= (h1 - l1) + (h2 - l2);
    };
    return Axis(lo1.x, hi1.x, lo2.x, hi2.x) && Axis(lo1.y, hi1.y, lo2.y, hi2.y) && Axis(lo1.z, hi1.z, lo2.z, hi2.z);
}

dVector _i2c(const iVector &v) { return dVector(double(v.x), double(v.y), double(v.z)); }
