/*
 * Once a frame, turns the movement of the line or box gizmo into an edit of the current voxel
 * object. VoxGizmoFrameEnd reads the gizmo matrix, serves pending reset and centre requests, then
 * either deforms the picked vertices or moves whole layers. The press and release handlers build
 * the selection that the deformation works on, and they place the line gizmo on it. MPrev and
 * MPrev1 carry the last applied change and the last gizmo matrix from one frame to the next, so
 * the frame routine has to store them after using them. InstallGizmoEdits connects the handlers to
 * the tool's key and drawing hooks.
 */
#include "app/MC/tools/GizmoEdits.h"

#include "app/MC/voxel/CellPickPool.h"
#include "app/MC/voxel/PickedPool.h"
#include "app/MC/prims/SimpleHandlers.h"
#include "app/MC/voxel/SurfaceKernels.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeCell.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/tools/VoxelToolKeys.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cMath.h"

#include <cmath>
#include <limits>

using comms::cMat4;
using comms::cVec3;

namespace {

void DefDropUndo() { Volume_Undo::Drop(nullptr, nullptr); }
cVec3 DefSegSelection(VolumeObject *vo, cVec3 P1, cVec3 P2, cVec3 Dir, PickedPool &Pool, cMat4 &Frame, int Profile,
                      int Combine) {
    return vo->CreateSegSelectionSymm(P1, P2, Dir, Pool, Frame, Profile, Combine);
}

using T = VoxelSculptTool;
VoxelSculptTool &Tool() { return m_VoxelSculptTool; }

// MPrev is the object-space matrix last applied and tells whether the gizmo has changed since.
// MPrev1 is the previous frame's G, from which layer moves take their difference.
cMat4 MPrev = cMat4::Identity, MPrev1 = cMat4::Identity;

bool CtrlDown() { return cVoxelPick_Services::CtrlHeld(); }
bool ShiftDown() { return cPick_Services::ShiftHeld(); }

// The mean (Request 2) or the bounding box's middle (3) of every cell mesh vertex of vo, in
// object space; the origin for another request or an object without vertices.
cVec3 ObjectCentre(VolumeObject &vo, int Request) {
    if (Request != 2 && Request != 3) {
        return cVec3::Zero;
    }
    // The sums are in double so that many small vertex positions do not lose precision; only the
    // final mean is narrowed to float.
    double Sum[3] = {0, 0, 0};
    double Count = 0;
    // The box starts inside out, so the first vertex sets both corners. The Count test below keeps
    // these infinities from being returned when there are no vertices.
    const float Inf = std::numeric_limits<float>::infinity();
    cVec3 Lo(Inf, Inf, Inf), Hi(-Inf, -Inf, -Inf);
    DescendBoxTree(vo, true, [](const AABoundBox &) { return true; }, [&](int x, int y, int z) {
        VolumeCell *Cell = vo.GetCell(x, y, z, false, true, false);
        if (Cell == nullptr || Cell->Attrib == nullptr) {
            return;
        }
        const DynArray<MCVertex> &V = Cell->Attrib->Verts;
        for (int i = 0; i < V.Count(); i++) {
            const cVec3 &p = V[i].Pos;
            Sum[0] += p.x, Sum[1] += p.y, Sum[2] += p.z;
            Count += 1;
            Lo = cVec3(std::fmin(Lo.x, p.x), std::fmin(Lo.y, p.y), std::fmin(Lo.z, p.z));
            Hi = cVec3(std::fmax(Hi.x, p.x), std::fmax(Hi.y, p.y), std::fmax(Hi.z, p.z));
        }
    });
    if (Count == 0) {
        return cVec3::Zero;
    }
    if (Request == 2) {
        return cVec3(float(Sum[0] / Count), float(Sum[1] / Count), float(Sum[2] / Count));
    }
    return (Lo + Hi) * 0.5f;
}

// The object-space matrices of every symmetry copy, and the side each copy owns.
void CollectTransposeCopies(const cMat4 &m) {
    comms::cList<cMat4> S;
    CollectSymmTransform(S);
    TrMat.Clear();
    for (int i = 0; i < S.Count(); i++) {
        // A mirror is its own inverse, so S * m * S is m as seen in that mirror. With m moving +3
        // along X and S mirroring X, a point at x goes to -x, then -x + 3, then x - 3, so the copy
        // moves the opposite way.
        TrMat.Add(S[i] * m * S[i]);
    }
    TrNorm.Clear();
    const int Mask = GeneralPen::SymmetryMask;
    // One axis alone splits the sides, with Z before Y before X: a mask of 5 (X and Z) splits
    // along Z. The first normal points to the side of the symmetry centre that holds TRN_Center.
    // Without symmetry a single zero normal is added.
    const cVec3 Axis = (Mask & 4) != 0 ? cVec3::AxisZ : (Mask & 2) != 0 ? cVec3::AxisY : cVec3::AxisX;
    if ((Mask & 7) != 0) {
        const cVec3 n = cVec3::Dot(T::TRN_Center - GeneralPen::SymmCenter, Axis) < 0 ? -Axis : Axis;
        TrNorm.Add(n);
        TrNorm.Add(-n);
    } else {
        TrNorm.Add(cVec3::Zero);
    }
}

void ApplyTranspose(VolumeObject &vo, const cMat4 &m) {
    MPrev = m;
    CollectTransposeCopies(m);
    PickedPool &Pool = vo.PickPool;
    // The positions the kernel starts from each frame.
    for (int i = 0; i < Pool.Occurrences.Count(); i++) {
        VolumeCell *Cell = Pool.Occurrences[i].Cell;
        if (Cell != nullptr && Cell->Attrib != nullptr && Cell->Attrib->Verts.Count() > 0 &&
            Cell->Attrib->VertsBackup.Count() == 0) {
            // The backup is taken once, while it is still empty. Each later frame starts again
            // from these positions with the full matrix, so the change does not pile up from frame
            // to frame.
            Cell->Attrib->Verts.CopyArrayTo(Cell->Attrib->VertsBackup);
        }
    }
    uni_Apply(nullptr, nullptr, GetSurfTransp, nullptr, &Pool, &vo);
    Pool.CalcNormals();
    T::TRN_Changed = true;
    Pool.Upload(&vo);
}

bool Listed(const DynArray<VoxTreeBranch *> &List, const VoxTreeBranch *b) {
    for (int i = 0; i < List.Count(); i++) {
        if (List[i] == b) {
            return true;
        }
    }
    return false;
}

// The layers showing vo (not instances) and, below them, every visible sub-layer.
void CollectMovedLayers(VolumeObject *vo, DynArray<VoxTreeBranch *> &Out) {
    DynArray<VORenderQueue> Queue;
    RootVTree.ProcessNode(Queue, true, false);
    for (int i = 0; i < Queue.Count(); i++) {
        VoxTreeBranch *b = Queue[i].Branch;
        if (b != nullptr && Queue[i].VObj == vo && !b->Instance && !Listed(Out, b)) {
            Out.Add(b);
        }
    }
    for (int k = 0; k < Out.Count(); k++) {
        VoxTreeBranch *b = Out[k];
        for (int c = 0; c < b->ChildObjects.Count(); c++) {
            VoxTreeBranch *Child = b->ChildObjects[c];
            if (Child != nullptr && Child->Visible && !Listed(Out, Child)) {
                Out.Add(Child);
            }
        }
    }
}

void ApplyLayerTransform(VolumeObject *vo, const cMat4 &G, const cMat4 &m) {
    cMat4 Back;
    if (!cMat4::Invert(MPrev1, &Back)) {
        return;
    }
    DynArray<VoxTreeBranch *> Moved;
    CollectMovedLayers(vo, Moved);
    DynArray<cMat4> New, NewInv;
    for (int i = 0; i < Moved.Count(); i++) {
        // Back takes out the previous frame's gizmo matrix and G puts in the current one, so a
        // layer gets only the difference. If the gizmo stood at a shift of 2 and now stands at 5,
        // the layer moves by 3.
        const cMat4 B = Moved[i]->Tr * Back * G;
        cMat4 Bi;
        // One layer that would become singular keeps the whole change from being applied.
        if (Moved[i]->Vob != nullptr && !cMat4::Invert(B, &Bi)) {
            return;
        }
        New.Add(B);
        NewInv.Add(Bi);
    }
    // Writing starts only after every matrix has been computed and inverted, so an early return
    // above leaves all layers as they were.
    for (int i = 0; i < Moved.Count(); i++) {
        VoxTreeBranch *b = Moved[i];
        if (b->Vob == nullptr) {
            continue;
        }
        b->Tr = New[i];
        // An instance changes only its branch matrices. The object is shared, and its transform
        // follows the layer that is not an instance.
        if (!b->Instance) {
            b->Vob->SetTransform(New[i]);
        }
        b->InvTr = NewInv[i];
    }
    MPrev = m;
}

// Runs each frame while the left button is held, so kinds 3 and 4 select as a brush does. Pending
// surface changes are applied first, because the old selection is cleared with them and the new
// one must start from the updated mesh.
void CustomTransposeSelection(VolumeObject &vo) {
    const int Kind = T::TRN_MODE;
    if ((Kind != 3 && Kind != 4) || GeneralPen::SelectionMode != 0 || _NAVY() != 0 || !Widgets::lPressed ||
        Tool().WidgetsAreHot()) {
        return;
    }
    if (vo.SurfaceChangesPending) {
        cVoxKey_Ops::ClearSegSelection(&vo, false);
        Tool().ApplySurfChanges(false);
        vo.UpdateMesh(false);
        vo.SurfaceChangesPending = false;
    }
    const int Before = vo.PickPool.Entries.Count();
    const cVec3 P = PMS.LastPick.Point;
    const cVec3 N = SurfaceModificator::LastNormal;
    const int Inv = VoxelSculptTool::Inverted() ? 1 : 0;
    cVec3 c;
    if (Kind == 4) {
        c = cGizmoEdit_Ops::SegSelection(&vo, P, P + N * 0.2f, cVec3::One, vo.PickPool, T::CurrLsp, 4, Inv);
    } else if (ShiftDown()) {
        // The pick and the radius are in scene units while the pool is in object space, hence the
        // inverse transform and the division by the scale. A zero scale is taken as 1. Smoothing
        // changes an existing selection and leaves the centre and the gizmo alone.
        const float s = vo.Scale != 0 ? vo.Scale : 1.0f;
        vo.PickPool.SmoothSelectionSymm(vo.TransformPtInv(P), SurfaceModificator::Radius / s,
                                        GeneralPen::SmoothDegree * SurfaceModificator::Pressure, &vo);
        return;
    } else {
        // Takes the previous pick as the far end and stores the current one for the next frame, so
        // a stroke becomes a chain of joined segments.
        cVec3 b = T::TransposePt1;
        T::TransposePt1 = P;
        // A stroke that has not moved selects along the normal.
        if ((b - P).Length() == 0) {
            b = P + N * 0.2f;
        }
        c = cGizmoEdit_Ops::SegSelection(&vo, P, b, cVec3::One, vo.PickPool, T::CurrLsp, 3,
                                         Inv + (T::AsAirbrush ? 2 : 0));
    }
    T::TRN_Center = c;
    T::CurrPos = c;
    // The line gizmo is placed only when the selection was empty before; adding to a selection
    // leaves the handles where they are.
    if (Before == 0) {
        Tool().SHandler.SetEnds(P, N, 40);
    }
}

} // namespace

