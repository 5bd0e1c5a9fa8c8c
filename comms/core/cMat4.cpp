/*
 * Builds and combines 4 x 4 transforms of row vectors, with translation in row 3, and derives
 * inverses, normal matrices, projections and camera matrices from them. Rotations come from cMat3,
 * and the At variants wrap a transform between two translations. The camera functions turn a
 * forward, right and up basis into a view matrix with ViewFromBasis and multiply it by
 * Perspective, view first. Perspective and PerspectiveInf map the near plane to depth -1, whereas
 * the Ortho functions map it to 0. CubeViewProjection also depends on the RenderType hook, which
 * selects its table of face orientations.
 */
#include "comms/core/cMat4.h"
#include "comms/core/cHookRegistry.h"

#include "comms/core/cBounds.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cQuat.h"
#include "comms/core/cVec2.h"

#include <cmath>
#include <type_traits>

namespace comms {

static_assert(std::is_trivially_copyable_v<cMat4> && std::is_standard_layout_v<cMat4>, "cMat4 is plain data");

// Answers 0, which CubeViewProjection matches to neither of its orientation tables, so it keeps
// the identity basis.
static int NoRenderBackend() { return 0; }
#define PELM_MAT4_ENTRIES(X, T)             \
    X(T, RenderType, NoRenderBackend, Hook)
PELM_HOOK_TABLE(cMat4, PELM_MAT4_ENTRIES)

cMat3 cMat4::ToMat3() const {
    return cMat3(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
}

cMat4 cMat4::Mul(const cMat4 &a, const cMat4 &b) {
    cMat4 r;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

void cMat4::Mul(const cMat4 &b) {
    // Rows of this are overwritten one by one while b is read throughout, so b = this
    // needs a copy.
    if (&b == this) {
        *this = Mul(*this, cMat4(b));
        return;
    }
    for (int i = 0; i < 4; i++) {
        float Row[4];
        for (int j = 0; j < 4; j++) {
            Row[j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] + m[i][3] * b.m[3][j];
        }
        for (int j = 0; j < 4; j++) m[i][j] = Row[j];
    }
}

bool cMat4::operator==(const cMat4 &b) const {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            if (m[i][j] != b.m[i][j]) return false;
        }
    }
    return true;
}

bool cMat4::Equals(const cMat4 &a, const cMat4 &b, float Tolerance) {
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            if (std::fabs(a.m[i][j] - b.m[i][j]) > Tolerance) return false;
        }
    }
    return true;
}

// The 2 x 2 minors of rows 0-1 (s) and rows 2-3 (c) give both the determinant and the
// adjugate by Laplace expansion.
namespace {
// Index k of s and c names the same column pair: 0 is columns 0-1, then 0-2, 0-3, 1-2, 1-3, and 5
// is 2-3. The determinant therefore pairs index k with 5 - k, the two columns left over, and
// changing the order of one set breaks both it and Invert.
struct cMinors4 {
    float s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5;
    explicit cMinors4(const cMat4 &a) {
        s0 = a.m[0][0] * a.m[1][1] - a.m[1][0] * a.m[0][1];
        s1 = a.m[0][0] * a.m[1][2] - a.m[1][0] * a.m[0][2];
        s2 = a.m[0][0] * a.m[1][3] - a.m[1][0] * a.m[0][3];
        s3 = a.m[0][1] * a.m[1][2] - a.m[1][1] * a.m[0][2];
        s4 = a.m[0][1] * a.m[1][3] - a.m[1][1] * a.m[0][3];
        s5 = a.m[0][2] * a.m[1][3] - a.m[1][2] * a.m[0][3];
        c5 = a.m[2][2] * a.m[3][3] - a.m[3][2] * a.m[2][3];
        c4 = a.m[2][1] * a.m[3][3] - a.m[3][1] * a.m[2][3];
        c3 = a.m[2][1] * a.m[3][2] - a.m[3][1] * a.m[2][2];
        c2 = a.m[2][0] * a.m[3][3] - a.m[3][0] * a.m[2][3];
        c1 = a.m[2][0] * a.m[3][2] - a.m[3][0] * a.m[2][2];
        c0 = a.m[2][0] * a.m[3][1] - a.m[3][0] * a.m[2][1];
    }
    float Determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};
} // namespace

