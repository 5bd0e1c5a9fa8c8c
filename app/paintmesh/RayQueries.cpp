/*
 * Intersects rays with triangles, singly or eight at a time, finds the nearest point on a triangle
 * and counts repeated hits on a wrapped texel grid. RayTri defines the result of a ray test;
 * RayTriBatch prepares the values that depend on the ray alone once, and its Run then takes the
 * vector path or calls RayTri for each triangle, depending on the processor. Both paths must keep
 * the same operations in the same order, so a change to one belongs in the other as well. The
 * nearest-point search and the texel counter stand apart from these, and only the counter keeps
 * data between calls.
 */
#include "app/paintmesh/RayQueries.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"

#include <cmath>
#include <cstddef>
#include <immintrin.h>
#include <new>

using comms::cVec3;

float RayTri(const cVec3 &O, const cVec3 &D, const cVec3 &A, const cVec3 &B, const cVec3 &C, float &u, float &v) {
    const cVec3 e1 = B - A;
    const cVec3 e2 = C - A;
    const cVec3 P = cVec3::Cross(D, e2);
    const float det = cVec3::Dot(e1, P);
    // Zero when the ray runs parallel to the triangle's plane or the triangle has no area. Only an
    // exact zero is turned away here.
    if (det == 0) {
        return comms::cMath::FloatMaxValue;
    }
    // Moving the origin along the ray next to the triangle keeps the products small for far
    // origins.
    const float t0 = cVec3::Dot(O, D);
    const cVec3 Os = O - D * t0;
    const cVec3 T = Os - A;
    u = cVec3::Dot(T, P) / det;
    if (double(u) < -0.001 || double(u) > 1.001) {
        return comms::cMath::FloatMaxValue;
    }
    const cVec3 Q = cVec3::Cross(T, e1);
    v = cVec3::Dot(D, Q) / det;
    // The upper limit applies to u + v, which bounds the side opposite A; v alone needs only the
    // lower one.
    if (double(v) < -0.001 || double(u) + double(v) > 1.001) {
        return comms::cMath::FloatMaxValue;
    }
    return cVec3::Dot(e2, Q) / det - t0;
}

