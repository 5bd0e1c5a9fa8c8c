// comms::cMat4: a 4 x 4 float matrix, sixteen floats row after row and nothing else.
//
// Same convention as cMat3 (row vectors, v' = v·M, A·B applies A first); the translation
// is row 3 and an affine matrix has column 3 = (0, 0, 0, 1). A cMat3 placed in a cMat4
// fills the upper-left block with zero translation and m33 = 1.
//
// Camera builders: view space is right-handed with the camera at the origin looking down
// -Z, +Y up; clip = (x, y, z, 1)·P. Perspective builders give depth -1 (near) to +1 (far),
// orthographic ones 0 (near) to 1 (far). Angles are degrees, the field of view is
// vertical, aspect is width over height, near and far are positive distances. The
// builders do not guard their divisions: callers pass a field of view in (0, 180), a
// non-zero aspect and distinct planes. The default constructor leaves the elements
// uninitialised.
#pragma once

#include "comms/core/cMat3.h"

namespace comms {

class cBounds;

class cMat4 {
public:
    float m[4][4];

    cMat4() = default;
    constexpr cMat4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                    float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}
    // The block in the upper-left corner, zero translation, m33 = 1.
    explicit constexpr cMat4(const cMat3 &b)
        : m{{b.m[0][0], b.m[0][1], b.m[0][2], 0.0f},
            {b.m[1][0], b.m[1][1], b.m[1][2], 0.0f},
            {b.m[2][0], b.m[2][1], b.m[2][2], 0.0f},
            {0.0f, 0.0f, 0.0f, 1.0f}} {}

    // The upper-left 3 x 3 block.
    cMat3 ToMat3() const;

    // A·B.
    static cMat4 Mul(const cMat4 &a, const cMat4 &b);
    // This matrix becomes this·B.
    void Mul(const cMat4 &b);
    cMat4 operator*(const cMat4 &b) const { return Mul(*this, b); }
    bool operator==(const cMat4 &b) const;

    // Writes the inverse of M to Result (which may be &M) and answers true; answers false
    // and leaves Result untouched when |det| <= cMath::MatrixInvertEpsilon.
    static bool Invert(const cMat4 &M, cMat4 *Result);
    float Determinant() const;
    // Transposes in place; answers this matrix.
    cMat4 &Transpose();
    // True when no element pair differs by more than Tolerance (commonly
    // cMath::MatrixEpsilon).
    static bool Equals(const cMat4 &a, const cMat4 &b, float Tolerance);

    static cMat4 Scaling(float s);
    static cMat4 Scaling(float sx, float sy);
    static cMat4 Scaling(float sx, float sy, float sz);
    static cMat4 Scaling(const cVec2 &s);
    static cMat4 Scaling(const cVec3 &s);
    // Translation(-c)·Scaling(f)·Translation(c); the 2D forms scale about (cx, cy, 0) and
    // keep z.
    static cMat4 ScalingAt(const cVec3 &Center, const cVec3 &Factors);
    static cMat4 ScalingAt(const cVec3 &Center, float s);
    static cMat4 ScalingAt(const cVec3 &Center, float sx, float sy, float sz);
    static cMat4 ScalingAt(const cVec2 &Center, const cVec2 &Factors);
    static cMat4 ScalingAt(const cVec2 &Center, float s);
    static cMat4 ScalingAt(const cVec2 &Center, float sx, float sy);
    static cMat4 ScalingAt(float cx, float cy, float sx, float sy);
    static cMat4 ScalingAt(float cx, float cy, float s);
    static cMat4 Translation(const cVec3 &t);
    static cMat4 Translation(float x, float y, float z);
    static cMat4 Translation(const cVec2 &t);
    static cMat4 Translation(float x, float y);
    static cMat4 RotationX(float Degrees);
    static cMat4 RotationY(float Degrees);
    static cMat4 RotationZ(float Degrees);
    static cMat4 RotationXYZ(float ax, float ay, float az);
    static cMat4 Rotation(const cVec3 &Axis, float Degrees);
    // Translation(-c)·Rotation(Axis, Degrees)·Translation(c); the 2D form turns about Z.
    static cMat4 RotationAt(const cVec3 &Center, const cVec3 &Axis, float Degrees);
    static cMat4 RotationAt(const cVec2 &Center, float Degrees);

    // The inverse transpose of the upper-left block, or the identity when it is singular.
    cMat3 ToNormalMatrix() const;
    // The quaternion of the upper-left block.
    cQuat ToQuat() const;
    // The lengths of the x, y, z parts of rows 0, 1 and 2: the scale factors of an affine
    // matrix without shear.
    cVec3 GetScaling() const;

    static cMat4 Perspective(float FovY, float Aspect, float Near, float Far);
    // No far plane: infinitely distant points approach depth 1 - Epsilon.
    static cMat4 PerspectiveInf(float FovY, float Aspect, float Near);
    // Centred on the Z axis.
    static cMat4 Ortho(float Width, float Height, float Near, float Far);
    static cMat4 Ortho(float Left, float Right, float Bottom, float Top, float Near, float Far);
    // The box as it lies in view space: its x and y span the view, its face at the larger z
    // is the near plane.
    static cMat4 Ortho(const cBounds &Box);
    // The view from Eye towards Target times Perspective(...). Target must differ from Eye
    // and the view must not be parallel to the Y axis.
    static cMat4 LookAtViewProjection(const cVec3 &Eye, const cVec3 &Target, float FovY, float Aspect, float Near,
                                      float Far);
    // A square 90-degree view (near 0.01) from Eye through cube face 0 to 5, oriented for the
    // installed render backend (RenderType): 1 the OpenGL layout, 2 the other API's layout,
    // anything else looks down -Z. A face outside 0 to 5 logs an error and looks down -Z.
    static cMat4 CubeViewProjection(const cVec3 &Eye, int Face, float Far);

    // The type of the installed render backend (0 none, 1 OpenGL, 2 the other API). The core
    // sits below the renderer, which installs its own query here at start-up; the default
    // answers 0.
    static int (*RenderType)();
    // Puts RenderType back to its default.
    static void ResetAll();

    static const cMat4 Zero, Identity;
};

inline constexpr cMat4 cMat4::Zero{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr cMat4 cMat4::Identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

static_assert(sizeof(cMat4) == 16 * sizeof(float), "cMat4 is sixteen floats");

} // namespace comms
