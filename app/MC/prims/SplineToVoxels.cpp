// Voxel curves into voxels: the merge of the generated meshes, the pen swept along a curve,
// and the stroke shaping of the spline-stroke modes (smoothing, spikes, ends pushed in).
#include "app/MC/prims/SplineBox.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"
#include "comms/core/cMath.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

using comms::cVec3;

// Position, normal, depth and radius are in the volume's space. The stroke lists of TMaster are
// exchanged for the duration of the growth call, so nothing else may rely on them until they are
// put back.
void SplineDabGrow(VolumeObject &Vo, const cVec3 &P, const cVec3 &N, float Depth, float R, bool Invert) {
    // The pen's growth reads the stroke's dabs from TMaster, which no frame has built for a
    // sweep: the dab stands there as a still pair at P (facing out along -N), then the
    // stroke's own dabs come back.
    BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    TrElement E{};
    E.Pos = P;
    E.Normal = cVec3::Normalize(-N);
    cVec3 Dir = Vo.TransformNrmInv(SurfaceModificator::MovDir);
    // The motion is flattened into the plane of the dab. If nothing is left, because it was zero
    // or ran along the normal, a perpendicular is made from the X axis, or from Y when the normal
    // lies close to X, so the cross product cannot vanish.
    Dir = Dir - E.Normal * cVec3::Dot(Dir, E.Normal);
    if (!(Dir.LengthSq() > 1e-12f)) Dir = cVec3::Cross(E.Normal, std::fabs(E.Normal.x) < 0.9f ? cVec3::AxisX : cVec3::AxisY);
    E.Dir = E.Tangent = cVec3::Normalize(Dir);
    E.Binormal = cVec3::Cross(E.Normal, E.Tangent);
    E.Side = cVec3::Cross(E.Dir, E.Normal);
    E.Radius = R;
    E.RadiusSq = R * R;
    E.Pressure = 1;
    E.OpacityFactor = 1;
    // The depth jitter rides on the dab: the growth itself scales by the pen's depth.
    E.DepthFactor = (GeneralPen::DeepDegree != 0 ? Depth / GeneralPen::DeepDegree : 1) *
                    (Shape != nullptr ? Shape->DepthModulator : 1);
    E.Color = comms::cVec4(1, 1, 1, 1);
    E.Shape = Shape;
    // These are copies and must be taken before the lists are cleared; Reindex then follows both
    // the exchange and the restoring.
    const comms::cList<TrElement> Dabs(TMaster.Elements), Queried(TMaster.QueryElements);
    TMaster.Elements.Clear();
    TMaster.Elements.Add(E);
    TMaster.Elements.Add(E);
    TMaster.QueryElements = TMaster.Elements;
    TMaster.Reindex();
    // Start and end of the grown segment are the same point, normal, depth and radius: a dab that
    // does not move.
    Vo.GrowSurfaceSymm(P, N, Depth, P, N, Depth, R, R, Invert, true, false);
    TMaster.Elements = Dabs;
    TMaster.QueryElements = Queried;
    TMaster.Reindex();
}

// RunBrush places its dabs through this pointer, so whatever is assigned here receives them in
// place of the growth above.
SplineDabFunc SplineDab = SplineDabGrow;

namespace splinevox {

cVec3 Unit(const cVec3 &v) {
    const float l = v.Length();
    return l > 0 ? v / l : v;
}

// The knot count of a curve's own points: a closed curve meets its first point again.
int KnotCount(const SplineCurve &c) { return c.Closed ? c.Attribs.Count() + 1 : c.Attribs.Count(); }

// The callers below index Box.Points without further checks, so they test this before touching a
// point.
bool IndicesValid(const SplineCurve &c, const SplineBox &Box) {
    for (int i = 0; i < c.Attribs.Count(); i++) {
        if (c.Attribs[i].PointIndex >= Box.Points.Count()) return false;
    }
    return true;
}

cVec3 OnSurface(const cVec3 &p, const cVec3 &Dir) {
    unsigned int Face = 0;
    return PMS.PutPointOnSurface(p, Dir, Face, nullptr, false, false, false);
}

// A random factor 1 + (Rand(0, 32768) - 16384) x j / 16384.
float Jitter(float j) { return 1 + float(comms::cMath::Rand(0, 32768) - 16384) * j / 16384; }

} // namespace splinevox