namespace {

// For a float x, x < -0.001 (as a double) exactly when x < Below, and x > 1.001 exactly when
// x > Above.
float Below() {
    const float f = float(-0.001);
    // If rounding to float fell below the limit, one step towards zero gives the smallest float
    // not below it.
    return double(f) < -0.001 ? std::nextafter(f, 0.0f) : f;
}
float Above() {
    const float f = float(1.001);
    // The same from the other side: the largest float that is not above the limit.
    return double(f) > 1.001 ? std::nextafter(f, 0.0f) : f;
}

// Eight lanes of RayTri. Only multiplies, adds, subtractions and divisions of single lanes, one
// by one as RayTri writes them: no fused operation is enabled here, so none can be formed.
[[gnu::target("avx2")]] void RayTris8(const TriEight &T, const comms::cVec3 &D, const comms::cVec3 &Os, float T0,
                                      float Dist[8], float U[8], float V[8]) {
    static const float Lo = Below(), Hi = Above();
    // Aligned loads: TriEight is aligned to 32 bytes and a row is eight floats, 32 bytes, so each
    // row starts on such a boundary.
    const __m256 Ax = _mm256_load_ps(T.Row[0]), Ay = _mm256_load_ps(T.Row[1]), Az = _mm256_load_ps(T.Row[2]),
                 Bx = _mm256_load_ps(T.Row[3]), By = _mm256_load_ps(T.Row[4]), Bz = _mm256_load_ps(T.Row[5]),
                 Cx = _mm256_load_ps(T.Row[6]), Cy = _mm256_load_ps(T.Row[7]), Cz = _mm256_load_ps(T.Row[8]);
    const __m256 Dx = _mm256_set1_ps(D.x), Dy = _mm256_set1_ps(D.y), Dz = _mm256_set1_ps(D.z);
    const __m256 E1x = _mm256_sub_ps(Bx, Ax), E1y = _mm256_sub_ps(By, Ay), E1z = _mm256_sub_ps(Bz, Az);
    const __m256 E2x = _mm256_sub_ps(Cx, Ax), E2y = _mm256_sub_ps(Cy, Ay), E2z = _mm256_sub_ps(Cz, Az);
    // P = D x e2, det = e1 . P
    const __m256 Px = _mm256_sub_ps(_mm256_mul_ps(Dy, E2z), _mm256_mul_ps(Dz, E2y));
    const __m256 Py = _mm256_sub_ps(_mm256_mul_ps(Dz, E2x), _mm256_mul_ps(Dx, E2z));
    const __m256 Pz = _mm256_sub_ps(_mm256_mul_ps(Dx, E2y), _mm256_mul_ps(Dy, E2x));
    const __m256 Det = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(E1x, Px), _mm256_mul_ps(E1y, Py)),
                                     _mm256_mul_ps(E1z, Pz));
    // T = Os - A, u = T . P / det
    const __m256 Tx = _mm256_sub_ps(_mm256_set1_ps(Os.x), Ax), Ty = _mm256_sub_ps(_mm256_set1_ps(Os.y), Ay),
                 Tz = _mm256_sub_ps(_mm256_set1_ps(Os.z), Az);
    const __m256 u = _mm256_div_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(Tx, Px), _mm256_mul_ps(Ty, Py)), _mm256_mul_ps(Tz, Pz)), Det);
    // Q = T x e1, v = D . Q / det, t = e2 . Q / det - t0
    const __m256 Qx = _mm256_sub_ps(_mm256_mul_ps(Ty, E1z), _mm256_mul_ps(Tz, E1y));
    const __m256 Qy = _mm256_sub_ps(_mm256_mul_ps(Tz, E1x), _mm256_mul_ps(Tx, E1z));
    const __m256 Qz = _mm256_sub_ps(_mm256_mul_ps(Tx, E1y), _mm256_mul_ps(Ty, E1x));
    const __m256 v = _mm256_div_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(Dx, Qx), _mm256_mul_ps(Dy, Qy)), _mm256_mul_ps(Dz, Qz)), Det);
    const __m256 t = _mm256_sub_ps(
        _mm256_div_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(E2x, Qx), _mm256_mul_ps(E2y, Qy)), _mm256_mul_ps(E2z, Qz)),
            Det),
        _mm256_set1_ps(T0));
    const __m256 LoV = _mm256_set1_ps(Lo), HiV = _mm256_set1_ps(Hi);
    // Ordered comparisons are false for a NaN, so a NaN lane is not marked as a miss, just as the
    // plain comparisons in RayTri let it through. Lanes with a zero Det have been divided already
    // and are masked out here.
    const __m256 Out = _mm256_or_ps(
        _mm256_or_ps(_mm256_cmp_ps(Det, _mm256_setzero_ps(), _CMP_EQ_OQ), _mm256_cmp_ps(u, LoV, _CMP_LT_OQ)),
        _mm256_or_ps(_mm256_cmp_ps(u, HiV, _CMP_GT_OQ), _mm256_cmp_ps(v, LoV, _CMP_LT_OQ)));
    // u + v is compared in double, as RayTri does.
    const __m256d Limit = _mm256_set1_pd(1.001);
    const __m256d SumLo = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(u)),
                                        _mm256_cvtps_pd(_mm256_castps256_ps128(v)));
    const __m256d SumHi = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(u, 1)),
                                        _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
    // Only the last mask is shifted, as << binds tighter than |. It covers lanes 4 to 7, so a miss
    // in its second lane sets bit 5.
    const int Off = _mm256_movemask_ps(Out) | _mm256_movemask_pd(_mm256_cmp_pd(SumLo, Limit, _CMP_GT_OQ)) |
                    _mm256_movemask_pd(_mm256_cmp_pd(SumHi, Limit, _CMP_GT_OQ)) << 4;
    _mm256_storeu_ps(Dist, t);
    _mm256_storeu_ps(U, u);
    _mm256_storeu_ps(V, v);
    // Only the distance is replaced on a miss; U and V keep whatever the lane computed.
    for (int i = 0; i < 8; i++) {
        if (Off >> i & 1) {
            Dist[i] = comms::cMath::FloatMaxValue;
        }
    }
}

} // namespace

