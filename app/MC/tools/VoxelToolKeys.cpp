// VoxelSculptTool's keys, picks, rectangle selections and mouse buttons.
#include "app/MC/tools/VoxelToolKeys.h"

#include "app/MC/tools/CurveEditModes.h"
#include "app/MC/voxel/FieldFunctions.h"
#include "app/MC/tools/PolynomeBackground.h"
#include "app/MC/voxel/ScreenShapeCut.h"
#include "app/MC/prims/SplineBox.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/tools/VoxelCurveActions.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/tools/VoxelExtension.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/tools/VoxelStrokes.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/Mesh.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/CurveBuffer.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"

#include <cmath>
#include <cstdio>

using comms::cMat4;
using comms::cVec3;

namespace {

// Turns keys, picks, selection outlines and mouse buttons into edits of the current volume. Apart
// from OnPick, the handlers first offer their event to VoxelExtension::Current, and a true from it
// ends the handling. After that CurrentMode picks the work, most of which goes through the
// cVoxKey_Ops table, whose simple defaults are the small functions below. In modes 33 to 36 OnPick
// gathers points in ProfileBox while the button is down and builds the body once it is up, with
// MaxPress carrying the pressure between picks. OnRectSelectionEnd sets shared vo_ and GeneralPen
// state before it calls an operation, so that order matters.
float MaxPress = 0;

// The volume defaults from here on are thin adapters: they give a table entry a plain function
// taking the volume first, and pin the arguments the handlers never vary, such as the two true
// flags of SplitInTwo.
void DefCutHoles(VolumeObject *vo) { MakeSymmOpVO(ApplyVHoles, vo); }
void DefFill(VolumeObject *vo, cVec3 S, cVec3 D) { vo->ApplyFilledRectSymm(S, D); }
void DefHide(VolumeObject *vo, bool Hide) { vo->HideVoxRect(Hide); }
void DefSplit(VolumeObject *vo) { vo->SplitInTwo(true, true); }
comms::cMeshConatainer *DefClone(VolumeObject *vo, cVec3 *C, bool Cut) { return vo->CreateClone(C, Cut); }
// Frame is a non-const reference because the caller passes CurrLsp and, in mode 16, reads it again
// straight after the call to place the gizmo.
cVec3 DefRectSel(VolumeObject *vo, cVec3 V, cMat4 &Frame, int Kind, bool Freeze) {
    return vo->CreateRectSelectionSymm(V, vo->PickPool, Frame, 0, Kind, Freeze);
}
void DefExtrude(VolumeObject *vo, cVec3 V, float e) { vo->ExtrudeSurfInRectSymm(V, e); }
void DefClearSel(VolumeObject *vo, bool Flag) { vo->ClearSegSelection(vo->PickPool, Flag); }
void DefInvertFreeze(VolumeObject *vo) { vo->InvertSurfFreeze(); }
void DefUnfreeze(VolumeObject *vo) { vo->UnfreezeSurf(); }
void DefReport(VolumeObject *vo) { vo->PrintMemUsageReport(); }
bool DefStoreLayer(VolumeObject *vo, float y, const char *Path) { return vo->StoreLayerToFile(y, Path); }
void DefBarelief(VolumeObject *vo, cVec3 A, cVec3 D, float Coef) { vo->Barelief(A, D, Coef); }
void Nothing() {}
bool NoPrimitive(VolumeObject *, int) { return false; }
// Leaves both points unwritten and answers false, so a caller may read them only after a true
// result.
bool NoEnds(cVec3 &, cVec3 &) { return false; }
void NoPlace(cVec3, cVec3, float) {}
void DefOpenRawMesh(comms::cMeshConatainer *Mesh) { VoxelSculptTool::OpenRawMesh(Mesh, true); }
void NoCentre(cVec3) {}
void DefScreenPoint(SplineBox &Box, float r, bool Keep, const cVec3 *Up) { Box.AddScreenPoint(r, Keep, Up); }
void DefSurfacePoint(SplineBox &Box, cVec3 P, float r, float Depth, cVec3 N) { Box.AddScreenPoint2(P, r, Depth, N); }
bool No() { return false; }

bool Ctrl() { return cVoxelPick_Services::CtrlHeld(); }
bool Shift() { return cPick_Services::ShiftHeld(); }
bool Held(int VK) { return cVoxel_Services::KeyDown(VK); }

// The selection and merge kind: 0 plain, 1 Ctrl, 2 Ctrl with Shift.
int KindOf(bool Inverted) { return Inverted ? (Shift() ? 2 : 1) : 0; }

// A zero vector comes back unchanged instead of being divided by its own length, so two coinciding
// gizmo ends give a zero direction rather than NaN.
cVec3 UnitOrZero(const cVec3 &v) { return v.Length() > 0 ? cVec3::Normalize(v) : v; }

// Ctrl+Shift+F7: five horizontal slices around the last pick and their levels.
void DumpLayers(VolumeObject *Obj) {
    // The pick is brought into the volume's own space first, since the slice levels are counted
    // there and not in world units.
    const float y = Obj->TransformPtInv(PMS.LastPick.Point).y;
    // A far or undefined pick has no int level: nothing is written.
    if (!std::isfinite(y)) {
        return;
    }
    // Floats next to the int limits round outwards; 2^31 - 128 is a float, and y - 2 .. y + 2 stay ints.
    const float Hi = 2147483520.0f;
    // Clamping comes before the cast because converting a float outside the int range is undefined
    // in C++. The cast cuts towards zero: y = 12.9 gives Y = 12 and levels 10 to 14, while y =
    // -3.7 gives Y = -3 and levels -5 to -1.
    const int Y = int(std::fmin(std::fmax(y, -Hi), Hi));
    int Level[5];
    for (int i = 0; i < 5; i++) {
        Level[i] = Y - 2 + i;
        char Name[32];
        std::snprintf(Name, sizeof Name, "VoxLayers%d.bmp", i);
        cVoxKey_Ops::StoreLayerToFile(Obj, float(Level[i]), comms::cIO::ResolveWritePath(Name, true).ToCharPtr());
    }
    // The text file pairs each image number with its level. It is attempted whatever the slice
    // calls returned, and skipped quietly if it can't be opened.
    if (FILE *f = std::fopen(comms::cIO::ResolveWritePath("VoxLayers.txt", true).ToCharPtr(), "w")) {
        std::fprintf(f, "0: %d\n1: %d\n2: %d\n3: %d\n4: %d\n", Level[0], Level[1], Level[2], Level[3], Level[4]);
        std::fclose(f);
    }
}

// Enter in mode 30: the placed model merged into Obj.
void MergePlacedModel(VolumeObject *Obj) {
    using T = VoxelSculptTool;
    // A static flag that stays set for the whole merge and is put back to false at the end, so an
    // early return added in between would leave it on for later merges.
    VolumeObject::NoVoxMerge = T::MergeWithoutVoxelizing;
    T::SomethingMerged = true;
    if (T::MergeToSeparateInstances) {
        cVoxStroke_Ops::MergeInstanceSymm(Obj, T::CurrRawMesh, T::LastDrawTM);
        // Clears the pressed state after an instance merge, so code that tests it later no longer
        // sees the button as held. The two other merge paths leave it alone.
        Widgets::lPressed = false;
    } else {
        // The raw Ctrl state: the mode's invert entry is not consulted here.
        const int c = ASIGN2();
        // The shell merge takes only whether Ctrl counts, as c != 0, while the plain merge below
        // gets the value of c itself.
        if (T::MergeAsSkin) {
            cVoxStroke_Ops::MergeModelShellSymm(Obj, T::CurrRawMesh, T::LastDrawTM, c != 0, T::InSkinThickness,
                                                T::OutSkinThickness, T::MergeToSeparateVolumes,
                                                T::RespectNegativeVolumes);
        } else {
            cVoxStroke_Ops::MergeModelSymm(Obj, T::CurrRawMesh, T::LastDrawTM, c, T::MergeToSeparateVolumes,
                                           T::RespectNegativeVolumes);
        }
    }
    // The question comes up only while NumMerges is 0 and the scale is still exactly 1. Either
    // answer raises NumMerges, so it isn't asked again until that counter is reset.
    if (T::NumMerges == 0 && PMS.ModelScale == 1.0f) {
        if (cVoxel_Services::AskYesNo("KEEP_SCALE_QUESTION")) {
            const cMat4 &M = T::LastDrawTM;
            // The scale is the length of the transformed X axis, so it describes the placement
            // fully only when all axes are scaled alike. With an X axis of (2, 0, 0) and a
            // translation of (10, 0, 4), s is 2 and ExportOffset becomes (-5, 0, -2).
            const float s = cVec3::TransformNormal(cVec3::AxisX, M).Length();
            // A placement scaled to nothing (or beyond floats) gives no scale: the scale stays 1.
            if (s > 0 && std::isfinite(s)) {
                PMS.ModelScale = s;
                PMS.ExportOffset = -cVec3(M.m[3][0], M.m[3][1], M.m[3][2]) / s;
            }
        }
        T::NumMerges++;
    }
    VolumeObject::NoVoxMerge = false;
}

} // namespace

