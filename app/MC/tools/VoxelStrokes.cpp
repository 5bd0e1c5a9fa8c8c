/*
 * Turns one frame of a sculpting stroke into calls on the current volume object. VoxRouteStroke
 * settles the Shift smoothing first, then passes the frame to an active extension, to
 * SurfaceStroke or to VolumeStroke, and these two choose an operation by mode number. The
 * operations are reached through the pointers of cVoxStroke_Ops, and part of their input travels
 * in globals that must be set before the call and, where they hold settings, put back after it.
 * The functions at the end are separate small rules that keep their state in the caller's
 * arguments.
 */
#include "app/MC/tools/VoxelStrokes.h"

#include "app/MC/voxel/FastInvSqrt.h"
#include "app/MC/voxel/SurfaceBrushes.h"
#include "app/MC/voxel/SurfaceFoldBack.h"
#include "app/MC/voxel/SurfaceKernels.h"
#include "app/MC/voxel/SurfaceSelection.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VolumeBrushes.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxOpParams.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/tools/VoxelExtension.h"
#include "app/reflection/BaseClass.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cHookRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using comms::cVec3;

namespace {

// The Def functions are the defaults of cVoxStroke_Ops: a member function cannot be stored in a
// plain function pointer, so each is wrapped in a function whose signature has to match its entry.
// Apart from DefSymmOp and DefInstance they only forward.
void DefSmoothing(VolumeObject *vo, cVec3 P, float R, float D, int K) { vo->PerformSmoothingSymm(P, R, D, K); }
void DefGrow(VolumeObject *vo, cVec3 A, cVec3 NA, float DA, cVec3 B, cVec3 NB, float DB, float RA, float RB, bool Sub,
             bool UsePen, bool Acc) {
    vo->GrowSurfaceSymm(A, NA, DA, B, NB, DB, RA, RB, Sub, UsePen, Acc);
}
void DefSegment(VolumeObject *vo, cVec3 A, cVec3 NA, float DA, cVec3 B, cVec3 NB, float DB, float RA, float RB,
                float Extra, bool Sub, bool Dbl, bool Lim) {
    vo->CreateSegmentSymm(A, NA, DA, B, NB, DB, RA, RB, Extra, Sub, Dbl, Lim);
}
void DefPlane(VolumeObject *vo, cVec3 P, cVec3 N, float R, float U) { vo->ApplyPlaneSymm(P, N, R, U); }
void DefPinch(VolumeObject *vo, cVec3 P1, float R1, cVec3 N1, cVec3 P2, float R2, cVec3 N2, float S, cVec3 M) {
    vo->PerformPinchVoxSymm(P1, R1, N1, P2, R2, N2, S, M);
}
void DefTransfer(VolumeObject *vo, bool Hide, cVec3 S, cVec3 E, float R1, float R2) {
    vo->TransferSphereSegmentSymm(Hide, S, E, R1, R2);
}
void DefHideInRadius(VolumeObject *vo, cVec3 P, float R, bool Hide) { vo->HideInRadiusSymm(P, R, Hide); }
// Looks up the per-pass function by its exact, case-sensitive name. A name outside the table does
// nothing and reports nothing, so a new operation needs a row here as well as a caller.
void DefSymmOp(VolumeObject *vo, const char *Name) {
    static const struct {
        const char *Name;
        SymmPassFunc Fn;
    } Ops[] = {{"DrawSpSeg", DrawSpSeg},
               {"CopySpSeg", CopySpSeg},
               {"gl_ShrinkSurfaceSymm", gl_ShrinkSurfaceSymm},
               {"SurfFreezeOp", SurfFreezeOp},
               {"SurfFreezeSmoothOp", SurfFreezeSmoothOp}};
    for (const auto &o : Ops) {
        if (std::strcmp(o.Name, Name) == 0) {
            MakeSymmOpVO(o.Fn, vo);
            return;
        }
    }
}
void DefMerge(VolumeObject *vo, comms::cMeshConatainer *Mesh, comms::cMat4 World, int Kind, bool Split, int Type) {
    vo->MergeModelSymm(*Mesh, World, Kind, false, Split, Type, -1);
}
void DefShell(VolumeObject *vo, comms::cMeshConatainer *Mesh, comms::cMat4 World, bool Sub, float In, float Out,
              bool Split, int Type) {
    vo->MergeModelShellSymm(*Mesh, World, Sub, In, Out, Split, Type, -1);
}
bool DefInstance(VolumeObject *vo, comms::cMeshConatainer *Mesh, comms::cMat4 World) {
    // Instances are merged through the object's tree branch, so that is looked up first; without a
    // branch, or without its Vob, nothing is merged.
    VoxTreeBranch *b = RootVTree.find(vo);
    if (b == nullptr || b->Vob == nullptr) {
        return false;
    }
    b->MergeInstanceSymm(Mesh, World);
    return true;
}
void DefMove(VolumeObject *vo, cVec3 C, float R, cVec3 D, bool Add) { vo->MoveSurfaceSymm(C, R, D, Add); }
void DefDistort(VolumeObject *vo, cVec3 C, float R, float U, int K) { vo->ApplySurfaceDistortionSymm(C, R, U, K); }
void DefSurfPlane(VolumeObject *vo, cVec3 C, float R, float Disp, cVec3 Dir, float Deg) {
    vo->SetSurfPlaneSymm(C, R, Disp, Dir, Deg);
}
void DefSmoothSel(VolumeObject *vo, cVec3 C, float R, float Deg) { vo->PickPool.SmoothSelectionSymm(C, R, Deg, vo); }
void DefEnsure() { EnsureFinishedPVB(); }

const cVec3 Zero{0, 0, 0};

// Points i-1 and i of the list for i >= 1.
int PointCount(const VoxStrokeFrame &F) { return F.Points != nullptr ? F.Points->Count() : 0; }
// There is no null test here: i must be below PointCount, which is 0 for a missing list and so
// keeps the callers' loops from getting this far.
const PenPoint &Pt(const VoxStrokeFrame &F, int i) { return (*F.Points)[i]; }
float Depth(const PenPoint &X) { return GeneralPen::DeepDegree * X.Depth; }

// vo_PlDisp and vo_PlDeg of the clay-like surface brushes.
void PlaneDisplacement(bool Inverted) {
    vo_PlDisp = -GeneralPen::DeepDegree;
    if (Inverted) {
        vo_PlDisp = -vo_PlDisp;
    }
    vo_PlDeg = 0.5f;
}

// Smooths through the plane operation, with zero displacement and direction and the smoothing
// strength as its degree. Back faces take part during the call only. Pressure counts only with
// depth variation on: SmoothDegree 0.6 at pressure 0.5 gives 0.3, otherwise 0.6.
void SurfaceSmooth(VoxStrokeFrame &F) {
    bool Ignore = SurfaceModificator::IgnoreBackFaces;
    SurfaceModificator::IgnoreBackFaces = false;
    float Deg = GeneralPen::SmoothDegree * (GeneralPen::AllowDepthVariation ? SurfaceModificator::Pressure : 1.0f);
    cVoxStroke_Ops::SetSurfPlaneSymm(F.Obj, F.P, F.R, 0, Zero, Deg);
    SurfaceModificator::IgnoreBackFaces = Ignore;
}

void VolumeStroke(int Mode, VoxStrokeFrame &F) {
    VolumeObject *vo = F.Obj;
    const int n = PointCount(F);
    const bool Shape = GeneralPen::SelectionMode != 0;
    switch (Mode) {
    case 0: {
        if (!F.Tick) {
            break;
        }
        // The pen depth, capped at 1, takes the place of the smoothing degree while this brush
        // runs: 1.5 becomes 1, 0.4 stays 0.4. SmoothDegree is shared with other brushes, so no
        // exit may be added before it is put back.
        float Keep = GeneralPen::SmoothDegree;
        GeneralPen::SmoothDegree = std::min(GeneralPen::DeepDegree, 1.0f);
        float Power = F.Inverted ? VoxelSculptTool::ThawPower : -VoxelSculptTool::GrowPower;
        for (int i = 1; i < n; i++) {
            cVoxStroke_Ops::PerformSmoothingSymm(vo, Pt(F, i).Pos, Pt(F, i).Radius, Power * Pt(F, i).Depth, 0);
        }
        GeneralPen::SmoothDegree = Keep;
        break;
    }
    case 1:
        cVoxStroke_Ops::EnsureFinished();
        cVoxStroke_Ops::PerformSmoothingSymm(vo, F.P, F.R, 0, 0);
        break;
    case 2: {
        float Keep = GeneralPen::SmoothDegree;
        GeneralPen::SmoothDegree = std::min(GeneralPen::DeepDegree, 1.0f);
        cVoxStroke_Ops::PerformSmoothingSymm(vo, F.P, F.R, 0, F.Inverted ? -1 : 1);
        GeneralPen::SmoothDegree = Keep;
        break;
    }
    case 3:
        // All segments are grown before any point is smoothed; in a single loop a joint would be
        // smoothed before the next segment had grown onto it. The second loop starts at 0 to cover
        // the first end too, so a lone point is smoothed although nothing grew.
        for (int i = 1; i < n; i++) {
            const PenPoint &A = Pt(F, i - 1), &B = Pt(F, i);
            cVoxStroke_Ops::GrowSurfaceSymm(vo, A.Pos, -A.Normal, Depth(A), B.Pos, -B.Normal, Depth(B), A.Radius,
                                            B.Radius, F.Inverted, false, false);
        }
        for (int i = 0; i < n; i++) {
            cVoxStroke_Ops::PerformSmoothingSymm(vo, Pt(F, i).Pos, Pt(F, i).Radius, 0, 0);
        }
        break;
    case 4:
    case 9:
        if (Shape || SurfaceModificator::SkipAction) {
            break;
        }
        for (int i = 1; i < n; i++) {
            const PenPoint &A = Pt(F, i - 1), &B = Pt(F, i);
            cVoxStroke_Ops::CreateSegmentSymm(vo, B.Pos, -B.Normal, Depth(B), A.Pos, -A.Normal, Depth(A), B.Radius,
                                              A.Radius, 0, F.Inverted, VoxelSculptTool::DoubleSided, false);
        }
        break;
    case 5:
    case 6:
        if (F.Tick) {
            float d = GeneralPen::DeepDegree;
            cVoxStroke_Ops::GrowSurfaceSymm(vo, F.M, -F.N, d, F.P, -F.N, d, F.Rpen, F.Rpen, F.Inverted, true, true);
        }
        break;
    case 7:
        cVoxStroke_Ops::GrowSurfaceSymm(vo, F.M, -F.N, 1.0f, F.P, -F.N, 1.0f, F.Rpen, F.Rpen, F.Inverted, true, false);
        break;
    case 8:
    case 20: {
        if (Shape) {
            break;
        }
        float e = VoxelSculptTool::SphereExtrusion;
        // SymmOp carries only the object and a name, so the ends, radii, sign and LastUsedVO go
        // through globals and must all be set before the call.
        vo_SpPos1 = F.Pp + F.Np * (F.pp * F.Rp * e);
        vo_SpPos2 = F.P + F.N * (F.pp * F.R * e);
        vo_SpR1 = F.Rp;
        vo_SpR2 = F.R;
        vo_Sub = F.Inverted ? 1 : 0;
        LastUsedVO = vo;
        cVoxStroke_Ops::SymmOp(vo, Mode == 8 ? "DrawSpSeg" : "CopySpSeg");
        break;
    }
    case 10: {
        if (Shape || SurfaceModificator::SkipAction) {
            break;
        }
        bool Same = F.Ctrl == VoxelSculptTool::InvertEntry(10);
        cVec3 D = -vo_FirstDir;
        // One direction, the negated vo_FirstDir, replaces the point normals for all segments.
        // With vo_FirstDir (0, 0, 1) both ends shift by -2 in z when Same, and by +2 otherwise.
        cVec3 Off = D * (Same ? 2.0f : -2.0f);
        for (int i = 1; i < n; i++) {
            const PenPoint &A = Pt(F, i - 1), &B = Pt(F, i);
            cVoxStroke_Ops::CreateSegmentSymm(vo, B.Pos + Off, D, Depth(B), A.Pos + Off, D, Depth(A), B.Radius,
                                              A.Radius, 0, Same, false, true);
        }
        break;
    }
    case 11:
        if (F.Tick) {
            cVoxStroke_Ops::ApplyPlaneSymm(vo, F.P, -F.N, F.Rpen, 0);
            if (VoxelSculptTool::SoftScrape) {
                // The softening pass follows the plane cut so that it works on the surface the cut
                // left. Accurate smoothing is forced for this one call and then returns to the
                // user's choice.
                bool Keep = VoxelSculptTool::AccurateSmoothing;
                VoxelSculptTool::AccurateSmoothing = true;
                cVoxStroke_Ops::PerformSmoothingSymm(vo, F.P, F.Rpen, 0, 0);
                VoxelSculptTool::AccurateSmoothing = Keep;
            }
        }
        break;
    case 12:
        if (F.Tick) {
            // PinchPower 0.5 at pressure 0.6 passes -0.3, or 0.3 when inverted. Case 13 uses the
            // same operation the other way round, with zero strength and a motion.
            float s = VoxelSculptTool::PinchPower * SurfaceModificator::Pressure;
            if (!F.Inverted) {
                s = -s;
            }
            cVoxStroke_Ops::PerformPinchVoxSymm(vo, F.P, F.R, F.N, F.P, F.R, F.N, s, Zero);
        }
        break;
    case 13:
        if (F.Tick) {
            cVec3 Motion = (F.Pp - F.P) * (VoxelSculptTool::FollowDegree * SurfaceModificator::Pressure);
            cVoxStroke_Ops::PerformPinchVoxSymm(vo, F.P, F.R, F.N, F.P, F.R, F.N, 0, Motion);
        }
        break;
    case 18:
        if (!Shape) {
            // Lower pressure moves an end along its normal while its radius stays the same: radius
            // 8 at pressure 0.25 moves by 6, and pressure 1 leaves the end on its point.
            cVoxStroke_Ops::TransferSphereSegmentSymm(vo, !F.Inverted, F.Pp + F.Np * (F.Rp * (1 - F.pp)),
                                                      F.P + F.N * (F.R * (1 - F.p)), F.Rp, F.R);
        }
        break;
    case 19:
        cVoxStroke_Ops::HideInRadiusSymm(vo, F.P, F.Rpen, !F.Inverted);
        DropHideMode = true;
        break;
    case 30: {
        comms::cMeshConatainer *Model = VoxelSculptTool::CurrRawMesh;
        // SEL_MESH sets TransformMode to 1 when a model is picked, so a stroke cannot merge that
        // model until the mode is back at 0.
        if (VoxelSculptTool::TransformMode != 0 || Model == nullptr) {
            break;
        }
        int Kind = F.Inverted ? (F.Shift ? 2 : 1) : 0;
        // NoVoxMerge is static, so it is cleared after whichever branch ran and does not reach
        // later merges. When several options are on, separate instances win over a skin, and a
        // skin over a plain merge.
        VolumeObject::NoVoxMerge = VoxelSculptTool::MergeWithoutVoxelizing;
        comms::cMat4 &TM = VoxelSculptTool::LastDrawTM;
        if (VoxelSculptTool::MergeToSeparateInstances) {
            cVoxStroke_Ops::MergeInstanceSymm(vo, Model, TM);
            Widgets::lPressed = false; // one click, one merge
        } else if (VoxelSculptTool::MergeAsSkin) {
            cVoxStroke_Ops::MergeModelShellSymm(vo, Model, TM, Kind != 0, VoxelSculptTool::InSkinThickness,
                                                VoxelSculptTool::OutSkinThickness,
                                                VoxelSculptTool::MergeToSeparateVolumes,
                                                VoxelSculptTool::RespectNegativeVolumes);
        } else {
            cVoxStroke_Ops::MergeModelSymm(vo, Model, TM, Kind, VoxelSculptTool::MergeToSeparateVolumes,
                                           VoxelSculptTool::RespectNegativeVolumes);
        }
        VolumeObject::NoVoxMerge = false;
        break;
    }
    default:
        break;
    }
}

void SurfaceStroke(int Mode, VoxStrokeFrame &F) {
    VolumeObject *vo = F.Obj;
    // The brushes of 40 .. 58 that build up only on frames with the growth tick.
    static const bool TickModes[19] = {true,  true,  true,  true,  true,  true,  true,  false, false, false,
                                       false, false, false, true,  true,  true,  true,  true,  true};
    // The range test has to come before the lookup, because mode 17 also arrives here and would
    // index far outside the table. Modes 47 to 52 run on every frame; 40 to 46 and 53 to 58 wait
    // for the tick.
    bool NeedsTick = Mode >= 40 && Mode <= 58 && TickModes[Mode - 40];
    if (NeedsTick && !F.Tick) {
        return;
    }
    switch (Mode) {
    case 17:
        // Passes the whole drag since its start, not additively: with the start at x = 0, pointer
        // positions 3 and 5 pass 3 and then 5. Case 42 instead adds the step since the previous
        // position.
        cVoxStroke_Ops::MoveSurfaceSymm(vo, F.DragStart, F.Rpen, F.P - F.DragStart, false);
        break;
    case 40:
        cVoxStroke_Ops::ApplySurfaceDistortionSymm(vo, F.P, F.Rpen, 1.0f, 0);
        break;
    case 41:
        vo_SpPos1 = F.P;
        vo_SpPos2 = F.Pp;
        vo_SpR1 = vo_SpR2 = F.Rpen;
        LastUsedVO = vo;
        cVoxStroke_Ops::SymmOp(vo, "gl_ShrinkSurfaceSymm");
        break;
    case 42:
        cVoxStroke_Ops::MoveSurfaceSymm(vo, F.Pp, F.Rpen, (F.P - F.Pp) * (GeneralPen::DeepDegree * 0.5f), true);
        break;
    case 43:
        vo_FlSm = VoxelSculptTool::FlattenSoftness;
        cVoxStroke_Ops::SetSurfPlaneSymm(vo, F.P, F.R, 0, Zero, 0);
        break;
    case 44: {
        vo_FlSm = VoxelSculptTool::FlattenSoftness2;
        float d = GeneralPen::DeepDegree;
        cVec3 T;
        if (!F.Inverted) {
            // With DeepDegree 1 and pressure 0.5, vo_SigDisp is 0.1 and the target lies 0.2 from P
            // against the normal. Inverted, they are 0 and 0.1. Pressure affects vo_SigDisp only,
            // not the target.
            vo_SigDisp = d * 0.2f * SurfaceModificator::Pressure;
            T = F.P - F.N * (d * 0.2f);
        } else {
            vo_SigDisp = 0;
            T = F.P - F.N * (d * 0.1f);
        }
        cVoxStroke_Ops::SetSurfPlaneSymm(vo, T, F.R, 0, Zero, 0);
        break;
    }
    case 45:
        PlaneDisplacement(F.Inverted);
        cVoxStroke_Ops::ApplySurfaceDistortionSymm(vo, F.P, F.Rpen, 1.0f, 81);
        break;
    case 46:
        PlaneDisplacement(F.Inverted);
        // Has to follow PlaneDisplacement, which overwrites vo_PlDisp: DeepDegree 0.8 ends up as
        // -0.04 here.
        vo_PlDisp *= 0.05f;
        cVoxStroke_Ops::ApplySurfaceDistortionSymm(vo, F.P, F.Rpen, 1.0f, 83);
        break;
    case 47:
        // The sign is stored in the object, so it returns to 0 after the call; other brushes that
        // use SetSurfPlaneSymm would otherwise find it still set.
        vo->SurfFillSign = F.Ctrl == VoxelSculptTool::InvertEntry(47) ? 1 : -1;
        cVoxStroke_Ops::SetSurfPlaneSymm(vo, F.P, F.R, 0, Zero, GeneralPen::SmoothDegree);
        vo->SurfFillSign = 0;
        break;
    case 52:
        // Starts at 1 because in a continued stroke point 0 is the one VoxCarryStrokePoint brought
        // over, the last point of an earlier frame.
        for (int i = 1; i < PointCount(F); i++) {
            frPos = Pt(F, i).Pos;
            vo_SphereRadius2 = Pt(F, i).Radius;
            vo_InvFreeze = F.Inverted;
            vo_AddFreeze = VoxelSculptTool::AsAirbrush;
            vo_FrDegree = GeneralPen::DeepDegree * 2;
            LastUsedVO = vo;
            cVoxStroke_Ops::SymmOp(vo, "SurfFreezeOp");
        }
        break;
    case 54:
    case 56:
    case 58:
        PlaneDisplacement(F.Inverted);
        // Modes 54, 56 and 58 share one distortion kind and differ in the profile: 0, 1 and 2.
        ClayProfile = (Mode - 54) / 2;
        cVoxStroke_Ops::ApplySurfaceDistortionSymm(vo, F.P, F.Rpen, 1.0f, 82);
        break;
    default: {
        // The plain distortion kinds.
        static const struct {
            int Mode, Kind;
        } Kinds[] = {{48, 10}, {49, 1}, {50, 2}, {51, 3}, {53, 5}, {55, 6}, {57, 7}};
        for (const auto &k : Kinds) {
            if (k.Mode == Mode) {
                cVoxStroke_Ops::ApplySurfaceDistortionSymm(vo, F.P, F.Rpen, 1.0f, k.Kind);
            }
        }
        break;
    }
    }
}

} // namespace

