/*
 * Moves the picked vertices of a surface brush one at a time, each kernel computing a new position
 * from the pick position, the current position and the shared pen state. One group pulls toward a
 * plane at the pen, one follows or replays the dabs held by TMaster, and others displace, inflate,
 * move, shrink or transform. The averaging kernels move nothing: they add weighted positions and
 * normals into vo_Summ, vo_Weight and vo_Norm. The plane kernels read that same vo_Norm as their
 * plane normal, so an averaging pass must be over before they run. Weights are taken mostly from
 * the pick position, which stays put while Pos changes.
 */
#include "app/MC/voxel/SurfaceKernels.h"

#include "app/MC/voxel/CellPickPool.h"
#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/voxel/VoxOpParams.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"
#include "comms/core/cMath.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <vector>

using comms::cVec3;
using comms::cVec4;
using GP = GeneralPen;
using namespace vsk;

// The kernels below read these values and do not write them, so they have to be set before a pass
// and left alone while it runs.
float vo_PlDisp = 0, vo_PlDeg = 0;
bool vo_PlSign = false;
float vo_Sign = 1, vo_SigDisp = 0, vo_FlSm = 0;
cVec3 vo_Dir(0, 0, 0);
float vo_Length = 0;
float vo_dd_len = 0, vo_dd_f = 0;
cVec3 vo_dd(0, 0, 0), vo_dd_norm(0, 0, 0);
int vo_na = 0;
// Index k in each of these arrays describes the same copy of the pen; GetSphereDistValue2 reads
// the first vo_na entries, clamped to the array size.
cVec3 vo_Ta[VoxMoveCopies], vo_Na[VoxMoveCopies], vo_Ba[VoxMoveCopies], vo_dda[VoxMoveCopies],
    vo_SphereCenterA[VoxMoveCopies];
bool vo_Additive = false;
float vo_dis_R = 0, vo_SmDeg = 0;
cVec3 vo_GDir(0, 0, 0);
int vo_DrawMethod = 0;
int ClayProfile = 0;
float SinModulator = 9.0f;
// TrMat and TrNorm are parallel lists: entry k of one belongs to entry k of the other, and
// GetSurfTransp stops at the shorter.
comms::cList<comms::cMat4> TrMat;
comms::cList<cVec3> TrNorm;