// ---- the operation table

#define PELM_VOXKEY_ENTRIES(X, T)                                                                    \
    X(T, CutHoles, DefCutHoles, Seam)                                                                \
    X(T, FillRect, DefFill, Seam)                                                                    \
    X(T, HideRect, DefHide, Seam)                                                                    \
    X(T, SplitInTwo, DefSplit, Seam)                                                                 \
    X(T, CreateClone, DefClone, Seam)                                                                \
    X(T, RectSelection, DefRectSel, Seam)                                                            \
    X(T, ExtrudeInRect, DefExtrude, Seam)                                                            \
    X(T, ClearSegSelection, DefClearSel, Seam)                                                       \
    X(T, InvertSurfFreeze, DefInvertFreeze, Seam)                                                    \
    X(T, UnfreezeSurf, DefUnfreeze, Seam)                                                            \
    X(T, PrintMemUsageReport, DefReport, Seam)                                                       \
    X(T, StoreLayerToFile, DefStoreLayer, Seam)                                                      \
    X(T, Barelief, DefBarelief, Seam)                                                                \
    X(T, InvertHide, Nothing, Hook)                                                                  \
    X(T, UnhideAll, Nothing, Hook)                                                                   \
    X(T, CreatePrimitive, NoPrimitive, Hook)                                                         \
    X(T, LineGizmoEnds, NoEnds, Hook)                                                                \
    X(T, LineGizmoInitTransform, Nothing, Hook)                                                      \
    X(T, LineGizmoResetTransform, Nothing, Hook)                                                     \
    X(T, PlaceLineGizmo, NoPlace, Hook)                                                              \
    X(T, OpenRawMesh, DefOpenRawMesh, Seam)                                                          \
    X(T, SetPlacementCenter, NoCentre, Hook)                                                         \
    X(T, RunBrush, VoxCurveRunBrush, Seam)                                                           \
    X(T, ToBody, VoxCurveToBody, Seam)                                                               \
    X(T, PushInside, VoxCurvePushInside, Seam)                                                       \
    X(T, SmoothCurve, VoxCurveSmooth, Seam)                                                          \
    X(T, CreateSpike, VoxCurveSpike, Seam)                                                           \
    X(T, AddScreenPoint, DefScreenPoint, Seam)                                                       \
    X(T, AddSurfacePoint, DefSurfacePoint, Seam)                                                     \
    X(T, LineGizmoClick, No, Hook)                                                                   \
    X(T, PlacementSchemeActive, No, Hook)                                                            \
    X(T, PlacementSchemeClick, Nothing, Hook)                                                        \
    X(T, PrimitiveClick, Nothing, Hook)                                                              \
    X(T, TransposePress, Nothing, Hook)                                                              \
    X(T, TransposeRelease, Nothing, Hook)                                                            \
    X(T, MoveRelease, Nothing, Hook)                                                                 \
    X(T, CurveWeld, VoxCurveWeld, Seam)                                                              \
    X(T, CurvePress, VoxCurvePress, Seam)
