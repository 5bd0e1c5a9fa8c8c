// Sampling of a voxel curve: knot parameters by length over thickness, frames and tracks,
// the length profiles, the tube generator and the choice of the curve's shape.
#include "app/MC/prims/SplineBox.h"

#include "app/MC/prims/SplineGeometry.h"
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/prims/PrimSettings.h"
#include "app/core/AABoundBox.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "comms/render/cViewer.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

using comms::cVec3;

namespace splinesamp {

constexpr float Pi = 3.14159265358979f;
// A tube of more sides than this would only cost memory: its facets are far below a voxel.
constexpr int MaxTubeSides = 2048;

// A zero-length vector comes back unchanged rather than being divided by zero, so callers get a
// zero vector where the derivative or a cross product vanishes.
cVec3 Unit(const cVec3 &v) {
    const float l = v.Length();
    return l > 0 ? v / l : v;
}

float Clamp01(float t) { return std::min(1.0f, std::max(0.0f, t)); }

cVec3 Mul(const cVec3 &a, const cVec3 &b) { return cVec3(a.x * b.x, a.y * b.y, a.z * b.z); }

// A polygon takes five Polys entries: a header holding the vertex count 4, then one entry per
// corner with its position index first and -1 in the other two places.
void AddQuad(comms::cMeshConatainer &m, int a, int b, int c, int d) {
    m.Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
    for (int i : {a, b, c, d}) {
        m.Polys.Add(comms::cVec<int, 3>{{i, -1, -1}});
    }
}

} // namespace splinesamp

using SplineCurve3 = comms::cSplineBezier<cVec3>;

// Outside 0..1 the curve goes on in a straight line along its end tangent, and Length turns the
// excess parameter into distance: t = -0.1 with Length 50 lies 5 units before the start.
cVec3 GetExtendedSplValue(const SplineCurve3 &B, float t, float Length) {
    if (t < 0) {
        return B.GetValue(0) + splinesamp::Unit(B.GetDerivativeLocal(0)) * (t * Length);
    }
    if (t > 1) {
        return B.GetValue(1) + splinesamp::Unit(B.GetDerivativeLocal(1)) * ((t - 1) * Length);
    }
    return B.GetValue(t);
}

cVec3 GetExtendedSplDerivative(const SplineCurve3 &B, float t) { return B.GetDerivativeLocal(splinesamp::Clamp01(t)); }

// Returns the factor by which the thickness is scaled at t. L must not be zero for types 1 to 5,
// whose end zones are measured as radius over length.
float SplineCurve::GetProfile(float t, float r, float L) const {
    const float p = ProfileParam;
    // A negative exponent would make the powers below infinite at the ends of the curve, hence the
    // floor at 0.
    const float u = splinesamp::Clamp01(t), q = std::max(0.0f, p);
    auto Round = [](float x) { return std::sqrt(std::max(0.0f, 1 - x * x)); };
    // Distance from the middle of the curve: 0 at t = 0.5, 0.5 at t = 0.25 and 1 at both ends.
    auto Muscle = [t] {
        float d = 2 * t;
        if (d > 1) d = 2 - 2 * t;
        return 1 - splinesamp::Clamp01(d);
    };
    switch (ProfileType) {
    // Round caps. With r = 5, L = 100 and p = 1 the cap covers a = 0.05 of the length; at t =
    // 0.025 the factor is sqrt(1 - 0.25) = 0.866, and at t = 0 it is 0.
    case 1: {
        const float a = r / L * p;
        float f = 1;
        if (t < a) f = Round((a - t) / a);
        if (t > 1 - a) f *= Round((t - 1 + a) / a);
        return f;
    }
    // Straight cones: the first factor reduces to t / a, so with a = 0.05 and t = 0.02 it is 0.4.
    case 2: {
        const float a = r / L * p;
        float f = t < a ? 1 - (a - t) / a : 1;
        if (t > 1 - a) f *= 1 - (t - 1 + a) / a;
        return f;
    }
    case 3:
    case 4:
    // Arrow heads: from 0 at the tip the factor grows to 1.5 at the inner edge of the zone, then
    // steps down to 1. Type 3 shapes the end, type 4 the start and type 5 both.
    case 5: {
        const float a = 3 * r / L * p;
        float f = 1;
        if (ProfileType != 3 && t < a) f = 1.5f * (1 - (a - t) / a);
        if (ProfileType != 4 && t > 1 - a) f *= 1.5f * (1 - (t - 1 + a) / a);
        return f;
    }
    case 6:
        return std::pow(1 - u, q);
    case 7:
        return std::pow(u, q);
    case 8:
        // The divisor is the product's value at the middle, so the factor peaks at 1 there; with q
        // = 1 and t = 0.25 it is 0.1875 / 0.25 = 0.75.
        return std::pow(u, q) * std::pow(1 - u, q) / std::pow(0.5f, 2 * q);
    case 9:
    case 10:
    case 11: {
        const float g = Muscle();
        const float f = Round(g);
        if (ProfileType == 10) return f * std::exp(-g * g);
        // Here the middle is thinner than its flanks: g = 0 gives 0.5, g = 0.5 about 1.11, and g =
        // 1 at the ends 0.
        if (ProfileType == 11) return f * 2 * (1.25f - std::exp(-2 * g * g));
        return f;
    }
    default:
        return 1;
    }
}