#define PELM_GIZMOEDIT_ENTRIES(X, T)                                                                 \
    X(T, DropUndo, DefDropUndo, Seam)                                                                \
    X(T, SegSelection, DefSegSelection, Seam)
PELM_HOOK_TABLE(cGizmoEdit_Ops, PELM_GIZMOEDIT_ENTRIES)

int GlobalHNAdd = 0;

// After this the next layer move is measured from the identity, so it applies the whole of G
// rather than a difference.
void VoxResetGizmoFrame() { MPrev = MPrev1 = cMat4::Identity; }

void VoxGizmoFrameEnd() {
    VolumeObject *vo = CurVObj;
    if (vo == nullptr) {
        return;
    }
    VoxelSculptTool &t = Tool();
    CubePlacer &Box = t.CHandler.Placer;
    const int Mode = T::CurrentMode;
    // 1.
    const cMat4 G = Mode == 21 || Mode == 22 ? Box.Transform3 : t.SHandler.Transform;
    // 2.
    if (Mode == 30 && T::TransformMode > 0) {
        // The reset comes before the centring, so when both are requested in one frame the centre
        // is taken from the identity and lands on the origin.
        if (t.CHandler.ResetSpaceRequest) {
            cGizmoEdit_Ops::DropUndo();
            Box.GlobalTransform = cMat4::Identity;
            t.CHandler.ResetSpaceRequest = false;
        }
        if (t.CHandler.CenterRequest != 0) {
            cGizmoEdit_Ops::DropUndo();
            Box.Center = cVec3::TransformCoordinate(cVec3::Zero, Box.GlobalTransform);
            t.CHandler.CenterRequest = 0;
        }
    }
    // 3.
    if (Mode == 16 || Mode == 21 || Mode == 22) {
        if (t.CHandler.ResetSpaceRequest) {
            cGizmoEdit_Ops::DropUndo();
            const cVec3 o = vo->TransformPt(cVec3::Zero);
            const float s = vo->Scale;
            // Only a uniform scale goes into the new transform, so rotation and uneven scaling are
            // dropped. This comes before m is computed below, which therefore uses the new
            // transform.
            vo->SetTransform(cMat4::ScalingAt(o, cVec3(s, s, s)));
            t.CHandler.ResetSpaceRequest = false;
        }
        if (t.CHandler.CenterRequest != 0) {
            cGizmoEdit_Ops::DropUndo();
            Box.Center = vo->TransformPt(ObjectCentre(*vo, t.CHandler.CenterRequest));
            const cVec3 Axes[3] = {cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ};
            for (int a = 0; a < 3; a++) {
                Box.Axis[a] = vo->TransformNrm(Axes[a]);
            }
            t.CHandler.CenterRequest = 0;
        }
        // Takes an object-space point to the scene, applies G there and brings it back, giving the
        // gizmo's change in object space.
        const cMat4 m = vo->Transform * G * vo->InvTransform;
        bool Apply = false;
        // A drag applies when the matrix differs from the last applied one and a widget is hot. A
        // size set by the user applies in either case, and it alone drops an undo step here,
        // before the change is made.
        if (!cMat4::Equals(m, MPrev, comms::cMath::MatrixEpsilon) && t.WidgetsAreHot()) {
            Apply = true;
            if (Box.SizedByUser) {
                cGizmoEdit_Ops::DropUndo();
            }
        } else if (Box.SizedByUser) {
            Apply = true;
            cGizmoEdit_Ops::DropUndo();
        }
        if (Apply) {
            if (Mode == 16) {
                ApplyTranspose(*vo, m);
            } else {
                ApplyLayerTransform(vo, G, m);
            }
        }
    }
    // 4. Only the transpose mode selects this way: TRN_MODE is kept across modes.
    if (Mode == 16 && CurVObj != nullptr) {
        CustomTransposeSelection(*CurVObj);
    }
    // 5.
    MPrev1 = G;
    Box.SizedByUser = false;
}