// In the list above, the Hook rows default to functions that do nothing or answer false, while the
// Seam rows default to a working operation. Callers must therefore cope with a Hook that has no
// effect: LineGizmoEnds answering false, for instance, simply means no bas-relief on Enter.
PELM_HOOK_TABLE(cVoxKey_Ops, PELM_VOXKEY_ENTRIES)

float VoxMaxPress() { return MaxPress; }

// A peak follower: a higher pressure is taken at once, a lower one pulls the value down by only
// 1/64 of the gap. From 0.8, a sample of 0.16 gives (63 * 0.8 + 0.16) / 64 = 0.79, so a short dip
// hardly thins the stroke.
float VoxStepMaxPress(float p) {
    MaxPress = p > MaxPress ? p : (63 * MaxPress + p) / 64;
    return MaxPress;
}

void VoxResetMaxPress() { MaxPress = 0; }

// ---- keys

bool VoxelSculptTool::OnKey(char Key) {
    // Going through unsigned char keeps codes from 128 up positive on platforms where char is
    // signed.
    const int Code = static_cast<unsigned char>(Key);
    // The extension is asked before the InvisibleMode test, so it receives keys in that mode too.
    // OnRectSelectionEnd uses the opposite order.
    if (VoxelExtension::Current != nullptr && VoxelExtension::Current->OnKey(Key)) {
        return true;
    }
    if (BaseClass::InvisibleMode) {
        return false;
    }
    VolumeObject *Obj = CurVObj;
    const bool Enter = Code == 13;
    if (Obj != nullptr && SupportSurfaceApprach()) {
        // The letter keys are polled through Held and not taken from Code, so these two actions
        // run on whichever key event arrives while the combination is down. Neither returns, and
        // the event goes on to the steps below.
        if (Ctrl() && Shift() && Held(73)) {
            cVoxKey_Ops::InvertSurfFreeze(Obj);
        }
        if (Ctrl() && Held(68)) {
            cVoxKey_Ops::UnfreezeSurf(Obj);
        }
    }
    // Each of these four keys sets exactly one of the flags and clears the other three, which
    // keeps the curve manipulator in a single state. The key is then consumed.
    if (CurrentMode == 32 && (Code == 81 || Code == 87 || Code == 82 || Code == 69)) {
        cmExtrudeMode = Code == 81;
        cmMoveMode = Code == 87;
        cmRotateMode = Code == 82;
        cmScaleMode = Code == 69;
        return true;
    }
    if (Enter) {
        if (CurrentMode == 25 && Obj != nullptr) {
            cVec3 a, b;
            // The ends are valid only on true. Both are moved into the volume's space before they
            // are subtracted, so the direction is measured there as well.
            if (cVoxKey_Ops::LineGizmoEnds(a, b)) {
                a = Obj->TransformPtInv(a);
                b = Obj->TransformPtInv(b);
                cVoxKey_Ops::Barelief(Obj, a, UnitOrZero(b - a), BareliefCoef);
            }
        } else if (CurrentMode == 31) {
            ApplySketch();
        } else if (CurrentMode == 23 && Obj != nullptr) {
            WrapParams.ApplyWrap(Obj);
            SomethingMerged = true;
            // The steps further down test CurrentMode afresh, so for the rest of this key press
            // they act on whatever mode this call leaves.
            SetCurrentMode(21, true);
        }
    } else if (Code == 88 && Ctrl()) {
        if (Shift()) {
            cVoxKey_Ops::InvertHide();
        } else {
            cVoxKey_Ops::UnhideAll();
        }
    }
    // Without Ctrl these three keys are swallowed in mode 37 and nothing is done with them here.
    // With Ctrl held they pass on.
    if (CurrentMode == 37 && !Ctrl() && Code >= 88 && Code <= 90) {
        return true;
    }
    // CreatePrimitive stands last in the condition so that it runs only on Enter with a volume
    // present. The cell bounds are recomputed only if it reports that something was made.
    if (CurrentMode == 37 && Enter && Obj != nullptr && cVoxKey_Ops::CreatePrimitive(Obj, KindOf(Inverted()))) {
        Obj->CalcCellsAABB();
    }
    if (Code == 77 && Ctrl()) {
        if (Obj != nullptr) {
            cVoxKey_Ops::PrintMemUsageReport(Obj);
        }
        return true;
    }
    if (Code == 118 && Ctrl() && Shift() && Obj != nullptr) {
        DumpLayers(Obj);
    }
    // Commits a surface edit, and only with the button up and the volume not cached. The selection
    // is cleared first, then the mesh change is applied, and the gizmo is set up last.
    if (Enter && SupportSurfaceApprach() && !Widgets::lPressed && Obj != nullptr && !Obj->IsCached) {
        cVoxKey_Ops::ClearSegSelection(Obj, true);
        cVoxel_Services::ApplyMeshChange(Obj, false);
        cVoxKey_Ops::LineGizmoInitTransform();
    }
    if (CurrentMode == 30 && Enter && CurrRawMesh != nullptr && Obj != nullptr) {
        MergePlacedModel(Obj);
    }
    if (CurrentMode == 39 && Enter) {
        // Leaving early loses nothing, because the remaining steps belong to other modes.
        if (CurrRawMesh == nullptr) {
            return false;
        }
        if (Obj != nullptr) {
            // The thickness is split three to one between the inner and outer side and still adds
            // up to the whole: a ClothThickness of 2 gives 1.5 inside and 0.5 outside.
            cVoxStroke_Ops::MergeModelShellSymm(Obj, CurrRawMesh, LastDrawTM, Inverted(), 0.75f * ClothThickness,
                                                0.25f * ClothThickness, false, 0);
        }
    }
    if (CurrentMode == 24 && Enter) {
        SomethingMerged = true;
        if (Obj != nullptr) {
            cVoxel_Services::ApplyAxial(Obj);
        }
        cVoxKey_Ops::LineGizmoResetTransform();
        SetCurrentMode(21, true);
    }
    if (CurrentMode == 32 || CurrentMode == 38) {
        // Both curve modes share the key handling below and differ only in the box it edits.
        SplineBox &Box = CurrentMode == 38 ? TextBox : CurvesBox;
        if (Enter) {
            if (RunBrushAlongCurve) {
                cVoxKey_Ops::RunBrush(Box, Obj, Inverted());
            } else {
                cVoxKey_Ops::ToBody(Box, Obj, Inverted());
                VolumeObject::RenderStamp++;
            }
        } else if (Code == 27) {
            // Clears in two stages: the first press only drops the current point, and a press with
            // no current point empties the whole curve. CurPoint is -1 when no point is current.
            if (Box.CurPoint != -1) {
                Box.CurPoint = -1;
            } else {
                Box.Clear();
            }
            VolumeObject::RenderStamp++;
        } else if (Code == 8) {
            Box.DelLastPoint();
        } else if (Code == 46 && Box.CurPoint != -1) {
            Box.DelPoint(Box.CurPoint);
        }
    }
    // Enter is polled here as well. Only a volume that is neither in surface mode nor cached has
    // its selection dropped, and TRN_Changed is reset before that.
    if (CurrentMode == 16 && Held(13) && Obj != nullptr && !Obj->SurfaceMode && !Obj->IsCached) {
        TRN_Changed = false;
        cVoxKey_Ops::ClearSegSelection(Obj, false);
    }
    // Most actions above end up here, so their key still counts as unhandled for the caller. Only
    // the explicit true returns consume it.
    return false;
}