namespace {
namespace surfk {

inline float Sq(float a) { return a * a; }
inline float Dot(const cVec3 &a, const cVec3 &b) { return cVec3::Dot(a, b); }
inline cVec3 Xyz(const cVec4 &t) { return cVec3(t.x, t.y, t.z); }
inline void SetXyz(cVec4 &t, const cVec3 &p) {
    t.x = p.x;
    t.y = p.y;
    t.z = p.z;
}

// The vertex's target, or a fresh one that is not kept when the vertex has none.
struct TargetOf {
    explicit TargetOf(VLink &v) : T(v.Target != nullptr ? *v.Target : Local) {}
    cVec4 Local{0, 0, 0, 0};
    // T may refer to this object's own Local, so a copy of the struct would still point into the
    // original; keep it as a local variable of the kernel.
    cVec4 &T;
};

// The shaped weight of the plane kernels: S(d . T / r, d . B / r) g^2 P(g), g = 1 - min(1, t)^2.
float ShapedWeight(const cVec3 &d, float r, const cVec3 &T, const cVec3 &B) {
    // Past r the ratio is held at 1 and g becomes 0. At half the radius g = 1 - 0.25 = 0.75, and
    // its square contributes 0.5625.
    const float g = 1.0f - Sq(std::min(1.0f, FastLength(d) / r));
    return ShapeWeight(Dot(d, T) / r, Dot(d, B) / r) * g * g * FalloffPower(g);
}

using TargetQuery = void (TrajectoryMaster::*)(const cVec3 &, cVec4 &, cVec3 &, float) const;

// The trajectory target step: the target moved by the query and eased toward p by the modulation,
// then followed when it lies further along the worked direction (Plane: cut down to its plane).
void FollowTarget(VLink &v, unsigned short F, TargetQuery Query, float k, bool Plane) {
    TargetOf Ref(v);
    cVec4 &T = Ref.T;
    const cVec3 &p = v.PickPos;
    // An all-zero target counts as not yet set and starts at the pick position.
    if (T.x == 0 && T.y == 0 && T.z == 0) {
        SetXyz(T, p);
    }
    cVec3 n(0, 0, 0);
    (TMaster.*Query)(p, T, n, k);
    const float m = GetScreenModulator(p, nullptr, true) * FreezeFactor(F);
    if (m < 0.999f) {
        // T is a reference to the kept target, so the eased position is stored too and the next
        // query starts from it. With m = 0 the target falls back to p.
        SetXyz(T, Xyz(T) * m + p * (1.0f - m));
    }
    const cVec3 t = Xyz(T);
    if (Plane) {
        // Heights are measured from p along the normal the query returned; a vertex at or below
        // the target's height stays where it is.
        if (Dot(v.Pos - p, n) > Dot(t - p, n)) {
            v.Pos = t;
        }
        return;
    }
    const cVec3 &D = cppapp2::D;
    const float L = Dot(t - p, D), I = Dot(v.Pos - p, D);
    // L is a divisor below, so a target that has hardly travelled along D (about 0.003 or less
    // either way) must not be used for scaling.
    const bool Apart = double(L) * double(L) > 1e-5;
    if (vo_Sign > 0) {
        if (L > I) {
            v.Pos = t;
        } else if (Apart && L > I / 2) {
            v.Pos = p + (t - p) * (I / L);
        }
    } else {
        // Mirror of the case above, with travel counted the negative way: I = -4 and L = -3 again
        // give the factor 4/3.
        if (I > L) {
            v.Pos = t;
        } else if (Apart && L < I / 2) {
            v.Pos = p + (t - p) * (I / L);
        }
    }
}

// A dab's plane offset e and step scale q.
struct DabDepth {
    float e, q;
};
DabDepth DepthOf(const TrElement &d) {
    if (GP::AllowDepthVariation) {
        // Only the step scale is capped: a DepthFactor of 1.5 makes the offset half as large again
        // but leaves q at 1, so the pull toward the plane does not grow with it.
        return {d.Radius * vo_PlDisp * d.DepthFactor, std::min(1.0f, d.DepthFactor)};
    }
    return {d.Radius * vo_PlDisp, 1.0f};
}

// The layered clay steps of Clay2 (d from the pick position) and, FromEntry, of Clay21 (d from
// the position the kernel was entered with, step 0.35).
void ClayDabs(VLink &v, unsigned short F, bool FromEntry) {
    if (GP::CurrentShapePtr == nullptr) {
        return;
    }
    // Only p is a reference. x0 is a copy, because v.Pos changes in the loop while the Clay21
    // weights must keep using the entry position.
    const cVec3 &p = v.PickPos, x0 = v.Pos;
    const float m = GetScreenModulator(p, nullptr, false);
    const float Step = FromEntry ? 0.35f : 0.5f;
    for (const TrElement &Dab : TMaster.Elements) {
        const float r = Dab.Radius;
        const cVec3 &n = Dab.Normal;
        // The negated test also drops a radius that is not a number. A dab whose normal points to
        // the same side as the vertex's does not touch it.
        if (!(r > 0) || Dot(n, v.Normal) > 0) {
            continue;
        }
        const DabDepth h = DepthOf(Dab);
        const float a = Frozen(ShapedWeight((FromEntry ? x0 : p) - Dab.Pos, r, vo_T, vo_B) * m, F);
        // The height is taken from the position the previous dabs left, so the result depends on
        // the order of the elements.
        const float s = Dot(v.Pos - Dab.Pos, n);
        v.Pos = v.Pos - n * (Step * h.q * a * s) - n * (h.e * a);
    }
}

// The extrude displacement g of the three Extr kernels, kept as the target.
cVec3 ExtrudeDisplacement(VLink &v, cVec4 &T, bool Sharp2) {
    // The previous displacement is handed to the query through T, except for GetDispSharp, which
    // does not take it. What is stored is the raw result, before the callers scale it by
    // modulation and length.
    const cVec3 &p = v.PickPos;
    cVec3 g;
    if (cVoxel_Services::SharpVoxExtrude()) {
        g = Sharp2 ? TMaster.GetDispSharp2(p, Xyz(T)) : TMaster.GetDispSharp(p);
    } else {
        g = TMaster.GetDisp(p, Xyz(T));
    }
    SetXyz(T, g);
    return g;
}

// Only the x component of the target is used, as the scalar kept from one call to the next; the
// sharp query does not read the old value.
float InflateAmount(VLink &v, cVec4 &T) {
    const float s = cVoxel_Services::SharpVoxExtrude() ? TMaster.GetDispScalarSharp(v.PickPos)
                                                        : TMaster.GetDispScalar(v.PickPos, T.x);
    T.x = s;
    return s;
}

// Where this thread's averages go; null sends them to the shared globals.
thread_local AveragingSums *t_Sink = nullptr;

// The global branch has no lock, so threads that average at the same time each need a sink of
// their own. The sinks sum in double precision, the globals in float.
void AddAverage(const cVec3 &p, float o, const cVec3 &n) {
    if (AveragingSums *s = t_Sink) {
        s->Summ[0] += double(p.x) * o;
        s->Summ[1] += double(p.y) * o;
        s->Summ[2] += double(p.z) * o;
        s->Weight += o;
        s->Norm[0] += double(n.x) * o;
        s->Norm[1] += double(n.y) * o;
        s->Norm[2] += double(n.z) * o;
        return;
    }
    vo_Summ += p * o;
    vo_Weight += o;
    vo_Norm += n * o;
}

// Blocks of a fixed size, so the partial sums do not depend on how many threads share the loop.
constexpr int AveragingBlock = 256;

// Runs body for entries 0 to n - 1, with one set of sums per block: 600 entries make blocks of
// 256, 256 and 88. The blocks are added in index order on the calling thread, since floating-point
// sums depend on order. The totals start from the current globals, so the caller clears them first
// if it wants a fresh average.
template <class Body> void BlockedPrepass(int n, Body body) {
    const int Blocks = (n + AveragingBlock - 1) / AveragingBlock;
    std::vector<AveragingSums> Sums(size_t(std::max(0, Blocks)));
    tbb::parallel_for(tbb::blocked_range<int>(0, Blocks, 1), [&](const tbb::blocked_range<int> &r) {
        for (int b = r.begin(); b != r.end(); b++) {
            // The thread may have had a sink already, so it is put back after the block; otherwise
            // the pointer would outlast Sums.
            AveragingSums *Outer = t_Sink;
            t_Sink = &Sums[size_t(b)];
            const int End = std::min(n, (b + 1) * AveragingBlock);
            for (int e = b * AveragingBlock; e < End; e++) {
                body(e);
            }
            t_Sink = Outer;
        }
    });
    double S[3] = {vo_Summ.x, vo_Summ.y, vo_Summ.z}, W = vo_Weight, N[3] = {vo_Norm.x, vo_Norm.y, vo_Norm.z};
    for (const AveragingSums &s : Sums) {
        for (int k = 0; k < 3; k++) {
            S[k] += s.Summ[k];
            N[k] += s.Norm[k];
        }
        W += s.Weight;
    }
    vo_Summ = cVec3(float(S[0]), float(S[1]), float(S[2]));
    vo_Weight = float(W);
    vo_Norm = cVec3(float(N[0]), float(N[1]), float(N[2]));
}

} // namespace surfk
} // namespace