float cMat4::Determinant() const { return cMinors4(*this).Determinant(); }

// Adjugate divided by the determinant. Columns 0 and 1 of the result use the minors of rows 2-3,
// columns 2 and 3 those of rows 0-1, and result row i uses only minors without column i. For
// Translation(5, 0, 0), c1 is 0 * 0 - 5 * 1 = -5 and a.m[1][1] is 1, so r.m[3][0] becomes -5, the
// opposite shift.
bool cMat4::Invert(const cMat4 &M, cMat4 *Result) {
    const cMat4 a = M; // Result may be M
    const cMinors4 n(a);
    const float d = n.Determinant();
    if (std::fabs(d) <= cMath::MatrixInvertEpsilon) return false;
    const float k = 1.0f / d;
    cMat4 &r = *Result;
    r.m[0][0] = (a.m[1][1] * n.c5 - a.m[1][2] * n.c4 + a.m[1][3] * n.c3) * k;
    r.m[0][1] = (-a.m[0][1] * n.c5 + a.m[0][2] * n.c4 - a.m[0][3] * n.c3) * k;
    r.m[0][2] = (a.m[3][1] * n.s5 - a.m[3][2] * n.s4 + a.m[3][3] * n.s3) * k;
    r.m[0][3] = (-a.m[2][1] * n.s5 + a.m[2][2] * n.s4 - a.m[2][3] * n.s3) * k;
    r.m[1][0] = (-a.m[1][0] * n.c5 + a.m[1][2] * n.c2 - a.m[1][3] * n.c1) * k;
    r.m[1][1] = (a.m[0][0] * n.c5 - a.m[0][2] * n.c2 + a.m[0][3] * n.c1) * k;
    r.m[1][2] = (-a.m[3][0] * n.s5 + a.m[3][2] * n.s2 - a.m[3][3] * n.s1) * k;
    r.m[1][3] = (a.m[2][0] * n.s5 - a.m[2][2] * n.s2 + a.m[2][3] * n.s1) * k;
    r.m[2][0] = (a.m[1][0] * n.c4 - a.m[1][1] * n.c2 + a.m[1][3] * n.c0) * k;
    r.m[2][1] = (-a.m[0][0] * n.c4 + a.m[0][1] * n.c2 - a.m[0][3] * n.c0) * k;
    r.m[2][2] = (a.m[3][0] * n.s4 - a.m[3][1] * n.s2 + a.m[3][3] * n.s0) * k;
    r.m[2][3] = (-a.m[2][0] * n.s4 + a.m[2][1] * n.s2 - a.m[2][3] * n.s0) * k;
    r.m[3][0] = (-a.m[1][0] * n.c3 + a.m[1][1] * n.c1 - a.m[1][2] * n.c0) * k;
    r.m[3][1] = (a.m[0][0] * n.c3 - a.m[0][1] * n.c1 + a.m[0][2] * n.c0) * k;
    r.m[3][2] = (-a.m[3][0] * n.s3 + a.m[3][1] * n.s1 - a.m[3][2] * n.s0) * k;
    r.m[3][3] = (a.m[2][0] * n.s3 - a.m[2][1] * n.s1 + a.m[2][2] * n.s0) * k;
    return true;
}

cMat4 &cMat4::Transpose() {
    for (int i = 0; i < 4; i++) {
        // Starting past the diagonal swaps each pair once; a full loop would swap every pair back.
        for (int j = i + 1; j < 4; j++) {
            const float t = m[i][j];
            m[i][j] = m[j][i];
            m[j][i] = t;
        }
    }
    return *this;
}

