// comms::cAngles: Euler angles in degrees, three floats Pitch (about X), Yaw (about Y) and
// Roll (about Z) in this order. They stand for RotationXYZ(Pitch, Yaw, Roll): pitch acts
// first, then yaw, then roll. All zero looks down -Z with +Y up; positive pitch lifts the
// view towards +Y, positive yaw turns it from -Z towards -X.
#pragma once

#include "comms/core/cVec3.h"

namespace comms {

class cMat3;
class cMat4;
class cQuat;
class cStr;

class cAngles {
public:
    float Pitch, Yaw, Roll;

    cAngles() = default;
    constexpr cAngles(float P, float Y, float R) : Pitch(P), Yaw(Y), Roll(R) {}

    float &operator[](int i) { return (&Pitch)[i]; }
    const float &operator[](int i) const { return (&Pitch)[i]; }
    bool operator==(const cAngles &b) const { return Pitch == b.Pitch && Yaw == b.Yaw && Roll == b.Roll; }
    bool operator!=(const cAngles &b) const { return !(*this == b); }

    cMat3 ToMat3() const;
    cMat4 ToMat4() const;
    cQuat ToQuat() const;
    cVec3 ToForward() const;
    // Writes forward, right and up where the pointer is not null.
    void ToVectors(cVec3 *Forward, cVec3 *Right, cVec3 *Up) const;

    // Wraps every angle into [0, 360).
    void Normalize360();
    // Wraps every angle into (-180, 180].
    void Normalize180();
    // Brings A and B into (-180, 180], then moves each angle of B to within 180 of A's, so
    // that interpolating the components takes the short way (B may leave the range).
    static void EnsureShortestPath(cAngles *A, cAngles *B);

    // Pitch Yaw Roll fixed-point with Decimals digits, one blank between.
    cStr ToString(int Decimals) const;

    static const cAngles Zero;
};

inline constexpr cAngles cAngles::Zero{0.0f, 0.0f, 0.0f};

static_assert(sizeof(cAngles) == 3 * sizeof(float), "cAngles is three floats");

} // namespace comms
