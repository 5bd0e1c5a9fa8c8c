// The stroke segment: its start from a pick, its geometry, the distance queries, the stroke
// frame and the brush mip level.
#include "app/tools/SurfaceModificator.h"

#include "app/core/SmallMath.h"
#include "app/paintmesh/FaceUndo.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/BasicTool.h"
#include "app/tools/FaceWorkers.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/ToolServices.h"
#include "app/tools/TrajectoryMaster.h"
#include "comms/core/cMath.h"

#include <cmath>
#include <cstring>

using comms::cVec2;
using comms::cVec3;

namespace {

// The record the paint mesh reads (face undo, brush-state blocks); the statics of the same
// names refer to its fields.
StrokeStateGlobals State;
// Handed out as a hook, so the paint mesh works on the same record that the reference statics
// below are bound to.
StrokeStateGlobals &OwnState() { return State; }

} // namespace

PolyMesh *SurfaceModificator::M = nullptr;
SurfacePick *SurfaceModificator::Pick = nullptr;
cVec3 &SurfaceModificator::CurrPos = State.CurrPos;
cVec3 &SurfaceModificator::PrevPos = State.PrevPos;
cVec3 &SurfaceModificator::PrevPrevPos = State.PrevPrevPos;
float &SurfaceModificator::Radius = State.Radius;
float &SurfaceModificator::PrevR = State.PrevR;
// A negative value means that no earlier radius is known; Set stores -1 at the start of a stroke
// and PrepareCubic tests for it.
float SurfaceModificator::PrevPrevR = 0.0f;
float SurfaceModificator::maxR = 0.0f;
float SurfaceModificator::TR = 0.0f;
float SurfaceModificator::InfRadius = 0.0f;
cVec3 &SurfaceModificator::CenterPos = State.CenterPos;
cVec3 SurfaceModificator::MovDir(0.0f, 0.0f, 0.0f);
cVec3 &SurfaceModificator::PrevN = State.PrevN;
cVec3 SurfaceModificator::LastNormal(0.0f, 1.0f, 0.0f);
cVec3 SurfaceModificator::ViewDir(0.0f, 0.0f, 0.0f);
cVec3 SurfaceModificator::UpDir(0.0f, 0.0f, 0.0f);
cVec3 SurfaceModificator::RightDir(0.0f, 0.0f, 0.0f);
// Mirror signs of the axes. GetTNB uses their product, which is -1 for an odd number of mirrored
// axes.
float SurfaceModificator::SymmMul[3] = {1.0f, 1.0f, 1.0f};
bool SurfaceModificator::SetPoints = false;
float SurfaceModificator::SmoothCoef = 0.85f;
bool SurfaceModificator::EnableCubEq = false;
// The curved segment, relative to PrevPos, is T * t + rT * t * t. Because rT is r1 - T, it starts
// at PrevPos with direction T and reaches CurrPos at t = 1.
cVec3 SurfaceModificator::T(0.0f, 0.0f, 0.0f);
cVec3 SurfaceModificator::r1(0.0f, 0.0f, 0.0f);
cVec3 SurfaceModificator::rT(0.0f, 0.0f, 0.0f);
float SurfaceModificator::T2 = 0.0f;
float SurfaceModificator::t2coef = 0.0f;
float SurfaceModificator::t3coef = 0.0f;
float SurfaceModificator::BrushMinRadius = 0.000001f;
float SurfaceModificator::BrushExtraPressure = 1.0f;
float SurfaceModificator::BrushExtraPressurePrev = 1.0f;
float SurfaceModificator::DefaultMipLevel = 0.0f;
bool SurfaceModificator::FullUVPaintMode = true;
bool SurfaceModificator::UseViewDir = true;
bool SurfaceModificator::IgnoreBackFaces = true;
bool SurfaceModificator::SmoothBackFaces = true;
bool SurfaceModificator::InvB = false;
bool SurfaceModificator::SimplifiedMaker = false;
bool SurfaceModificator::ApplyToEmptyLayer = false;
bool SurfaceModificator::SkipAction = false;
float SurfaceModificator::Pressure = 1.0f;
float SurfaceModificator::PrevPressure = 1.0f;
float SurfaceModificator::PrevPrevPressure = 1.0f;
float SurfaceModificator::RealPressure = 0.0f;
float &SurfaceModificator::StartU = State.StartU;
float &SurfaceModificator::PrevStartU = State.PrevStartU;
float SurfaceModificator::StartSp = 0.0f;
float SurfaceModificator::Degree = 0.0f;
// The symmetry copies' own segments, indexed by x + 2y + 4z of the mirrored axes. The copy made
// through SymmetryType -1 uses slot 1.
cVec3 (&SurfaceModificator::PrevPrevPosS)[8] = State.PrevPrevPosS;
cVec3 (&SurfaceModificator::PrevPosS)[8] = State.PrevPosS;
cVec3 (&SurfaceModificator::CurrPosS)[8] = State.CurrPosS;
cVec3 (&SurfaceModificator::CenterPosS)[8] = State.CenterPosS;
cVec3 (&SurfaceModificator::PrevNS)[8] = State.PrevNS;
float (&SurfaceModificator::PrevStartUS)[8] = State.PrevStartUS;
float (&SurfaceModificator::StartUS)[8] = State.StartUS;
int32_t SurfaceModificator::PickFaceID[8] = {};