Rct SplineCurve::GetAB() const {
    const Rct Empty{10000, 10000, -20000, -20000};
    if (GenMesh == nullptr) return Empty;
    AABoundBox b{{10000, 10000, 10000}, {-10000, -10000, -10000}};
    for (const cVec3 &p : GenMesh->Positions) {
        b.Min = cVec3(std::min(b.Min.x, p.x), std::min(b.Min.y, p.y), std::min(b.Min.z, p.z));
        b.Max = cVec3(std::max(b.Max.x, p.x), std::max(b.Max.y, p.y), std::max(b.Max.z, p.z));
    }
    // The bounds start inverted, so a mesh without positions has a negative extent and also ends
    // here.
    if (!(b.Max.x - b.Min.x > 0)) return Empty;
    return GetABRct(b, false);
}

namespace splinesamp {

// Rings along the curve, dropped on straight stretches of constant thickness.
void BuildTube(SplineCurve &c, float L, float Rmax, bool Smooth, bool Coarse) {
    comms::cMeshConatainer &m = *c.GenMesh;
    const int n = c.Attribs.Count();
    // A hundred candidate rings per control point; the caller has refused curves of fewer than two
    // points, so M - 1 below cannot be zero.
    const int M = 100 * n;
    const float R = CurVObj != nullptr ? CurVObj->TransformScalarInv(Rmax) : Rmax;
    // Limited while still a float, because converting a huge radius to int is undefined. A local
    // radius of 10 gives 23 sides, or 23 / 3 + 1 = 8 in the coarse preview.
    const float SidesF = std::min(float(MaxTubeSides), std::max(0.0f, 2 * R + 3));
    int s = int(SidesF);
    if (Coarse) s = s / 3 + 1;
    s = std::max(s, 3);
    const float h = 1.0f / float(M);
    float ta = 0, tb = 1;
    // Round caps reach beyond the end knots. A mean radius of 5 on a length of 100 with parameter
    // 1 gives a0 = 0.05, so the tube starts at ta = -0.048, on the straight extension.
    if (c.ProfileType == 1) {
        const cVec3 r0 = c.RadiusTrack.GetCurrentValue(0), r1 = c.RadiusTrack.GetCurrentValue(1);
        const float a0 = (r0.y + r0.z) / 2 / L * c.ProfileParam, a1 = (r1.y + r1.z) / 2 / L * c.ProfileParam;
        ta = -a0 / (1 + a0);
        tb = 1 + a1 / (1 + a1);
    }
    std::vector<float> Cs(static_cast<size_t>(s)), Sn(static_cast<size_t>(s));
    for (int j = 0; j < s; j++) {
        const float phi = float(j) * 2 * Pi / float(s);
        Cs[size_t(j)] = std::cos(phi);
        Sn[size_t(j)] = std::sin(phi);
        // The cosine goes with the up direction, so this scales the half of the ring facing away
        // from it.
        if (Cs[size_t(j)] < 0) Cs[size_t(j)] *= c.LowerHalfScale;
    }
    auto Vol = [](const cVec3 &r) { return r.x * r.y * r.z; };
    cVec3 DLast(0, 0, 0);
    int Prev = -1, FirstRing = -1;
    for (int g = 0; g < M; g++) {
        const float v = float(g) / float(M - 1);
        const float t = ta + (tb - ta) * std::min(1.0f, v);
        const float tc = Clamp01(t);
        const cVec3 Q = GetExtendedSplValue(c.Bezier, t, L);
        const cVec3 D = Unit(c.Bezier.GetDerivativeLocal(tc));
        const cVec3 Dp = Unit(c.Bezier.GetDerivativeLocal(Clamp01(tc + h)));
        const cVec3 Dm = Unit(c.Bezier.GetDerivativeLocal(Clamp01(tc - h)));
        const cVec3 Rr = c.RadiusTrack.GetCurrentValue(tc);
        const float r = (Rr.y + Rr.z) / 2;
        const cVec3 Rm = c.RadiusTrack.GetCurrentValue(tc - h), Rp = c.RadiusTrack.GetCurrentValue(tc + h);
        // The profile is read at v, which spans the extended tube, while radii and tangents are
        // read at the clamped curve parameter.
        const float fm = c.GetProfile(v - h, r, L), fp = c.GetProfile(v + h, r, L);
        const float Wp = fp * Vol(Rp);
        // A ring is dropped when the direction has turned less than about 0.8 degrees since the
        // last kept ring, and the thickness around it changes by at most 0.3 percent. DLast moves
        // on at kept rings alone, so a slow bend adds up until it forces a ring. The Wp test
        // guards the division.
        if (cVec3::Dot(Dp, Dm) >= 0.99f && cVec3::Dot(DLast, D) >= 0.9999f && Wp != 0 &&
            std::fabs(1 - fm * Vol(Rm) / Wp) <= 0.003f && g != 0 && g != 1 && g != M - 2 && g != M - 1) {
            continue;
        }
        cVec3 U = c.UpTrack.GetCurrentValue(tc);
        // The interpolated up vector is neither unit length nor square to the curve; taking out
        // its part along D makes it the ring's first axis.
        U = Unit(U - D * cVec3::Dot(D, U));
        cVec3 V = Unit(cVec3::Cross(U, D));
        U = U * Rr.z;
        V = V * Rr.y;
        if (c.ProfileType != 0) {
            const float f = c.GetProfile(v, r, L);
            U = U * f;
            V = V * f;
        }
        if (PrimSettings::RunBrushAlongCurve) {
            U = U * 0.1f;
            V = V * 0.1f;
        }
        const int First = m.Positions.Count();
        // Other tubes are closed by collapsing the first and last rings to a single place, which
        // turns their quads into triangles.
        const bool Point = (g == 0 || g == M - 1) && !(c.Closed && Smooth);
        // A closed smooth tube ends on its first ring: the same points, not ones evaluated
        // again at the other end of the parameter, which can differ in the last bit and leave
        // the seam open.
        const bool Seam = g == M - 1 && c.Closed && Smooth && FirstRing >= 0;
        for (int j = 0; j < s; j++) {
            const cVec3 P = Seam ? m.Positions[FirstRing + j] : Point ? Q : Q + V * Sn[size_t(j)] + U * Cs[size_t(j)];
            m.Positions.Add(P);
        }
        if (g == 0) {
            FirstRing = First;
        }
        // Quads join the last kept ring, not ring g - 1, so dropped rings leave no gap.
        if (Prev >= 0) {
            for (int j = 0; j < s; j++) {
                const int j1 = (j + 1) % s;
                AddQuad(m, First + j, First + j1, Prev + j1, Prev + j);
            }
        }
        Prev = First;
        DLast = D;
    }
}

} // namespace splinesamp

