// Ribbons, filled patches and profile meshes of voxel curves (see SplineGeometry.h).
#include "app/MC/prims/SplineGeometry.h"

#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/prims/SplineBox.h"
#include "app/MC/prims/PrimSettings.h"
#include "app/render/PlatformShims.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/KeyState.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using comms::cVec3;

namespace splinegeom {

// Builds polygon meshes around curves by sampling their Bezier, RadiusTrack and UpTrack: a ribbon,
// a filled patch or a profile repeated along the curve. The ribbon and the profile are placed in a
// frame made of the curve tangent, the vector from Across and their cross product, while the patch
// uses one normal for the whole outline. Results go into GenMesh as positions plus a flat polygon
// stream, which SmoothPatch walks again for the patch. Unit returns a zero vector unchanged, so a
// degenerate direction collapses a section instead of dividing by zero.
cVec3 Unit(const cVec3 &v) {
    const float l = v.Length();
    return l > 0 ? v / l : v;
}

float Clamp01(float t) { return std::min(1.0f, std::max(0.0f, t)); }

float Vol(const cVec3 &r) { return r.x * r.y * r.z; }

// A polygon is a head entry holding its corner count, followed by one entry per corner, so a quad
// takes five entries. Code that walks the stream steps by count + 1.
void AddFace(comms::cMeshConatainer &m, std::initializer_list<int> Corners) {
    m.Polys.Add(comms::cVec<int, 3>{{int(Corners.size()), 0, 0}});
    for (int i : Corners) {
        m.Polys.Add(comms::cVec<int, 3>{{i, -1, -1}});
    }
}

// The up track at t, made perpendicular to D and unit length.
cVec3 Across(const SplineCurve &c, float t, const cVec3 &D) {
    const cVec3 U = c.UpTrack.GetCurrentValue(t);
    return Unit(U - D * cVec3::Dot(D, U));
}

// Falls linearly from 16 n on the outline to 5 on the innermost ring, Ring = 2 n - 1. For n = 3
// the ends are 48 and 5, and ring 1 gets (240 - 43) / 5, cut to 39.
int PatchRingSamples(int n, int Ring) {
    // 16 n (2 n - 1) leaves int range for outlines of some ten thousand attributes.
    const int64_t a = 2 * int64_t(n) - 1;
    return int((16 * int64_t(n) * a - int64_t(Ring) * (16 * int64_t(n) - 5)) / a);
}

void BuildRibbon(SplineCurve &c, const SplineBox &Box, float L) {
    comms::cMeshConatainer &m = *c.GenMesh;
    c.ProfileType = 1;
    const int n = c.Attribs.Count();
    const int M = 20 * n;
    const float h = 1.0f / float(M);
    const int s = Box.CoarsePreview ? 16 : 32;
    std::vector<float> X(size_t(s) + 1), Wt(size_t(s) + 1);
    BasicPenShape *Pen = GeneralPen::CurrentShapePtr;
    for (int j = 0; j <= s; j++) {
        const float x = 2.0f * float(j) / float(s) - 1;
        // Without a pen shape the cross-section is the falloff alone.
        const float w = Pen != nullptr ? Pen->GetWeight(x, 0, 0) : 1.0f;
        X[size_t(j)] = x;
        Wt[size_t(j)] = w * TransformFalloff2(x * x);
    }
    const bool Inverted = _CTRL() != 0;
    cVec3 DLast(0, 0, 0);
    int Prev = -1;
    for (int i = 0; i < M; i++) {
        const float t = std::min(1.0f, float(i) / float(M - 1));
        const cVec3 Q = c.Bezier.GetValue(t);
        const cVec3 D = Unit(c.Bezier.GetDerivativeLocal(t));
        const cVec3 Dp = t + h < 1 ? Unit(c.Bezier.GetDerivativeLocal(t + h)) : D;
        const cVec3 Dm = t - h > 0 ? Unit(c.Bezier.GetDerivativeLocal(t - h)) : D;
        const cVec3 R = c.RadiusTrack.GetCurrentValue(t);
        const float r = (R.y + R.z) / 2;
        const cVec3 Rm = c.RadiusTrack.GetCurrentValue(t - h), Rp = c.RadiusTrack.GetCurrentValue(t + h);
        const float fm = c.GetProfile(t - h, r, L), fp = c.GetProfile(t + h, r, L);
        const float Wp = fp * Vol(Rp);
        // Drops a ring where the curve is nearly straight and its size nearly constant. The
        // tangent is also compared with the last kept ring, so a slow bend cannot add up
        // unnoticed. The first two and last two rings stay. Wp != 0 guards both divisions, since
        // it implies fp != 0.
        if (cVec3::Dot(Dp, Dm) >= 0.99f && cVec3::Dot(DLast, D) >= 0.999f && Wp != 0 &&
            std::fabs(1 - fm * Vol(Rm) / Wp) <= 0.1f && std::fabs(1 - fm / fp) <= 0.01f && i != 0 && i != 1 &&
            i != M - 2 && i != M - 1) {
            continue;
        }
        const float f = c.GetProfile(t, r, L);
        cVec3 U = Across(c, t, D);
        cVec3 V = Unit(cVec3::Cross(U, D));
        U = U * R.z;
        V = V * R.y;
        const float Ul = U.Length();
        // Expressed in lengths of U, k makes the flat offset a fifth of the half width whatever
        // R.z is: R.y = 10 and R.z = 4 give k = 0.5, an offset of 2.
        const float k = Ul > 0 ? 0.2f * V.Length() / Ul : 0.0f;
        U = U * f;
        V = V * f;
        // At weight 0 this gives -k, the same height as the other side's -(k + 0), so the two
        // sides meet at the edge. At weight 1 the correction vanishes.
        auto Raised = [k](float w) { return w - std::pow(1 - w, 4.0f) * k; };
        const int First = m.Positions.Count();
        for (int j = 0; j < s; j++) {
            const float w = Wt[size_t(j)];
            const float e = Inverted ? k + w : Raised(w);
            m.Positions.Add(Q + V * X[size_t(j)] + U * e);
        }
        // The second side runs backwards so that the vertices go once around the ring; the faces
        // below rely on it when they join neighbours modulo Ring.
        for (int jj = 0; jj < s; jj++) {
            const int j = s - 1 - jj;
            const float w = Wt[size_t(j)];
            const float e = Inverted ? Raised(w) : k + w;
            m.Positions.Add(Q + V * X[size_t(j)] - U * e);
        }
        if (Prev >= 0) {
            const int Ring = 2 * s;
            for (int j = 0; j < Ring; j++) {
                const int j1 = (j + 1) % Ring;
                AddFace(m, {First + j, First + j1, Prev + j1, Prev + j});
            }
        }
        // Prev is the last ring kept, not the previous sample, so dropped rings leave no gap in
        // the surface.
        Prev = First;
        DLast = D;
    }
}

void SmoothPatch(comms::cMeshConatainer &m, int FixedBegin, int FixedEnd, int Passes) {
    const int Np = m.Positions.Count();
    std::vector<cVec3> Sum(static_cast<size_t>(Np));
    std::vector<int> Count(static_cast<size_t>(Np));
    const int Len = m.Polys.Count();
    for (int Pass = 0; Pass < Passes; Pass++) {
        std::fill(Sum.begin(), Sum.end(), cVec3(0, 0, 0));
        std::fill(Count.begin(), Count.end(), 0);
        for (int i = 0; i < Len;) {
            const int c = m.Polys[i][0];
            if (c < 0 || i + c >= Len) break; // a damaged stream ends the walk
            cVec3 S(0, 0, 0);
            for (int k = 1; k <= c; k++) {
                S += m.Positions[m.Polys[i + k][0]];
            }
            for (int k = 1; k <= c; k++) {
                const size_t p = size_t(m.Polys[i + k][0]);
                Sum[p] += S;
                Count[p] += c;
            }
            i += c + 1;
        }
        for (int p = 0; p < Np; p++) {
            if (p >= FixedBegin && p < FixedEnd) continue;
            // A vertex in four quads becomes the mean of 17 values, itself plus 16 corners. One
            // that no polygon uses has a count of 0 and stays put.
            m.Positions[p] = (m.Positions[p] + Sum[size_t(p)]) / float(1 + Count[size_t(p)]);
        }
    }
}

bool BuildPatch(SplineCurve &c, const SplineBox &Box) {
    comms::cMeshConatainer *m = c.GenMesh;
    const int n = c.Attribs.Count();
    cVec3 C(0, 0, 0);
    float H = 0;
    for (int k = 0; k < n; k++) {
        const VertAttrib &a = c.Attribs[k];
        const SplineVertex &v = Box.Points[a.PointIndex];
        C += v.Pos;
        H += v.Radius.y * a.Scale.y;
    }
    C = C / float(n);
    H /= float(n);
    cVec3 Sum(0, 0, 0);
    for (int k = 0; k < n; k++) {
        const cVec3 &P = Box.Points[c.Attribs[k].PointIndex].Pos, &Pn = Box.Points[c.Attribs[(k + 1) % n].PointIndex].Pos;
        // Summing the cross products around the centroid gives an average normal even for an
        // outline that is not flat; its sign follows the winding.
        Sum += cVec3::Cross(P - C, Pn - C);
    }
    const cVec3 Np = Unit(Sum);
    m->Positions.Add(C + Np * H);
    m->Positions.Add(C - Np * H);
    const int Rings = 2 * n;
    std::vector<int> Base(static_cast<size_t>(Rings)), Cnt(static_cast<size_t>(Rings));
    for (int j = 0; j < Rings; j++) {
        const float f = float(j) / float(Rings);
        const int cj = PatchRingSamples(n, j);
        Base[size_t(j)] = m->Positions.Count();
        Cnt[size_t(j)] = cj;
        for (int e = 0; e < cj; e++) {
            const float s = float(e) / float(cj);
            const cVec3 O = c.Bezier.GetValue(s), Rv = c.RadiusTrack.GetCurrentValue(s);
            const cVec3 p = O * (1 - f) + C * f;
            const float th = (1 - f) * Rv.y + f * H;
            // Top and bottom vertices alternate, so index + 1 is the bottom partner of a top
            // vertex, as with centres 0 and 1.
            m->Positions.Add(p + Np * th);
            m->Positions.Add(p - Np * th);
        }
    }
    for (int j = 0; j < Rings; j++) {
        const int cj = Cnt[size_t(j)];
        const bool Inner = j == Rings - 1;
        const int cn = Inner ? 0 : Cnt[size_t(j) + 1];
        for (int e = 0; e < cj; e++) {
            const int e1 = (e + 1) % cj;
            const int a = Base[size_t(j)] + 2 * e, b = Base[size_t(j)] + 2 * e1;
            int a2 = 0, b2 = 0;
            if (!Inner) {
                // Maps a vertex to the next, smaller ring so that first and last correspond. With
                // 48 and 39 vertices, e = 10 and 11 both map to 8, giving a triangle, while 12
                // maps to 9, giving a quad. The smallest ring has 5 vertices, so cj - 1 is not
                // zero.
                a2 = Base[size_t(j) + 1] + 2 * (e * (cn - 1) / (cj - 1));
                b2 = Base[size_t(j) + 1] + 2 * (e1 * (cn - 1) / (cj - 1));
            }
            if (j == 0) AddFace(*m, {b, a, a + 1, b + 1});
            if (a2 == b2) {
                AddFace(*m, {a, b, a2});
                AddFace(*m, {b + 1, a + 1, a2 + 1});
            } else {
                AddFace(*m, {a, b, b2, a2});
                AddFace(*m, {b + 1, a + 1, a2 + 1, b2 + 1});
            }
        }
    }
    // Positions 2 .. 2 + 2 c_0 (the outline ring) stay; the centres move with the inner rings.
    SmoothPatch(*m, 2, 2 + 2 * Cnt[0], 30);
    if (m->Objects.Count() == 0) m->Objects.Add(comms::cObject());
    if (m->Surfaces.Count() == 0) m->Surfaces.Add(comms::cSurface());
    if (!Box.CoarsePreview) {
        for (int Level = 0; Level < 2; Level++) {
            // m still holds the pointer from before this call, so the code after it goes through
            // c.GenMesh. When the function returns false, c.GenMesh is null.
            c.GenMesh = PrimSettings::SubdivideMesh(c.GenMesh, 1, true);
            if (c.GenMesh == nullptr) {
                comms::CoreError("Curves: the filled patch could not be subdivided; no mesh");
                return false;
            }
        }
    }
    if (!comms::cMeshIO::SaveMesh(*c.GenMesh, GetSafeFolder("Temp/test.obj"))) {
        comms::CoreWarning("Curves: the filled patch was not written to Temp/test.obj");
    }
    return true;
}

void BuildProfileMesh(SplineCurve &c, const SplineBox &Box, float L, float Lr2) {
    const comms::cMeshConatainer &Pr = *c.ProfileMesh;
    comms::cMeshConatainer &m = *c.GenMesh;
    const int Nv = Pr.Positions.Count();
    if (Nv == 0) return;
    float e = 0;
    for (int i = 0; i < Nv; i++) {
        const cVec3 &p = Pr.Positions[i];
        e = std::max(e, std::sqrt(p.x * p.x + p.z * p.z));
    }
    const float e3 = e > 0 ? e : 1.0f;
    int N = 1;
    float Sigma;
    if (Box.ProfileOnce) {
        // A profile on its own Y axis has no width to scale: e3 keeps it finite.
        Sigma = Lr2 / e3;
    } else {
        // The copy count follows the proportions of the profile: a curve 10 radii long and a
        // profile reaching 0.5 from its axis give N = 5 and Sigma = 2.
        N = std::max(1, int(std::floor(Lr2 * e3 + 0.5f)));
        Sigma = 1 / e3;
    }
    const bool Flip = Box.FlipProfile;
    for (int a = 0; a < N; a++) {
        for (int i = 0; i < Nv; i++) {
            const cVec3 &p = Pr.Positions[i];
            // Y from 0 to 1 spans one copy. Parts beyond the curve's ends wrap around on a closed
            // curve and are flattened onto the end on an open one: y = -0.1 in the first of 5
            // copies gives -0.02, hence 0.98 or 0.
            float t = (Flip ? 1 - p.y : p.y) / float(N) + float(a) / float(N);
            if (c.Closed) {
                if (t < 0) t += 1;
                if (t > 1) t -= 1;
            }
            t = Clamp01(t);
            const cVec3 Q = c.Bezier.GetValue(t);
            const cVec3 D = Unit(c.Bezier.GetDerivativeLocal(t));
            const cVec3 R = c.RadiusTrack.GetCurrentValue(t);
            const float f = c.GetProfile(t, Sigma * (R.y + R.z) / 2, L);
            const cVec3 U = Across(c, t, D);
            const cVec3 W = Unit(cVec3::Cross(U, D));
            // Reversing Y alone would turn the polygons inside out; mirroring X as well makes it a
            // half turn, so the corner order can be copied as it is.
            const float x = Flip ? -p.x : p.x;
            m.Positions.Add(Q + (W * (p.z * Sigma * R.y) + U * (x * Sigma * R.z)) * f);
        }
        for (int i = 0; i < Pr.Polys.Count();) {
            const int k = Pr.Polys[i][0];
            if (k < 0 || i + k >= Pr.Polys.Count()) break; // a damaged stream ends the copy
            bool Inside = true;
            for (int q = 1; q <= k; q++) Inside = Inside && Pr.Polys[i + q][0] >= 0 && Pr.Polys[i + q][0] < Nv;
            if (!Inside) { // a corner past the profile's positions: the polygon is left out
                i += k + 1;
                continue;
            }
            m.Polys.Add(Pr.Polys[i]);
            for (int q = 1; q <= k; q++) {
                m.Polys.Add(comms::cVec<int, 3>{{Pr.Polys[i + q][0] + a * Nv, -1, -1}});
            }
            i += k + 1;
        }
    }
}

} // namespace splinegeom