// Merges the curves' generated meshes into the volume. Meshes made for the coarse preview have
// fewer sides, so they are first rebuilt in full; CoarsePreview stays off afterwards.
void SplineBox::ToBody(VolumeObject &Vo, bool Invert) {
    const bool WasCoarse = CoarsePreview;
    CoarsePreview = false;
    comms::cMat4 World = comms::cMat4::Identity;
    for (int i = 0; i < Curves.Count(); i++) {
        SplineCurve *c = Curves[i];
        if (c->GenMesh == nullptr) continue;
        if (WasCoarse) c->CreateTempStructures(*this);
        // Tested again because the rebuild can end without a mesh.
        if (c->GenMesh == nullptr) continue;
        Vo.MergeModelSymm(*c->GenMesh, World, Invert ? 1 : 0, false, false, 0, -1);
    }
    Vo.CalcCellsAABB();
}

void SplineBox::RunBrush(VolumeObject &Vo, float Spacing, float Rotate, float PosJitter, float RotJitter,
                         float RadiusJitter, float DepthJitter, bool Invert) {
    for (int i = 0; i < Curves.Count(); i++) {
        Curves[i]->RunBrush(*this, Vo, Spacing, Rotate, PosJitter, RotJitter, RadiusJitter, DepthJitter, Invert);
    }
}