// Each row ties an entry of cVoxStroke_Ops to its default above. A new entry needs a row here
// along with its declaration in the struct, and the default's parameters must match the pointer's
// type.
#define PELM_VOXSTROKE_ENTRIES(X, T)                                                                 \
    X(T, PerformSmoothingSymm, DefSmoothing, Seam)                                                   \
    X(T, GrowSurfaceSymm, DefGrow, Seam)                                                             \
    X(T, CreateSegmentSymm, DefSegment, Seam)                                                        \
    X(T, ApplyPlaneSymm, DefPlane, Seam)                                                             \
    X(T, PerformPinchVoxSymm, DefPinch, Seam)                                                        \
    X(T, TransferSphereSegmentSymm, DefTransfer, Seam)                                               \
    X(T, HideInRadiusSymm, DefHideInRadius, Seam)                                                    \
    X(T, SymmOp, DefSymmOp, Seam)                                                                    \
    X(T, MergeModelSymm, DefMerge, Seam)                                                             \
    X(T, MergeModelShellSymm, DefShell, Seam)                                                        \
    X(T, MergeInstanceSymm, DefInstance, Seam)                                                       \
    X(T, MoveSurfaceSymm, DefMove, Seam)                                                             \
    X(T, ApplySurfaceDistortionSymm, DefDistort, Seam)                                               \
    X(T, SetSurfPlaneSymm, DefSurfPlane, Seam)                                                       \
    X(T, SmoothSelectionSymm, DefSmoothSel, Seam)                                                    \
    X(T, EnsureFinished, DefEnsure, Seam)