void VoxTransposePress() {
    if (PMS.LastPick.Hit) {
        T::TransposeStage = 1;
        T::TransposePt1 = PMS.LastPick.Point;
    }
}

void VoxTransposeRelease() {
    VolumeObject *vo = CurVObj;
    const bool Ctrl = CtrlDown(), Shift = ShiftDown();
    // A plain release needs the press to have hit the object, while Ctrl or Shift may reuse an
    // earlier start point. Kind 3 is left out because it selects while the button is held.
    if (vo == nullptr || !PMS.LastPick.Hit || !(T::TransposeStage == 1 || Ctrl || Shift) || T::TRN_MODE == 3 ||
        GeneralPen::SelectionMode != 0) {
        return;
    }
    StrightHandlers &h = Tool().SHandler;
    // Without a modifier the release starts a new selection: pending changes are applied and the
    // old selection is cleared. With Ctrl or Shift the existing selection stays and the new
    // segment is combined with it.
    if (!Ctrl && !Shift) {
        if (vo->SurfaceChangesPending) {
            cVoxel_Services::ApplyMeshChange(vo, false);
            vo->UpdateMesh(false);
            h.InitTransform();
        }
        T::TRN_Changed = false;
        cVoxKey_Ops::ClearSegSelection(vo, false);
        T::TransposeStage = 2;
    }
    T::TransposePt2 = PMS.LastPick.Point;
    const int Before = vo->PickPool.Entries.Count();
    const cVec3 v = cPick_Services::ViewDir();
    const cVec3 c = cGizmoEdit_Ops::SegSelection(vo, T::TransposePt1, T::TransposePt2, v, vo->PickPool, T::CurrLsp,
                                                 T::TRN_MODE, (Ctrl ? 1 : 0) + (Shift ? 2 : 0));
    T::TRN_Center = vo->TransformPt(c);
    if (Before == 0) {
        const cVec3 d = T::TransposePt2 - T::TransposePt1;
        // The double cross product leaves the part of the drag that is perpendicular to the view,
        // so the gizmo lies across the screen. With v = (0, 0, 1) and d = (3, 0, 4) the direction
        // is (3, 0, 0).
        h.SetEnds(T::TRN_Center, cVec3::Cross(cVec3::Cross(v, d), v), 40);
    }
    T::CurrAngle = comms::cAngles(0, 0, 0);
    T::CurrScale = cVec3(1, 1, 1);
    T::BindPoint.Pos = T::TRN_Center;
    GlobalHNAdd++;
}

