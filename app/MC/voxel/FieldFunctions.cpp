// The field functions of the volume brushes, their screen modulation, falloffs and the point
// search of the filled rectangle.
#include "app/MC/voxel/FieldFunctions.h"

#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/pens/TexturePattern.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/PenSampling.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/TrajectoryMaster.h"
#include "comms/core/cMath.h"

#include <algorithm>
#include <cmath>

using comms::cList;
using comms::cVec2;
using comms::cVec3;
using GP = GeneralPen;

// Centres and radii for GetSphereSegValue3, which applies the first radius to every centre.
cList<cVec3> SpPts;
cList<float> SpRd;
float vo_Thickness = 0, vo_Mod = 1, vo_BordScale = 1, vo_xCoef = 0, vo_yCoef = 0;
bool vo_EnableBackPlane = false;

namespace {

// The nearest point of the segment globals' segment: its parameter t, the offset q from it,
// the radius R(t).
struct SegmentPoint {
    float t;
    cVec3 q;
    float R;
};

// Clamping t gives the segment round ends. The division needs a vo_SegL other than 0, and the
// offset is right only while vo_SegDir has unit length. With length 10, vo_SegR1 = 4 and vo_SegR21
// = 2, a point 5 along the segment gets t = 0.5 and R = 5.
[[gnu::always_inline]] inline SegmentPoint NearestOnSegment(const cVec3 &p) {
    const cVec3 d = p - vo_SegPos1;
    const float t = std::clamp(cVec3::Dot(d, vo_SegDir) / vo_SegL, 0.0f, 1.0f);
    return {t, d - vo_SegDir * (t * vo_SegL), vo_SegR1 + t * vo_SegR21};
}

cVec3 SegNormalAt(float t) { return FastNormalized(vo_SegN1 + vo_SegDN * t); }
float SegAspectAt(float t) { return vo_Aspect1 + t * vo_AspectD; }

// The current shape's weight; the base shape's 1 without one.
float PenShapeWeight(float u, float v) {
    BasicPenShape *Shape = GP::CurrentShapePtr;
    return Shape != nullptr ? Shape->GetWeight(u, v, 0.0f) : 1.0f;
}

// When vo_Sub is set the complement is read, so removing material is handled as growing the empty
// space. Without a current volume the answer is 0 in both modes.
float GrowDensity(const cVec3 &p, bool FromBackup) {
    if (vo_Curr == nullptr) {
        return 0.0f;
    }
    const float v = vo_Curr->GetInterpValue(p, FromBackup) / 65535.0f;
    return vo_Sub != 0 ? 1.0f - v : v;
}

float DrawingSurfaceDist(const cVec3 &p) { return cVoxelTool_Services::GetSSDist(p); }

cVec3 VoxelToWorld(const cVec3 &p) { return CurVObj != nullptr ? CurVObj->TransformPt(p) : p; }

// Step 1 to 6 of the segment brush: the point's frame and the profile height a (0 or less
// outside the footprint) and depth G.
struct SegmentProfile {
    SegmentPoint s;
    float z, rho2, a, G;
};

// The offset is split into z along the interpolated normal and a lateral part, which is measured
// in units of the local radius so that the footprint is the unit disc. R must not be 0 here; the
// callers test it afterwards.
SegmentProfile ProfileAt(const cVec3 &p) {
    SegmentProfile f;
    f.s = NearestOnSegment(p);
    const float R = f.s.R;
    const cVec3 n = SegNormalAt(f.s.t);
    f.z = cVec3::Dot(f.s.q, n);
    const cVec3 Lateral = f.s.q - n * f.z;
    const float u = cVec3::Dot(Lateral, vo_T) / R, v = cVec3::Dot(Lateral, vo_B) / R;
    f.rho2 = u * u + v * v;
    float h = 0;
    if (f.rho2 < 1) {
        h = R * PenShapeWeight(u, v);
        // Only shapes up to index 6 take the falloff. The exponent grows with its square: a
        // Falloff of 0.5 gives a power of 2.
        if (GP::CurrentShape <= 6 && GP::Falloff > 0) {
            h *= std::pow(std::max(0.0f, 1.0f - f.rho2), 8.0f * GP::Falloff * GP::Falloff);
        }
    }
    // The last term pulls the height below 0 outside the disc, where h is 0, and lowers it
    // slightly inside. With R = 10, rho2 = 0.25 and both weight and modulator 1, a is 10 - 0.25 =
    // 9.75.
    f.a = h * GetScreenModulator(p, nullptr, false) - 0.1f * f.rho2 * R;
    f.G = std::max(0.0f, SegAspectAt(f.s.t)) * f.a;
    return f;
}

float LateralRampOf(const SegmentProfile &f) {
    const float rho = f.rho2 > 0 ? 1.0f / FastInvSqrt(f.rho2) : 0.0f;
    return (1.0f - rho) * f.s.R / vo_SegBorder + 0.5f;
}

// The field is pulled, not pushed: the new density at p is the old density found at p + D. That is
// why the displacement is reversed unless soc_Subtract is set.
float GrowByPen(const cVec3 &p, bool Accumulated, bool Modulated) {
    cVec3 D = Accumulated ? TMaster.GetDispVoxA(p) * 0.33f : TMaster.GetDispSharpVox(p);
    D *= GP::DeepDegree * vo_SegR1;
    if (!soc_Subtract) {
        D = -D;
    }
    if (Modulated) {
        D *= GetScreenModulator2(VoxelToWorld(p), nullptr, false);
    }
    return GrowDensity(p + D, gpv_UseBackup);
}

// The three rectangle-plane fields end alike.
float LimitByBackPlane(float v, float d) { return vo_EnableBackPlane ? std::min(v, 0.5f - 0.25f * d) : v; }

float SelWeightOnScreen(const cVec3 &p) {
    const cVec3 s = GetWorldToScreenSpace(p);
    return GP::GetSelWeightSigned(s.x, s.y) * vo_BordScale;
}

// m of the two modulators: material, stencil and pen texture; Project maps a point into the
// space the projections take.
template <class F> float PenModulation(const cVec3 &p, const cVec3 *Second, F &&Project) {
    float m = 1;
    cVec3 uv(0, 0, 0), uv2(0, 0, 0);
    const bool Material = GP::CurrentPen != 0 && GP::CurrentPenPtr != nullptr;
    if (Material) {
        uv = Project(p);
        TransMtl.ToUV(uv, nullptr);
        if (Second != nullptr) {
            uv2 = Project(*Second);
            TransMtl.ToUV(uv2, nullptr);
            uv2.z = 0.5f; // the two positions weigh alike
        }
    }
    const TextureMask *Mask = GP::CurrentPatternPtr;
    if (Mask != nullptr && Mask->Pattern != nullptr) {
        cVec3 s = Project(p);
        TransMask.ToUV(s, nullptr);
        m = Mask->Pattern->getPixelUV(s.x, s.y).y / 255.0f;
        if (GP::InvertMask) {
            m = 1.0f - m;
        }
    }
    const TexturePattern *Tex = Material ? MaterialSlot(0) : nullptr;
    if (Tex != nullptr && Tex->getWidth() > 0) {
        const float g = Second != nullptr ? Tex->getPixelUV2(uv, uv2).y : Tex->getPixelUV(uv.x, uv.y).y;
        m *= (g - Tex->MeanColor.y) / 256.0f;
    }
    return m;
}

} // namespace

