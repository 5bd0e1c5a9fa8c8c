// Voxel curve networks: the branch beyond a point, the branch and curve transforms, and the
// mirror plane (snapping new points, mirroring, making the mirrored curves real).
#include "app/MC/prims/SplineBox.h"

#include "app/MC/prims/PrimSettings.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/core/bitset.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cViewer.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace splinebranch {

// cMat4::RotationAt is given degrees here, while std::atan2 yields radians.
constexpr float RadToDeg = 57.29577951308232f;

// A zero vector comes back unchanged instead of being divided by zero, so callers can detect a
// missing direction by testing the length of the result.
cVec3 Unit(const cVec3 &v) {
    const float l = v.Length();
    return l > 0 ? v / l : v;
}

// Falls back to the negative Z axis when there is no viewer, so callers always get a usable
// direction.
cVec3 ViewDir() {
    const comms::cViewer *v = GetViewer();
    return v != nullptr ? v->m_Forward : cVec3::AxisNegZ;
}

// The mirror axis: the highest set bit of the mask (z over y over x).
cVec3 SymmAxis(int Mask) { return (Mask & 4) != 0 ? cVec3::AxisZ : (Mask & 2) != 0 ? cVec3::AxisY : cVec3::AxisX; }

cMat4 GuideTransform() { return BasicTool::ActiveTool()->GetTransformForVisualGuides(); }

// Applies M to every point of Link's branch once and marks the curves using them dirty.
template <class F> void ForBranch(SplineBox &Box, const DepLink &Link, F Move) {
    // The shared bit set serves twice: first it stops a point listed repeatedly from being moved
    // more than once, then it tells which curves use a moved point. Move must therefore leave
    // fd_tempBs alone.
    fd_tempBs.clear();
    for (int i = 0; i < Link.BranchPoints.Count(); i++) {
        const int p = Link.BranchPoints[i];
        if (p < 0 || p >= Box.Points.Count() || fd_tempBs.get(p)) continue;
        fd_tempBs.set(p, true);
        Move(Box.Points[p]);
    }
    for (int i = 0; i < Box.Curves.Count(); i++) {
        SplineCurve *c = Box.Curves[i];
        for (int k = 0; k < c->Attribs.Count(); k++) {
            if (fd_tempBs.get(c->Attribs[k].PointIndex)) {
                c->Dirty = true;
                break;
            }
        }
    }
    fd_tempBs.clear();
}

} // namespace splinebranch

// Recursive walk that relies on the caller having emptied fd_tempBs. The marks persist across the
// recursion, so loops end and a point reached by two routes is counted once.
void SplineBox::ProcessDepLink(DepLink &Link, int From, int Cur) {
    if (From < 0 || Cur < 0 || From >= Points.Count() || Cur >= Points.Count()) return;
    DynArray<int, 15> Next;
    EnumLinks(Cur, Next);
    fd_tempBs.set(From, true);
    fd_tempBs.set(Cur, true);
    for (int i = 0; i < Next.Count(); i++) {
        const int n = Next[i];
        if (n == From || n >= Points.Count() || fd_tempBs.get(n)) continue;
        // From lies two links behind n, with Cur between them. Radii 1 and 2 at points 10 apart
        // give w = 3 and add 3 * 3 * 10 = 90, so thick branches weigh far more than thin ones.
        const float w = GetRadius(From) + GetRadius(n);
        Link.Total += w * w * (Points[n].Pos - Points[From].Pos).Length();
        Link.BranchPoints.Add(n);
        fd_tempBs.set(n, true);
        ProcessDepLink(Link, Cur, n);
    }
}

DepLink *SplineBox::FindDependencies(int p) {
    fd_tempBs.clear();
    if (p < 0 || p >= Points.Count()) return nullptr;
    DynArray<int, 15> Next;
    EnumLinks(p, Next);
    // An end point gives one link and a junction more than two; neither splits into two sides to
    // compare.
    if (Next.Count() != 2) return nullptr;
    DepLink *A = new (std::nothrow) DepLink;
    DepLink *B = new (std::nothrow) DepLink;
    if (A == nullptr || B == nullptr) {
        delete A;
        delete B;
        return nullptr;
    }
    // Each side is rooted at the neighbour on the opposite side, and p itself belongs to the
    // branch. A transform thus carries p along while the root stays as the fixed centre.
    A->Pivot = B->Pivot = p;
    A->Root = Next[1];
    A->BranchPoints.Add(Next[0]);
    A->BranchPoints.Add(p);
    B->Root = Next[0];
    B->BranchPoints.Add(Next[1]);
    B->BranchPoints.Add(p);
    // The marks are kept between the two walks, so in a closed loop the points the first walk
    // reaches are not added again by the second. On equal totals A is returned.
    ProcessDepLink(*A, p, Next[0]);
    ProcessDepLink(*B, p, Next[1]);
    fd_tempBs.clear();
    if (B->Total < A->Total) {
        delete A;
        return B;
    }
    delete B;
    return A;
}

