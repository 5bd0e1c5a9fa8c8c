/*
 * Builds, multiplies, inverts and converts 3 x 3 matrices of row vectors, so a product acts from
 * left to right. RotationXYZ chains the three axis rotations into the layout that ToAngles takes
 * apart again, and FromVectors and ToVectors store and read a basis with forward negated in row 2.
 * ToQuat works on an orthonormalised copy, while ToAngles reads the elements as they are and so
 * expects a pure rotation.
 */
#include "comms/core/cMat3.h"

#include "comms/core/cAngles.h"
#include "comms/core/cQuat.h"
#include "comms/core/cVec2.h"

#include <cmath>
#include <type_traits>

namespace comms {

static_assert(std::is_trivially_copyable_v<cMat3> && std::is_standard_layout_v<cMat3>, "cMat3 is plain data");

cMat3 cMat3::Mul(const cMat3 &a, const cMat3 &b) {
    cMat3 r;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    }
    return r;
}

void cMat3::Mul(const cMat3 &b) {
    // Rows of this are overwritten one by one while b is read throughout, so b = this
    // needs a copy.
    if (&b == this) {
        *this = Mul(*this, cMat3(b));
        return;
    }
    for (int i = 0; i < 3; i++) {
        float Row[3];
        for (int j = 0; j < 3; j++) Row[j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
        // Stored only once complete, since each new element needs all three old elements of the
        // row.
        for (int j = 0; j < 3; j++) m[i][j] = Row[j];
    }
}

bool cMat3::operator==(const cMat3 &b) const {
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
            if (m[i][j] != b.m[i][j]) return false;
        }
    }
    return true;
}

float cMat3::Determinant() const {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Adjugate divided by the determinant. The cofactors of row 0 give the determinant and then fill
// column 0 of the result, because the adjugate is the transposed cofactor matrix. For Scaling(2,
// 4, 5), c00 = 20 and d = 40, so m[0][0] becomes 0.5.
bool cMat3::Invert(const cMat3 &M, cMat3 *Result) {
    const cMat3 a = M; // Result may be M
    const float c00 = a.m[1][1] * a.m[2][2] - a.m[1][2] * a.m[2][1];
    const float c01 = a.m[1][2] * a.m[2][0] - a.m[1][0] * a.m[2][2];
    const float c02 = a.m[1][0] * a.m[2][1] - a.m[1][1] * a.m[2][0];
    const float d = a.m[0][0] * c00 + a.m[0][1] * c01 + a.m[0][2] * c02;
    if (std::fabs(d) <= cMath::MatrixInvertEpsilon) return false;
    const float k = 1.0f / d;
    Result->m[0][0] = c00 * k;
    Result->m[0][1] = (a.m[0][2] * a.m[2][1] - a.m[0][1] * a.m[2][2]) * k;
    Result->m[0][2] = (a.m[0][1] * a.m[1][2] - a.m[0][2] * a.m[1][1]) * k;
    Result->m[1][0] = c01 * k;
    Result->m[1][1] = (a.m[0][0] * a.m[2][2] - a.m[0][2] * a.m[2][0]) * k;
    Result->m[1][2] = (a.m[0][2] * a.m[1][0] - a.m[0][0] * a.m[1][2]) * k;
    Result->m[2][0] = c02 * k;
    Result->m[2][1] = (a.m[0][1] * a.m[2][0] - a.m[0][0] * a.m[2][1]) * k;
    Result->m[2][2] = (a.m[0][0] * a.m[1][1] - a.m[0][1] * a.m[1][0]) * k;
    return true;
}

cMat3 cMat3::Scaling(float s) { return Scaling(s, s, s); }
cMat3 cMat3::Scaling(float sx, float sy) { return Scaling(sx, sy, 1.0f); }
cMat3 cMat3::Scaling(float sx, float sy, float sz) { return cMat3(sx, 0, 0, 0, sy, 0, 0, 0, sz); }
cMat3 cMat3::Scaling(const cVec2 &s) { return Scaling(s.x, s.y, 1.0f); }
cMat3 cMat3::Scaling(const cVec3 &s) { return Scaling(s.x, s.y, s.z); }

static void SinCosDeg(float Degrees, float &s, float &c) { cMath::SinCos(Degrees * cMath::RadsPerDeg, s, c); }

cMat3 cMat3::RotationX(float Degrees) {
    float s, c;
    SinCosDeg(Degrees, s, c);
    return cMat3(1, 0, 0, 0, c, s, 0, -s, c);
}

cMat3 cMat3::RotationY(float Degrees) {
    float s, c;
    SinCosDeg(Degrees, s, c);
    return cMat3(c, 0, -s, 0, 1, 0, s, 0, c);
}

cMat3 cMat3::RotationZ(float Degrees) {
    float s, c;
    SinCosDeg(Degrees, s, c);
    return cMat3(c, s, 0, -s, c, 0, 0, 0, 1);
}

cMat3 cMat3::RotationXYZ(float ax, float ay, float az) { return RotationX(ax) * RotationY(ay) * RotationZ(az); }

// Expands the quaternion of the half angle. For the Z axis and 90 degrees, qz and qw are both
// about 0.7071, so m[0][0] is 0 and m[0][1] is 1, as in RotationZ(90).
cMat3 cMat3::Rotation(const cVec3 &Axis, float Degrees) {
    float s, c;
    SinCosDeg(Degrees * 0.5f, s, c);
    const float qx = Axis.x * s, qy = Axis.y * s, qz = Axis.z * s, qw = c;
    return cMat3(1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy + qw * qz), 2 * (qx * qz - qw * qy),
                 2 * (qx * qy - qw * qz), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz + qw * qx),
                 2 * (qx * qz + qw * qy), 2 * (qy * qz - qw * qx), 1 - 2 * (qx * qx + qy * qy));
}