SurfaceModificator::SurfaceModificator() {
    // Pick and M are shared statics, so constructing any modificator clears them for all.
    Pick = nullptr;
    M = nullptr;
}

// ---- line functions

cVec3 GetPointToLineDV(const cVec3 &p, const cVec3 &a, const cVec3 &b, float &t) {
    // The vector is measured from the nearest point of the segment, but t stays unclamped so
    // callers can see how far p lies past an end. With a = 0, b = 10 and p = 12 on one axis, the
    // result is 2 and t is 1.2.
    const cVec3 d = b - a;
    const float L2 = d.LengthSq();
    // Written as a negated test so that NaN also ends up here, before the division. A zero-length
    // segment acts as the point a with t in the middle.
    if (!(L2 > 0.0f)) {
        t = 0.5f;
        return p - a;
    }
    const float s = cVec3::Dot(p - a, d) / L2;
    t = s;
    if (s < 0.0f) {
        return p - a;
    }
    if (s > 1.0f) {
        return p - b;
    }
    return p - a - d * s;
}

cVec3 GetPointToLineDV01(const cVec3 &p, const cVec3 &a, const cVec3 &b, float &t) {
    const cVec3 d = b - a;
    const float L2 = d.LengthSq();
    if (!(L2 > 0.0f)) {
        t = 0.5f;
        return p - a;
    }
    // Reciprocal square root estimate refined by one Newton step; |d| = 1 / y.
    uint32_t Bits;
    // memcpy reads the float's bits without breaking the aliasing rules.
    std::memcpy(&Bits, &L2, 4);
    Bits = 0x5f3759dfu - (Bits >> 1);
    float y;
    std::memcpy(&y, &Bits, 4);
    y = y * (1.5f - 0.5f * L2 * y * y);
    const cVec3 Dir = d * y;
    // y enters twice, once in Dir and once here, which gives division by the squared length. The
    // small error of the estimate therefore counts double in s.
    const float s = cVec3::Dot(p - a, Dir) * y; // projection over |d|
    if (s < 0.0f) {
        t = 0.0f;
        return p - a;
    }
    if (s > 1.0f) {
        t = 1.0f;
        return p - b;
    }
    t = s;
    return p - a - d * s;
}

float GetPointToLineDist3D(const cVec3 &p, const cVec3 &a, const cVec3 &b, float &t) {
    const cVec3 d = b - a;
    const float L2 = d.LengthSq();
    if (!(L2 > 0.0f)) {
        t = 0.5f;
        return (p - a).Length();
    }
    // Exact division, unlike GetPointToLineDV01, with t clamped to 0..1 in the same way.
    const float s = cVec3::Dot(p - a, d) / L2;
    if (s < 0.0f) {
        t = 0.0f;
        return (p - a).Length();
    }
    if (s > 1.0f) {
        t = 1.0f;
        return (p - b).Length();
    }
    t = s;
    return (p - a - d * s).Length();
}