using namespace surfk;

// ---- sphere plane kernels

void GetSpherePlaneValueAbsSimple(VLink &v, unsigned short F) {
    // The weight depends on the distance from the axis through c along vo_Dir and reaches zero at
    // vo_Length times R. With vo_Length 0.5 and a vertex 0.25 R off the axis, L = 0.0625 / 0.25 =
    // 0.25 and G = 0.75. The height s is a true distance only if N has unit length.
    const cVec3 &c = vo_SphereCenter, &N = vo_Norm;
    const float R = vo_SphereRadius2;
    const cVec3 d = v.PickPos - c;
    const float t = FastLength(d) / R;
    if (!(t < 1)) {
        return;
    }
    const float u = Dot(d, vo_Dir) / R;
    const float Len2 = vo_Length * vo_Length;
    // Without an axis length every vertex lies off the axis.
    const float L = Len2 > 0 ? (t * t - u * u) / Len2 : 2.0f;
    float A = 0, G = 0;
    if (!(L > 1)) {
        G = 1 - L;
        A = Sat(2 * G);
    }
    const float W = Sq(A * (1 - Sq(t * t))) * FalloffPower(G);
    const float m = GetScreenModulator(v.PickPos, nullptr, true) * FreezeFactor(F);
    // Modulation and freeze scale the plane's offset, not the weight W.
    const cVec3 cp = c - N * (vo_PlDisp * m);
    cVec3 y = v.Pos - cp;
    const float s = Dot(N, y);
    // Only vertices on one side of the offset plane are pulled, the side chosen by vo_Sign; k = 1
    // would put them on the plane.
    if (s * vo_Sign < 0) {
        const float k = W * Facing(N, v.Normal) * vo_PlDeg;
        y -= N * (k * s);
    }
    v.Pos = y + cp;
}

