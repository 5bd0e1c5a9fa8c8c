// comms::cRotation: a rotation by Angle degrees about the unit Axis through Center; it maps
// p to (p - Center)·R + Center with R = cMat3::Rotation(Axis, Angle).
//
// R is computed on first use and kept, so rotating many points costs one sine and cosine.
// The cache is filled through const access: share a rotation between threads only after
// ToMat3 has run once. After changing Axis or Angle call ClearCache (the wrapping of
// Normalize360/180 keeps the rotation the same and keeps the cache).
#pragma once

#include "comms/core/cMat3.h"

namespace comms {

class cMat4;
class cQuat;

class cRotation {
public:
    cVec3 Center = cVec3::Zero;
    cVec3 Axis = cVec3::AxisZ;
    float Angle = 0.0f;

    cRotation() = default;
    cRotation(const cVec3 &C, const cVec3 &A, float Degrees) : Center(C), Axis(A), Angle(Degrees) {}

    // The cached matrix, computed when the cache is empty.
    const cMat3 &ToMat3() const;
    // The cached matrix with zero translation; Center does not enter.
    cMat4 ToMat4() const;
    cQuat ToQuat() const;
    cAngles ToAngles() const;
    // Axis times the full angle in radians.
    cVec3 ToAngularVelocity() const;

    // Wraps Angle into [0, 360] (360 stays 360) and returns this rotation.
    cRotation &Normalize360();
    // Wraps Angle into (-180, 180] and returns this rotation.
    cRotation &Normalize180();

    bool IsCached() const { return m_Cached; }
    void ClearCache() { m_Cached = false; }

private:
    mutable cMat3 m_Matrix = cMat3::Identity;
    mutable bool m_Cached = false;
};

} // namespace comms