RayTriBatch::RayTriBatch(const cVec3 &O_, const cVec3 &D_) : O(O_), D(D_) {
    // RayTri moves the origin along the ray the same way.
    T0 = cVec3::Dot(O, D);
    Os = O - D * T0;
    // Asked once per process. RayTris8 is compiled for AVX2, so it must not be entered without
    // this check.
    static const bool Avx2 = __builtin_cpu_supports("avx2");
    Wide = Avx2;
}

void RayTriBatch::Run(const TriEight &T, float Dist[8], float U[8], float V[8]) const {
    if (Wide) {
        RayTris8(T, D, Os, T0, Dist, U, V);
        return;
    }
    // Gathers each triangle from its column of the rows and starts from the unmoved O, since
    // RayTri does the shift itself.
    for (int i = 0; i < 8; i++) {
        const cVec3 A(T.Row[0][i], T.Row[1][i], T.Row[2][i]), B(T.Row[3][i], T.Row[4][i], T.Row[5][i]),
            C(T.Row[6][i], T.Row[7][i], T.Row[8][i]);
        Dist[i] = RayTri(O, D, A, B, C, U[i], V[i]);
    }
}

// 1.0 and 1.2 both become 1.1, while 1.0 and 1.5 stay as they are. The sign test also keeps the
// division away from zero.
void CorrectL12(float &a, float &b) {
    if (a > 0 && b > 0) {
        const double Lo = a < b ? a : b;
        const double Hi = a < b ? b : a;
        if (Hi / Lo < 1.33) {
            a = b = (a + b) * 0.5f;
        }
    }
}

