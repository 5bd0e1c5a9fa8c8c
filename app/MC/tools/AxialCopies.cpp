// The voxel tool's handles (the move, rotate and scale widgets on a handled curve point, the
// box and line gizmos switched by mode), the box gizmo centred on the current layer, and the
// axial copies of mode 24.
#include "app/MC/tools/VoxelSculptTool.h"

#include "app/MC/tools/GizmoEdits.h"
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/render/IRenderSystem.h"
#include "app/render/cTools.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"
#include "comms/widgets/cWidgets.h"

#include <cmath>
#include <memory>
#include <new>

using comms::cMat4;
using comms::cVec3;

namespace {

// Kept between frames by ProcessHandlers.
int phash = -1;
// Last pass's answers to the two undo tests in ProcessHandlers. Keeping them lets that method act
// once when a handle becomes hot or the box becomes captured, rather than on every frame of a
// drag.
bool pch = false, pch2 = false;
// The widgets are bound to this point by address, so it has to outlive the call that computes it.
cVec3 CP1 = cVec3::Zero;

// Takes the pointer by reference so that the tool's own field becomes null. A null handle is left
// alone, which lets ProcessHandlers call this on every pass.
void FreeHandle(comms::cWidget *&w) {
    if (w != nullptr) {
        comms::cWidgets::FreeWidget(w, true);
        w = nullptr;
    }
}

// Compares raw components, so 0 and 360 degrees count as different.
bool Differs(const comms::cAngles &a, const comms::cAngles &b) {
    for (int k = 0; k < 3; k++) {
        if (std::fabs(a[k] - b[k]) > comms::cMath::Epsilon) {
            return true;
        }
    }
    return false;
}

bool Differs(const cVec3 &a, const cVec3 &b) {
    return std::fabs(a.x - b.x) > comms::cMath::Epsilon || std::fabs(a.y - b.y) > comms::cMath::Epsilon ||
           std::fabs(a.z - b.z) > comms::cMath::Epsilon;
}

// The scheme switched on or off; either way its transforms start again.
void SwitchScheme(WidgetsScheme &s, bool On) {
    if (s.Active != On) {
        s.InitTransform();
        s.Active = On;
    }
}

} // namespace