void GetSpherePlaneValueAbs(VLink &v) {
    const cVec3 &c = vo_SphereCenter, &N = vo_Norm;
    const float R = vo_SphereRadius2;
    const cVec3 d = v.PickPos - c;
    const float W = ShapedWeight(d, R, vo_T, vo_B);
    const float m = GetScreenModulator(v.PickPos, nullptr, true);
    // Here the plane is offset along +N and the vertices on the opposite side are pulled, the
    // reverse of GetSpherePlaneValueAbsSimple.
    const cVec3 cp = c + N * (vo_PlDisp * m);
    cVec3 y = v.Pos - cp;
    const float s = Dot(N, y);
    if (s * vo_Sign > 0) {
        const float k = W * Sat(15 * Dot(N, v.Normal)) * vo_PlDeg;
        y -= N * (k * s);
    }
    v.Pos = y + cp;
}

namespace {
// The plane brushes' amount a; false (nothing to do) without a pen shape or, when Gated, for a
// kept normal facing along N or not a number. Gated also applies the freeze.
bool PlaneAmount(const VLink &v, unsigned short F, bool Gated, float &a) {
    // The comparison is negated so that a normal that is not a number is refused as well; a zero
    // normal passes. On refusal a is left as it was.
    if (GP::CurrentShapePtr == nullptr || (Gated && !(Dot(vo_Norm, v.Normal) <= 0))) {
        return false;
    }
    const float W = ShapedWeight(v.PickPos - vo_SphereCenter, vo_SphereRadius2, vo_T, vo_B);
    a = W * GetScreenModulator(v.PickPos, nullptr, false);
    if (Gated) {
        a = Frozen(a, F);
    }
    return true;
}
} // namespace

void GetSpherePlaneValue(VLink &v, unsigned short F) {
    float a = 0;
    if (!PlaneAmount(v, F, true, a)) {
        return;
    }
    const cVec3 &c = vo_SphereCenter, &N = vo_Norm;
    cVec3 y = v.Pos - c;
    float s = Dot(N, y);
    if (vo_SigDisp != 0) {
        // The push is full at or below the plane and fades above it: at a height of 0.2 R it is
        // exp(-1), about 0.37, and at R under 0.01.
        const double Push = std::min(1.0, std::exp(-5.0 * double(s) / double(vo_SphereRadius2)));
        y += N * float(Push * a * vo_SigDisp);
    } else {
        // With the height set to zero a vertex below the plane is not raised, while those above
        // are still lowered.
        if (s < 0 && VoxToolSettings::DontLiftEdges) {
            s = 0;
        }
        y -= N * (a * vo_PlDeg * s);
    }
    v.Pos = y + c;
}

void GetClayValue(VLink &v, unsigned short F) {
    float a = 0;
    if (!PlaneAmount(v, F, true, a)) {
        return;
    }
    const cVec3 &c = vo_SphereCenter, &N = vo_Norm;
    const cVec3 y = v.Pos - c;
    const float s = Dot(N, y);
    // Both steps use the height from before the move. With a = 0.5, vo_PlDeg = 1, vo_PlDisp = 2
    // and s = 4 the vertex ends at 4 - 2 - 1 = 1.
    v.Pos = c + y - N * (a * vo_PlDeg * s) - N * (a * vo_PlDisp);
}

void GetSpherePlaneValue4(const cVec3 &p, cVec3 &x) {
    // The link only carries the pick position to PlaneAmount; ungated, the zero normal and the
    // freeze value are not read. The result goes straight to x, with the offset along +N where
    // GetClayValue goes along -N.
    VLink v = {p, x, cVec3(0, 0, 0), cVec3(0, 0, 0), nullptr, p, 0};
    float a = 0;
    if (!PlaneAmount(v, 0, false, a)) {
        return;
    }
    const cVec3 &c = vo_SphereCenter, &N = vo_Norm;
    const cVec3 y = x - c;
    const float s = Dot(N, y);
    x = c + y - N * (a * vo_PlDeg * s) + N * (a * vo_PlDisp);
}