void SplineBox::TransformWholeBranch(DepLink &Link, const cVec3 &From, const cVec3 &To, bool Move, bool Rotate,
                                     bool Scale, bool Twist) {
    if (Link.Root < 0 || Link.Root >= Points.Count()) return;
    const cVec3 Root = Points[Link.Root].Pos;
    if (Twist && Link.Pivot >= 0 && Link.Pivot < Points.Count()) {
        const cVec3 a = splinebranch::Unit(Points[Link.Pivot].Pos - Root);
        // The direction across both the view and the branch axis. If the axis points straight
        // along the view, the cross product is zero, Angle becomes 0 and the twist is skipped.
        const cVec3 s = splinebranch::Unit(cVec3::Cross(splinebranch::ViewDir(), a));
        // Cursor travel along s is used directly as degrees: 30 units across the axis turn the
        // branch by 30 degrees.
        const float Angle = cVec3::Dot(To - From, s);
        if (a.LengthSq() > 0 && Angle != 0) {
            const cMat4 M = cMat4::RotationAt(Root, a, Angle);
            splinebranch::ForBranch(*this, Link, [&](SplineVertex &v) { v.Pos = cVec3::TransformCoordinate(v.Pos, M); });
        }
    }
    if (Rotate) {
        const cVec3 u = splinebranch::Unit(From - Root), v = splinebranch::Unit(To - Root);
        const cVec3 w = cVec3::Cross(u, v);
        const float l = w.Length();
        // Parallel, opposite or zero directions define no rotation axis and are skipped.
        // Otherwise, going from (1,0,0) to (0,1,0) gives l = 1 and a dot product of 0, hence 90
        // degrees.
        if (l > 0) {
            const cMat4 M = cMat4::RotationAt(Root, w / l, std::atan2(l, cVec3::Dot(u, v)) * splinebranch::RadToDeg);
            splinebranch::ForBranch(*this, Link, [&](SplineVertex &p) { p.Pos = cVec3::TransformCoordinate(p.Pos, M); });
        }
    }
    if (Move) {
        const cVec3 d = To - From;
        splinebranch::ForBranch(*this, Link, [&](SplineVertex &p) { p.Pos += d; });
    }
    if (Scale) {
        // From at distance 10 and To at 15 give k = 1.5, so a radius of 2 becomes 3. From on the
        // root makes k infinite or NaN, which fails the range test below; To on the root gives 0
        // and is refused too, as it would collapse the branch.
        const float k = (Root - To).Length() / (Root - From).Length();
        if (k > 0 && k < 1000) {
            splinebranch::ForBranch(*this, Link, [&](SplineVertex &p) {
                p.Radius = p.Radius * k;
                p.Pos = Root + (p.Pos - Root) * k;
            });
        }
    }
}

void SplineBox::TransformCurve(int i, const cMat4 &M) {
    if (i < 0 || i >= Curves.Count()) return;
    SplineCurve *c = Curves[i];
    fd_tempBs.clear();
    for (int k = 0; k < c->Attribs.Count(); k++) {
        const int p = c->Attribs[k].PointIndex;
        // A curve may pass through the same point more than once; without this test M would be
        // applied to it again.
        if (p >= Points.Count() || fd_tempBs.get(p)) continue;
        fd_tempBs.set(p, true);
        const cVec3 q = cVec3::TransformCoordinate(Points[p].Pos, M);
        if ((q - Points[p].Pos).Length() > 0.1f) {
            Points[p].Pos = q;
            c->Dirty = true;
        }
    }
    fd_tempBs.clear();
}

bool SplineBox::SnapPointToSymmPlane(cVec3 &P) {
    const int Mask = GeneralPen::SymmetryMask;
    if (Mask == 0 || !PrimSettings::SnapCurveToSymmPlane) return false;
    const cMat4 M = splinebranch::GuideTransform();
    const cVec3 Centre = GeneralPen::SymmCenter;
    const cVec3 O = cVec3::TransformCoordinate(Centre, M);
    cVec3 n = splinebranch::Unit(cVec3::TransformNormal(splinebranch::SymmAxis(Mask), M));
    bool Oriented = false;
    // The first point off the plane decides which side counts as the curves' side, and n is turned
    // to point there.
    for (int i = 0; i < Points.Count() && !Oriented; i++) {
        const float d = cVec3::Dot(Points[i].Pos - O, n);
        if (d != 0) {
            if (d < 0) n = -n;
            Oriented = true;
        }
    }
    if (!Oriented) {
        const comms::cViewer *v = GetViewer();
        const comms::cFreeViewer *f = GetFreeViewer();
        const bool Ortho = f != nullptr ? f->m_IsOrtho : v != nullptr && v->m_State.IsOrtho;
        cVec3 Look = splinebranch::ViewDir();
        if (!Ortho && v != nullptr) Look = Centre - v->m_State.Pos;
        // With nothing off the plane, n is made to oppose the viewing direction, so it faces the
        // viewer.
        if (cVec3::Dot(n, Look) > 0) n = -n;
    }
    // With curves at x = 3 and the plane x = 0, a point at x = -2 has d = -2 and lands on x = 0. A
    // point already on the plane also returns true.
    const float d = cVec3::Dot(P - O, n);
    if (d > 0) return false;
    P = P - n * d;
    return true;
}

