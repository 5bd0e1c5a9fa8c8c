#include "app/paintmesh/RayQueries.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"

#include <cstddef>
#include <new>

using comms::cVec3;

float RayTri(const cVec3 &O, const cVec3 &D, const cVec3 &A, const cVec3 &B, const cVec3 &C, float &u, float &v) {
    const cVec3 e1 = B - A;
    const cVec3 e2 = C - A;
    const cVec3 P = cVec3::Cross(D, e2);
    const float det = cVec3::Dot(e1, P);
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
    if (double(v) < -0.001 || double(u) + double(v) > 1.001) {
        return comms::cMath::FloatMaxValue;
    }
    return cVec3::Dot(e2, Q) / det - t0;
}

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
    float s = b * e - c * d, t = b * d - a * e;
    auto Clamp01 = [](float x) { return x < 0 ? 0.0f : x > 1 ? 1.0f : x; };
    // Minimum of the edge s = 0 (t free in [0, 1]) and of t = 0.
    auto EdgeT = [&]() { return e >= 0 ? 0.0f : (-e >= c ? 1.0f : -e / c); };
    auto EdgeS = [&]() { return d >= 0 ? 0.0f : (-d >= a ? 1.0f : -d / a); };
    // Minimum on the edge s + t = 1.
    auto EdgeST = [&](float &S, float &T) {
        const float numer = c + e - b - d;
        const float denom = a - 2 * b + c;
        S = numer <= 0 ? 0.0f : (numer >= denom ? 1.0f : numer / denom);
        T = 1 - S;
    };
    if (!(det > 0)) {
        // Degenerate: the best of the three edges as segments.
        auto OnSeg = [&](const cVec3 &X, const cVec3 &Y) {
            const cVec3 XY = Y - X;
            const float L = cVec3::Dot(XY, XY);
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
    if (c >= 2) {
        Overlaps++;
    }
}