// ---- trajectory target kernels

namespace {
float ClayDepth() { return GP::DeepDegree * GP::PenRadius * vo_Sign; }
} // namespace

void GetSpherePlaneValueAbsSimpleClay(VLink &v, unsigned short F) {
    FollowTarget(v, F, &TrajectoryMaster::GetClay, ClayDepth(), false);
}

void GetSpherePlaneValueAbsSimpleMud(VLink &v, unsigned short F) {
    FollowTarget(v, F, &TrajectoryMaster::GetClayMud, ClayDepth(), false);
}

void GetSpherePlaneValueAbsSimpleClaw(VLink &v, unsigned short F) {
    FollowTarget(v, F, &TrajectoryMaster::GetClayClaw, float(double(ClayDepth()) * 0.35), false);
}

void GetSpherePlaneValueAbsSimpleN(VLink &v, unsigned short F) {
    FollowTarget(v, F, &TrajectoryMaster::GetClayTube, ClayDepth(), false);
}

// Uses the cut-down branch of FollowTarget, so vo_Sign plays no part in it; a larger vo_FlSm hands
// the query a smaller factor.
void GetSpherePlane(VLink &v, unsigned short F) {
    FollowTarget(v, F, &TrajectoryMaster::GetPlane, 1.0f - vo_FlSm, true);
}

// ---- trajectory dab kernels

void GetSpherePlaneValueAbsSimpleClay2(VLink &v, unsigned short F) { ClayDabs(v, F, false); }

void GetSpherePlaneValueAbsSimpleClay21(VLink &v, unsigned short F) { ClayDabs(v, F, true); }

void GetSpherePlaneValueAbsSimpleClay3(VLink &v, unsigned short F) {
    const cVec3 &p = v.PickPos;
    const float m = GetScreenModulator(p, nullptr, true) * FreezeFactor(F);
    for (const TrElement &Dab : TMaster.Elements) {
        const float r = Dab.Radius;
        if (!(r > 0)) {
            continue;
        }
        // Weights come from the fixed pick position, but each dab pulls the position left by the
        // one before it.
        const cVec3 d = p - Dab.Pos;
        const float t = FastLength(d) / r;
        if (!(t < 1)) {
            continue;
        }
        const float u = Dot(d, Dab.Dir) / r;
        float L = t * t - u * u, A = 0, G = 0;
        if (L > 1) {
            L = 1;
        } else {
            G = 1 - L;
            A = Sat(2 * G);
        }
        double W = Sq(A * (1 - Sq(t * t)));
        if (ClayProfile == 1) {
            // L can come out slightly negative because FastLength is approximate, and the square
            // root would then not be a number. The squared cosine makes ripples across the stroke,
            // SinModulator setting how close they lie.
            const double c = std::cos(std::sqrt(std::max(0.0, double(L))) * double(SinModulator));
            W *= c * c;
        } else if (ClayProfile == 2) {
            // A factor between about 0.25 and 1.24, drawn anew for each vertex and dab.
            W *= double(comms::cMath::Rand(0, 32768) + 8192) / 32960.0;
        }
        W *= FalloffPower(G);
        const DabDepth h = DepthOf(Dab);
        const cVec3 &n = Dab.Normal;
        const cVec3 cp = Dab.Pos - n * (h.e * m);
        cVec3 y = v.Pos - cp;
        const float s = Dot(n, y);
        if (s * vo_Sign < 0) {
            y -= n * (float(W) * Facing(n, v.Normal) * 0.5f * h.q * s);
        }
        v.Pos = y + cp;
    }
}

// ---- displacement kernels

namespace {
float DispModulation(const cVec3 &p, unsigned short F) {
    const cVec3 Second = SurfaceModificator::LastNormal;
    return GetScreenModulator(p, &Second, false) * FreezeFactor(F);
}
// The scalar modulation of the inflate kernels: (65535 - F) m / 65535 in double precision.
float InflateModulation(const cVec3 &p, unsigned short F) {
    const cVec3 Second = SurfaceModificator::LastNormal;
    return Frozen(GetScreenModulator(p, &Second, false), F);
}
} // namespace