bool MirrorPoint(cVec3 &P) {
    const int Mask = GeneralPen::SymmetryMask;
    if (Mask == 0) return false;
    const cMat4 M = splinebranch::GuideTransform();
    cMat4 Inv;
    if (!cMat4::Invert(M, &Inv)) Inv = cMat4::Identity;
    const cVec3 a = splinebranch::SymmAxis(Mask), Centre = GeneralPen::SymmCenter;
    const cVec3 Old = P;
    // The reflection happens in guide space, between the inverse transform and the transform back.
    // With axis X and centre 0, x = 3 becomes 3 - 2 * 3 = -3.
    cVec3 q = cVec3::TransformCoordinate(P, Inv);
    q = q - a * (2 * cVec3::Dot(a, q - Centre));
    P = cVec3::TransformCoordinate(q, M);
    // P has been overwritten by now even when the result is false, so a caller that needs the
    // exact original must keep its own copy.
    return (P - Old).Length() > 0.01f;
}

void SplineBox::ApplySymm() {
    if (GeneralPen::SymmetryMask == 0) return;
    // Counts taken before anything is added: the loops visit only original points and curves, and
    // an index of E or above identifies a point created by this call.
    const int E = Points.Count(), C = Curves.Count();
    std::vector<int> Map(static_cast<size_t>(E));
    for (int k = 0; k < E; k++) {
        cVec3 Img = Points[k].Pos;
        int To = k;
        if (MirrorPoint(Img)) {
            To = -1;
            // The search also covers images added earlier in this loop, so originals whose images
            // coincide share one new point.
            for (int j = 0; j < Points.Count() && To < 0; j++) {
                if ((Points[j].Pos - Img).Length() < 0.01f) To = j;
            }
            if (To < 0) {
                // Copied by value because AddPoint appends to Points, which may move the storage a
                // reference would refer to.
                const SplineVertex Src = Points[k];
                To = AddPoint(Img, Src.Radius);
                if (To >= 0) Points[To].Flag = Src.Flag;
            }
        }
        Map[size_t(k)] = To;
    }
    for (int i = 0; i < C; i++) {
        const SplineCurve &s = *Curves[i];
        bool Leaves = false, Mapped = true;
        for (int k = 0; k < s.Attribs.Count(); k++) {
            const int p = s.Attribs[k].PointIndex;
            const int m = p < E ? Map[size_t(p)] : -1;
            Mapped = Mapped && m >= 0;
            // Only a newly created image counts. A curve whose images all fall on points that
            // already existed gets no copy, for example one that is its own mirror image.
            Leaves = Leaves || m >= E;
        }
        // A curve whose images could not all be placed (the set is full) gets no copy.
        if (!Leaves || !Mapped) continue;
        SplineCurve *c = new (std::nothrow) SplineCurve;
        if (c == nullptr) return;
        c->ProfileType = s.ProfileType;
        c->ProfileParam = s.ProfileParam;
        c->FilledInside = s.FilledInside;
        c->LowerHalfScale = s.LowerHalfScale;
        // The mirror of a ring is a ring.
        c->Closed = s.Closed;
        c->ProfileMeshName.Assign(s.ProfileMeshName.cpchar());
        if (s.ProfileMeshName.Length() > 0) {
            const std::string Path = s.ProfileMeshName.cpchar();
            // Each curve owns its profile mesh, so the copy loads its own; sharing the pointer
            // would have two owners deleting it.
            c->ProfileMesh = comms::cMeshIO::LoadMesh(Path.c_str());
        }
        for (int k = 0; k < s.Attribs.Count(); k++) {
            VertAttrib a = s.Attribs[k];
            // The Mapped test above guarantees a valid entry for each attribute, and the MaxPoints
            // limit keeps the index within 16 bits.
            a.PointIndex = uint16_t(Map[size_t(a.PointIndex)]);
            a.Angles = comms::cAngles(-a.Angles[0], -a.Angles[1], -a.Angles[2]);
            c->Attribs.Add(a);
        }
        c->Dirty = true;
        // Curves takes ownership only when Add succeeds; after a failure the copy still has to be
        // deleted here.
        if (Curves.Add(c) < 0) {
            delete c;
            return;
        }
    }
}