void VoxMoveRelease() {
    VolumeObject *vo = CurVObj;
    if (vo == nullptr || vo->SurfaceMode || !vo->SurfaceChangesPending) {
        return;
    }
    // Merge progress is off only around this one call and is switched on again straight after it.
    T::AllowMergeProgress = false;
    cVoxel_Services::ApplyMeshChange(vo, false);
    T::AllowMergeProgress = true;
    Widgets::lPressed = false;
}

void InstallGizmoEdits() {
    cVoxKey_Ops::LineGizmoEnds = [](cVec3 &A, cVec3 &B) {
        A = Tool().SHandler.Pivot1;
        B = Tool().SHandler.Pivot2;
        return true;
    };
    cVoxKey_Ops::LineGizmoInitTransform = [] { Tool().SHandler.InitTransform(); };
    cVoxKey_Ops::LineGizmoResetTransform = [] { Tool().SHandler.Transform = cMat4::Identity; };
    cVoxKey_Ops::PlaceLineGizmo = [](cVec3 Start, cVec3 Dir, float Length) {
        Tool().SHandler.SetEnds(Start, Dir, Length);
    };
    cVoxKey_Ops::LineGizmoClick = [] { return Tool().SHandler.OnClick(); };
    cVoxKey_Ops::TransposePress = VoxTransposePress;
    cVoxKey_Ops::TransposeRelease = VoxTransposeRelease;
    cVoxKey_Ops::MoveRelease = VoxMoveRelease;
    // The line gizmo, then the box gizmo's scheme (which draws nothing while off).
    cVoxel_Services::RenderToolHandles = [] {
        Tool().SHandler.Render();
        Tool().CHandler.Placer.Render();
    };
}