// Turns the mode and curve selection into handles, one pass at a time. The order matters: undo
// comes before edits are picked up, the move step sets StartMPos before the scale step reads it,
// and the hash is stored last because the three handle steps all depend on Rebuild.
void VoxelSculptTool::ProcessHandlers() {
    const int Mode = CurrentMode;
    // 1.
    bool Hot = false;
    for (comms::cWidget *w : {MoveTool, RotTool, ScaleTool}) {
        if (w != nullptr && w->IsHot(false)) {
            Hot = true;
        }
    }
    // Only the change from not hot to hot drops an undo step, so a drag lasting many frames gives
    // one.
    if (Mode != 16 && Hot && !pch) {
        Volume_Undo::Drop(nullptr, nullptr);
    }
    // Stored in mode 16 too, so leaving that mode with a handle still hot is not taken for a new
    // grab.
    pch = Hot;
    // 2.
    const bool c = CHandler.Placer.HandlesMade() && CHandler.Placer.Captured();
    if ((Mode == 21 || Mode == 22 || Mode == 30) && c && !pch2) {
        Volume_Undo::Drop(nullptr, nullptr);
    }
    pch2 = c;
    // 3.
    const bool L = ((Mode == 32 || Mode == 38) && !ApplyToWholeCurve) || Mode == 16;
    // 4.
    SplineBox &Box = Mode == 38 ? TextBox : CurvesBox;
    // Whatever changes this sum forces the handles to be remade. In mode 32 with the other terms
    // zero, L set and curve 0, point 3 gives 32 + 1 + 3 = 36; picking point 4 gives 37, so the
    // handles move to the new point.
    const int h = Mode + GlobalHNAdd + 135 * TransformMode + (ApplyToWholeCurve ? 100 : 0) + (L ? 1 : 0) +
                  Box.CurPoint + Box.CurCurve;
    const bool Rebuild = h != phash;
    // 5.
    const bool H = (Mode == 32 || Mode == 38) && Box.DragState == 0 && Box.CurCurve != -1 && Box.CurPoint != -1;
    // 6.
    if (H) {
        // Freeing leaves the pointer null, so the block below makes a new handle at the newly
        // selected point in the same pass.
        if (Rebuild) {
            FreeHandle(MoveTool);
        }
        if (MoveTool == nullptr) {
            auto *m = IRS->AddMoveTool();
            MoveTool = m;
            // All three start equal, so making a handle does not register as a move in the test
            // below.
            StartMPos = CurrPos = PrevCurrPos = BindPoint.Pos;
            if (m != nullptr) {
                m->Bind(&CurrPos);
            }
        }
        // The widget is bound to CurrPos, so a difference from the previous pass means it was
        // moved. The bound point follows, and PrevCurrPos catches up so that each move is reported
        // once.
        if ((CurrPos - PrevCurrPos).Length() > 0) {
            BindPoint.Pos = CurrPos;
            if (MoveTool != nullptr) {
                static_cast<comms::CMoveTool *>(MoveTool)->Bind(&CurrPos);
            }
            PrevCurrPos = CurrPos;
            HandlerStateChanged = 1;
        }
    } else {
        FreeHandle(MoveTool);
    }
    // 7.
    if (H && ApplyToWholeCurve) {
        if (Rebuild) {
            FreeHandle(RotTool);
        }
        if (RotTool == nullptr) {
            auto *r = IRS->AddRotateTool();
            RotTool = r;
            StartMPos = CurrPos = BindPoint.Pos;
            PrevAngle = CurrAngle;
            if (r != nullptr) {
                r->SetSpace(L ? comms::cSpace::Local : comms::cSpace::Parent);
                r->Bind(&CurrAngle, &CurrPos, comms::cSpace::Parent);
            }
        }
        // PrevAngle is not advanced here, unlike PrevCurrPos in the move step, so the flag is set
        // on every pass while the angle differs from its starting value.
        if (Differs(PrevAngle, CurrAngle)) {
            HandlerStateChanged = 1;
        }
    } else {
        FreeHandle(RotTool);
    }
    // 8.
    if (H) {
        if (Rebuild) {
            FreeHandle(ScaleTool);
        }
        if (ScaleTool == nullptr) {
            CurrPos = StartMPos;
            // Scale is measured from 1, so a new handle reports no scaling until it is dragged.
            CurrScale = PrevScale = cVec3(1, 1, 1);
            auto *s = IRS->AddScaleTool();
            ScaleTool = s;
            StartMPos = BindPoint.Pos;
            if (s != nullptr) {
                s->Bind(&CurrScale, &CurrAngle, &CurrPos);
            }
        }
        if (Differs(PrevAngle, CurrAngle) || Differs(PrevScale, CurrScale)) {
            HandlerStateChanged = 1;
        }
    } else {
        FreeHandle(ScaleTool);
    }
    // 9.
    if (L) {
        cMat4 M;
        // A singular CurrLsp has no inverse; identity then leaves CP1 equal to CurrPos.
        if (!cMat4::Invert(CurrLsp, &M)) {
            M = cMat4::Identity;
        }
        // CurrPos expressed in the space of CurrLsp. If CurrLsp only shifts by (10, 0, 0), a
        // CurrPos of (12, 0, 0) gives (2, 0, 0). It is recomputed on each pass, so it follows the
        // move handle.
        CP1 = cVec3::TransformCoordinate(CurrPos, M);
        if (RotTool != nullptr) {
            auto *r = static_cast<comms::CRotateTool *>(RotTool);
            r->SetParent(CurrLsp, M);
            r->Bind(&CurrAngle, &CP1, comms::cSpace::Local);
        }
        if (ScaleTool != nullptr) {
            auto *s = static_cast<comms::CScaleTool *>(ScaleTool);
            s->SetParent(CurrLsp);
            // Replaces the binding to CurrPos made at creation, because with a parent set the
            // position must be given in the parent's space.
            s->Bind(&CurrScale, &CurrAngle, &CP1);
        }
    }
    // 10.
    const bool BoxOn = Mode == 21 || Mode == 22 || (Mode == 30 && TransformMode > 0) ||
                       (Mode == 39 && !IsClothSimulationStarted());
    if (BoxOn) {
        CHandler.Placer.AutoSize = true;
    }
    SwitchScheme(CHandler.Placer, BoxOn);
    // 11.
    const bool LineOn = AllowStrightHandler();
    // The same rule as SwitchScheme: the transform restarts only when the state flips, so a line
    // gizmo that stays on keeps its placement.
    if (SHandler.Active != LineOn) {
        SHandler.InitTransform();
        SHandler.Active = LineOn;
    }
    // 12.
    phash = h;
}