float GetPointToLineDist2D(const cVec2 &p, const cVec2 &a, const cVec2 &b, float &t) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float L2 = dx * dx + dy * dy;
    auto Dist = [&](float x, float y) { return std::sqrt((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y)); };
    if (!(L2 > 0.0f)) {
        t = 0.5f;
        return Dist(a.x, a.y);
    }
    const float s = ((p.x - a.x) * dx + (p.y - a.y) * dy) / L2;
    if (s < 0.0f) {
        t = 0.0f;
        return Dist(a.x, a.y);
    }
    if (s > 1.0f) {
        t = 1.0f;
        return Dist(b.x, b.y);
    }
    t = s;
    return Dist(a.x + s * dx, a.y + s * dy);
}

// ---- segment

void SurfaceModificator::PrepareCubic() {
    // Set before the early returns, because GetCubicR clamps to it for straight segments too.
    maxR = Radius > PrevR ? Radius : PrevR;
    if (GeneralPen::PenPressureType == 4 ||
        (BasicTool::SomeToolIsActive() && !BasicTool::ActiveTool()->UseCubicDistance())) {
        EnableCubEq = false;
        return;
    }
    SmoothCoef = GeneralPen::PenPressureType == 5 ? 1.0f : 0.5f;
    r1 = CurrPos - PrevPos;
    const float L1 = r1.Length();
    cVec3 Tin = PrevPos - PrevPrevPos;
    const float L0 = Tin.Length();
    // The previous segment's radius change carried over to this length: from 2 to 3 over length 10
    // gives 2 for a length of 20. Without a known earlier radius, or with coinciding earlier
    // points, the plain difference is used.
    TR = (PrevPrevR >= -0.5f && L0 != 0.0f) ? (PrevR - PrevPrevR) * L1 / L0 : Radius - PrevR;
    if (L1 > 0.0f && L0 > 0.001f && GeneralPen::SoftStrokeMode != 0) {
        SmoothCoef = 0.5f;
    }
    EnableCubEq = false;
    // A very short segment, or one without a usable incoming direction, stays a straight line.
    if (L0 == 0.0f || L1 < 4.0f || L0 < 0.0001f) {
        return;
    }
    // Scales the incoming direction to SmoothCoef * L1. With L1 = 10 and SmoothCoef = 0.5, T has
    // length 5 and T2 is 25.
    const float k = L1 / L0 * SmoothCoef;
    T = Tin * k;
    T2 = (SmoothCoef * L1) * (SmoothCoef * L1);
    rT = r1 - T;
    // Twice the squared length of rT is the leading coefficient of the nearest-point equation that
    // GetDVToRode solves; the other terms are divided by it. If it is zero there is no bend to
    // solve for, and the segment stays straight.
    t3coef = 2.0f * rT.LengthSq();
    if (t3coef > 0.0f) {
        t2coef = 3.0f * cVec3::Dot(T, rT) / t3coef;
        EnableCubEq = true;
    }
}

cVec3 SurfaceModificator::GetCubicDV(const cVec3 &p, float t) {
    // p is relative to PrevPos, and the result runs from the curve point at t to p. Passing zero
    // therefore yields the negated curve point, which Set and ShiftCopy rely on.
    if (SetPoints) {
        return p;
    }
    if (EnableCubEq) {
        return p - (T * t + rT * (t * t));
    }
    return p - r1 * t;
}

float SurfaceModificator::GetCubicR(float t, bool Clamp) {
    if (SetPoints) {
        return Radius;
    }
    // The radius changes linearly even along a curve. GetDVToRode can return t outside 0..1, which
    // Clamp is there for: from 2 to 6 at t = 1.5 gives 8, cut to maxR = 6.
    float r = PrevR + (Radius - PrevR) * t;
    if (Clamp) {
        if (r < 1e-10f) {
            r = 1e-10f;
        }
        if (r > maxR) {
            r = maxR;
        }
    }
    return r;
}