// ---- picks

void VoxelSculptTool::OnPick(float x, float y) {
    if (Activated == 0) {
        return;
    }
    // With a raw mesh loaded, mode 39 picks the cloth and never the volume. A hit fills the shared
    // pick by hand, with Face -1 because no volume face is involved; a miss keeps the previous
    // pick.
    if (CurrentMode == 39 && CurrRawMesh != nullptr && Active) {
        cVec3 P, N;
        if (PickCloth(P, N, CurrRawMesh)) {
            PMS.LastPick.Point = P;
            SurfaceModificator::LastNormal = N;
            PMS.LastPick.Hit = true;
            PMS.LastPick.Face = -1;
        }
        return;
    }
    if (CurVObj != nullptr) {
        cVec3 v(x, y, 0);
        CurVObj->Pick(v);
    }
    // The volume pick above happens in other modes as well, but only modes 33 to 36 draw a stroke
    // from it, and not during navigation or with Shift held.
    if (!Active || CurrentMode < 33 || CurrentMode > 36 || cVoxelPick_Services::Navigating() || Shift()) {
        return;
    }
    SplineBox &Box = ProfileBox;
    // Looks the curve up anew on each call, since the box may be empty before the first point is
    // added and is emptied again after a stroke.
    auto First = [&]() -> SplineCurve * { return Box.Curves.Count() > 0 ? Box.Curves[0] : nullptr; };
    VolumeObject *Obj = CurVObj;
    const bool Inv = Inverted();
    // Button up ends the stroke: the ends are pushed in and the box updated before ToBody, because
    // Clear then discards the curve. This branch also runs on picks that merely hover, so ToBody
    // gets called with an empty box too.
    if (!Widgets::lPressed) {
        if (CurrentMode == 34 && First() != nullptr) {
            cVoxKey_Ops::PushInside(Box, Obj, false, true);
            Box.Update();
        }
        if (CurrentMode == 33 && First() != nullptr && DiveEndsIntoSurface) {
            cVoxKey_Ops::PushInside(Box, Obj, false, !Inv);
            cVoxKey_Ops::PushInside(Box, Obj, true, !Inv);
            Box.Update();
        }
        cVoxKey_Ops::ToBody(Box, Obj, Inv);
        Box.Clear();
        MaxPress = 0;
        return;
    }
    const float p = SurfaceModificator::Pressure;
    VoxStepMaxPress(p);
    // The small addend keeps the step above zero at zero pressure for a positive radius. A
    // PenRadius of 20 gives 10.02 at pressure 0.5 and 0.02 at 0.
    Box.StrokeStep = GeneralPen::PenRadius * (p + 0.001f);
    Box.CoarsePreview = CurrentMode != 35;
    const cVec3 N = SurfaceModificator::LastNormal;
    if (CurrentMode == 35) {
        // A surface point needs a real hit, so a pick that misses the volume adds nothing to the
        // stroke in this mode.
        if (PMS.LastPick.Hit) {
            const float Mod = GeneralPen::CurrentShapePtr != nullptr ? GeneralPen::CurrentShapePtr->DepthModulator : 1;
            // With no pen shape the modulator is 1. At p = 0.5 and DeepDegree 0.8 the depth is 0.4
            // when depth variation is allowed and 0.8 when it isn't.
            const float Depth = Mod * (GeneralPen::AllowDepthVariation ? p : 1.0f) * GeneralPen::DeepDegree;
            cVoxKey_Ops::AddSurfacePoint(Box, PMS.LastPick.Point, SurfaceModificator::Radius, Depth, N);
        }
    } else if (CurrentMode == 36) {
        Box.SetMesh(nullptr);
        cVoxKey_Ops::AddScreenPoint(Box, SurfaceModificator::Radius, false, &N);
        if (SplineCurve *c = First()) {
            // Uses the followed peak and not the momentary pressure, since one g is written to all
            // points of the curve on each pick and would otherwise make the whole stroke flicker
            // in height.
            const float g = (GeneralPen::AllowDepthVariation ? MaxPress : 1.0f) * GeneralPen::DeepDegree;
            // The lower half is stretched only for flat strokes: g = 0.25 gives 2, g = 0.8 would
            // give 0.625 and is held at 1. A g of zero skips the division.
            c->LowerHalfScale = g > 0 ? std::fmax(1.0f, 0.5f / g) : 1.0f;
            for (int i = 0; i < c->Attribs.Count(); i++) {
                c->Attribs[i].Scale = cVec3(1, 1, g);
            }
            // The curve owns both meshes, and they no longer match the new scale. Setting each
            // pointer to null right after the delete prevents a second delete on the next pick.
            delete c->GenMesh;
            c->GenMesh = nullptr;
            delete c->RenderMesh;
            c->RenderMesh = nullptr;
            c->ProfileMeshName.Assign("");
        }
    } else {
        cVoxKey_Ops::AddScreenPoint(Box, SurfaceModificator::Radius, CurrentMode == 34, nullptr);
    }
    Box.CurPoint = -1;
    // Zero holds for mode 34 or when no curve exists yet; otherwise the chosen profile replaces it
    // below.
    Box.DefaultProfileType = 0;
    if (CurrentMode == 34) {
        cVoxKey_Ops::CreateSpike(Box);
        cVoxKey_Ops::SmoothCurve(Box, 0.05f * SnakeSmoothSpeed1, false);
    } else if (SplineCurve *c = First()) {
        // Mode 36 takes its profile numbers from 9 upwards, so a MuscleType of 2 becomes profile
        // 11. The other modes use ProfileType as it is.
        const int Profile = CurrentMode == 36 ? MuscleType + 9 : ProfileType;
        Box.DefaultProfileType = Profile;
        c->ProfileType = Profile;
        Box.ProfileOnce = CurrentMode == 33 ? OnlyOneSegment : true;
        const float Speed = CurrentMode == 33 ? SnakeSmoothSpeed2 : CurrentMode == 35 ? SnakeSmoothSpeed3
                                                                                       : SnakeSmoothSpeed4;
        // Only modes 35 and 36 can pass StickToGround here: mode 33 is excluded by the test and
        // mode 34 has its own branch with half the smoothing factor.
        cVoxKey_Ops::SmoothCurve(Box, 0.1f * Speed, CurrentMode != 33 && StickToGround);
    }
}

