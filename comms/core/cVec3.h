// comms::cVec3: the engine's 3D float vector, the currency of all 3D work (positions,
// directions, normals). Exactly three floats x, y, z and nothing else, so an array of
// cVec3 is a flat float array. Right-handed coordinates with +Y up. No invariant: any
// floats, zero length included; operations that need a unit vector say so and do not
// normalise their inputs. The default constructor leaves the components uninitialised.
#pragma once

#include "comms/core/cMath.h"

namespace comms {

class cVec4;
class cMat3;
class cMat4;
class cAngles;
class cRotation;
class cQuat;
class cStr;
template <class T> class cList;

class cVec3 {
public:
    float x, y, z;

    cVec3() = default;
    constexpr cVec3(float X, float Y, float Z) : x(X), y(Y), z(Z) {}

    // The homogeneous point divided by its w (w is not tested; defined in cVec4.h).
    cVec3 &operator=(const cVec4 &h);

    float &operator[](int i) { return (&x)[i]; }
    const float &operator[](int i) const { return (&x)[i]; }

    cVec3 operator-() const { return cVec3(-x, -y, -z); }
    cVec3 operator+(const cVec3 &b) const { return cVec3(x + b.x, y + b.y, z + b.z); }
    cVec3 operator-(const cVec3 &b) const { return cVec3(x - b.x, y - b.y, z - b.z); }
    cVec3 operator*(float s) const { return cVec3(x * s, y * s, z * s); }
    cVec3 operator/(float s) const { return cVec3(x / s, y / s, z / s); }
    cVec3 &operator+=(const cVec3 &b) { x += b.x; y += b.y; z += b.z; return *this; }
    cVec3 &operator-=(const cVec3 &b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
    cVec3 &operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    cVec3 &operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    bool operator==(const cVec3 &b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const cVec3 &b) const { return !(*this == b); }

    static float Dot(const cVec3 &a, const cVec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Right-handed: Cross(AxisX, AxisY) = AxisZ.
    static cVec3 Cross(const cVec3 &a, const cVec3 &b) {
        return cVec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    }
    float LengthSq() const { return x * x + y * y + z * z; }
    float Length() const { return __builtin_sqrtf(LengthSq()); }

    // Makes the vector unit length and returns the former length. A zero vector stays zero
    // and the result is 0.
    float Normalize();
    // The unit vector of v; v itself when its length is not above 0.
    static cVec3 Normalize(const cVec3 &v);
    // As Normalize(), but a zero vector becomes Fallback (taken as it is, not normalised)
    // and the result is 0.
    float NormalizeSafe(const cVec3 &Fallback);

    // v scaled down to MaxLength when longer; the zero vector when MaxLength <= 0.
    static cVec3 Truncate(const cVec3 &v, float MaxLength);

    // Spherical interpolation of unit vectors a and b; t <= 0 gives a, t >= 1 gives b, nearly
    // equal directions interpolate linearly. Nothing is normalised.
    static cVec3 Slerp(const cVec3 &a, const cVec3 &b, float t);

    // The angle between a and b in degrees, 0 to 180; neither need be unit length. Not a
    // number when either has zero length.
    static float Angle(const cVec3 &a, const cVec3 &b);

    // Snaps a nearly axis-aligned normal (exact comparisons): a single non-zero component
    // becomes +-1, a zero vector becomes (0, 0, -1), and a component of exactly +-1 zeroes
    // the others (checked in the order x, y, z). True when a component was written.
    bool FixDegenerateNormal();
    // Components within Epsilon of 0 become 0, then those within Epsilon of +-1 become +-1.
    // True when a component was written.
    bool FixDenormals();

    // v times the 3 x 3 matrix.
    static cVec3 Transform(const cVec3 &v, const cMat3 &M);
    // v times the upper-left 3 x 3 block: no translation, no renormalisation.
    static cVec3 TransformNormal(const cVec3 &v, const cMat4 &M);
    // (x, y, z, 1) times M, divided by w unless w is exactly 1 (w = 0 is not tested).
    static cVec3 TransformCoordinate(const cVec3 &p, const cMat4 &M);
    // In-place forms over a list or over the first Count vectors of an array.
    static void TransformCoordinate(cList<cVec3> &Points, const cMat4 &M);
    static void TransformNormal(cList<cVec3> &Vectors, const cMat4 &M);
    static void TransformCoordinate(cVec3 *Points, int Count, const cMat4 &M);
    static void TransformNormal(cVec3 *Vectors, int Count, const cMat4 &M);

    // Two unit vectors perpendicular to this direction and to each other: the first lies in
    // the XZ plane and First x Second points along this. The direction must not be zero.
    void ToPerps(cVec3 &First, cVec3 &Second) const;
    cVec3 ToPerp() const;

    // The angles (roll 0) whose forward direction is this unit vector (not normalised).
    cAngles ToAngles() const;
    // Rotates this point in place about the rotation's centre; fills its cache when empty.
    void Rotate(const cRotation &r);
    // V times the rotation matrix of Q (Q.ToMat3(); a unit Q rotates, any other also scales).
    static cVec3 Rotate(const cVec3 &V, const cQuat &Q);

    // Components from cMath::RandRange1 in the order x, y, z: each in [-1, 1).
    static cVec3 RandRange1();
    // A uniformly distributed unit direction: RandRange1 draws are rejected until the
    // squared length lies in [Epsilon, 1], then scaled to unit length.
    static cVec3 RandNormal();

    // Fixed-point components with Decimals digits after the point, one blank between.
    cStr ToString(int Decimals) const;

    static const cVec3 Zero, One, Infinity;
    static const cVec3 AxisX, AxisY, AxisZ, AxisNegX, AxisNegY, AxisNegZ;
};

inline cVec3 operator*(float s, const cVec3 &v) { return v * s; }

inline constexpr cVec3 cVec3::Zero{0.0f, 0.0f, 0.0f};
inline constexpr cVec3 cVec3::One{1.0f, 1.0f, 1.0f};
inline constexpr cVec3 cVec3::Infinity{cMath::Infinity, cMath::Infinity, cMath::Infinity};
inline constexpr cVec3 cVec3::AxisX{1.0f, 0.0f, 0.0f};
inline constexpr cVec3 cVec3::AxisY{0.0f, 1.0f, 0.0f};
inline constexpr cVec3 cVec3::AxisZ{0.0f, 0.0f, 1.0f};
inline constexpr cVec3 cVec3::AxisNegX{-1.0f, 0.0f, 0.0f};
inline constexpr cVec3 cVec3::AxisNegY{0.0f, -1.0f, 0.0f};
inline constexpr cVec3 cVec3::AxisNegZ{0.0f, 0.0f, -1.0f};

} // namespace comms