cVec3 SurfaceModificator::GetRodeDir(float t) {
    // The derivative of the curve, T + 2t * rT, with rT written out as r1 - T.
    cVec3 d = EnableCubEq ? T + (r1 - T) * (2.0f * t) : r1;
    d.Normalize();
    return d;
}

namespace {

// The dab of the trajectory's query list nearest to p (the first of equals); -1 when empty.
int NearestDab(const cVec3 &p, float &DistSq) {
    const comms::cList<TrElement> &Q = TMaster.QueryElements;
    int Best = -1;
    DistSq = 3.4028235e38f;
    for (int i = 0; i < Q.Count(); i++) {
        const float d = (p - Q[i].Pos).LengthSq();
        // A distance that overflows to infinity or is NaN fails this test, so -1 can also come
        // back for a list that isn't empty.
        if (d < DistSq) {
            DistSq = d;
            Best = i;
        }
    }
    return Best;
}

} // namespace

cVec3 SurfaceModificator::GetDVToRode(const cVec3 &p, float &t) {
    const int Dabs = TMaster.QueryElements.Count();
    if (SimplifiedMaker && Dabs > 0) {
        t = 0.5f;
        float d;
        int i = NearestDab(p, d);
        if (i < 0) {
            i = 0; // every distance overflowed: the first dab stands
        }
        if (Dabs > 1) {
            // The dab's place in the list stands in for the position along the stroke: index 2 of
            // 5 dabs gives 0.5. A single dab keeps the 0.5 set above.
            t = float(i) / float(Dabs - 1);
        }
        return p - TMaster.QueryElements[i].Pos;
    }
    // A spot has no position along the segment, so t is not written; a caller that reads it must
    // set it beforehand.
    if (SetPoints) {
        return p - CurrPos;
    }
    if (!EnableCubEq) {
        return GetPointToLineDV(p, PrevPos, CurrPos, t);
    }
    const cVec3 q = p - PrevPos;
    float Roots[3];
    // Setting the derivative of the squared distance to zero gives a cubic in t, here divided by
    // t3coef. The arguments are its coefficients for t squared, t and the constant.
    const int n = Cubic(Roots, t2coef, (T2 - 2.0f * cVec3::Dot(q, rT)) / t3coef, -cVec3::Dot(q, T) / t3coef);
    auto Clamp01 = [](float s) { return s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s); };
    float s = Roots[0];
    if (n == 3) {
        // With three real roots, one can be a local maximum of the distance or lie beyond an end,
        // so the clamped candidates are compared by actual distance.
        float Best = GetCubicDV(q, Clamp01(s)).LengthSq();
        for (int k = 1; k < 3; k++) {
            const float L = GetCubicDV(q, Clamp01(Roots[k])).LengthSq();
            if (L < Best) {
                Best = L;
                s = Roots[k];
            }
        }
    }
    // Turns the curve parameter into progress along the segment, keeping 0 and 1 in place. With
    // SmoothCoef = 0.5, s = 0.5 gives 0.375. The unclamped s is used, so t may leave 0..1 while
    // the vector below stays on the curve.
    t = s * (SmoothCoef + (1.0f - SmoothCoef) * s);
    return GetCubicDV(q, Clamp01(s));
}

cVec3 SurfaceModificator::GetDVToRodeP(const cVec3 &p, float &t) {
    // The previous segment is measured as a straight line, even if it was drawn curved.
    return GetPointToLineDV(p, PrevPrevPos, PrevPos, t);
}

float SurfaceModificator::GetDistToRode(const cVec3 &p) {
    if (SimplifiedMaker && TMaster.QueryElements.Count() > 0) {
        float d;
        return NearestDab(p, d) < 0 ? 3.4028235e38f : std::sqrt(d);
    }
    if (SetPoints) {
        return (CurrPos - p).Length();
    }
    float t;
    if (EnableCubEq) {
        return GetDVToRode(p, t).Length();
    }
    return GetPointToLineDist3D(p, PrevPos, CurrPos, t);
}

// ---- Set