PELM_HOOK_TABLE(cVoxStroke_Ops, PELM_VOXSTROKE_ENTRIES)

bool VoxModeUsesGlobalTrajectory(int Mode) {
    switch (Mode) {
    // Of modes 40 to 58, the ones left out are 41, 42, 44, 47 and 52.
    case 5: case 6: case 7: case 40: case 43: case 45: case 46:
    case 48: case 49: case 50: case 51:
    case 53: case 54: case 55: case 56: case 57: case 58:
        return true;
    default:
        return false;
    }
}

// Smooths with the pen changed for the moment: depth 0 and, if there are radial shapes, the first
// of them. Both settings are restored at the end, so no branch may return early. Pressure scales
// mode 16 in every case, the surface smoothing only with depth variation on, and mode 52 not at
// all.
void VoxShiftSmooth(int Mode, VoxStrokeFrame &F) {
    BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    float Deep = GeneralPen::DeepDegree;
    if (GeneralPen::RadialShapes.Count() > 0) {
        GeneralPen::CurrentShapePtr = GeneralPen::RadialShapes[0];
    }
    GeneralPen::DeepDegree = 0;
    if (Mode == 16) {
        cVoxStroke_Ops::SmoothSelectionSymm(F.Obj, F.P, F.R, GeneralPen::SmoothDegree * SurfaceModificator::Pressure);
    } else if (Mode == 52) {
        vo_SphereCenter = F.P;
        vo_SphereRadius2 = F.R;
        vo_FrDegree = GeneralPen::SmoothDegree;
        LastUsedVO = F.Obj;
        cVoxStroke_Ops::SymmOp(F.Obj, "SurfFreezeSmoothOp");
    } else {
        SurfaceSmooth(F);
    }
    GeneralPen::CurrentShapePtr = Shape;
    GeneralPen::DeepDegree = Deep;
}