// The hash need not be reset, since null handles are remade by the next ProcessHandlers that wants
// them. They then start from BindPoint.Pos, which is zero unless it has been set again.
void VoxelSculptTool::ResetHandlers() {
    FreeHandle(MoveTool);
    FreeHandle(RotTool);
    FreeHandle(ScaleTool);
    CurrPos = PrevCurrPos = StartMPos = BindPoint.Pos = cVec3::Zero;
    CurrAngle = PrevAngle = comms::cAngles::Zero;
    CurrScale = PrevScale = cVec3(1, 1, 1);
    CHandler.Placer.GlobalTransform = cMat4::Identity;
}

// Moves only the centre of the box and keeps its axes and size. The first call for a layer
// averages its cells and stores the result in the layer's branch; later calls reuse it, including
// any value written by the SaveGizmoCenter hook.
void VoxelSculptTool::CentrifyCGizmo() {
    if (CurVObj == nullptr || (CurrentMode != 21 && CurrentMode != 22)) {
        return;
    }
    VoxTreeBranch *B = RootVTree.find(CurVObj);
    if (B != nullptr && B->GizmoCenrtified) {
        CHandler.Placer.SetParams(B->GizmoCenter, CHandler.Placer.Axis[0], CHandler.Placer.Axis[1],
                                  CHandler.Placer.Axis[2], CHandler.Placer.Size[0], CHandler.Placer.Size[1],
                                  CHandler.Placer.Size[2]);
        return;
    }
    if (B == nullptr) {
        return;
    }
    // The mean in double: a large object has millions of cells.
    double Sum[3] = {0, 0, 0};
    long long n = 0;
    hash_context ctx;
    while (auto *r = CurVObj->Cells.next_key(ctx)) {
        if ((r->value->Flags & VolumeCell::HasInside) == 0) {
            continue;
        }
        // A cell spans 8 units, so its middle is 8 x key + 4: key (2, 0, -1) gives (20, 4, -4)
        // before the object's transform is applied.
        const cVec3 p = CurVObj->TransformPt(cVec3(8.0f * float(int(r->key.V1)) + 4, 8.0f * float(int(r->key.V2)) + 4,
                                                   8.0f * float(int(r->key.V3)) + 4));
        Sum[0] += p.x, Sum[1] += p.y, Sum[2] += p.z;
        n++;
    }
    // With no cell counted the centre is the origin, which avoids dividing by zero.
    const cVec3 c = n > 0 ? cVec3(float(Sum[0] / double(n)), float(Sum[1] / double(n)), float(Sum[2] / double(n)))
                          : cVec3::Zero;
    CubePlacer &P = CHandler.Placer;
    P.SetParams(c, P.Axis[0], P.Axis[1], P.Axis[2], P.Size[0], P.Size[1], P.Size[2]);
    B->GizmoCenter = c;
    B->GizmoCenrtified = true;
}

// Appends to Out without clearing it, so a caller reusing a list must clear it first. Entry 0 is
// the unturned layer and entry k is turned k steps about the axis from Pivot1 to Pivot2.
void VoxelSculptTool::CollectAxialTransforms(DynArray<cMat4, 15> &Out, bool Relative) {
    const int n = NumAxialClones;
    if (n <= 0 || CurVObj == nullptr) {
        return;
    }
    const cVec3 a = SHandler.Pivot1;
    const cVec3 d = SHandler.Pivot2 - SHandler.Pivot1;
    const float Len = d.Length();
    // Both ends at one point give no axis: no copies rather than matrices of NaN.
    if (!(Len > 0) || !std::isfinite(Len)) {
        return;
    }
    // One step of the full turn: 4 clones give 90 degrees, so the entries stand at 0, 90, 180 and
    // 270.
    const cMat4 R = cMat4::RotationAt(a, d / Len, float(360.0 / double(n)));
    cMat4 M = CurVObj->Transform;
    for (int k = 0; k < n; k++) {
        // The relative form goes from the volume's space to the world, turns there and comes back,
        // so it can be applied directly to the volume's own vertices. Its entry 0 is identity up
        // to rounding.
        Out.Add(Relative ? M * CurVObj->InvTransform : M);
        M = M * R;
    }
}