// ---- spheres and capsules

float GetSphereValue(const cVec3 &p) { return SphereValueAt(p, vo_SphereCenter, vo_SphereRadius2, vo_Border); }

// The value is 0.5 on the capsule's surface and is deliberately left unclamped: R = 10, distance 9
// and border 4 give 0.75. CapsuleBounds brackets exactly this formula, so the two must change
// together.
float GetSphereSegValue(const cVec3 &p) {
    const SegmentPoint s = NearestOnSegment(p);
    return 0.5f + (s.R - FastLength(s.q)) / vo_Border;
}

float GetSphereSegValue1(const cVec3 &p) {
    float t = 0;
    const cVec3 q = SurfaceModificator::GetDVToRode(p, t);
    // The radius may go on changing for one segment length past either end. The floor of 0.1 keeps
    // a tapering pen from reaching a zero or negative radius.
    t = std::clamp(t, -1.0f, 2.0f);
    const float R = std::max(0.1f, vo_SegR1 + t * vo_SegR21);
    return 0.5f + (R - FastLength(q)) / vo_Border;
}

float GetSphereSegValue3(const cVec3 &p) {
    if (SpRd.Count() == 0) {
        return 0.0f;
    }
    const float R = SpRd[0];
    float s = 0;
    for (const cVec3 &c : SpPts) {
        const float d = std::clamp((R - FastLength(p - c)) / vo_Border + 0.5f, 0.0f, 1.0f);
        // Mixes the running value with d, using d itself as the weight, so s stays within 0 .. 1
        // and a full sphere sets it to 1. Two spheres of 0.5 give 0.25 and then 0.375; in general
        // the order of the points matters.
        s = s * (1.0f - d) + d * d;
    }
    return s;
}