cMat4 cMat4::Scaling(float s) { return Scaling(s, s, s); }
cMat4 cMat4::Scaling(float sx, float sy) { return Scaling(sx, sy, 1.0f); }
cMat4 cMat4::Scaling(float sx, float sy, float sz) {
    return cMat4(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
}
cMat4 cMat4::Scaling(const cVec2 &s) { return Scaling(s.x, s.y, 1.0f); }
cMat4 cMat4::Scaling(const cVec3 &s) { return Scaling(s.x, s.y, s.z); }

cMat4 cMat4::ScalingAt(const cVec3 &Center, const cVec3 &Factors) {
    // Moves Center to the origin, scales, and moves it back, so Center stays fixed. With Center.x
    // = 10 and a factor of 2, x = 12 goes to 2, 4 and then 14.
    return Translation(-Center) * Scaling(Factors) * Translation(Center);
}
cMat4 cMat4::ScalingAt(const cVec3 &Center, float s) { return ScalingAt(Center, cVec3(s, s, s)); }
cMat4 cMat4::ScalingAt(const cVec3 &Center, float sx, float sy, float sz) {
    return ScalingAt(Center, cVec3(sx, sy, sz));
}
cMat4 cMat4::ScalingAt(const cVec2 &Center, const cVec2 &Factors) {
    return ScalingAt(cVec3(Center.x, Center.y, 0.0f), cVec3(Factors.x, Factors.y, 1.0f));
}
cMat4 cMat4::ScalingAt(const cVec2 &Center, float s) { return ScalingAt(Center, cVec2(s, s)); }
cMat4 cMat4::ScalingAt(const cVec2 &Center, float sx, float sy) { return ScalingAt(Center, cVec2(sx, sy)); }
cMat4 cMat4::ScalingAt(float cx, float cy, float sx, float sy) { return ScalingAt(cVec2(cx, cy), cVec2(sx, sy)); }
cMat4 cMat4::ScalingAt(float cx, float cy, float s) { return ScalingAt(cVec2(cx, cy), cVec2(s, s)); }

cMat4 cMat4::Translation(const cVec3 &t) { return Translation(t.x, t.y, t.z); }
cMat4 cMat4::Translation(float x, float y, float z) {
    return cMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
}
cMat4 cMat4::Translation(const cVec2 &t) { return Translation(t.x, t.y, 0.0f); }
cMat4 cMat4::Translation(float x, float y) { return Translation(x, y, 0.0f); }

cMat4 cMat4::RotationX(float Degrees) { return cMat4(cMat3::RotationX(Degrees)); }
cMat4 cMat4::RotationY(float Degrees) { return cMat4(cMat3::RotationY(Degrees)); }
cMat4 cMat4::RotationZ(float Degrees) { return cMat4(cMat3::RotationZ(Degrees)); }
cMat4 cMat4::RotationXYZ(float ax, float ay, float az) { return cMat4(cMat3::RotationXYZ(ax, ay, az)); }
cMat4 cMat4::Rotation(const cVec3 &Axis, float Degrees) { return cMat4(cMat3::Rotation(Axis, Degrees)); }

cMat4 cMat4::RotationAt(const cVec3 &Center, const cVec3 &Axis, float Degrees) {
    // The axis must be of unit length, as cMat3::Rotation does not normalise it.
    return Translation(-Center) * Rotation(Axis, Degrees) * Translation(Center);
}
cMat4 cMat4::RotationAt(const cVec2 &Center, float Degrees) {
    return RotationAt(cVec3(Center.x, Center.y, 0.0f), cVec3::AxisZ, Degrees);
}

// Row k is the image of axis k, so its length is the scale when scaling was applied before
// rotation. Lengths carry no sign: a factor of -2 reads as 2.
cVec3 cMat4::GetScaling() const {
    const auto RowLength = [this](int k) { return cVec3(m[k][0], m[k][1], m[k][2]).Length(); };
    return cVec3(RowLength(0), RowLength(1), RowLength(2));
}

// The inverse transpose keeps normals perpendicular to surfaces under uneven scaling: Scaling(2,
// 1, 1) gives 0.5, 1, 1 on the diagonal. Transformed normals may need normalising again. A matrix
// that cannot be inverted gives the identity.
cMat3 cMat4::ToNormalMatrix() const {
    cMat3 b = ToMat3();
    if (!cMat3::Invert(b, &b)) return cMat3::Identity;
    return cMat3(b.m[0][0], b.m[1][0], b.m[2][0], b.m[0][1], b.m[1][1], b.m[2][1], b.m[0][2], b.m[1][2], b.m[2][2]);
}

cQuat cMat4::ToQuat() const { return ToMat3().ToQuat(); }

// FovY is the full vertical angle in degrees. Clip w becomes -z, the distance ahead of the eye,
// and after the division depth runs from -1 at Near to 1 at Far. FovY = 90 and Aspect = 2 give t =
// 1, so x is scaled by 0.5 and y by 1. Near and Far must differ, and Aspect must not be 0.
cMat4 cMat4::Perspective(float FovY, float Aspect, float Near, float Far) {
    const float t = std::tan(FovY * cMath::RadsPerDeg * 0.5f);
    cMat4 r = Zero;
    r.m[0][0] = 1.0f / (Aspect * t);
    r.m[1][1] = 1.0f / t;
    r.m[2][2] = (Far + Near) / (Near - Far);
    r.m[2][3] = -1.0f;
    r.m[3][2] = 2.0f * Near * Far / (Near - Far);
    return r;
}

cMat4 cMat4::PerspectiveInf(float FovY, float Aspect, float Near) {
    const float t = std::tan(FovY * cMath::RadsPerDeg * 0.5f);
    cMat4 r = Zero;
    r.m[0][0] = 1.0f / (Aspect * t);
    r.m[1][1] = 1.0f / t;
    // These are the limits of Perspective for an endless Far, -1 and -2 * Near, shifted by
    // cMath::Epsilon. Depth at Near stays -1 and approaches 1 - cMath::Epsilon with distance,
    // which leaves a margin before the far limit.
    r.m[2][2] = cMath::Epsilon - 1.0f;
    r.m[2][3] = -1.0f;
    r.m[3][2] = (cMath::Epsilon - 2.0f) * Near;
    return r;
}

cMat4 cMat4::Ortho(float Width, float Height, float Near, float Far) {
    cMat4 r = Zero;
    r.m[0][0] = 2.0f / Width;
    r.m[1][1] = 2.0f / Height;
    // Depth runs from 0 at z = -Near to 1 at z = -Far, not from -1 as in Perspective.
    r.m[2][2] = 1.0f / (Near - Far);
    r.m[3][2] = Near / (Near - Far);
    r.m[3][3] = 1.0f;
    return r;
}

cMat4 cMat4::Ortho(float Left, float Right, float Bottom, float Top, float Near, float Far) {
    cMat4 r = Zero;
    r.m[0][0] = 2.0f / (Right - Left);
    r.m[1][1] = 2.0f / (Top - Bottom);
    r.m[2][2] = 1.0f / (Near - Far);
    // Shifts the centre of the range to 0. With Left = 0 and Right = 800 the scale is 0.0025 and
    // the shift -1, so x = 0 lands on -1 and x = 800 on 1.
    r.m[3][0] = (Left + Right) / (Left - Right);
    r.m[3][1] = (Top + Bottom) / (Bottom - Top);
    r.m[3][2] = Near / (Near - Far);
    r.m[3][3] = 1.0f;
    return r;
}

cMat4 cMat4::Ortho(const cBounds &Box) {
    // The view looks down -Z, so the side with the larger z is the nearer one: z from -10 to -2
    // becomes Near = 2 and Far = 10.
    return Ortho(Box.Min.x, Box.Max.x, Box.Min.y, Box.Max.y, -Box.Max.z, -Box.Min.z);
}

// The view matrix of a camera at Eye with the given unit basis: columns right, up and
// backward, so that the eye is the origin and the forward direction is -Z.
static cMat4 ViewFromBasis(const cVec3 &Eye, const cVec3 &F, const cVec3 &R, const cVec3 &U) {
    // The transposed basis is its inverse only while the three vectors are perpendicular and of
    // unit length. The last row carries Eye to the origin; its third element is positive because
    // backward is -F.
    return cMat4(R.x, U.x, -F.x, 0.0f, R.y, U.y, -F.y, 0.0f, R.z, U.z, -F.z, 0.0f, -cVec3::Dot(R, Eye),
                 -cVec3::Dot(U, Eye), cVec3::Dot(F, Eye), 1.0f);
}

cMat4 cMat4::LookAtViewProjection(const cVec3 &Eye, const cVec3 &Target, float FovY, float Aspect, float Near,
                                  float Far) {
    const cVec3 F = cVec3::Normalize(Target - Eye);
    // Target must not coincide with Eye or lie straight above or below it, as the cross product
    // with the Y axis then leaves no right direction. U is recomputed from R and F because the Y
    // axis is rarely perpendicular to F.
    const cVec3 R = cVec3::Normalize(cVec3::Cross(F, cVec3::AxisY));
    const cVec3 U = cVec3::Normalize(cVec3::Cross(R, F));
    return ViewFromBasis(Eye, F, R, U) * Perspective(FovY, Aspect, Near, Far);
}

namespace {
// Holds one basis per cube face for each of two conventions. A DX row is the GL row with forward
// and right negated and up kept, which is half a turn about up. In each row right x up equals
// -forward, which an edited row must keep to avoid a mirrored view.
struct cCubeOrients {
    cMat3 GL[6], DX[6];
    cCubeOrients() {
        // Per face: forward, right, up.
        static const float Gl[6][9] = {{1, 0, 0, 0, 0, -1, 0, -1, 0}, {-1, 0, 0, 0, 0, 1, 0, -1, 0},
                                       {0, 1, 0, 1, 0, 0, 0, 0, 1},   {0, -1, 0, 1, 0, 0, 0, 0, -1},
                                       {0, 0, 1, 1, 0, 0, 0, -1, 0},  {0, 0, -1, -1, 0, 0, 0, -1, 0}};
        static const float Dx[6][9] = {{-1, 0, 0, 0, 0, 1, 0, -1, 0}, {1, 0, 0, 0, 0, -1, 0, -1, 0},
                                       {0, -1, 0, -1, 0, 0, 0, 0, 1}, {0, 1, 0, -1, 0, 0, 0, 0, -1},
                                       {0, 0, -1, -1, 0, 0, 0, -1, 0}, {0, 0, 1, 1, 0, 0, 0, -1, 0}};
        for (int f = 0; f < 6; f++) {
            const float *g = Gl[f], *d = Dx[f];
            GL[f] = cMat3::FromVectors(cVec3(g[0], g[1], g[2]), cVec3(g[3], g[4], g[5]), cVec3(g[6], g[7], g[8]));
            DX[f] = cMat3::FromVectors(cVec3(d[0], d[1], d[2]), cVec3(d[3], d[4], d[5]), cVec3(d[6], d[7], d[8]));
        }
    }
};
} // namespace

// A 90 degree square view per face lets the six faces meet edge to edge around Eye. RenderType is
// asked on each call with a valid face, so a changed answer takes effect at once. A face outside 0
// to 5 is logged and still gives a usable matrix, looking down -Z.
cMat4 cMat4::CubeViewProjection(const cVec3 &Eye, int Face, float Far) {
    static const cCubeOrients Orients; // filled once, thread-safe by the language
    const cMat3 *Orient = &cMat3::Identity;
    if (Face < 0 || Face > 5) {
        CoreError("CubeViewProjection: face %d is not 0 to 5", Face);
    } else {
        const int Type = RenderType();
        if (Type == 1) {
            Orient = &Orients.GL[Face];
        } else if (Type == 2) {
            Orient = &Orients.DX[Face];
        }
    }
    cVec3 F, R, U;
    // Undoes the FromVectors packing, so F, R and U are the table's vectors again.
    Orient->ToVectors(&F, &R, &U);
    return ViewFromBasis(Eye, F, R, U) * Perspective(90.0f, 1.0f, 0.01f, Far);
}

} // namespace comms