void GetSphereDistValue(VLink &v, unsigned short F) {
    const float m = DispModulation(v.PickPos, F);
    // Adds to the current position, so repeated calls accumulate, unlike the Extr kernels, which
    // place the vertex anew from a fixed base.
    v.Pos -= TMaster.GetDispA(v.PickPos) * (m * vo_dd_len);
}

void GetSphereDistValueExtr(VLink &v, unsigned short F) {
    TargetOf Ref(v);
    const cVec3 e = ExtrudeDisplacement(v, Ref.T, true) * (DispModulation(v.PickPos, F) * vo_dd_len);
    // The vertex is replaced only when the new displacement is not noticeably shorter than the
    // present one. The 0.99 lets an equal length through despite rounding: with a present length
    // of 2 the new squared length must exceed 3.96.
    if (e.LengthSq() > 0.99f * (v.PickPos - v.Pos).LengthSq()) {
        v.Pos = v.PickPos - e;
    }
}

void GetSphereDistValueExtr2(VLink &v, unsigned short F) {
    TargetOf Ref(v);
    const cVec3 e = ExtrudeDisplacement(v, Ref.T, true) * (DispModulation(v.PickPos, F) * vo_dd_len);
    v.Pos = v.PickPos - e;
}

void GetSphereDistValueExtr3(VLink &v, unsigned short F) {
    TargetOf Ref(v);
    const cVec3 e = ExtrudeDisplacement(v, Ref.T, false) * (DispModulation(v.PickPos, F) * vo_dd_len);
    // The query samples at PickPos but the vertex is placed from InitPos. As the result lies at
    // -e, the second test catches a vertex now displaced to the opposite side, which is replaced
    // whatever its length.
    if (e.LengthSq() > 0.99f * (v.InitPos - v.Pos).LengthSq() || Dot(v.Pos - v.InitPos, e) > 0) {
        v.Pos = v.InitPos - e;
    }
}

void GetInflate(VLink &v, unsigned short F) {
    TargetOf Ref(v);
    const float s = InflateAmount(v, Ref.T);
    const cVec3 e = v.Normal * (s * InflateModulation(v.PickPos, F) * vo_dd_len);
    if (e.LengthSq() > 0.99f * (v.PickPos - v.Pos).LengthSq()) {
        v.Pos = v.PickPos + e;
    }
}

void GetInflateA(VLink &v, unsigned short F) {
    TargetOf Ref(v);
    float A = InflateAmount(v, Ref.T) * InflateModulation(v.PickPos, F);
    // A zero amount leaves the vertex alone instead of pulling it back to InitPos.
    if (A == 0) {
        return;
    }
    A *= vo_dd_len;
    const float h = Dot(v.Pos - v.InitPos, v.Normal);
    // The height only grows in the direction of vo_dd_len. With vo_dd_len = -2 and an amount of
    // 0.5, A = -1: a vertex at -0.4 goes to -1, one at -1.5 stays. Placing it from InitPos also
    // drops any sideways shift.
    if ((vo_dd_len >= 0 && h <= A) || (vo_dd_len < 0 && h > A)) {
        v.Pos = v.InitPos + v.Normal * A;
    }
}

// ---- move, shrink, transform

void GetSphereDistValue2(const cVec3 &p, cVec3 &x, unsigned short F) {
    const int n = std::clamp(vo_na, 0, VoxMoveCopies);
    const float f = FreezeFactor(F), R = vo_SphereRadius2;
    cVec3 Sum(0, 0, 0);
    for (int k = 0; k < n; k++) {
        const cVec3 d = p - vo_SphereCenterA[k];
        const float a = Dot(d, vo_Ta[k]), b = Dot(d, vo_Ba[k]), z = Dot(d, vo_Na[k]);
        float Q = a * a + b * b;
        // Q is a divisor in the next step; on the copy's axis a and b are zero, so u and w are
        // zero too.
        if (Q == 0) {
            Q = 1e-10f;
        }
        // Stretches the in-plane offset to the full distance while keeping its direction. With a =
        // 3, b = 0, z = 4 and R = 10, g = (5/3)/10 and u = 0.5, which is 5/10.
        const float g = std::sqrt((z * z + Q) / Q) / R;
        const float u = Clamp1(a * g), w = Clamp1(b * g);
        const float o = ShapeWeight(u, w) * f * FalloffPower(1 - u * u - w * w);
        Sum += vo_dda[k] * o;
    }
    // Additive moves build on the current position; otherwise it is replaced by the pick position
    // plus the sum over the copies.
    x = (vo_Additive ? x : p) + Sum;
}