namespace {

using SM = SurfaceModificator;

// A copy's segment moves on to Q cast onto the surface along n. Like the stroke as drawn, a
// copy without predecessor starts at its own point: the end of the last stroke is no
// predecessor.
void ShiftCopy(int i, PolyMesh *Mesh, cVec3 Q, const cVec3 &n, bool First) {
    // Face starts as the face of the main pick; what it holds after the cast is kept in
    // PickFaceID.
    unsigned int Face = unsigned(Mesh->LastPick.Face);
    Q = Mesh->PutPointOnSurface(Q, n, Face, nullptr, false, false, false);
    GeneralPen::PushSymmParam(i);
    // Has to run before the positions move on, because the copy's new PrevPrevPosS is a point on
    // its old segment.
    SM::PrepareCubic();
    SM::PrevPrevPosS[i] = SM::EnableCubEq ? SM::PrevPosS[i] - SM::GetCubicDV(cVec3(0, 0, 0), 0.99f) : SM::PrevPosS[i];
    SM::PickFaceID[i] = int32_t(Face);
    GeneralPen::PopSymmParam(i);
    SM::PrevStartUS[i] = SM::StartUS[i];
    SM::PrevPosS[i] = SM::CurrPosS[i];
    SM::CurrPosS[i] = Q;
    SM::PrevNS[i] = n;
    if (First) {
        SM::PrevPrevPosS[i] = SM::PrevPosS[i] = Q;
    }
    SM::CenterPosS[i] = (SM::PrevPosS[i] + SM::CurrPosS[i]) * 0.5f;
}

} // namespace

