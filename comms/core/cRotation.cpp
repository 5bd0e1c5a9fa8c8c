/*
 * Converts an axis and an angle in degrees to other rotation forms and wraps the angle. ToMat4 and
 * ToAngles go through ToMat3 and so share its cached matrix, while ToQuat and ToAngularVelocity
 * compute from Axis and Angle on every call.
 */
#include "comms/core/cRotation.h"

#include "comms/core/cAngles.h"
#include "comms/core/cMat4.h"
#include "comms/core/cQuat.h"

#include <cmath>

namespace comms {

const cMat3 &cRotation::ToMat3() const {
    if (!m_Cached) {
        m_Matrix = cMat3::Rotation(Axis, Angle);
        m_Cached = true;
    }
    return m_Matrix;
}

cMat4 cRotation::ToMat4() const { return cMat4(ToMat3()); }

cQuat cRotation::ToQuat() const {
    const float h = Angle * cMath::RadsPerDeg * 0.5f;
    const cVec3 v = Axis * std::sin(h);
    return cQuat(v.x, v.y, v.z, std::cos(h));
}

cAngles cRotation::ToAngles() const { return ToMat3().ToAngles(); }

cVec3 cRotation::ToAngularVelocity() const { return Axis * (Angle * cMath::RadsPerDeg); }

cRotation &cRotation::Normalize360() {
    float a = Angle - std::floor(Angle / 360.0f) * 360.0f;
    if (a > 360.0f) {
        a -= 360.0f;
    } else if (a < 0.0f) {
        a += 360.0f;
    }
    Angle = a;
    return *this;
}

cRotation &cRotation::Normalize180() {
    // floor also brings negative angles into one turn: -90 gives -90 + 360 = 270, which the test
    // below turns back into -90.
    float a = Angle - std::floor(Angle / 360.0f) * 360.0f;
    if (a > 180.0f) {
        a -= 360.0f;
    } else if (a < -180.0f) {
        a += 360.0f;
    }
    Angle = a;
    return *this;
}

} // namespace comms
