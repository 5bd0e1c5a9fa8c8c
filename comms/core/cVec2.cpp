/*
 * Implements the longer cVec2 operations: signed angles, segment tests, rounding, projection,
 * random directions and text. The geometry rests on two products: the cross product gives side and
 * parallelism, the dot product gives angle and projection.
 */
#include "comms/core/cVec2.h"

#include "comms/core/cMat4.h"
#include "comms/core/cStr.h"

#include <cmath>
#include <type_traits>

namespace comms {

static_assert(sizeof(cVec2) == 2 * sizeof(float) && std::is_trivially_copyable_v<cVec2> &&
                  std::is_standard_layout_v<cVec2>,
              "an array of cVec2 is a flat float array");

float cVec2::Angle(const cVec2 &a, const cVec2 &b) {
    const float s = a.x * b.y - b.x * a.y;
    // A zero cross product counts as positive, which makes opposite vectors +180. From (1, 0) to
    // (0, -1), s is -1 and c is 0, so the angle is -90.
    const float Sign = s >= 0.0f ? 1.0f : -1.0f;
    const float c = Dot(a, b) / (a.Length() * b.Length());
    float Theta;
    if (c <= -1.0f) {
        Theta = cMath::Pi;
    } else if (c >= 1.0f) {
        Theta = 0.0f;
    } else {
        Theta = std::acos(c);
    }
    return Sign * Theta * cMath::DegsPerRad;
}

bool cVec2::SegIntersection(const cVec2 &a0, const cVec2 &a1, const cVec2 &b0, const cVec2 &b1, float *Ua,
                            float *Ub) {
    const cVec2 dA = a1 - a0, dB = b1 - b0;
    // Zero for parallel directions. For (0,0)-(2,0) and (1,-1)-(1,1) it is 4, and both parameters
    // come out as 0.5.
    const float Den = dA.x * dB.y - dA.y * dB.x;
    if (Den == 0.0f) return false;
    const float ua = (dB.x * (a0.y - b0.y) - dB.y * (a0.x - b0.x)) / Den;
    if (ua < 0.0f || ua > 1.0f) return false;
    const float ub = (dA.x * (a0.y - b0.y) - dA.y * (a0.x - b0.x)) / Den;
    if (ub < 0.0f || ub > 1.0f) return false;
    if (Ua) *Ua = ua;
    if (Ub) *Ub = ub;
    return true;
}

float cVec2::DistanceToLineSegSq(const cVec2 &a, const cVec2 &b, float *T) const {
    const cVec2 d = b - a;
    const float L = d.LengthSq();
    const float t = L < cMath::Epsilon ? 0.5f : Dot(*this - a, d) / L;
    // Stored before the end cases: for the segment (0,0)-(4,0) and the point (6,3), T is 1.5 and
    // the result is 13, measured to b.
    if (T) *T = t;
    if (t <= 0.0f) return (*this - a).LengthSq();
    if (t >= 1.0f) return (*this - b).LengthSq();
    return (*this - (a + d * t)).LengthSq();
}

void cVec2::Round() {
    x = std::floor(x + 0.5f);
    y = std::floor(y + 0.5f);
}

cVec2 cVec2::ToRound() const {
    cVec2 r = *this;
    r.Round();
    return r;
}

cVec2 cVec2::TransformCoordinate(const cVec2 &p, const cMat4 &M) {
    const float X = p.x * M.m[0][0] + p.y * M.m[1][0] + M.m[3][0];
    const float Y = p.x * M.m[0][1] + p.y * M.m[1][1] + M.m[3][1];
    const float W = p.x * M.m[0][3] + p.y * M.m[1][3] + M.m[3][3];
    if (W == 1.0f) return cVec2(X, Y);
    const float InvW = 1.0f / W;
    return cVec2(X * InvW, Y * InvW);
}

cVec2 cVec2::RandRange1() {
    // Separate statements fix the order of the draws; the evaluation order of constructor
    // arguments is unspecified.
    const float X = cMath::RandRange1();
    const float Y = cMath::RandRange1();
    return cVec2(X, Y);
}

cVec2 cVec2::RandNormal() {
    for (;;) {
        const cVec2 v = RandRange1();
        const float q = v.LengthSq();
        // Points outside the unit circle would favour the diagonals, and very short ones would
        // scale badly. About 79% of draws pass.
        if (q >= cMath::Epsilon && q <= 1.0f) return v * (1.0f / std::sqrt(q));
    }
}

cStr cVec2::ToString(int Decimals) const { return cStr::ToString(&x, 2, Decimals, " "); }

cStr &operator<<(cStr &s, const cVec2 &v) {
    s.Append(v.ToString(2));
    return s;
}

} // namespace comms
