/*
 * Implements cVec3 normalisation, interpolation, clean-up of near-axis normals, matrix transforms,
 * conversion to angles and perpendiculars, and random directions, plus the text form of cVec4.
 * Vectors are rows multiplied from the left, so translation sits in row 3 of a cMat4. The list
 * transforms forward to the array ones, which apply the single-vector versions in place. Angles
 * are passed on in degrees, while the inverse trigonometric functions work in radians, so each
 * result is converted on the way.
 */
#include "comms/core/cVec3.h"

#include "comms/core/cAngles.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cQuat.h"
#include "comms/core/cRotation.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec4.h"

#include <cmath>
#include <type_traits>

namespace comms {

// ToString passes &x as an array of floats, which needs the components to lie without gaps.
static_assert(sizeof(cVec3) == 3 * sizeof(float) && std::is_trivially_copyable_v<cVec3> &&
                  std::is_standard_layout_v<cVec3>,
              "an array of cVec3 is a flat float array");
static_assert(sizeof(cVec4) == 4 * sizeof(float) && std::is_trivially_copyable_v<cVec4> &&
                  std::is_standard_layout_v<cVec4>,
              "an array of cVec4 is a flat float array");
static_assert(sizeof(cVec<float, 5>) == 5 * sizeof(float) && sizeof(cVec<int, 3>) == 3 * sizeof(int) &&
                  sizeof(cVec<cVec3, 2>) == 6 * sizeof(float),
              "cVec holds its components and nothing else");

float cVec3::Normalize() {
    const float L = Length();
    // A zero vector stays zero and returns 0, so the caller can detect it.
    if (L > 0.0f) *this *= 1.0f / L;
    return L;
}

cVec3 cVec3::Truncate(const cVec3 &v, float MaxLength) {
    // Needed before the squared comparison, where a negative limit would look positive.
    if (MaxLength <= 0.0f) return Zero;
    const float LenSq = v.LengthSq();
    if (LenSq <= MaxLength * MaxLength) return v;
    // The root is taken only when shortening is needed: (3, 4, 0) with a limit of 2 is scaled by
    // 2/5 to (1.2, 1.6, 0).
    return v * (MaxLength / std::sqrt(LenSq));
}

cVec3 cVec3::Normalize(const cVec3 &v) {
    cVec3 r = v;
    r.Normalize();
    return r;
}

float cVec3::NormalizeSafe(const cVec3 &Fallback) {
    const float L = Length();
    if (L > 0.0f) {
        *this *= 1.0f / L;
        return L;
    }
    *this = Fallback;
    return 0.0f;
}

cVec3 cVec3::Slerp(const cVec3 &a, const cVec3 &b, float t) {
    if (t <= 0.0f) return a;
    if (t >= 1.0f) return b;
    const float d = Dot(a, b);
    float wa, wb;
    // Expects unit vectors, as the dot product is used as a cosine. Nearly equal directions take
    // the linear weights, because the sine below would approach zero. At 90 degrees and t = 0.5
    // both weights are about 0.7071.
    if (1.0f - d > cMath::Epsilon) {
        const float Theta = d <= -1.0f ? cMath::Pi : std::acos(d);
        const float s = std::sin(Theta);
        wa = std::sin((1.0f - t) * Theta) / s;
        wb = std::sin(t * Theta) / s;
    } else {
        wa = 1.0f - t;
        wb = t;
    }
    return a * wa + b * wb;
}

float cVec3::Angle(const cVec3 &a, const cVec3 &b) {
    const float c = Dot(a, b) / (a.Length() * b.Length());
    // Rounding can carry the cosine just past +-1, where acos has no value.
    if (c <= -1.0f) return cMath::Pi * cMath::DegsPerRad;
    if (c >= 1.0f) return 0.0f;
    return std::acos(c) * cMath::DegsPerRad;
}

bool cVec3::FixDegenerateNormal() {
    const int NonZero = (x != 0.0f) + (y != 0.0f) + (z != 0.0f);
    if (NonZero == 0) {
        *this = AxisNegZ;
        return true;
    }
    if (NonZero == 1) {
        // The only non-zero component snaps to a unit axis whatever its size: (0, 0.3, 0) becomes
        // (0, 1, 0).
        float &c = x != 0.0f ? x : (y != 0.0f ? y : z);
        if (c == 1.0f || c == -1.0f) return false;
        c = c > 0.0f ? 1.0f : -1.0f;
        return true;
    }
    // At least two components are non-zero here, so clearing the others is a real change: (1,
    // 0.001, 0) becomes (1, 0, 0). The comparison is exact; FixDenormals is the one with a
    // tolerance.
    if (std::fabs(x) == 1.0f) {
        y = z = 0.0f;
    } else if (std::fabs(y) == 1.0f) {
        x = z = 0.0f;
    } else if (std::fabs(z) == 1.0f) {
        x = y = 0.0f;
    } else {
        return false;
    }
    return true;
}

bool cVec3::FixDenormals() {
    bool Changed = false;
    for (int i = 0; i < 3; i++) {
        // Components are snapped one by one, first to 0 and then to +-1, and the vector is not
        // normalised again afterwards.
        if (std::fabs((*this)[i]) <= cMath::Epsilon) {
            (*this)[i] = 0.0f;
            Changed = true;
        }
    }
    for (int i = 0; i < 3; i++) {
        float &c = (*this)[i];
        if (std::fabs(std::fabs(c) - 1.0f) <= cMath::Epsilon) {
            c = c < 0.0f ? -1.0f : 1.0f;
            Changed = true;
        }
    }
    return Changed;
}

cVec3 cVec3::Transform(const cVec3 &v, const cMat3 &M) {
    return cVec3(v.x * M.m[0][0] + v.y * M.m[1][0] + v.z * M.m[2][0],
                 v.x * M.m[0][1] + v.y * M.m[1][1] + v.z * M.m[2][1],
                 v.x * M.m[0][2] + v.y * M.m[1][2] + v.z * M.m[2][2]);
}

cVec3 cVec3::TransformNormal(const cVec3 &v, const cMat4 &M) {
    // Row 3 is left out, so translation has no effect on directions. The result is not normalised,
    // so a scale in M changes its length.
    return cVec3(v.x * M.m[0][0] + v.y * M.m[1][0] + v.z * M.m[2][0],
                 v.x * M.m[0][1] + v.y * M.m[1][1] + v.z * M.m[2][1],
                 v.x * M.m[0][2] + v.y * M.m[1][2] + v.z * M.m[2][2]);
}

cVec3 cVec3::TransformCoordinate(const cVec3 &p, const cMat4 &M) {
    const cVec3 r(p.x * M.m[0][0] + p.y * M.m[1][0] + p.z * M.m[2][0] + M.m[3][0],
                  p.x * M.m[0][1] + p.y * M.m[1][1] + p.z * M.m[2][1] + M.m[3][1],
                  p.x * M.m[0][2] + p.y * M.m[1][2] + p.z * M.m[2][2] + M.m[3][2]);
    const float W = p.x * M.m[0][3] + p.y * M.m[1][3] + p.z * M.m[2][3] + M.m[3][3];
    // Matrices without projection normally give exactly 1 here and skip the division.
    if (W == 1.0f) return r;
    return r * (1.0f / W);
}

void cVec3::TransformCoordinate(cList<cVec3> &Points, const cMat4 &M) {
    TransformCoordinate(Points.ToPtr(), Points.Count(), M);
}

void cVec3::TransformNormal(cList<cVec3> &Vectors, const cMat4 &M) {
    TransformNormal(Vectors.ToPtr(), Vectors.Count(), M);
}

void cVec3::TransformCoordinate(cVec3 *Points, int Count, const cMat4 &M) {
    // The single-vector version returns a new value, so each element is fully read before it is
    // overwritten.
    for (int i = 0; i < Count; i++) Points[i] = TransformCoordinate(Points[i], M);
}

void cVec3::TransformNormal(cVec3 *Vectors, int Count, const cMat4 &M) {
    for (int i = 0; i < Count; i++) Vectors[i] = TransformNormal(Vectors[i], M);
}

void cVec3::ToPerps(cVec3 &First, cVec3 &Second) const {
    float Yaw = 0.0f;
    // A vertical vector has no heading, and Angle would divide by its zero length, so Yaw stays 0.
    // For (1, 0, 0) Yaw is 90 and Pitch 0.
    if (std::sqrt(x * x + z * z) != 0.0f) Yaw = cVec2::Angle(cVec2(x, z), cVec2::AxisY);
    // The vector itself must be non-zero, but need not be of unit length.
    const float s = y / Length();
    float Pitch;
    if (s <= -1.0f) {
        Pitch = -cMath::HalfPi;
    } else if (s >= 1.0f) {
        Pitch = cMath::HalfPi;
    } else {
        Pitch = std::asin(s);
    }
    // Yaw is already in degrees, Pitch still in radians. The results are the first two columns of
    // this rotation, hence unit length and perpendicular to each other.
    const cMat3 M = cMat3::RotationY(-Yaw) * cMat3::RotationX(Pitch * cMath::DegsPerRad);
    First = cVec3(M.m[0][0], M.m[1][0], M.m[2][0]);
    Second = cVec3(M.m[0][1], M.m[1][1], M.m[2][1]);
}

cVec3 cVec3::ToPerp() const {
    cVec3 First, Second;
    ToPerps(First, Second);
    return First;
}

cAngles cVec3::ToAngles() const {
    float Pitch;
    // Expects a unit vector, since y is taken directly as the sine of the pitch; the limits catch
    // rounding past +-1.
    if (y <= -1.0f) {
        Pitch = -90.0f;
    } else if (y >= 1.0f) {
        Pitch = 90.0f;
    } else {
        Pitch = std::asin(y) * cMath::DegsPerRad;
    }
    // Straight up or down the heading is undefined and set to 0. Yaw is 0 along -z and 90 along
    // -x.
    const float Yaw = (Pitch >= 90.0f || Pitch <= -90.0f) ? 0.0f : std::atan2(-x, -z) * cMath::DegsPerRad;
    return cAngles(Pitch, Yaw, 0.0f);
}

void cVec3::Rotate(const cRotation &r) {
    *this = Transform(*this - r.Center, r.ToMat3()) + r.Center;
}

cVec3 cVec3::Rotate(const cVec3 &V, const cQuat &Q) { return Transform(V, Q.ToMat3()); }

cVec3 cVec3::RandRange1() {
    // One statement per draw keeps the order x, y, z, so a given random sequence gives the same
    // vector.
    const float X = cMath::RandRange1();
    const float Y = cMath::RandRange1();
    const float Z = cMath::RandRange1();
    return cVec3(X, Y, Z);
}

cVec3 cVec3::RandNormal() {
    for (;;) {
        const cVec3 v = RandRange1();
        const float q = v.LengthSq();
        // Keeping only points inside the unit ball makes the directions uniform; a cube would
        // favour its corners. About 52% of draws pass.
        if (q >= cMath::Epsilon && q <= 1.0f) return v * (1.0f / std::sqrt(q));
    }
}

cStr cVec3::ToString(int Decimals) const { return cStr::ToString(&x, 3, Decimals, " "); }

cStr cVec4::ToString(int Decimals) const { return cStr::ToString(&x, 4, Decimals, " "); }

} // namespace comms
