// The volume-mode brush operations of one stroke step: spheres, capsules, the segment brush,
// growth, copies, the transfer into the hidden companion and the plane, with their symmetric
// forms and per-pass functions.
#include "app/MC/voxel/VolumeBrushes.h"

#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/voxel/ScreenShapeCut.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/TrajectoryMaster.h"

#include <algorithm>
#include <cmath>
#include <string>

using comms::cList;
using comms::cMat4;
using comms::cVec3;
using GP = GeneralPen;
using SM = SurfaceModificator;

namespace {

bool FinitePoint(const cVec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A capsule needs finite ends and a positive radius somewhere: with none every field of the
// family is at most the surface level on the axis, or not a number.
bool CapsuleCanHold(const cVec3 &a, const cVec3 &b, float R1, float R2) {
    return FinitePoint(a) && FinitePoint(b) && std::isfinite(R1) && std::isfinite(R2) && std::max(R1, R2) > 0;
}

bool PenStampsSpots() { return GP::CurrentShapePtr != nullptr && GP::CurrentShapePtr->DrawBySpots; }
bool PenUsesSpacing() { return GP::CurrentShapePtr != nullptr && GP::CurrentShapePtr->UseSpacing; }

AABoundBox BoxAroundSphere(const cVec3 &c, float r) { return {c - cVec3(r, r, r), c + cVec3(r, r, r)}; }

// The common segment set-up: the box of both end spheres and the segment globals.
AABoundBox SetSegmentGlobals(const VolumeObject &o, const cVec3 &Start, const cVec3 &End, float R1, float R2, float MinLength) {
    // CreateFuncShape receives a field function, a box and flags, so the shape's own numbers
    // travel in these globals. They have to be set right before the call and left alone until it
    // returns.
    const AABoundBox a = BoxAroundSphere(Start, R1), b = BoxAroundSphere(End, R2);
    const cVec3 d = End - Start;
    vo_SegPos1 = Start;
    vo_SegDir = FastNormalized(d);
    const float L = FastLength(d);
    // A stroke without length gets the caller's small positive MinLength, so vo_SegL is not left
    // at zero.
    vo_SegL = L > 0 ? L : MinLength;
    vo_SegR1 = R1;
    // The radius is kept as a start value and a change: R1 = 4 and R2 = 10 are stored as 4 and 6.
    vo_SegR21 = R2 - R1;
    vo_SegBorder = float(o.BorderWidth);
    return {{std::min(a.Min.x, b.Min.x), std::min(a.Min.y, b.Min.y), std::min(a.Min.z, b.Min.z)},
            {std::max(a.Max.x, b.Max.x), std::max(a.Max.y, b.Max.y), std::max(a.Max.z, b.Max.z)}};
}

// The soc_ globals of a symmetric segment or grow stroke; a DrawBySpots shape (when Spots)
// collapses the stroke to its end.
void SetStrokeGlobals(cVec3 Start, cVec3 NS, float AspectS, cVec3 End, cVec3 NE, float AspectE, float R1, float R2,
                      bool Subtract, bool Spots) {
    // The parameters are copies, so the collapse reaches the soc_ globals but not the caller's
    // values.
    if (Spots && PenStampsSpots()) {
        Start = End;
        NS = NE;
        R1 = R2;
    }
    soc_Start = Start;
    soc_NS = NS;
    soc_AspectS = AspectS;
    soc_End = End;
    soc_NE = NE;
    soc_AspectE = AspectE;
    soc_R1 = R1;
    soc_R2 = R2;
    soc_Subtract = Subtract;
}

cVec3 MirrorPoint(const cVec3 &p, const cMat4 &M) { return cVec3::TransformCoordinate(p, M); }
// Transformed as a normal, so the translation of M does not enter, and the result is not
// normalised again here.
cVec3 MirrorDirection(const cVec3 &v, const cMat4 &M) { return cVec3::TransformNormal(v, M); }

} // namespace

// A pen is simple when its falloff is at most 0.15 and its weight never rises on the way out from
// the centre. The weight is sampled at 0, 0.1 and so on to 0.9 along the first axis only; 1, 0.9,
// 0.95 fails at the third sample. Prev starts at 1, so a centre weight above 1 fails too. Without
// a shape the pen counts as simple.
bool EstimateSimplicityOfPen() {
    if (GP::Falloff > 0.15f) {
        return false;
    }
    BasicPenShape *Shape = GP::CurrentShapePtr;
    if (Shape == nullptr) {
        return true;
    }
    float Prev = 1;
    for (int i = 0; i < 10; i++) {
        const float w = Shape->GetWeight(0.1f * float(i), 0.0f, 0.0f);
        if (w > Prev) {
            return false;
        }
        Prev = w;
    }
    return true;
}

// ---- spheres and capsules

void VolumeObject::CreateSphere(cVec3 Center, float Radius, bool Subtract, bool Add) {
    // The radius is a divisor below, so zero has to be turned away here; the finite test also
    // stops infinity and not-a-number.
    if (!FinitePoint(Center) || !std::isfinite(Radius) || !(Radius > 0)) {
        return;
    }
    vo_SphereCenter = Center;
    vo_SphereRadius2 = Radius * Radius;
    // Here the border is a fraction of the radius, 0.2 for a border of 4 on a radius of 20, while
    // the capsules store it undivided. Each operation therefore sets vo_Border itself rather than
    // relying on the last value.
    vo_Border = float(BorderWidth) / Radius;
    CreateFuncShape(GetSphereValue, Center, BoxAroundSphere(Center, Radius), Subtract ? 1 : 0, Add, false, false);
}

void VolumeObject::CreateSphereSegment(cVec3 Start, cVec3 End, float R1, float R2, int Mode, bool) {
    if (!CapsuleCanHold(Start, End, R1, R2)) {
        return;
    }
    const AABoundBox Box = SetSegmentGlobals(*this, Start, End, R1, R2, 1e-10f);
    vo_Border = float(BorderWidth);
    vo_Sub = Mode;
    // Mode goes out twice: through vo_Sub, set above, and as an argument to CreateFuncShape. The
    // cubic setting only swaps the field function; box and globals are the same for both.
    CreateFuncShape(VoxToolSettings::CubicInterpolation ? GetSphereSegValue1 : GetSphereSegValue, Start, Box, Mode, false,
                    false, false);
}

// The symmetry callback gets only a matrix, so the arguments wait in vo_ globals and the object in
// LastUsedVO. Nothing is checked here: CreateSphereSegment tests the capsule again in each pass.
void VolumeObject::CreateSphereSegmentSymm(cVec3 Start, cVec3 End, float R1, float R2, int Mode, bool) {
    vo_SpPos1 = Start;
    vo_SpPos2 = End;
    vo_SpR1 = R1;
    vo_SpR2 = R2;
    vo_Sub = Mode;
    LastUsedVO = this;
    MakeSymmOpVO(DrawSpSeg, CurVObj);
}

void DrawSpSeg(const cMat4 &M) {
    VolumeObject *o = LastUsedVO;
    if (o == nullptr) {
        return;
    }
    // Each pass mirrors the stored originals, not the result of the pass before, so the matrices
    // do not pile up.
    const cVec3 a = MirrorPoint(vo_SpPos1, M), b = MirrorPoint(vo_SpPos2, M);
    // The stroke positions are replaced by their inverse-transformed forms for this pass only.
    // PrepareCubic has to come after that replacement and before the shape is built. Without the
    // restore at the end, the next pass would transform positions that are already transformed.
    const cVec3 Curr = SM::CurrPos, Prev = SM::PrevPos, PrevPrev = SM::PrevPrevPos;
    SM::CurrPos = o->TransformPtInv(Curr);
    SM::PrevPos = o->TransformPtInv(Prev);
    SM::PrevPrevPos = o->TransformPtInv(PrevPrev);
    SM::PrepareCubic();
    o->CreateSphereSegment(a, b, vo_SpR1, vo_SpR2, vo_Sub, false);
    SM::CurrPos = Curr;
    SM::PrevPos = Prev;
    SM::PrevPrevPos = PrevPrev;
}

// ---- copies

void VolumeObject::CopySphereSegment(cVec3 Start, cVec3 End, float R1, float R2) {
    if (!CapsuleCanHold(Start, End, R1, R2)) {
        return;
    }
    const AABoundBox Box = SetSegmentGlobals(*this, Start, End, R1, R2, 1e-10f);
    vo_Border = float(BorderWidth);
    // vo_Sub is an input here, unlike in CreateSphereSegment: CopySphereSegmentSymm sets it before
    // the passes, and a direct caller has to do the same. ShowObject is off only while the
    // subtracting form runs.
    if (vo_Sub != 0) {
        ShowObject = false;
        CreateFuncShape(GetCopySphereSegValueI, Start, Box, 1, false, false, false);
        ShowObject = true;
    } else {
        CreateFuncShape(GetCopySphereSegValue, Start, Box, 0, false, false, false);
    }
}

void VolumeObject::CopySphereSegmentSymm(cVec3 Start, cVec3 End, float R1, float R2, bool Subtract) {
    vo_SpPos1 = Start;
    vo_SpPos2 = End;
    vo_SpR1 = R1;
    vo_SpR2 = R2;
    vo_Sub = Subtract ? 1 : 0;
    LastUsedVO = this;
    MakeSymmOpVO(CopySpSeg, CurVObj);
}

void CopySpSeg(const cMat4 &M) {
    VolumeObject *o = LastUsedVO;
    if (o == nullptr) {
        return;
    }
    const cVec3 a = MirrorPoint(vo_SpPos1, M), b = MirrorPoint(vo_SpPos2, M);
    SM::PrepareCubic();
    o->CopySphereSegment(a, b, vo_SpR1, vo_SpR2);
}

// ---- the segment brush

void VolumeObject::CreateSegment(cVec3 Start, cVec3 NS, float AspectS, cVec3 End, cVec3 NE, float AspectE, float R1,
                                 float R2, float, bool Subtract) {
    // A pen that stamps makes one dab per step instead of a swept segment. Through
    // CreateSegmentSymm a DrawBySpots pen has already had Start moved to End, so its dab falls at
    // the end of the step; a pen that only uses spacing gets its dab at Start.
    if (PenStampsSpots() || PenUsesSpacing()) {
        End = Start;
        NE = NS;
    }
    if (!CapsuleCanHold(Start, End, R1, R2) || !FinitePoint(NS) || !FinitePoint(NE)) {
        return;
    }
    const AABoundBox Box = SetSegmentGlobals(*this, Start, End, R1, R2, 1e-10f);
    GetVoTNB(vo_T, vo_N, vo_B, true);
    vo_SegN1 = NS;
    // Normals far apart would turn the slab inside out along the way: keep the first.
    if (cVec3::Dot(NS, NE) < 0.5f) {
        NE = NS;
    }
    vo_SegDN = NE - NS;
    vo_Aspect1 = AspectS;
    vo_AspectD = AspectE - AspectS;
    vo_Sub = Subtract ? 1 : 0;
    GrammShmidt3(FastNormalized(NS + NE), vo_B, vo_T);
    // vo_DblSide is not a parameter: CreateSegmentSymm sets it for its passes and puts it back to
    // false afterwards.
    CreateFuncShape(vo_DblSide ? GetSegValueDbl : GetSegValue, Start, Box, Subtract ? 1 : 0, false, true, false);
}

void VolumeObject::CreateSegmentSymm(cVec3 Start, cVec3 NS, float AspectS, cVec3 End, cVec3 NE, float AspectE, float R1,
                                     float R2, float Extra, bool Subtract, bool DblSide, bool PlaneLimit) {
    // SimplePen, vo_DblSide and vo_PlaneLimit hold for all passes of this stroke. They return to
    // 1, false and false at the end, so later operations that do not set them are not drawn with
    // this stroke's settings.
    SimplePen = EstimateSimplicityOfPen() ? 1 : 0;
    SetStrokeGlobals(Start, NS, AspectS, End, NE, AspectE, R1, R2, Subtract, true);
    soc_Extra = Extra;
    vo_DblSide = DblSide;
    vo_PlaneLimit = PlaneLimit;
    LastUsedVO = this;
    MakeSymmOpVO(SymmOp_Carve, CurVObj);
    SimplePen = 1;
    vo_PlaneLimit = false;
    vo_DblSide = false;
}

void SymmOp_Carve(const cMat4 &M) {
    if (VolumeObject *o = LastUsedVO) {
        // Points and directions are mirrored, each in its own way; aspects and radii are plain
        // numbers and pass unchanged.
        o->CreateSegment(MirrorPoint(soc_Start, M), MirrorDirection(soc_NS, M), soc_AspectS, MirrorPoint(soc_End, M), MirrorDirection(soc_NE, M),
                         soc_AspectE, soc_R1, soc_R2, soc_Extra, soc_Subtract);
    }
}

// ---- growth

void VolumeObject::GrowSurface(cVec3 Start, cVec3 NS, float AspectS, cVec3 End, cVec3 NE, float AspectE, float R1,
                               float R2, bool Subtract, bool UsePen, bool Accumulate) {
    if (!CapsuleCanHold(Start, End, R1, R2) || !FinitePoint(NS) || !FinitePoint(NE)) {
        return;
    }
    // Unlike CreateSegment, which keeps the first normal, growth gives both ends the normalised
    // mean: (1, 0, 0) and (0, 1, 0) both become about (0.71, 0.71, 0), and vo_SegDN is then zero.
    if (cVec3::Dot(NS, NE) < 0.5f) {
        NS = NE = FastNormalized(NS + NE);
    }
    vo_Curr = this;
    const AABoundBox Box = SetSegmentGlobals(*this, Start, End, R1, R2, 1e-20f);
    vo_SegN1 = NS;
    vo_SegDN = NE - NS;
    vo_Sub = Subtract ? 1 : 0;
    // Subtracting negates the start and the change together, so the sign is reversed along the
    // whole stroke. Aspects 1 and 0.5 are stored as -1 and 0.5, which add up to -0.5 at the end.
    vo_Aspect1 = Subtract ? -AspectS : AspectS;
    vo_AspectD = Subtract ? -(AspectE - AspectS) : AspectE - AspectS;
    GetVoTNB(vo_T, vo_N, vo_B, true);
    GrammShmidt3(NS, vo_B, vo_T);
    // On for strokes that do not accumulate, and switched off again after CreateFuncShape so that
    // it does not carry over into the next operation.
    gpv_UseBackup = !Accumulate;
    VoxFieldFunc fn = GetGrowValue;
    // Two choices give four pen functions: whether a pen or pattern is selected, and whether the
    // stroke accumulates. Without UsePen, GetGrowValue serves both kinds of stroke, and Accumulate
    // acts through gpv_UseBackup and the last argument of CreateFuncShape.
    if (UsePen) {
        const bool Modulated = GP::CurrentPen != 0 || GP::CurrentPattern != 0;
        fn = Modulated ? (Accumulate ? GetGrowPenValueM1 : GetGrowPenValueM)
                       : (Accumulate ? GetGrowPenValue1 : GetGrowPenValue);
    }
    CreateFuncShape(fn, Start, Box, Subtract ? 1 : 0, false, true, Accumulate);
    gpv_UseBackup = false;
}

void VolumeObject::GrowSurfaceSymm(cVec3 Start, cVec3 NS, float AspectS, cVec3 End, cVec3 NE, float AspectE, float R1,
                                   float R2, bool Subtract, bool UsePen, bool Accumulate) {
    // The pen is sampled only when its shape is used; otherwise SimplePen keeps its present value
    // during the passes. It is 1 afterwards in both cases.
    if (UsePen) {
        SimplePen = EstimateSimplicityOfPen() ? 1 : 0;
    }
    // Only the pen's own shape collapses the stroke.
    SetStrokeGlobals(Start, NS, AspectS, End, NE, AspectE, R1, R2, Subtract, UsePen);
    soc_UsePen = UsePen;
    soc_UseTemp = Accumulate;
    LastUsedVO = this;
    MakeSymmOpVO(SymmOp_Grow, CurVObj);
    SimplePen = 1;
}

void SymmOp_Grow(const cMat4 &M) {
    if (VolumeObject *o = LastUsedVO) {
        o->GrowSurface(MirrorPoint(soc_Start, M), MirrorDirection(soc_NS, M), soc_AspectS, MirrorPoint(soc_End, M), MirrorDirection(soc_NE, M),
                       soc_AspectE, soc_R1, soc_R2, soc_Subtract, soc_UsePen, soc_UseTemp);
    }
}

// ---- transfer into the hidden companion

void VolumeObject::TransferSphereSegment(VolumeObject *Dst, cVec3 Start, cVec3 End, float R1, float R2) {
    // Source and destination have to be two different objects, since the cells of both are
    // prepared and changed side by side.
    if (Dst == nullptr || Dst == this || !CapsuleCanHold(Start, End, R1, R2)) {
        return;
    }
    const AABoundBox a = BoxAroundSphere(Start, R1 + 8), b = BoxAroundSphere(End, R2 + 8);
    const float cs = float(CellSize);
    // Rounds down rather than towards zero, so negative coordinates find their own cell: with a
    // CellSize of 8, -3 gives cell -1, where a plain cast would give 0. The boxes carry 8 extra on
    // each side, so cells just outside the spheres are visited too.
    const int Lo[3] = {int(std::floor(std::min(a.Min.x, b.Min.x) / cs)), int(std::floor(std::min(a.Min.y, b.Min.y) / cs)),
                       int(std::floor(std::min(a.Min.z, b.Min.z) / cs))};
    const int Hi[3] = {int(std::floor(std::max(a.Max.x, b.Max.x) / cs)), int(std::floor(std::max(a.Max.y, b.Max.y) / cs)),
                       int(std::floor(std::max(a.Max.z, b.Max.z) / cs))};
    // Perform_MT_Operation is given only the list and the method, so both objects and the capsule
    // reach TransferCells through the votr_ globals.
    votr_Src = this;
    votr_Dst = Dst;
    votr_Start = Start;
    votr_End = End;
    votr_R1 = R1;
    votr_R2 = R2;
    // Static, so its storage can serve again from call to call; it has to be cleared first, and
    // two transfers cannot run at once.
    static VoxCellList List;
    List.Clear();
    for (int z = Lo[2]; z <= Hi[2]; z++) {
        for (int y = Lo[1]; y <= Hi[1]; y++) {
            for (int x = Lo[0]; x <= Hi[0]; x++) {
                // Where this object has no cell there is nothing to move.
                VolumeCell *s = GetCell(x, y, z, false, true, false);
                if (s == nullptr) {
                    continue;
                }
                VolumeCell *d = Dst->GetCell(x, y, z, true, true, false);
                if (d == nullptr) {
                    continue;
                }
                s->Explicit(3, false);
                d->Explicit(3, false);
                MarkDirty(s, x, y, z, false);
                Dst->MarkDirty(d, x, y, z, false);
                // A key is listed only when both cells were obtained, and after both were made
                // explicit and marked. All of that happens on the calling thread, before the
                // threaded pass begins.
                List.Add(Key(x, y, z));
            }
        }
    }
    Perform_MT_Operation(List, &VolumeObject::TransferCells);
    // Compacting waits until the threaded pass over the whole list is done. The cells are looked
    // up again from their keys, and each side is tested by itself.
    for (int i = 0; i < List.Count(); i++) {
        const int x = int(List[i].V1), y = int(List[i].V2), z = int(List[i].V3);
        if (VolumeCell *s = GetCell(x, y, z, false, false, false)) {
            s->Compact(true, false);
        }
        if (VolumeCell *d = Dst->GetCell(x, y, z, false, false, false)) {
            d->Compact(true, false);
        }
    }
}

void VolumeObject::TransferSphereSegmentSymm(bool Hide, cVec3 Start, cVec3 End, float R1, float R2) {
    if (HiddenSpaceOf(*this) == nullptr) {
        return;
    }
    // The capsule is given in one object space for both objects, so the companion has to take over
    // this object's placement before anything moves.
    HiddenObject->Transform = Transform;
    HiddenObject->InvTransform = InvTransform;
    HiddenObject->Scale = Scale;
    mtsp_S = Start;
    mtsp_E = End;
    mtsp_R1 = R1;
    mtsp_R2 = R2;
    // Hide sets the direction: true moves from this object into the hidden one, false brings the
    // material back. The passes see only a source and a destination.
    mtsp_V1 = Hide ? this : HiddenObject;
    mtsp_V2 = Hide ? HiddenObject : this;
    MakeSymmOpVO(MakeTransferSphereSegment, CurVObj);
    CurVObj = this;
}

void MakeTransferSphereSegment(const cMat4 &M) {
    // Only the source is tested here; TransferSphereSegment turns away a null destination itself.
    if (mtsp_V1 != nullptr) {
        mtsp_V1->TransferSphereSegment(mtsp_V2, MirrorPoint(mtsp_S, M), MirrorPoint(mtsp_E, M), mtsp_R1, mtsp_R2);
    }
}

// ---- the plane

void VolumeObject::ApplyPlane(cVec3 Center, cVec3 Normal, float Radius, float) {
    if (!FinitePoint(Center) || !FinitePoint(Normal) || !std::isfinite(Radius) || !(Radius > 0)) {
        return;
    }
    vo_SphereCenter = Center;
    // The plane shares the sphere's centre and squared radius globals, so a CreateSphere call
    // overwrites them and each ApplyPlane has to set them anew.
    vo_SphereRadius2 = Radius * Radius;
    vo_Normal = Normal;
    CreateFuncShapeWeighted(GetPlaneValue, Center, BoxAroundSphere(Center, Radius), true, false);
}

void VolumeObject::ApplyPlaneSymm(cVec3 Center, cVec3 Normal, float Radius, float Value) {
    // The matrices are collected first and applied in a plain loop, so this form needs no
    // callback, no LastUsedVO and no stored arguments. Each pass starts from the unmirrored Center
    // and Normal, and ApplyPlane checks the mirrored values.
    cList<cMat4> List;
    CollectSymmTransform(List);
    for (const cMat4 &M : List) {
        ApplyPlane(MirrorPoint(Center, M), MirrorDirection(Normal, M), Radius, Value);
    }
}