// Turns the mesh's last pick into the next segment: the old end becomes the start, the pick
// becomes the end, and reach, centre and direction follow from them, then the symmetry copies. A
// null mesh or a missed pick clears Pick, so the next accepted hit begins at its own point instead
// of joining the old stroke.
void SurfaceModificator::Set(PolyMesh *Mesh, float r) {
    TMaster.SelectionActive = GeneralPen::SelectionMode != 0 ? 1 : 0;
    if (Mesh == nullptr) {
        Pick = nullptr;
        return;
    }
    BrushExtraPressurePrev = BrushExtraPressure;
    BrushExtraPressure = 1.0f;
    // A brush below the minimum is drawn at the minimum with less pressure instead: r = 0.5 with a
    // minimum of 2 gives radius 2 and extra pressure 0.25.
    if (r < BrushMinRadius) {
        BrushExtraPressure = r / BrushMinRadius;
        r = BrushMinRadius;
    }
    // Limits a sudden shrink to half of PrevR: with PrevR = 10, a requested 3 becomes 5.
    const float rr = 0.5f * PrevR > r ? 0.5f * PrevR : r;
    BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    if (Shape != nullptr) {
        if (Shape->UseSpacing) {
            Shape->DrawBySpots = false;
        }
        bool Check = Shape->UseSpacing;
        float Spacing = Shape->Spacing;
        BasicTool::ActiveTool()->CheckSpacing(Check, Spacing);
    }
    comms::cMath::Randomize(StartRandom);
    SkipAction = false;

    const SurfacePick &Hit = Mesh->LastPick;
    if (!Hit.Hit) {
        Pick = nullptr;
        return;
    }
    if (Hit.InUV) {
        InitUVRef(Hit.U, Hit.V, 0);
    }
    M = Mesh;
    const cVec3 P = Hit.Point;
    // Almost no movement on screen collapses the segment to a point. Pick is left as it was, so a
    // stroke that has not started yet still counts as new at the next call.
    if ((GetWorldToScreenSpace(P) - GetWorldToScreenSpace(PrevPos)).Length() < 0.05f) {
        CurrPos = PrevPos = P;
        Radius = PrevR = rr;
        return;
    }
    const bool First = Pick == nullptr;
    if (First) {
        PrevPos = PrevPrevPos = P;
        PrevPrevR = -1.0f;
        PrevR = rr;
    } else {
        // Evaluates the old segment before it is overwritten. The point at 0.99 lies just before
        // its end, so the next segment's incoming direction follows the end of the old curve and
        // the two join smoothly. The radius is taken at the same 0.99 to keep the ratio in
        // PrepareCubic consistent.
        PrepareCubic();
        if (EnableCubEq) {
            PrevPrevPos = PrevPos - GetCubicDV(cVec3(0, 0, 0), 0.99f);
            PrevPrevR = SetPoints ? Radius : PrevR + (Radius - PrevR) * 0.99f;
        } else {
            PrevPrevPos = PrevPos;
            PrevPrevR = PrevR;
        }
        PrevPos = CurrPos;
        PrevR = Radius;
    }
    // A non-null Pick marks the stroke as started. It points into the mesh and is not owned here.
    Pick = &Mesh->LastPick;
    CurrPos = P;
    const int Type = GeneralPen::PenPressureType;
    SetPoints = Type == 3 || (Type <= 2 && Shape != nullptr && Shape->DrawBySpots && !Shape->UseSpacing);
    if (SetPoints) {
        InfRadius = rr;
    } else {
        const double Big = double(rr > PrevR ? rr : PrevR);
        // Reach around CenterPos. Two radii of 10 with ends 8 apart give 13 + 4 = 17, while the
        // end discs reach 14, which leaves room for a bent path.
        InfRadius = float(1.3 * Big + 0.5 * double((PrevPos - CurrPos).Length()));
    }
    Radius = rr;
    CenterPos = SetPoints ? CurrPos : (PrevPos + CurrPos) * 0.5f;
    PrevStartU = StartU;
    PrevN = LastNormal;
    const cVec3 Move = CurrPos - PrevPos;
    // Without movement the last direction stays, so shapes rotated along the motion don't lose
    // their orientation.
    if (Move.LengthSq() > 0.0f) {
        MovDir = cVec3::Normalize(Move);
    }

    const int Mask = GeneralPen::SymmetryMask;
    if (Mask != 0 && GeneralPen::SymmetryType != -1) {
        // Bits 0, 1 and 2 of the mask enable mirroring in x, y and z, and each combination gets a
        // copy. Mask 5 fills slots 1, 4 and 5; the combination with no mirrored axis is the stroke
        // itself and is skipped.
        for (int x = 0; x <= (Mask & 1); x++) {
            for (int y = 0; y <= ((Mask >> 1) & 1); y++) {
                for (int z = 0; z <= ((Mask >> 2) & 1); z++) {
                    if (x + y + z == 0) {
                        continue;
                    }
                    const cVec3 f(x ? -1.0f : 1.0f, y ? -1.0f : 1.0f, z ? -1.0f : 1.0f);
                    cVec3 Q = PMS.LastPick.Point;
                    GeneralPen::TransformSymm(Q, f);
                    const cVec3 n(LastNormal.x * f.x, LastNormal.y * f.y, LastNormal.z * f.z);
                    ShiftCopy(x + 2 * y + 4 * z, Mesh, Q, n, First);
                }
            }
        }
    } else if (GeneralPen::SymmetryType == -1 && cTool_Services::SymmCreateFromPick()) {
        const cVec3 Q = cTool_Services::SymmTransformPt(PMS.LastPick.Point);
        const cVec3 n = cTool_Services::SymmTransformVec(PMS.LastPick.Point, LastNormal);
        ShiftCopy(1, Mesh, Q, n, First);
    }
}

// ---- stroke frame