namespace {
// The capsule's offset q is a continuous piecewise-affine map of p whose pieces have norm at most
// 1 (|vo_SegDir| is 1 within FastInvSqrt's error), so |q| changes by at most the distance moved:
// over the box it lies within the centre's |q| plus or minus the half diagonal. FastLength
// overstates by under 0.18 %; rounding of the float evaluation is far below the slack.
bool CapsuleBounds(const cVec3 &Min, const cVec3 &Max, float &Lo, float &Hi) {
    const float B = vo_Border, L = vo_SegL, R1 = vo_SegR1, R21 = vo_SegR21;
    const cVec3 &s = vo_SegPos1, &u = vo_SegDir;
    // The sum is finite only when every term is (an overflow merely declines).
    const float All = Min.x + Min.y + Min.z + Max.x + Max.y + Max.z + s.x + s.y + s.z + u.x + u.y + u.z + L + R1 + R21 + B;
    if (!std::isfinite(All) || !(L > 0) || !(B > 0)) {
        return false;
    }
    const cVec3 c = (Min + Max) * 0.5f, d = c - s;
    const float h = 0.5f * (Max - Min).Length();
    const float t = std::clamp(cVec3::Dot(d, u) / L, 0.0f, 1.0f);
    const float dc = (d - u * (t * L)).Length(), Dmax = dc + h, Dmin = std::max(0.0f, dc - h);
    const float Scale = std::max({L, std::fabs(c.x), std::fabs(c.y), std::fabs(c.z), std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
    const float R2 = R1 + R21, InvB = 1.0f / B;
    // Far above the float rounding of both this and the field's evaluation.
    const float Slack = 0.003f * Dmax + 1e-4f * (Scale + std::fabs(R1) + std::fabs(R21)) + 0.01f;
    // The radius is linear in t and so lies between its two end values. The lower bound pairs the
    // smaller one with the farthest distance, the upper bound the larger one with the nearest.
    // With both radii 10, border 4, dc = 5 and h = 1, the bounds before widening are 1.5 and 2.
    Lo = 0.5f + (std::min(R1, R2) - Dmax - Slack) * InvB - 1e-3f;
    Hi = 0.5f + (std::max(R1, R2) - Dmin + Slack) * InvB + 1e-3f;
    return true;
}
} // namespace

// The sphere field falls with the distance from the centre: its bounds over a box are its values
// at the box's farthest and nearest points, widened past the float rounding.
bool SphereBoundsAt(const cVec3 &Min, const cVec3 &Max, const cVec3 &s, float R2, float B, float &Lo, float &Hi) {
    const float All = Min.x + Min.y + Min.z + Max.x + Max.y + Max.z + s.x + s.y + s.z + B + R2;
    if (!std::isfinite(All) || !(B > 0) || !(R2 > 0)) {
        return false;
    }
    const cVec3 c = (Min + Max) * 0.5f;
    const float h = 0.5f * (Max - Min).Length(), dc = (c - s).Length();
    const float Scale = std::max({std::fabs(c.x), std::fabs(c.y), std::fabs(c.z), std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
    const float Slack = 0.003f * (dc + h) + 1e-4f * (Scale + std::sqrt(R2)) + 0.01f;
    // The slack is added to the distances before they are squared, so its effect grows with the
    // distance just as the field's slope does.
    const float Dmax = dc + h + Slack, Dmin = std::max(0.0f, dc - h - Slack);
    const float k = 0.5f / B;
    Lo = 0.5f + k * (1.0f - Dmax * Dmax / R2) - 1e-3f;
    Hi = 0.5f + k * (1.0f - Dmin * Dmin / R2) + 1e-3f;
    return true;
}

// False means that no bounds are known, and Lo and Hi must then not be used. Only the plain sphere
// and the plain capsule have bounds.
bool FieldBounds(VoxFieldFunc fn, const cVec3 &Min, const cVec3 &Max, float &Lo, float &Hi) {
    if (fn == GetSphereValue) {
        return SphereBoundsAt(Min, Max, vo_SphereCenter, vo_SphereRadius2, vo_Border, Lo, Hi);
    }
    return fn == GetSphereSegValue && CapsuleBounds(Min, Max, Lo, Hi);
}

// ---- growth

float GetGrowPenValue(const cVec3 &p) { return GrowByPen(p, false, false); }
float GetGrowPenValue1(const cVec3 &p) { return GrowByPen(p, true, false); }
float GetGrowPenValueM(const cVec3 &p) { return GrowByPen(p, false, true); }
float GetGrowPenValueM1(const cVec3 &p) { return GrowByPen(p, true, true); }

float GetGrowValue(const cVec3 &p) {
    const SegmentPoint s = NearestOnSegment(p);
    const float w = std::min(1.0f, FastLength(s.q) / s.R);
    const float b = w * (2.0f - w);
    // The shift fades from full on the axis to none at the radius: w = 0.5 gives b = 0.75 and f =
    // 0.4375. Farther out w is held at 1, so the undo copy's density comes back unshifted.
    const float f = 1.0f - b * b;
    return GrowDensity(p + SegNormalAt(s.t) * (f * s.R * SegAspectAt(s.t)), true);
}

// ---- copies

float GetCopySphereSegValue(const cVec3 &p) {
    const SegmentPoint s = NearestOnSegment(p);
    // Clamped here, unlike in GetSphereSegValue, because k multiplies a density and must stay a
    // share of it.
    const float k = std::clamp(0.5f + (s.R - FastLength(s.q)) / vo_Border, 0.0f, 1.0f);
    return k * VolumeObject::GetInterpValueThrough(VoxelToWorld(p), true) / 65535.0f;
}

float GetCopySphereSegValueI(const cVec3 &p) {
    const SegmentPoint s = NearestOnSegment(p);
    const float k = std::clamp(0.5f + (s.R - FastLength(s.q)) / vo_Border, 0.0f, 1.0f);
    return k * (1.0f - VolumeObject::GetInterpValueThrough(VoxelToWorld(p), true) / 65535.0f);
}

// ---- the segment brush

float GetSegValue(const cVec3 &p) {
    const SegmentProfile f = ProfileAt(p);
    // Where the radius is 0 the footprint is empty (the profile divided by it is not a number).
    if (!(f.a > 0) || !(f.s.R > 0)) {
        return 0.0f;
    }
    float e1, e2;
    // Subtracting fills the band from z = -2 to z = G, adding the band from z = -G to z = 2. The 2
    // units of overlap carry the band past the surface it starts from.
    if (vo_Sub != 0) {
        e1 = f.G - f.z;
        e2 = f.z + 2.0f;
    } else {
        e1 = 2.0f - f.z;
        e2 = f.z + f.G;
    }
    float e = std::min(e1, e2);
    if (vo_PlaneLimit) {
        // The drawing surface replaces the fixed 2-unit side of the band, while the side that
        // depends on G stays.
        e = vo_Sub != 0 ? std::min(e1, DrawingSurfaceDist(p)) : std::min(e2, -DrawingSurfaceDist(p));
    }
    return std::min(LateralRampOf(f), e / vo_SegBorder + 0.5f);
}

// A band of G on both sides of z = 0, thickened by soc_Extra, which takes no account of vo_Sub or
// the drawing surface.
float GetSegValueDbl(const cVec3 &p) {
    const SegmentProfile f = ProfileAt(p);
    if (!(f.a > 0) || !(f.s.R > 0)) {
        return 0.0f;
    }
    const float G = f.G + soc_Extra;
    const float e = std::min(G - f.z, G + f.z);
    return std::min(LateralRampOf(f), e / vo_SegBorder + 0.5f);
}

// ---- the plane brush

cVec2 GetPlaneValue(const cVec3 &p) {
    const cVec3 d = p - vo_SphereCenter;
    const float d2 = d.LengthSq();
    float h = 1.0f - std::max(0.0f, d2 / vo_SphereRadius2);
    if (GP::Falloff > 0) {
        h *= std::pow(std::max(0.0f, h), 8.0f * GP::Falloff * GP::Falloff);
    }
    const float s = 0.5f - 0.25f * cVec3::Dot(d, vo_Normal);
    // Cut to 0 slightly inside the sphere, where 8 more units of squared distance would pass its
    // radius, and also 2 units or more above the plane.
    const float Value = (d2 + 8.0f) / vo_SphereRadius2 > 1.0f || s < 0 ? 0.0f : std::min(1.0f, s);
    const float w = std::max(0.0f, h);
    return {Value, w * w};
}

// ---- the filled-rectangle fields

float PaintSimplePlane(const cVec3 &p) {
    const float d = DrawingSurfaceDist(p), w = SelWeightOnScreen(p);
    const float v = std::min((std::fabs(d - vo_Thickness) - vo_Thickness) * vo_Mod + 0.5f, 0.5f - vo_Mod * w);
    return LimitByBackPlane(v, d);
}

// The first two terms form a wedge, symmetric in d, whose faces meet at the selection border where
// w = 0; the third caps its half thickness at vo_Thickness.
float PaintConePlane(const cVec3 &p) {
    const float d = DrawingSurfaceDist(p), w = SelWeightOnScreen(p);
    const float v = std::min({0.5f - (w * vo_yCoef - d * vo_xCoef) * vo_Mod, 0.5f - (w * vo_yCoef + d * vo_xCoef) * vo_Mod,
                              (std::fabs(d) - vo_Thickness) * vo_Mod + 0.5f});
    return LimitByBackPlane(v, d);
}

float PaintRoundedPlane(const cVec3 &p) {
    const float d = DrawingSurfaceDist(p), w = SelWeightOnScreen(p);
    // Closer to the border than vo_Thickness, the distance is taken from a line that deep inside,
    // which rounds the edge. Farther in, the first term vanishes and |d| alone decides. For
    // thickness 4, w = 1 and d = 0, the root is 3, one unit inside.
    const float e = std::min(vo_Thickness, w);
    const float v = (std::sqrt((vo_Thickness - e) * (vo_Thickness - e) + d * d) - vo_Thickness) * vo_Mod + 0.5f;
    return LimitByBackPlane(v, d);
}

// ---- modulators

float GetScreenModulator(const cVec3 &p, const cVec3 *Second, bool Sharp) {
    const float m = PenModulation(p, Second, VoxelToWorld);
    // Sharp stretches m from 0.5 .. 0.75 to the full range 0 .. 1.
    return Sharp ? std::clamp(4.0f * m - 2.0f, 0.0f, 1.0f) : m;
}

// Repeats the conditions of PenModulation and must follow any change there. It holds for Sharp
// too, since 4 * 1 - 2 is clamped to 1.
bool ScreenModulatorIsOne() {
    const TextureMask *Mask = GP::CurrentPatternPtr;
    if (Mask != nullptr && Mask->Pattern != nullptr) {
        return false;
    }
    const bool Material = GP::CurrentPen != 0 && GP::CurrentPenPtr != nullptr;
    const TexturePattern *Tex = Material ? MaterialSlot(0) : nullptr;
    return Tex == nullptr || Tex->getWidth() <= 0;
}

// Expects p already in world space, as GrowByPen passes it, so nothing is transformed here. Sharp
// keeps the sign: m = 0.25 gives -1.
float GetScreenModulator2(const cVec3 &p, const cVec3 *Second, bool Sharp) {
    const float m = PenModulation(p, Second, [](const cVec3 &v) { return v; });
    return Sharp ? std::clamp(4.0f * m - 2.0f, -1.0f, 1.0f) : m;
}

// ---- falloffs

float TransformFalloff2(float x) {
    // A Falloff of 0 makes the exponent 0, so the result is 1 for every x, even past 1 where the
    // base is 0.
    return std::pow(std::max(0.0f, 1.0f - x), 8.0f * GP::Falloff * GP::Falloff);
}

float getK(float x) { return x > 0.2f ? 0.0f : 0.75f * std::exp(-50.0f * x); }

// A sine step through 0.5 at x = 0.5 that is wider than the unit interval: it runs from about x =
// -0.285 to 1.285, so x = 0 still gives about 0.08.
float FTrim(float x) {
    constexpr float HalfPi = 1.5707963f;
    const float y = 2.0f * (x - 0.5f);
    if (y < -HalfPi) {
        return 0.0f;
    }
    if (y > HalfPi) {
        return 1.0f;
    }
    return (std::sin(y) + 1.0f) * 0.5f;
}

// ---- the point search

void FindNZWeight(cVec3 &p, cVec3 n) {
    const cVec3 View = cPick_Services::ViewDir();
    const cVec3 v = CurVObj != nullptr ? CurVObj->TransformNrmInv(View) : View;
    const cVec3 t1 = FastNormalized(cVec3::Cross(n, v));
    const cVec3 t2 = FastNormalized(cVec3::Cross(t1, n));
    float r = 3;
    for (int Try = 0; Try < 1500; Try++) {
        const int i = comms::cMath::Rand(0, 32768), j = comms::cMath::Rand(0, 32768);
        const cVec3 c = p + (t1 * float(j - 16384) + t2 * float(i - 16384)) * (r / 16384.0f);
        const cVec3 s = GetWorldToScreenSpace(c);
        if (GP::GetSelWeightSigned(s.x, s.y) > 0) {
            p = c;
            return;
        }
        r += 0.5f;
    }
}