void GetShrinkValue(const cVec3 &p, cVec3 &x, unsigned short F) {
    const cVec3 &c = vo_SphereCenter;
    const double h = std::max(0.0, 1.0 - double((p - c).LengthSq()) / double(vo_SphereRadius2));
    // At the centre, unfrozen and with vo_dd_f = 1, a call shrinks by 5 percent; at half the
    // radius h = 0.75 and k is about 0.972. The scale acts on the current x, so repeated calls
    // compound.
    const double k = 1.0 - 0.05 * h * h * (double(65535 - F) / 65535.0) * double(vo_dd_f);
    x = c + (x - c) * float(k);
}

void GetSurfTransp(const cVec3 &p, cVec3 &x, unsigned int W) {
    const int n = std::min(TrMat.Count(), TrNorm.Count());
    cVec3 Sum(0, 0, 0);
    float Weight = 0;
    for (int k = 0; k < n; k++) {
        // Each transform is weighted by the squared height over its plane plus 16, which blends
        // neighbours smoothly: height 0 weighs 256, height -12 weighs 16, and from -16 down it
        // drops out.
        const float e = Dot(p - GP::SymmCenter, TrNorm[k]) + 16;
        if (e >= 0) {
            const float w = e * e;
            Weight += w;
            if (w > 0) {
                Sum += cVec3::TransformCoordinate(p, TrMat[k]) * w;
            }
        }
    }
    // No transform reaches the point, and dividing by the weight would fail, so it stays at p.
    if (!(Weight > 0)) {
        x = p;
        return;
    }
    // W is a fraction of 65536: 32768 gives the midpoint between p and the blended transform.
    const float g = float(W) * (1.0f / 65536.0f);
    x = Sum * (g / Weight) + p * (1 - g);
}

// ---- averaging kernels

void GetAvgValue(const cVec3 &p, cVec3 &, cVec3 &n) {
    const cVec3 d = p - vo_SphereCenter;
    const float R = vo_SphereRadius2;
    const float u = Dot(d, vo_T) / R, w = -Dot(d, vo_B) / R;
    // Only the offsets along vo_T and vo_B count, so distance along the normal does not exclude a
    // vertex. Those outside the circle are added with weight zero, which changes nothing.
    AddAverage(p, u * u + w * w < 1 ? 1.0f : 0.0f, n);
}

void GetAvgValue4(VLink &v, unsigned short) {
    const cVec3 d = v.PickPos - vo_SphereCenter;
    const float R = vo_SphereRadius2;
    const float u = Clamp1(Dot(d, vo_T) / R), w = Clamp1(-Dot(d, vo_B) / R);
    // Passing -w undoes the minus sign above, so the shape sees the B offset with the same sign as
    // in ShapedWeight. Without a shape a round dome is used.
    const float H = GP::CurrentShapePtr != nullptr ? ShapeWeight(u, -w) : std::max(0.0f, 1 - u * u - w * w);
    AddAverage(v.PickPos, Sat(15 * Dot(v.Normal, vo_LocViewDir)) * H, v.Normal);
}

// Returns the calling thread's own pointer by reference, so setting it affects that thread alone.
// The sums stay the caller's and must outlive their use as a sink.
AveragingSums *&AveragingSink() { return t_Sink; }

void ApplyAveragingPrepass(PickedPool &Pool, VoxVecKernel fn) {
    if (fn == nullptr) {
        return;
    }
    // Entries are handled on several threads, so a kernel given here may change only its own entry
    // and must add its sums through AddAverage.
    BlockedPrepass(Pool.Entries.Count(), [&](int e) {
        VLink &l = Pool.Entries[e];
        fn(l.PickPos, l.Pos, l.Work);
    });
}

void ApplyAveragingPrepass(PickedPool &Pool, VoxLinkKernel fn) {
    if (fn == nullptr) {
        return;
    }
    BlockedPrepass(Pool.Entries.Count(), [&](int e) {
        VLink &l = Pool.Entries[e];
        fn(l, uint16_t(l.Weight));
    });
}