// Minimises |A + s e0 + t e1 - P|^2 over s, t >= 0, s + t <= 1 by the region of the
// unconstrained minimum in the (s, t) plane.
cVec3 GetNearestPointToTriangle(const cVec3 &P, const cVec3 &A, const cVec3 &B, const cVec3 &C) {
    const cVec3 e0 = B - A, e1 = C - A, dv = A - P;
    const float a = cVec3::Dot(e0, e0), b = cVec3::Dot(e0, e1), c = cVec3::Dot(e1, e1);
    const float d = cVec3::Dot(e0, dv), e = cVec3::Dot(e1, dv);
    const float det = a * c - b * b;
    // s and t are still multiplied by det. The region tests compare against det instead of 1, and
    // only region 0, the inside, needs the division.
    float s = b * e - c * d, t = b * d - a * e;
    auto Clamp01 = [](float x) { return x < 0 ? 0.0f : x > 1 ? 1.0f : x; };
    // Minimum of the edge s = 0 (t free in [0, 1]) and of t = 0.
    auto EdgeT = [&]() { return e >= 0 ? 0.0f : (-e >= c ? 1.0f : -e / c); };
    auto EdgeS = [&]() { return d >= 0 ? 0.0f : (-d >= a ? 1.0f : -d / a); };
    // Minimum on the edge s + t = 1.
    auto EdgeST = [&](float &S, float &T) {
        // The denominator is the squared length of BC. For A = (0, 0, 0), B = (1, 0, 0), C = (0,
        // 1, 0) and P = (2, 2, 0), region 1 gets 1 / 2, so s = t = 0.5 and the point is (0.5, 0.5,
        // 0).
        const float numer = c + e - b - d;
        const float denom = a - 2 * b + c;
        S = numer <= 0 ? 0.0f : (numer >= denom ? 1.0f : numer / denom);
        T = 1 - S;
    };
    // Written as a negation so that a NaN det takes this branch too.
    if (!(det > 0)) {
        // Degenerate: the best of the three edges as segments.
        auto OnSeg = [&](const cVec3 &X, const cVec3 &Y) {
            const cVec3 XY = Y - X;
            const float L = cVec3::Dot(XY, XY);
            // A segment of zero length yields its start point instead of a division by zero.
            const float k = L > 0 ? Clamp01(cVec3::Dot(P - X, XY) / L) : 0.0f;
            return X + XY * k;
        };
        const cVec3 Cand[3] = {OnSeg(A, B), OnSeg(A, C), OnSeg(B, C)};
        int Best = 0;
        float BestD = (Cand[0] - P).LengthSq();
        for (int i = 1; i < 3; i++) {
            const float Di = (Cand[i] - P).LengthSq();
            if (Di < BestD) {
                BestD = Di;
                Best = i;
            }
        }
        return Cand[Best];
    }
    if (s + t <= det) {
        if (s < 0) {
            if (t < 0) { // region 4
                // Beyond corner A: the sign of d tells whether moving along AB gets closer; if
                // not, the edge AC decides.
                if (d < 0) {
                    s = -d >= a ? 1.0f : -d / a;
                    t = 0;
                } else {
                    s = 0;
                    t = EdgeT();
                }
            } else { // region 3
                s = 0;
                t = EdgeT();
            }
        } else if (t < 0) { // region 5
            s = EdgeS();
            t = 0;
        } else { // region 0
            s /= det;
            t /= det;
        }
    } else {
        if (s < 0) { // region 2
            const float tmp0 = b + d, tmp1 = c + e;
            // The same test as a positive numerator in EdgeST: the minimum then lies on BC,
            // otherwise on AC. Region 6 mirrors this with AB.
            if (tmp1 > tmp0) {
                EdgeST(s, t);
            } else {
                s = 0;
                t = tmp1 <= 0 ? 1.0f : (e >= 0 ? 0.0f : -e / c);
            }
        } else if (t < 0) { // region 6
            const float tmp0 = b + e, tmp1 = a + d;
            if (tmp1 > tmp0) {
                const float numer = tmp1 - tmp0;
                const float denom = a - 2 * b + c;
                t = numer >= denom ? 1.0f : numer / denom;
                s = 1 - t;
            } else {
                t = 0;
                s = tmp1 <= 0 ? 1.0f : (d >= 0 ? 0.0f : -d / a);
            }
        } else { // region 1
            EdgeST(s, t);
        }
    }
    return A + e0 * s + e1 * t;
}

RastUvIntrs::RastUvIntrs() {
    // The trailing parentheses zero the cells. Their number is fixed here, so Width and Height
    // must not change afterwards.
    Cells = new (std::nothrow) uint8_t[size_t(Width) * size_t(Height)]();
    if (Cells == nullptr) {
        comms::CoreError("Out of memory for the texel overlap counter");
    }
}

RastUvIntrs::~RastUvIntrs() { delete[] Cells; }

void RastUvIntrs::OnPoint(int x, int y, float, float, float) {
    if (Cells == nullptr) {
        return;
    }
    // Coordinates outside the grid wrap round, and the remainder of a negative number is negative:
    // x = -1 stays -1 and becomes 511.
    x %= Width;
    y %= Height;
    if (x < 0) {
        x += Width;
    }
    if (y < 0) {
        y += Height;
    }
    uint8_t &c = Cells[size_t(y) * size_t(Width) + size_t(x)];
    c = uint8_t(c + 1);
    // Counts repeated hits, not texels: a texel hit three times adds two.
    if (c >= 2) {
        Overlaps++;
    }
}