// ---- rectangle and outline selections

void VoxelSculptTool::OnRectSelectionEnd(Rct Rect) {
    if (BaseClass::InvisibleMode) {
        return;
    }
    if (VoxelExtension::Current != nullptr && VoxelExtension::Current->OnRectSelectionEnd(Rect)) {
        return;
    }
    // A copy of the mode, because the clone case below switches CurrentMode to 30 while this
    // selection is still being handled.
    const int Mode = CurrentMode;
    VolumeObject *Obj = CurVObj;
    if (Obj == nullptr || Mode == 21 || Mode == 22 || Mode == 30 || Mode == 32 || Mode == 37 || Mode == 38) {
        return;
    }
    const bool Accepts = SupportSurfaceApprach();
    // Starts from an empty selection and applies the change at once. Mode 16 and the modes that
    // accept the surface approach keep what was selected before.
    if (Mode != 16 && !Accepts) {
        cVoxKey_Ops::ClearSegSelection(Obj, false);
        cVoxel_Services::ApplyMeshChange(Obj, Obj->SurfaceMode);
    }
    GeneralPen::CurvBuff.Clear();
    GeneralPen::ZCheck.Clear();
    // The border is at least 4 while the selection is processed and gets the user's width back on
    // the last line. Every early return lies above this point, and a new one below it would have
    // to restore both this and HideRect.
    const float w = GeneralPen::BorderWidth;
    if (GeneralPen::BorderWidth < 4) {
        GeneralPen::BorderWidth = 4;
    }
    DropHideMode = Mode == 19;
    Obj->HideRect = DropHideMode ? 1 : 0;
    AllowRoundingInCurveBuffer = BorderStyle == 0 || BorderStyle == 1;
    const int Sel = GeneralPen::SelectionMode;
    // Only these selection modes build a curve buffer from the outline points; for the others it
    // stays empty after the Clear above. Hiding uses the plain buffer, everything else the signed
    // one.
    if (Sel == 2 || Sel == 3 || Sel == 5) {
        if (DropHideMode) {
            GeneralPen::CurvBuff.CreateCurveBuffer(GeneralPen::SelPoints, true);
        } else {
            GeneralPen::CurvBuff.CreateSignedCurveBuffer(GeneralPen::SelPoints, true);
        }
    }
    // These are shared statics, so they are set back to defaults here and a case raises only what
    // it needs. That also removes the split border left by the previous selection.
    vo_Dest = nullptr;
    vo_SplitBorder = 0;
    vo_EraseOld = true;
    vo_AdditiveEraser = false;
    const bool Inv = Inverted();
    const int k = KindOf(Inv);
    const cVec3 v = cPick_Services::ViewDir();
    switch (Mode) {
    case 52:
        comms::cRender::SetWorldMatrix(cMat4::Identity);
        TRN_Center = cVoxKey_Ops::RectSelection(Obj, v, CurrLsp, k, true);
        break;
    case 16: {
        comms::cRender::SetWorldMatrix(cMat4::Identity);
        TRN_Center = Obj->TransformPt(cVoxKey_Ops::RectSelection(Obj, v, CurrLsp, k, false));
        // Takes the origin of CurrLsp as the gizmo's second point, so it must be read after
        // RectSelection and before CurrLsp is reset to identity.
        const cVec3 c = Obj->TransformPt(cVec3::TransformCoordinate(cVec3(0, 0, 0), CurrLsp));
        cVoxKey_Ops::PlaceLineGizmo(TRN_Center, c, 40);
        CurrLsp = cMat4::Identity;
        break;
    }
    case 27:
    case 28: {
        vo_SplitBorder = SplitBorderWidth;
        cVec3 Centre(0, 0, 0);
        // Mode 27 cuts the piece out and mode 28 copies it. On a null clone the tool stays in its
        // present mode with the placement state untouched.
        if (comms::cMeshConatainer *Mesh = cVoxKey_Ops::CreateClone(Obj, &Centre, Mode == 27)) {
            // The placement mode is entered without the mode-switch steps.
            CurrentMode = 30;
            TransformMode = 1;
            cVoxKey_Ops::OpenRawMesh(Mesh);
            cVoxKey_Ops::SetPlacementCenter(Centre);
            BindPoint.Pos = Centre;
        }
        break;
    }
    case 18:
        vo_SplitBorder = SplitBorderWidth;
        // Raised for this one call and lowered again, so the inverted weight doesn't carry over
        // into a later operation.
        vo_InvertSelWeight = Shift();
        cVoxKey_Ops::HideRect(Obj, !Inv);
        vo_InvertSelWeight = false;
        break;
    case 29:
        vo_SplitBorder = SplitBorderWidth;
        cVoxKey_Ops::SplitInTwo(Obj);
        break;
    default: {
        // Mode 10 removes by default and fills when inverted; the other modes do the reverse.
        const bool Remove = Mode == 10 ? !Inv : Inv;
        // Modes 5 to 7 extrude even when the surface approach isn't accepted. Any other mode that
        // reaches this case without it cuts or fills voxels.
        if (!Accepts && (Mode < 5 || Mode > 7)) {
            if (DropHideMode || Remove) {
                vo_InvertSelWeight = Shift();
                cVoxKey_Ops::CutHoles(Obj);
                vo_InvertSelWeight = false;
            } else {
                // The fill starts at the first pick and runs along the view, unless drawing on a
                // plane, where the last pick and the plane's unit normal replace them. Both go
                // into volume space for the call.
                cVec3 q = vo_FirstPick, n = v;
                if (DrawOnPlane()) {
                    q = PMS.LastPick.Point;
                    n = UnitOrZero(PBG.UsePolynome ? PBG.Normal : PBG.PlaneDir);
                }
                if (Mode == 10) {
                    vo_EnableBackPlane = true;
                }
                cVoxKey_Ops::FillRect(Obj, Obj->TransformPtInv(q), Obj->TransformNrmInv(n));
                vo_EnableBackPlane = false;
            }
        } else {
            // Dividing by Scale turns the pen depth into volume units: radius 10, degree 0.5 and
            // scale 2 give 2.5, or -2.5 when inverted.
            float e = GeneralPen::PenRadius * GeneralPen::DeepDegree / Obj->Scale;
            if (Inv) {
                e = -e;
            }
            cVoxKey_Ops::ExtrudeInRect(Obj, v, e);
            // Here the extrusion is applied at once. In the modes that accept the surface approach
            // it stays pending, and OnKey applies it on Enter.
            if (!Accepts) {
                cVoxel_Services::ApplyMeshChange(Obj, false);
            }
        }
    }
    }
    Obj->HideRect = 0;
    GeneralPen::BorderWidth = w;
}