void VoxelSculptTool::APPLY_AXIAL(VolumeObject *V) {
    if (V == nullptr) {
        return;
    }
    if (!((SHandler.Pivot2 - SHandler.Pivot1).Length() > 0) || NumAxialClones <= 0) {
        comms::CoreWarning("Axial copies: the axis has no length or the count is not positive; nothing made");
        return;
    }
    VolumeObject *const Kept = CurVObj;
    // CollectAxialTransforms reads its placement from CurVObj, so V must stand there before the
    // list is built.
    CurVObj = V;
    DynArray<cMat4, 15> List;
    CollectAxialTransforms(List, true);
    if (MergeAxialAsInstances) {
        List.Clear();
        CollectAxialTransforms(List, false);
        Volume_Undo::Drop(nullptr, nullptr);
        if (VoxTreeBranch *B = RootVTree.find(V)) {
            // Clone multiplies by Tr again: inverse Tr x A_k makes instance k the layer turned
            // k times about the world axis, whatever the layer's own placement.
            const cMat4 InvTr = B->InvTr;
            // Starts at 1 because entry 0 is the layer itself: a count of 4 makes 3 instances.
            for (int k = 1; k < List.Count(); k++) {
                B->Clone(false, nullptr, true, true, InvTr * List[k], false);
            }
        }
        Volume_Undo::NoDrop();
        return;
    }
    CurVObj = Kept;
    std::unique_ptr<MeshMerger> Merger(new (std::nothrow) MeshMerger);
    if (Merger == nullptr) {
        // V still holds its cells here, so a failed allocation leaves it unchanged.
        comms::CoreWarning("Axial copies: no memory to voxelise them");
        return;
    }
    hash_context ctx;
    while (VolumeCell **p = V->Cells.next(ctx)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr) {
            continue;
        }
        const int nv = a->Verts.Count();
        // The bound on f + 2 drops an incomplete last triple: 7 indices give two triangles.
        for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
            const int i0 = a->Faces[f], i1 = a->Faces[f + 1], i2 = a->Faces[f + 2];
            if (i0 >= nv || i1 >= nv || i2 >= nv) {
                continue;
            }
            // Copy 0 is added as well, because V is emptied below and its own surface must come
            // back through the merge.
            for (int k = 0; k < List.Count(); k++) {
                Merger->AddTriangle(cVec3::TransformCoordinate(a->Verts[i0].Pos, List[k]),
                                    cVec3::TransformCoordinate(a->Verts[i1].Pos, List[k]),
                                    cVec3::TransformCoordinate(a->Verts[i2].Pos, List[k]));
            }
        }
    }
    // Emptying has to wait until the loop above has read every cell; the merge then fills V from
    // the collected triangles.
    V->SetEmplty();
    Merger->Merge2(V, MeshMerger::Union, true);
    // Releases the collected triangles before the recursion, so that a parent's and its children's
    // are not held together.
    Merger.reset();
    if (VoxTreeBranch *B = RootVTree.find(V)) {
        for (int i = 0; i < B->ChildObjects.Count(); i++) {
            if (VoxTreeBranch *c = B->ChildObjects[i]; c != nullptr && c->Vob != nullptr && !c->Instance) {
                // Each child goes through the same steps with its own transform, about the same
                // world axis.
                APPLY_AXIAL(c->Vob);
            }
        }
    }
}

void VoxAxialCopies_InstallHooks() {
    cVoxel_Services::CollectAxialTransforms = [](DynArray<cMat4, 15> &Out, bool Relative) {
        m_VoxelSculptTool.CollectAxialTransforms(Out, Relative);
    };
    cVoxel_Services::ApplyAxial = [](VolumeObject *Obj) { m_VoxelSculptTool.APPLY_AXIAL(Obj); };
    cVoxel_Services::CentrifyCGizmo = [] { m_VoxelSculptTool.CentrifyCGizmo(); };
    // The plane reset and the cloth commands put the gizmos back to their start.
    cVoxel_Services::SaveGizmoCenter = [](VolumeObject *Cur) {
        // A layer not yet centred is skipped; CentrifyCGizmo will work out its centre when first
        // asked.
        if (VoxTreeBranch *b = Cur != nullptr ? RootVTree.find(Cur) : nullptr; b != nullptr && b->GizmoCenrtified) {
            b->GizmoCenter = m_VoxelSculptTool.CHandler.Placer.Center;
        }
    };
}