// The order of the tests matters. Shift smoothing is decided first and ends the frame; an active
// extension comes next and replaces the mode's operation; only then does the mode number count.
void VoxRouteStroke(int Mode, VoxStrokeFrame &F) {
    if (F.Obj == nullptr) {
        return;
    }
    bool Move17OnVolume = Mode == 17 && !F.SurfaceObject;
    bool TrueSurf = !F.SurfaceObject && m_VoxelSculptTool.SupportSurfaceApprach() && (Mode < 14 || Mode > 17);
    if (F.Shift && (F.SurfaceObject || TrueSurf) && !Move17OnVolume) {
        VoxShiftSmooth(Mode, F);
        return;
    }
    // Mode 17 on a volume object smooths under Shift, but with surface edits pending it goes on
    // moving, provided the tool supports the surface approach.
    if (F.Shift && (!m_VoxelSculptTool.SupportSurfaceApprach() || (Move17OnVolume && !F.PendingSurfaceEdits))) {
        cVoxStroke_Ops::EnsureFinished();
        cVoxStroke_Ops::PerformSmoothingSymm(F.Obj, F.P, F.R, 0, 0);
        return;
    }
    // The background job has to be finished before an extension or a brush changes the object.
    cVoxStroke_Ops::EnsureFinished();
    VolumeObject::IgnoreDropUndo = false;
    if (VoxelExtension::Current != nullptr) {
        VoxelExtension::Current->OnDraw();
        return;
    }
    if (Mode == 1 && F.SurfaceObject) {
        SurfaceSmooth(F);
    } else if (Mode == 17 || (Mode >= 40 && Mode <= 58)) {
        SurfaceStroke(Mode, F);
    } else {
        VolumeStroke(Mode, F);
    }
}

