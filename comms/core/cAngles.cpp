/*
 * Converts Euler angles to other rotation forms and wraps them into ranges. ToMat3 alone fixes the
 * rotation order, and the other conversions go through it; EnsureShortestPath builds on
 * Normalize180, and that on Normalize360.
 */
#include "comms/core/cAngles.h"

#include "comms/core/cMat4.h"
#include "comms/core/cQuat.h"
#include "comms/core/cStr.h"

#include <type_traits>

namespace comms {

static_assert(std::is_trivially_copyable_v<cAngles> && std::is_standard_layout_v<cAngles>, "cAngles is plain data");

cMat3 cAngles::ToMat3() const { return cMat3::RotationXYZ(Pitch, Yaw, Roll); }
cMat4 cAngles::ToMat4() const { return cMat4(ToMat3()); }
cQuat cAngles::ToQuat() const { return ToMat3().ToQuat(); }
cVec3 cAngles::ToForward() const { return ToMat3().ToForward(); }
void cAngles::ToVectors(cVec3 *Forward, cVec3 *Right, cVec3 *Up) const { ToMat3().ToVectors(Forward, Right, Up); }

void cAngles::Normalize360() {
    for (int i = 0; i < 3; i++) {
        // Rounding of the wrap can still leave exactly 360 or a tiny negative.
        float c = cMath::AngleNormalize360((*this)[i]);
        if (c >= 360.0f) c -= 360.0f;
        if (c < 0.0f) c += 360.0f;
        (*this)[i] = c;
    }
}

void cAngles::Normalize180() {
    Normalize360();
    for (int i = 0; i < 3; i++) {
        // After Normalize360 one subtraction is enough: 270 becomes -90, while 180 stays.
        if ((*this)[i] > 180.0f) (*this)[i] -= 360.0f;
    }
}

void cAngles::EnsureShortestPath(cAngles *A, cAngles *B) {
    A->Normalize180();
    B->Normalize180();
    for (int i = 0; i < 3; i++) {
        // With A at 170 and B at -170 the difference wraps to 20, so B becomes 190 and the turn is
        // 20 degrees instead of 340.
        float d = cMath::AngleNormalize360((*B)[i] - (*A)[i]);
        if (d > 180.0f) d -= 360.0f;
        (*B)[i] = (*A)[i] + d;
    }
}

cStr cAngles::ToString(int Decimals) const { return cStr::ToString(&Pitch, 3, Decimals, " "); }

} // namespace comms