// Rebuilds the curve, its tracks and both meshes from the control points. The order matters: up
// vectors need tangents from the finished Bezier, and the generators read the tracks. The early
// returns after the tracks are freed leave the previous meshes in place.
void SplineCurve::CreateTempStructures(SplineBox &Box) {
    const int n = Attribs.Count();
    if (n < 2) {
        delete RenderMesh;
        RenderMesh = nullptr;
        delete GenMesh;
        GenMesh = nullptr;
        return;
    }
    RadiusTrack.Free();
    UpTrack.Free();
    for (int i = 0; i < n; i++) {
        if (Attribs[i].PointIndex >= Box.Points.Count()) return;
    }
    const bool Loop = Closed || FilledInside;
    // A loop gets one knot more than it has points; Attr wraps by n, so that last knot is the
    // first point again.
    const int K = Loop ? n + 1 : n;
    auto Attr = [&](int k) -> VertAttrib & { return Attribs[k % n]; };
    auto P = [&](int k) -> const SplineVertex & { return Box.Points[Attr(k).PointIndex]; };
    auto W = [&](int k) { return std::max(0.5f, P(k).Radius.x * Attr(k).Scale.x); };

    std::vector<float> Cum(static_cast<size_t>(K), 0.0f);
    float L = 0, Lr = 0;
    cVec3 C(0, 0, 0);
    for (int k = 0; k < K; k++) {
        C += P(k).Pos;
        if (k > 0) {
            const float d = (P(k).Pos - P(k - 1).Pos).Length();
            L += d;
            // Parameter grows with length over thickness: points 10 apart with widths 2 and 3 add
            // 10 / 5 = 2. The 0.5 floor in W keeps the divisor above zero.
            Lr += d / (W(k - 1) + W(k));
            Cum[size_t(k)] = Lr;
        }
    }
    if (!(Lr > 0)) return;
    C = C / float(K);
    cVec3 Sum(0, 0, 0);
    for (int k = 1; k < K; k++) {
        // Cross products around the centre sum to the normal of the points' common plane; when
        // they cancel exactly, the view direction serves instead.
        Sum += cVec3::Cross(P(k).Pos - C, P(k - 1).Pos - C);
    }
    cVec3 N;
    if (Sum == cVec3(0, 0, 0)) {
        const comms::cViewer *v = GetViewer();
        N = v != nullptr ? v->m_Forward : cVec3::AxisNegZ;
    } else {
        N = splinesamp::Unit(Sum);
    }

    std::vector<SplineCurve3::Knot> Knots(static_cast<size_t>(K));
    bool Smooth = true;
    float Rmax = 0;
    for (int k = 0; k < K; k++) {
        float t = Cum[size_t(k)] / Lr;
        if (t > 1 || k == K - 1) t = 1;
        const bool Sharp = (Attr(k).Flags & VertAttrib::Sharp) != 0;
        Smooth = Smooth && !Sharp;
        Knots[size_t(k)] = SplineCurve3::Knot{P(k).Pos, t, Sharp, false};
        Rmax = std::max(Rmax, P(k).Radius.Length());
    }
    Bezier.SetFromKnots(Knots.data(), K, Loop ? SplineCurve3::Closed : SplineCurve3::Open);
    if (Bezier.Segments.IsEmpty()) return; // out of memory

    cVec3 Uref = N;
    for (int k = 0; k < K; k++) {
        VertAttrib &a = Attr(k);
        const float tk = Knots[size_t(k)].Time;
        // A central difference that also works at the end knots, since the curve is extended past
        // 0 and 1.
        const cVec3 T = splinesamp::Unit(GetExtendedSplValue(Bezier, tk + 0.01f, 1) - GetExtendedSplValue(Bezier, tk - 0.01f, 1));
        a.Tangent = T;
        cVec3 S;
        float Twist = 0;
        // An own up vector is used as it stands and becomes the reference for the knots after it;
        // other knots inherit the reference and are turned about the tangent by Angles[1] degrees.
        if (SurfaceStrip || (a.Flags & VertAttrib::OwnUp) != 0) {
            S = splinesamp::Unit(cVec3::Cross(a.Up, T));
            Uref = a.Up;
        } else {
            a.Up = Uref;
            S = splinesamp::Unit(cVec3::Cross(Uref, T));
            Twist = splinesamp::Pi * a.Angles[1] / 180;
        }
        RadiusTrack.AddValue(tk, splinesamp::Mul(a.Scale, P(k).Radius));
        UpTrack.AddValue(tk, Uref * std::cos(Twist) + S * std::sin(Twist));
    }

    delete GenMesh;
    GenMesh = new (std::nothrow) comms::cMeshConatainer;
    if (GenMesh == nullptr) return;
    // The order sets the precedence: a strip wins over a fill, and a filled curve of two points
    // falls through to the profile mesh or the tube.
    if (SurfaceStrip) {
        splinegeom::BuildRibbon(*this, Box, L);
    } else if (FilledInside && n > 2) {
        splinegeom::BuildPatch(*this, Box);
    } else if (ProfileMesh != nullptr) {
        // Lr divides by the sum of two widths, so twice Lr is length over mean width: 10 / (2 + 3)
        // doubled is 4, the same as 10 / 2.5.
        splinegeom::BuildProfileMesh(*this, Box, L, 2 * Lr);
    } else {
        splinesamp::BuildTube(*this, L, Rmax, Smooth, Box.CoarsePreview);
    }

    delete RenderMesh;
    RenderMesh = nullptr;
    if (GenMesh == nullptr) return; // the patch's subdivision ran out of memory
    RenderMesh = ProfileMesh != nullptr ? CreateStaticFromRawMesh2(GenMesh) : CreateStaticFromRawMesh(GenMesh);
}