// Sweeps the current pen along the curve. In order, a to f are the dabs per radius of length,
// rotation along the motion, and the jitters of position, rotation, radius and depth. A first pass
// measures the length in dab radii, a second walks it and places a dab at equal steps.
void SplineCurve::RunBrush(SplineBox &Box, VolumeObject &Vo, float a, float b, float c, float d, float e, float f,
                           bool Invert) {
    BasicPenShape *Pen = GeneralPen::CurrentShapePtr;
    const int n = Attribs.Count();
    if (n < 2 || Pen == nullptr || a == 0 || !splinevox::IndicesValid(*this, Box)) return;
    if (!std::isfinite(a)) a = 100;

    // The tracks are refilled for the sweep with plain point radii and the volume's surface
    // normals, replacing what CreateTempStructures stored.
    RadiusTrack.Free();
    UpTrack.Free();
    const int K = splinevox::KnotCount(*this);
    auto Attr = [&](int k) -> const VertAttrib & { return Attribs[k % n]; };
    auto P = [&](int k) -> const SplineVertex & { return Box.Points[Attr(k).PointIndex]; };
    auto W = [&](int k) { return std::max(0.5f, P(k).Radius.x * Attr(k).Scale.x); };
    std::vector<float> Cum(static_cast<size_t>(K), 0.0f);
    float Lr = 0;
    for (int k = 1; k < K; k++) {
        Lr += (P(k).Pos - P(k - 1).Pos).Length() / (W(k - 1) + W(k));
        Cum[size_t(k)] = Lr;
    }
    if (!(Lr > 0)) return;

    std::vector<comms::cSplineBezier<cVec3>::Knot> Knots(static_cast<size_t>(K));
    for (int k = 0; k < K; k++) {
        float t = Cum[size_t(k)] / Lr;
        if (t > 1 || k == K - 1) t = 1;
        Knots[size_t(k)] = {P(k).Pos, t, (Attr(k).Flags & VertAttrib::Sharp) != 0, false};
        RadiusTrack.AddValue(t, P(k).Radius);
        const cVec3 Local = Vo.GetInterpNormal(Vo.TransformPtInv(P(k).Pos), false);
        UpTrack.AddValue(t, splinevox::Unit(Vo.TransformNrm(Local)));
    }
    const bool Loop = Closed || FilledInside;
    Bezier.SetFromKnots(Knots.data(), K, Loop ? comms::cSplineBezier<cVec3>::Closed : comms::cSplineBezier<cVec3>::Open);
    if (Bezier.Segments.IsEmpty()) return;

    // The length in local dab radii.
    auto LocalR = [&](float t, float tr) { return std::max(0.01f, GetProfile(t, 1, 1) * RadiusTrack.GetCurrentValue(tr).x); };
    const int G = 50 * K;
    float H = 0;
    cVec3 Prev = Bezier.GetValue(0);
    for (int i = 1; i <= G; i++) {
        const float t = float(i) / float(G);
        const cVec3 X = Bezier.GetValue(t);
        // Length is counted in local radii, so thin parts get denser dabs. A curve 100 long with
        // radius 5 has H = 20; a = 2 then gives 40 dabs with Step 0.5, one every 2.5 units.
        H += (X - Prev).Length() / LocalR(t, t);
        Prev = X;
    }
    // Counts are kept where an int holds eight fine samples per dab.
    const double Nd = std::min(std::trunc(double(H) * double(a)), double(INT_MAX / 8));
    const int N = Nd > 0 ? int(Nd) : 0;
    // No whole dab (a short curve, a small or negative spacing): one at the start.
    const float Step = N > 0 ? H / float(N) : std::numeric_limits<float>::infinity();
    // At least eight samples per dab, so the straight pieces between samples stay short against
    // the spacing.
    const int M = std::max(8 * N, G);

    const float KeptAmplitude = Pen->RotationAmplitude;
    const bool KeptAlong = Pen->RotateAlongMotion;
    float Sigma = 0, S = 0, tPrev = 0;
    Prev = Bezier.GetValue(0);
    bool First = true;
    cVec3 LastDab(0, 0, 0);
    for (int j = 1; j <= M; j++) {
        const float t = float(j) / float(M);
        const cVec3 X = Bezier.GetValue(t);
        const float Sj = S + (X - Prev).Length() / LocalR(t, (float(j) - 0.5f) / float(M));
        // Sigma is the length at which the next dab is due. The half-open test makes Sj greater
        // than S, so the division below is defined. Afterwards Sigma moves to Sj or beyond, so one
        // sample step places at most one dab.
        if (S <= Sigma && Sigma < Sj) {
            // Finds the dab's parameter inside the step: S = 1.9, Sj = 2.1 and Sigma = 2 put it
            // halfway between tPrev and t.
            const float u = tPrev + (Sigma - S) / (Sj - S) * (t - tPrev);
            const float R = RadiusTrack.GetCurrentValue(u).x;
            cVec3 p = Bezier.GetValue(u);
            const cVec3 m = UpTrack.GetCurrentValue(u);
            // The shift grows with the radius and comes before the projection, so a jittered dab
            // still lands on the surface.
            if (c > 0) p += cVec3::RandNormal() * (R * c);
            // The pen is shared, so its settings are changed for this one dab and put back right
            // after it.
            if (d != 0) Pen->RotationAmplitude = d;
            if (b > 0) Pen->RotateAlongMotion = true;
            // A jitter above 1 could turn the factor negative, hence the floors. With jitter 0.5 a
            // draw of 0 gives 0.5 and a draw of 24576 gives 1.25.
            const float k = f != 0 ? std::max(0.0f, splinevox::Jitter(f)) : 1.0f;
            const float s = e > 0 ? std::max(0.01f, splinevox::Jitter(e)) : 1.0f;
            const float Size = s * GetProfile(t, 1, 1);
            p = splinevox::OnSurface(p, -m);
            SurfaceModificator::CurrPos = p;
            // The first dab of a sweep moves from where it stands, not from an older stroke.
            SurfaceModificator::PrevPos = First ? p : LastDab;
            // Set before the call because SplineDabGrow takes the dab's direction from MovDir.
            SurfaceModificator::MovDir = Bezier.GetDerivativeLocal(t);
            SurfaceModificator::LastNormal = -m;
            // Point, normal and radius go into the volume's space here. The depth is k times the
            // pen's own, which SplineDabGrow divides out again to get the dab's factor.
            SplineDab(Vo, Vo.TransformPtInv(p), Vo.TransformNrmInv(m), k * GeneralPen::DeepDegree,
                      Size * Vo.TransformScalarInv(R), Invert);
            Pen->RotationAmplitude = KeptAmplitude;
            Pen->RotateAlongMotion = KeptAlong;
            LastDab = p;
            First = false;
            while (Sigma < Sj) Sigma += Step;
        }
        S = Sj;
        tPrev = t;
        Prev = X;
    }
}