// ---- mouse buttons

bool VoxelSculptTool::OnLMB_Down() {
    if (VoxelExtension::Current != nullptr && VoxelExtension::Current->OnLMB_Down()) {
        return true;
    }
    if (BaseClass::InvisibleMode) {
        return false;
    }
    if (cVoxKey_Ops::LineGizmoClick()) {
        // The gizmo has taken this click, so the pressed state is dropped to keep the same press
        // from also being treated as a stroke.
        Widgets::lPressed = false;
        return true;
    }
    if (cVoxKey_Ops::PlacementSchemeActive()) {
        cVoxKey_Ops::PlacementSchemeClick();
    }
    if (CurrentMode == 16) {
        cVoxKey_Ops::TransposePress();
    }
    if (CurrentMode == 32 || CurrentMode == 38) {
        // The left button passes 1, the right 2 and the middle 4. The left press is consumed
        // whatever CurvePress answers, while OnRMB_Down hands its answer on.
        cVoxKey_Ops::CurvePress(1);
        return true;
    }
    if ((CurrentMode == 21 || CurrentMode == 22) && Widgets::lPressed && LastPickBranch != nullptr) {
        // The remembered branch is made current only if it is found in the last visible list. The
        // pointer is merely compared until then, and it is cleared once used so that one pick
        // selects once.
        const DynArray<VORenderQueue> &Vis = VORenderQueue::LastVisTree;
        for (int i = 0; i < Vis.Count(); i++) {
            if (Vis[i].Branch == LastPickBranch) {
                VolumeObject::SetCur(LastPickBranch);
                LastPickBranch = nullptr;
                VolumeObject::RenderStamp++;
                break;
            }
        }
    }
    cVoxKey_Ops::PrimitiveClick();
    if (CurrentMode == 39) {
        OnStartDragCloth();
    }
    return false;
}