// Joins the frames of a stroke. If one frame ends with point b and the next brings c and d, the
// list becomes b, c, d, so the segment from b to c is not lost, and d is held next. A frame
// without points receives just the held one, which gives no segment.
void VoxCarryStrokePoint(comms::cList<PenPoint> &Points, PenPoint &Held, bool &Filled, bool LeftDown) {
    if (Filled) {
        Points.Insert(0, Held);
    }
    if (Points.Count() > 0) {
        Held = Points.GetLast();
        Filled = true;
    }
    // Comes last, so the release frame still gets its joining point while the next stroke starts
    // unconnected.
    if (!LeftDown) {
        Filled = false;
    }
}

// With move-based growth a resting pointer gives no tick, except for pressure types 4 to 6. The
// previous position is stored in either case, so each call compares with the call before it.
bool VoxGrowthTick(bool MoveBasedGrowth, int PressureType, int x, int y, int &PrevX, int &PrevY) {
    bool Tick = !MoveBasedGrowth || x != PrevX || y != PrevY || (PressureType >= 4 && PressureType <= 6);
    PrevX = x;
    PrevY = y;
    return Tick;
}

cVec3 VoxMeasureDelta(cVec3 d, int Align) {
    static const float Keep[7][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    // An unknown alignment acts like 0 and keeps the whole delta. Alignment 4 turns (3, 4, 5) into
    // (3, 4, 0).
    if (Align < 0 || Align > 6) {
        return d;
    }
    return {d.x * Keep[Align][0], d.y * Keep[Align][1], d.z * Keep[Align][2]};
}

// Height is printed only with an alignment. Size must be positive and no larger than the buffer;
// snprintf cuts a longer text and still terminates it.
void VoxMeasureText(char *Out, int Size, float Length, float Height, int Align) {
    if (Align != 0) {
        std::snprintf(Out, size_t(Size), "%s: %f, %s: %f", BaseClass::GetTextByID(const_cast<char *>("Length")), Length, BaseClass::GetTextByID(const_cast<char *>("Height")),
                      Height);
    } else {
        std::snprintf(Out, size_t(Size), "%s: %f", BaseClass::GetTextByID(const_cast<char *>("Length")), Length);
    }
}

// Each pair of transformed axes spans a parallelogram whose area weights the box face they lie in.
// With both matrices identity the areas are 1, so MeshSquare (1, 2, 3) gives 2 * (3 + 1 + 2) = 12.
float VoxPolygonEstimate(const comms::cMat4 &WorldToObj, const comms::cMat4 &Draw, const cVec3 &MeshSquare) {
    cVec3 a[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (cVec3 &v : a) {
        v = cVec3::TransformNormal(cVec3::TransformNormal(v, WorldToObj), Draw);
    }
    auto Area = [](const cVec3 &u, const cVec3 &v) { return FastLength(cVec3::Cross(u, v)); };
    return 2 * (Area(a[0], a[1]) * MeshSquare.z + Area(a[1], a[2]) * MeshSquare.x + Area(a[0], a[2]) * MeshSquare.y);
}

bool VoxAutoscale(comms::cMat4 &Placement, float Vertices, float E) {
    // Written as a negated comparison so that NaN is refused as well.
    if (!(E > 0) || !std::isfinite(E)) {
        return false; // no projected area: a scale would be infinite
    }
    // Area grows with the square of the scale, so this brings the estimate to four times the
    // vertex count: 100 vertices and E = 25 give s = 4, and 25 * 16 = 400. A negative count or an
    // overflowing quotient fails the test below, before Placement is touched.
    float s = std::sqrt(4.0f * Vertices / E);
    if (!std::isfinite(s)) {
        return false;
    }
    Placement = Placement * comms::cMat4::Scaling(s);
    return true;
}

// Index itself is not tested. With objects 0 and 3 visible, index 1 gives 3; with only 0 and 1
// visible, index 2 gives 1. An Index past the end is clamped before the backward search, so the
// array is not read outside Count.
int VoxNextVisible(const bool *Visible, int Count, int Index) {
    for (int i = Index + 1; i < Count; i++) {
        if (Visible[i]) {
            return i;
        }
    }
    for (int i = std::min(Index, Count) - 1; i >= 0; i--) {
        if (Visible[i]) {
            return i;
        }
    }
    return -1;
}