// Moves each inner point towards its neighbours with weight a: 0 leaves it in place and 1 gives
// the plain mean of the three. The first knot stays fixed, and so does the last one of an open
// curve.
void SplineCurve::Smooth(SplineBox &Box, float a, bool Stick) {
    const int n = Attribs.Count();
    if (n == 0 || !splinevox::IndicesValid(*this, Box)) return;
    const int K = splinevox::KnotCount(*this);
    // Old positions and up vectors are copied first, so a point is not averaged with a neighbour
    // already moved.
    std::vector<cVec3> P(static_cast<size_t>(K)), U(static_cast<size_t>(K));
    for (int i = 0; i < K; i++) {
        P[size_t(i)] = Box.Points[Attribs[i % n].PointIndex].Pos;
        U[size_t(i)] = Attribs[i % n].Up;
    }
    for (int i = 1; i + 1 < K; i++) {
        const size_t k = size_t(i);
        cVec3 q = ((P[k - 1] + P[k + 1]) * a + P[k]) / (2 * a + 1);
        const cVec3 Up = splinevox::Unit((U[k - 1] + U[k + 1]) / 2);
        Attribs[i].Up = Up;
        // The up vector just computed is the direction of the projection, so it has to come first.
        if (Stick) q = splinevox::OnSurface(q, Up);
        Box.Points[Attribs[i].PointIndex].Pos = q;
    }
    Dirty = true;
}

// Tapers the curve from its largest radius at the start to zero at the end, by one minus the
// square of the travelled share. With a largest radius of 8, the halfway point gets 0.75 x 8 = 6.
// The total length must be known first, hence two passes.
void SplineCurve::CreateSpike(SplineBox &Box) {
    const int n = Attribs.Count();
    if (n == 0 || !splinevox::IndicesValid(*this, Box)) return;
    const int K = splinevox::KnotCount(*this);
    auto Pt = [&](int k) -> SplineVertex & { return Box.Points[Attribs[k % n].PointIndex]; };
    float S = 0, Rm = Pt(0).Radius.x;
    for (int k = 0; k < K; k++) {
        Rm = std::max(Rm, Pt(k).Radius.x);
        if (k > 0) S += (Pt(k).Pos - Pt(k - 1).Pos).Length();
    }
    // With the points in one place there is no length to divide by, and the radii stay as they
    // are.
    if (S == 0) return;
    float s = 0;
    for (int k = 0; k < K; k++) {
        if (k > 0) s += (Pt(k).Pos - Pt(k - 1).Pos).Length();
        const float r = (1 - s * s / (S * S)) * Rm;
        Pt(k).Radius = cVec3(r, r, r);
    }
}

// Moves the first or last point by its own radius along the volume's normal there, or against it
// when Along is false. Point and radius are both taken into the volume's space first, so that the
// shift is in the same units.
void SplineCurve::PushInside(SplineBox &Box, VolumeObject &Vo, bool AtEnd, bool Along) {
    const int n = Attribs.Count();
    if (n == 0) return;
    const int i = Attribs[AtEnd ? n - 1 : 0].PointIndex;
    if (i >= Box.Points.Count()) return;
    SplineVertex &v = Box.Points[i];
    cVec3 p = Vo.TransformPtInv(v.Pos);
    const float r = Vo.TransformScalarInv(v.Radius.x);
    const cVec3 g = splinevox::Unit(Vo.GetInterpNormal(p, false));
    // Where the volume yields no normal the point stays where it is.
    if (g.LengthSq() > 0) {
        p += Along ? g * r : -g * r;
        v.Pos = Vo.TransformPt(p);
    }
    Dirty = true;
}