bool VoxelSculptTool::OnLMB_Up() {
    if (VoxelExtension::Current != nullptr && VoxelExtension::Current->OnLMB_Up()) {
        return true;
    }
    if (CurrentMode == 17) {
        cVoxKey_Ops::MoveRelease();
    }
    if (CurrentMode == 16) {
        cVoxKey_Ops::TransposeRelease();
    }
    if (CurrentMode == 32) {
        cVoxKey_Ops::CurveWeld();
    }
    // Reset after the release calls, so they still see the stage the drag had reached.
    TransposeStage = 0;
    return false;
}

bool VoxelSculptTool::OnRMB_Down() {
    if (VoxelExtension::Current != nullptr && VoxelExtension::Current->OnRMB_Down()) {
        return true;
    }
    if (BaseClass::InvisibleMode || Held(18) || cVoxelPick_Services::Navigating()) {
        return false;
    }
    if (PBG.UsePolynome) {
        const int i = PBG.GetHighlightIndex();
        // An index of -1 means no handle is highlighted. Otherwise the press starts dragging that
        // handle and is consumed before the curve modes see it.
        if (i != -1) {
            PBG.DragIndex = i;
            return true;
        }
    }
    if (CurrentMode == 32 || CurrentMode == 38) {
        return cVoxKey_Ops::CurvePress(2);
    }
    return false;
}

bool VoxelSculptTool::OnRMB_Up() {
    return VoxelExtension::Current != nullptr && VoxelExtension::Current->OnRMB_Up();
}

bool VoxelSculptTool::OnMMB_Down() {
    if (VoxelExtension::Current != nullptr && VoxelExtension::Current->OnMMB_Down()) {
        return true;
    }
    if (Held(18) || cVoxelPick_Services::Navigating()) {
        return false;
    }
    if (CurrentMode == 32 || CurrentMode == 38) {
        // The answer is dropped and false returned, so a middle press in the curve modes remains
        // available to the caller.
        cVoxKey_Ops::CurvePress(4);
    }
    return false;
}

bool VoxelSculptTool::OnMMB_Up() {
    return VoxelExtension::Current != nullptr && VoxelExtension::Current->OnMMB_Up();
}