void SurfaceModificator::GetTNB(cVec3 &Tan, cVec3 &N, cVec3 &B, bool ShapeOptions) {
    cVec3 U;
    if (PMS.LastPick.InUV && FullUVPaintMode) {
        N = cVec3(0, 0, -1);
        U = cVec3(0, 1, 0);
    } else {
        N = LastNormal;
        if (N.LengthSq() == 0.0f) {
            N = cVec3(1, 0, 0);
        }
        N.Normalize();
        // Takes the part of UpDir that lies in the surface. If hardly any is left, the view's up
        // runs almost along the normal, and an axis other than the normal's dominant one is used
        // instead.
        U = UpDir - N * cVec3::Dot(UpDir, N);
        if (U.Length() < 0.1f) {
            const float ax = std::fabs(N.x), ay = std::fabs(N.y), az = std::fabs(N.z);
            if (az > ax && az > ay) {
                U = cVec3(1, 0, 0);
            } else if (ay > ax && ay > az) {
                U = cVec3(0, 0, -1);
            } else {
                U = cVec3(0, -1, 0);
            }
        }
    }
    BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    if (ShapeOptions && Shape != nullptr && Shape->RotateAlongMotion) {
        U = cVec3::Normalize(MovDir);
    }
    // The motion direction and the fallback axes need not lie in the surface, so the normal part
    // is removed before B is built from U.
    U = U - N * cVec3::Dot(U, N);
    U.Normalize();
    B = cVec3::Normalize(cVec3::Cross(N, U)) * (SymmMul[0] * SymmMul[1] * SymmMul[2]);
    // With PenRotation at 0 the cosine is about 0 and the sine -1, so Tan becomes the old B and
    // the new B becomes -U.
    float a = 4.712389f - GeneralPen::PenRotation;
    if (InvB) {
        B = -B;
        a = -a;
    }
    if (ShapeOptions && Shape != nullptr && GeneralPen::PenPressureType != 6 && Shape->RotationAmplitude > 0.0f) {
        float A = Shape->RotationAmplitude;
        if (Shape->RotationAmplitudeDependsOnPressure) {
            A *= RealPressure;
        }
        // The amplitude is the full width in degrees: 90 turns the dab by up to about 45 either
        // way.
        a += A * float(comms::cMath::Rand(0, 32768) - 16384) * 3.14159265f / 180.0f / 32768.0f;
    }
    const float c = std::cos(a), s = std::sin(a);
    // Tan has to be computed first, because the next line overwrites the B it needs.
    Tan = U * c - B * s;
    B = U * s + B * c;
    if (ShapeOptions && Shape != nullptr) {
        // Each flip happens about half the time. A random number is drawn only when its option is
        // on, so switching an option shifts the draws that follow.
        if (Shape->RandomFlipX && comms::cMath::Rand(0, 32768) <= 16383) {
            Tan = -Tan;
        }
        if (Shape->RandomFlipY && comms::cMath::Rand(0, 32768) <= 16383) {
            B = -B;
        }
    }
}

// ---- brush mip level

void SurfaceModificator::CalcBrushMip() {
    DefaultMipLevel = 0.0f;
    PolyMesh &Mesh = PMS;
    if (Mesh.LastPick.InUV) {
        // In the UV view the minimum radius is fixed at one unit; on the model it is derived from
        // the faces near the pen.
        BrushMinRadius = 1.0f;
    } else {
        double S3 = 0.0, S2 = 0.0;
        DynArray<unsigned int> Fan;
        for (int k = 0; k < NearFaces.Count(); k++) {
            const unsigned int f = NearFaces[k];
            // The unsigned comparison also rejects negative indices.
            if (f >= unsigned(Mesh.Faces.Count())) {
                continue;
            }
            const int Set = Mesh.Faces[int(f)].UVSetIndex;
            if (Set < 0 || Set >= Mesh.RenderTargets.Count()) {
                continue;
            }
            const double w = Mesh.RenderTargets[Set]->rtSizeX, h = Mesh.RenderTargets[Set]->rtSizeY;
            Fan.Clear();
            hash_context c;
            Mesh.FaceCorners.start_scan(f, c);
            while (const unsigned int *e = Mesh.FaceCorners.next(c)) {
                Fan.Add(*e);
            }
            bool Valid = true;
            for (int j = 0; j < Fan.Count(); j++) {
                // The short circuit keeps a bad corner index from being used to read Corners.
                Valid = Valid && Fan[j] < unsigned(Mesh.Corners.Count()) &&
                        Mesh.Corners[int(Fan[j])].PosIndex < unsigned(Mesh.Positions.Count());
            }
            if (!Valid || Fan.Count() < 3) {
                continue;
            }
            const VertexUV &C0 = Mesh.Corners[int(Fan[0])];
            const cVec3 P0 = Mesh.Positions[int(C0.PosIndex)].Pos;
            // Splits the face into triangles around its first corner; a quad gives 0-1-2 and
            // 0-2-3. Both sums hold twice the area, so the factor cancels in their ratio.
            for (int j = 1; j + 1 < Fan.Count(); j++) {
                const VertexUV &Ca = Mesh.Corners[int(Fan[j])];
                const VertexUV &Cb = Mesh.Corners[int(Fan[j + 1])];
                const cVec3 ea = Mesh.Positions[int(Ca.PosIndex)].Pos - P0;
                const cVec3 eb = Mesh.Positions[int(Cb.PosIndex)].Pos - P0;
                S3 += double(cVec3::Cross(ea, eb).Length());
                const double ua = Ca.UV.x - C0.UV.x, va = Ca.UV.y - C0.UV.y;
                const double ub = Cb.UV.x - C0.UV.x, vb = Cb.UV.y - C0.UV.y;
                S2 += w * h * std::fabs(ua * vb - va * ub);
            }
        }
        BrushMinRadius = 0.0f;
        const double Scale2 = double(Mesh.ModelScale) * double(Mesh.ModelScale);
        if (Scale2 * S3 > 0.0 && S2 > 0.0) {
            // The side length on the model of one texel, averaged over the near faces. With a
            // scale of 1, S3 = 4 and S2 = 400 give 0.1.
            BrushMinRadius = float(std::sqrt(Scale2 * S3 / S2));
        }
    }
    BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    if (Shape != nullptr && Radius > 0.0f) {
        const float W = Shape->GetPictureSize().x;
        if (W > 0.0f) {
            // Halving the radius raises the level by one. For a picture 256 wide and a minimum
            // radius of 0.1, Radius 6.4 gives -0.25 and 3.2 gives 0.75.
            DefaultMipLevel = float(-std::log(4.0 * Radius / W / BrushMinRadius) / std::log(2.0) - 0.25);
        }
    }
}