cMat3 cMat3::FromVectors(const cVec3 &Forward, const cVec3 &Right, const cVec3 &Up) {
    cMat3 r;
    r.SetRow(0, Right);
    r.SetRow(1, Up);
    r.SetRow(2, -Forward);
    return r;
}

void cMat3::ToVectors(cVec3 *Forward, cVec3 *Right, cVec3 *Up) const {
    if (Forward) *Forward = ToForward();
    if (Right) *Right = ToRight();
    if (Up) *Up = ToUp();
}

// The old row 2 is never read: row 1 only fixes the plane and row 2 is rebuilt, so a mirrored
// basis loses its mirroring.
void cMat3::OrthoNormalize() {
    cVec3 r0 = GetRow(0);
    r0.Normalize();
    const cVec3 r2 = cVec3::Normalize(cVec3::Cross(r0, GetRow(1)));
    const cVec3 r1 = cVec3::Normalize(cVec3::Cross(r2, r0));
    SetRow(0, r0);
    SetRow(1, r1);
    SetRow(2, r2);
}

cQuat cMat3::ToQuat() const {
    cMat3 a = *this;
    a.OrthoNormalize();
    const float t = a.m[0][0] + a.m[1][1] + a.m[2][2];
    // For a rotation t + 1 is 4 * w * w, so s is 1 / (4 * w). RotationZ(90) has t = 1, which gives
    // z = w = 0.7071.
    if (t > 0.0f) {
        const float s = 0.5f / std::sqrt(t + 1.0f);
        return cQuat((a.m[1][2] - a.m[2][1]) * s, (a.m[2][0] - a.m[0][2]) * s, (a.m[0][1] - a.m[1][0]) * s,
                     (t + 1.0f) * s);
    }
    // Here w may be zero, so the division uses the largest of x, y and z instead, found from the
    // largest diagonal element. Half a turn about X has the diagonal 1, -1, -1, so u = 4, s = 0.25
    // and x = 1. The cyclic Next keeps the signs in step with the branch above.
    static const int Next[3] = {1, 2, 0};
    int i = 0;
    if (a.m[1][1] > a.m[0][0]) i = 1;
    if (a.m[2][2] > a.m[i][i]) i = 2;
    const int j = Next[i], k = Next[j];
    const float u = a.m[i][i] - (a.m[j][j] + a.m[k][k]) + 1.0f;
    const float s = 0.5f / std::sqrt(u);
    float q[4];
    q[i] = u * s;
    q[3] = (a.m[j][k] - a.m[k][j]) * s;
    q[j] = (a.m[i][j] + a.m[j][i]) * s;
    q[k] = (a.m[i][k] + a.m[k][i]) * s;
    return cQuat(q[0], q[1], q[2], q[3]);
}

cAngles cMat3::ToAngles() const {
    const float s = -m[0][2];
    float Yaw;
    // m[0][2] of a RotationXYZ matrix is minus the sine of the yaw. Rounding can push it past 1,
    // where asin has no result.
    if (s <= -1.0f) {
        Yaw = -cMath::HalfPi * cMath::DegsPerRad;
    } else if (s >= 1.0f) {
        Yaw = cMath::HalfPi * cMath::DegsPerRad;
    } else {
        Yaw = std::asin(s) * cMath::DegsPerRad;
    }
    // At yaw +-90 the elements used by the general case vanish, and row 1 holds only pitch minus
    // roll (at 90) or pitch plus roll (at -90).
    if (Yaw >= 90.0f) return cAngles(std::atan2(m[1][0], m[1][1]) * cMath::DegsPerRad, Yaw, 0.0f);
    if (Yaw <= -90.0f) return cAngles(std::atan2(-m[1][0], m[1][1]) * cMath::DegsPerRad, Yaw, 0.0f);
    return cAngles(std::atan2(m[1][2], m[2][2]) * cMath::DegsPerRad, Yaw,
                   std::atan2(m[0][1], m[0][0]) * cMath::DegsPerRad);
}

} // namespace comms
