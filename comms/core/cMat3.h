// comms::cMat3: a 3 x 3 float matrix, nine floats row after row and nothing else.
//
// Convention of every engine matrix: points are row vectors multiplied from the left,
// v' = v·M, so A·B applies A first. The rows of a rotation are the images of the axes;
// read as a basis, row 0 is right, row 1 up and row 2 backward (forward = -row 2), so the
// identity looks down -Z with +Y up. Angles are degrees, positive counter-clockwise seen
// from the positive end of the axis. The default constructor leaves the elements
// uninitialised.
#pragma once

#include "comms/core/cVec3.h"

namespace comms {

class cVec2;
class cQuat;

class cMat3 {
public:
    float m[3][3];

    cMat3() = default;
    constexpr cMat3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                    float m22)
        : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}

    cVec3 GetRow(int r) const { return cVec3(m[r][0], m[r][1], m[r][2]); }
    void SetRow(int r, const cVec3 &v) { m[r][0] = v.x; m[r][1] = v.y; m[r][2] = v.z; }

    // A·B.
    static cMat3 Mul(const cMat3 &a, const cMat3 &b);
    // This matrix becomes this·B.
    void Mul(const cMat3 &b);
    cMat3 operator*(const cMat3 &b) const { return Mul(*this, b); }
    bool operator==(const cMat3 &b) const;

    // Writes the inverse of M to Result (which may be &M) and answers true; answers false
    // and leaves Result untouched when |det| <= cMath::MatrixInvertEpsilon.
    static bool Invert(const cMat3 &M, cMat3 *Result);
    float Determinant() const;

    static cMat3 Scaling(float s);
    static cMat3 Scaling(float sx, float sy);
    static cMat3 Scaling(float sx, float sy, float sz);
    static cMat3 Scaling(const cVec2 &s);
    static cMat3 Scaling(const cVec3 &s);
    static cMat3 RotationX(float Degrees);
    static cMat3 RotationY(float Degrees);
    static cMat3 RotationZ(float Degrees);
    // RotationX(ax)·RotationY(ay)·RotationZ(az): X acts first.
    static cMat3 RotationXYZ(float ax, float ay, float az);
    // About a unit axis through the origin; the axis is not normalised.
    static cMat3 Rotation(const cVec3 &Axis, float Degrees);

    // Rows right, up, -forward.
    static cMat3 FromVectors(const cVec3 &Forward, const cVec3 &Right, const cVec3 &Up);
    // Writes forward (-row 2), right (row 0) and up (row 1) where the pointer is not null.
    void ToVectors(cVec3 *Forward, cVec3 *Right, cVec3 *Up) const;
    cVec3 ToForward() const { return -GetRow(2); }
    cVec3 ToRight() const { return GetRow(0); }
    cVec3 ToUp() const { return GetRow(1); }
    // Row 0 normalised, row 2 = row 0 x row 1, row 1 = row 2 x row 0, each normalised (a zero
    // row stays zero).
    void OrthoNormalize();

    // The quaternion of the rotation part (of an orthonormalised copy).
    cQuat ToQuat() const;
    // The angles whose RotationXYZ is this rotation; at yaw +-90 the roll is folded into
    // the pitch.
    cAngles ToAngles() const;

    static const cMat3 Zero, Identity;
};

inline constexpr cMat3 cMat3::Zero{0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr cMat3 cMat3::Identity{1, 0, 0, 0, 1, 0, 0, 0, 1};

static_assert(sizeof(cMat3) == 9 * sizeof(float), "cMat3 is nine floats");

} // namespace comms