// ---- hooks

void SurfaceModificator_InstallHooks() {
    // Connects the mesh, pick and undo services to the stroke state. The hooks read the statics
    // when called, so they see the current segment and not the values at installation.
    cFaceUndo_Services::StrokeState = OwnState;
    cPick_Services::GetLastNormal = [] { return SurfaceModificator::LastNormal; };
    cPick_Services::SetLastNormal = [](const cVec3 &N) { SurfaceModificator::LastNormal = N; };
    cPick_Services::RealPressure = [] { return SurfaceModificator::RealPressure; };
    cPick_Services::GetStrokePositions = [](cVec3 &Curr, cVec3 &Prev) {
        Curr = SurfaceModificator::CurrPos;
        Prev = SurfaceModificator::PrevPos;
    };
    cPick_Services::EnterStroke = [](const cVec3 &P, const cVec3 &N) {
        // All three points coincide, so PrepareCubic leaves the curve disabled and the stroke
        // enters with a zero-length segment.
        SurfaceModificator::CurrPos = SurfaceModificator::PrevPos = SurfaceModificator::PrevPrevPos = P;
        SurfaceModificator::PrevN = N;
        SurfaceModificator::PrepareCubic();
    };
    cPick_Services::BackupPosition = [](unsigned int Vertex, cVec3 &Pos) {
        const VertexBackup *b = SurfaceModificator::Backup.get(Vertex);
        // A vertex without a backup entry leaves Pos untouched and reports false.
        if (b == nullptr) {
            return false;
        }
        Pos = b->Pos;
        return true;
    };
    cPaintMesh_Services::NearFaces = []() -> const DynArray<int, 15> & { return SurfaceModificator::NearFaces; };
    cPaintMeshUndo_Services::FreeStrokeBuf = FreeTexelSampleBlock;
    cPaintMesh_Services::ClearSculptHash = SurfaceModificator::ClearSculptHash;
    // Empties the vertex table alone; unlike KillBackup it neither invalidates cell boxes nor
    // passes face history to undo.
    cPaintMesh_Services::ResetStrokeBackup = [] { SurfaceModificator::Backup.reset(); };
    UndoMaster_Services::KillBackup = SurfaceModificator::KillBackup;
}
