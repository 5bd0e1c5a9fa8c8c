// The surface sculpt tool: its kernels, its frame, its input, its gizmos and the selection
// overlay.
#include "app/painttools/SculptTool.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/painttools/SculptPoolFaces.h"
#include "app/painttools/SymmCopies.h"
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/render/cTools.h"
#include "app/scene/PaintMeshUndo.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/CurveBuffer.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cMat4.h"
#include "comms/core/cMath.h"
#include "comms/widgets/cWidgets.h"

#include <cmath>
#include <cstdlib>

using comms::cVec3;
using SM = SurfaceModificator;

// Moves the vertices of the paint mesh by brush, mouse drag or gizmo. Input handlers record where
// a drag or a two-point selection starts. Process then runs the frame: it ends finished drags,
// keeps the gizmo that suits the mode, turns cursor or gizmo motion into DragDist, and calls
// Apply. Apply picks a kernel or a pool transform from the mode and the modifier keys, and repeats
// kernel passes for each mirror copy. Drag, gizmo and selection state is static and shared by
// these steps, so a drag's start must be recorded before Process measures from it. Picks and
// gizmos use world units, vertices use mesh units, and ModelScale converts between them.
float CommonDegree = 1.0f;
SculptTool m_SculptTool;

// 0 drags the vertices under the brush, 1 works on the soft selection, 2 on handlers, 3 to 8 index
// the kernel table in Apply, and 9 smooths.
int SculptTool::CurrentMode = 3;
// Read in mode 1: 0 paints or frames a selection, 1 takes two points, 2 moves, 3 rotates, 4
// scales, 5 picks a closed object.
int SculptTool::SelMode = 0;
// Read in mode 2: 0 translates, 1 rotates and 2 scales the active handler's region.
int SculptTool::MoveMode = 1;
// Points collected so far for the two-point selection. It is 0 or 1 between clicks, because the
// click that makes it 2 also uses the pair and resets it.
int SculptTool::NumSelPoints = 0;
cVec3 SculptTool::SelPoints[2] = {cVec3::Zero, cVec3::Zero};
bool SculptTool::EnableDrag = false;
// Valid for one frame: Process clears it, the gizmo steps set it when a bound value moved, and
// Apply reads it.
bool SculptTool::HandlerStateChanged = false;
bool SculptTool::ShowSelection = false;
comms::CMoveTool *SculptTool::MoveTool = nullptr;
comms::CRotateTool *SculptTool::RotTool = nullptr;
comms::CScaleTool *SculptTool::ScaleTool = nullptr;
SculptPool SculptTool::scp;
// World position where the mouse drag began, while DragDist is kept in mesh units. Mixing the two
// without ModelScale gives wrong distances on a scaled mesh.
cVec3 SculptTool::StartPos = cVec3::Zero;
// StartPos in screen space. Its z is the depth at which Process puts the cursor back into the
// world.
cVec3 SculptTool::StartPosScr = cVec3::Zero;
cVec3 SculptTool::DragDist = cVec3::Zero;
// The drag for vertices with a negative weight, which ModifyDrag treats as the mirrored side.
cVec3 SculptTool::DragDistN = cVec3::Zero;
cVec3 SculptTool::StartMPos = cVec3::Zero;
cVec3 SculptTool::CurrPos = cVec3::Zero;
cVec3 SculptTool::PrevCurrPos = cVec3::Zero;
comms::cAngles SculptTool::CurrAngle{0.0f, 0.0f, 0.0f};
comms::cAngles SculptTool::PrevAngle{0.0f, 0.0f, 0.0f};
cVec3 SculptTool::CurrScale{1.0f, 1.0f, 1.0f};
cVec3 SculptTool::PrevScale{1.0f, 1.0f, 1.0f};

namespace {

// Process's memory of the previous frame.
int LastHash = -1;
// -1 is none of the masks 1, 2 and 4 that GetClassMask returns, so the first Process call rebuilds
// the interface.
int LastClassMask = -1;

// The Delete key's code.
constexpr char KeyDelete = 46;

// The world position and the falloff t = 1 - (d / R)^2 of a brush kernel's vertex; a t that
// is not above 0 (or not a number, as for a zero radius) is outside.
float Falloff(const cVec3 &pos, PolyMesh *mesh, cVec3 &q) {
    q = pos * mesh->ModelScale;
    const float R = SM::Radius;
    const float d = SM::GetDistToRode(q);
    const float r = d / R;
    // Half a radius from the centre gives 1 - 0.25 = 0.75, so a kernel that squares t works there
    // at 0.5625 of its full strength.
    return 1.0f - r * r;
}

// Takes the pointer by reference and nulls it. Process reads null as "create one", and a second
// call does nothing.
template <class T> void FreeGizmo(T *&g) {
    if (g != nullptr) {
        comms::cWidgets::FreeWidget(g, true);
        g = nullptr;
    }
}

bool AngleChanged(const comms::cAngles &a, const comms::cAngles &b) {
    for (int k = 0; k < 3; k++) {
        if (std::fabs(a[k] - b[k]) > comms::cMath::Epsilon) {
            return true;
        }
    }
    return false;
}

bool ScaleChanged(const cVec3 &a, const cVec3 &b) {
    return std::fabs(a.x - b.x) > comms::cMath::Epsilon || std::fabs(a.y - b.y) > comms::cMath::Epsilon ||
           std::fabs(a.z - b.z) > comms::cMath::Epsilon;
}

// Returns a pointer into the live weight array, or null when the vertex has no entry, so the
// caller can read and write the weight in place.
float *SelectionValue(unsigned int Vertex) {
    SculptPool &p = SculptTool::scp;
    return Vertex < unsigned(p.SelWeight.Count()) ? &p.SelWeight[int(Vertex)] : nullptr;
}

} // namespace

// ---- kernels

float SculptTool::Modify(cVec3 &pos, float &weight, const cVec3 &normal, PolyMesh *mesh) {
    const float s = mesh->ModelScale, R = SM::Radius;
    cVec3 q;
    // Written as a negated "greater than" so that a NaN falloff also counts as outside. The other
    // kernels test the same way.
    if (!(Falloff(pos, mesh, q) > 0.0f)) {
        weight = 0.0f;
        return 0.0f;
    }
    float t = 0.0f;
    const cVec3 V = SM::GetDVToRode(q, t) / R;
    // Brush plane coordinates in radii: -1 to 1 spans the pen shape along each axis.
    const float u = cVec3::Dot(V, GL_T), v = cVec3::Dot(V, GL_B);
    if (!(u * u < 1.0f && v * v < 1.0f)) {
        return 0.0f;
    }
    BasicPenShape *Shape = GeneralPen::CurrentShapePtr;
    const float g = Shape != nullptr ? Shape->GetWeight(u, v, 0.0f) * Shape->DepthModulator : 0.0f;
    if (g <= 0.0f) {
        weight = 0.0f;
        return 0.0f;
    }
    // The shape weight enters squared. With g = 0.5, CommonDegree 1, R = 10, DeepDegree 1 and s =
    // 2, f is 0.25 and the vertex moves 0.25 * 10 * 0.2 / 2 = 0.25 mesh units along the normal.
    const float f = g * CommonDegree * g;
    pos += normal * (f * R * GeneralPen::DeepDegree * 0.2f / s);
    return f;
}

// Slides a vertex within the plane of the brush normal, away from the brush centre for a positive
// DeepDegree and towards it for a negative one. Apply gets both collapse and expand from this one
// kernel by flipping that sign.
float SculptTool::ModifyCollapse(cVec3 &pos, float &weight, const cVec3 &normal, PolyMesh *mesh) {
    const float s = mesh->ModelScale, R = SM::Radius;
    cVec3 q;
    const float t = Falloff(pos, mesh, q);
    if (!(t > 0.0f)) {
        weight = 0.0f;
        return 0.0f;
    }
    const cVec3 r = q - SM::CurrPos;
    cVec3 rt = r - normal * cVec3::Dot(normal, r);
    const float f = t * t * CommonDegree;
    // Zero where f is 0 or 1 and largest, 0.25, at f = 0.5, so at full pressure the centre and the
    // rim stay still and the ring between them moves.
    const float g = (1.0f - f) * f;
    // A vertex straight above or below the centre has no sideways direction. Its zero vector must
    // not be normalized, and it then adds no movement.
    if (rt.LengthSq() > 0.0f) {
        rt.Normalize();
    }
    pos += rt * (g * R * GeneralPen::DeepDegree * 0.1f / s);
    return g;
}

float SculptTool::ModifyMove(cVec3 &pos, float &weight, const cVec3 &, PolyMesh *mesh) {
    const float s = mesh->ModelScale;
    cVec3 q;
    const float t = Falloff(pos, mesh, q);
    if (!(t > 0.0f)) {
        weight = 0.0f;
        return 0.0f;
    }
    const float f = t * CommonDegree * t;
    // Follows the brush's step since its previous position, so a brush that stands still moves
    // nothing.
    pos += (SM::CurrPos - SM::PrevPos) * (f * GeneralPen::DeepDegree / s);
    return f;
}

float SculptTool::ModifyTangent(cVec3 &pos, float &weight, const cVec3 &normal, PolyMesh *mesh) {
    const float s = mesh->ModelScale;
    cVec3 q;
    const float t = Falloff(pos, mesh, q);
    if (!(t > 0.0f)) {
        weight = 0.0f;
        return 0.0f;
    }
    const float f = t * CommonDegree * t;
    const cVec3 D = SM::CurrPos - SM::PrevPos;
    // Removes the part of the step along the normal, which needs a unit normal. What remains
    // slides along the surface without raising it.
    const cVec3 Dt = D - normal * cVec3::Dot(normal, D);
    pos += Dt * (f * GeneralPen::DeepDegree / s);
    return f;
}

// Flattens towards the plane through the brush centre: the offset within the plane is kept and the
// height h above it is shrunk. Weight is cleared first so that the early return leaves it at 0.
float SculptTool::ModifyPlanar(cVec3 &pos, float &weight, const cVec3 &normal, PolyMesh *mesh) {
    const float s = mesh->ModelScale;
    weight = 0.0f;
    cVec3 q;
    const float t = Falloff(pos, mesh, q);
    if (!(t > 0.0f)) {
        return 0.0f;
    }
    const float f = t * CommonDegree * t;
    const cVec3 C = SM::CurrPos;
    const cVec3 r = q - C;
    const float h = cVec3::Dot(normal, r);
    // At f = 1 half the height remains, at f = 0.5 three quarters. One pass therefore never
    // carries a vertex through the plane while f stays between 0 and 1.
    const float e = float(1.0 - 0.5 * double(f));
    const cVec3 World = C + (r - normal * h) + normal * (h * e);
    pos = World / s;
    weight = float(0.2 * double(f));
    return f;
}

// Leaves pos alone and only reports how strongly to smooth: the weight is the squared falloff
// times CommonDegree, while the return value is the plain falloff.
float SculptTool::ModifySmooth(cVec3 &pos, float &weight, const cVec3 &, PolyMesh *mesh) {
    weight = 0.0f;
    cVec3 q;
    const float t = Falloff(pos, mesh, q);
    if (!(t > 0.0f)) {
        return 0.0f;
    }
    weight = t * t * CommonDegree;
    return t;
}

// Computes from the start position, not the current one, so repeated frames of one drag do not add
// up. With w = -0.5 the vertex lands at start + 0.5 * DragDistN.
float SculptTool::ModifyDrag(cVec3 &pos, const cVec3 &start, float w, PolyMesh *) {
    pos = w > 0.0f ? start + DragDist * w : start - DragDistN * w;
    return w;
}

// ---- lifecycle

float SculptTool::GetPriory() { return 14.0f; }
bool SculptTool::IsActive() { return Active; }

void SculptTool::Activate() {
    Active = true;
    SM::ClearSculptHash();
    scp.Enter();
}

void SculptTool::DeActivate() {
    FreeGizmos();
    SM::ClearSculptHash();
    scp.ApplyChanges(true);
    Active = false;
}

void SculptTool::OnClear() { scp.Clear(); }
void SculptTool::OnChangeFreezeState() { scp.UpdateFreeze(); }
void SculptTool::ApplyChangesBeforeSave() { scp.ApplyChanges(false); }
void SculptTool::ActivateEnumMode(int Mode) { CurrentMode = Mode; }
int SculptTool::GetActiveEnumMode() { return CurrentMode; }

void SculptTool::FreeGizmos() {
    FreeGizmo(MoveTool);
    FreeGizmo(RotTool);
    FreeGizmo(ScaleTool);
}

void SculptTool::SetSelMode0() { SelMode = 0; }
void SculptTool::SetSelMode1() { SelMode = 1; }
void SculptTool::SetSelMode2() { SelMode = 2; }
void SculptTool::SetSelMode3() { SelMode = 3; }
void SculptTool::SetSelMode4() { SelMode = 4; }
void SculptTool::SetSelMode5() { SelMode = 5; }
bool SculptTool::AllowMoveHandler() { return CurrentMode == 2 || (CurrentMode == 1 && SelMode == 2); }
bool SculptTool::AllowRotHandler() { return CurrentMode == 1 && SelMode == 3; }
bool SculptTool::AllowScaleHandler() { return CurrentMode == 1 && SelMode == 4; }
bool SculptTool::AllowDragMode() { return CurrentMode == 0 || (CurrentMode == 1 && SelMode > 1); }
void SculptTool::SetMoveHandlerBindPoint(const cVec3 &p) { CurrPos = p; }

cVec3 SculptTool::GetMoveHandlerBindPoint() {
    const float s = PMS.ModelScale;
    if (CurrentMode == 2) {
        if (scp.ActiveHandler >= 0 && scp.ActiveHandler < scp.Handlers.Count()) {
            return scp.Handlers[scp.ActiveHandler].Pos * s;
        }
        return cVec3::Zero;
    }
    if (CurrentMode == 1) {
        return scp.GetCenter(false) * s;
    }
    return cVec3::Zero;
}

// Resets DragDist so that the new drag does not begin with the offset of the last one. StartPosScr
// is converted in place, hence the copy of the world point first.
void SculptTool::StartDragPoint(const cVec3 &p) {
    EnableDrag = true;
    scp.StartDrag();
    StartPos = p;
    StartPosScr = p;
    WorldToScreenSpace2(StartPosScr);
    DragDist = cVec3::Zero;
}

// ---- input

bool SculptTool::OnLMB_Down() {
    // Handles a press by mode and returns true only when a mouse drag starts here. Handler clicks
    // go to the pool, which starts its own drag through StartDragPoint.
    const float s = PMS.ModelScale;
    const bool Hit = BasicTool::Pick.Picked;
    if (CurrentMode == 2) {
        scp.OnClickOnHandlers(BasicTool::Pick.Point);
    }
    if (CurrentMode == 1 && SelMode == 1 && Hit) {
        if (NumSelPoints < 2) {
            // Stored in mesh units; Process multiplies by ModelScale again to draw the line from
            // this point.
            SelPoints[NumSelPoints++] = BasicTool::Pick.Point / s;
        }
        if (NumSelPoints == 2) {
            scp.Set2PSelection(SelPoints[0], SelPoints[1]);
            NumSelPoints = 0;
        }
    }
    if (CurrentMode == 1 && SelMode == 5 && Hit) {
        if (!_SHIFT()) {
            scp.ClearSelection();
        }
        scp.SelectClosedObject(BasicTool::Pick.Point / s);
    }
    // Outside selection painting and the two-point mode Apply smooths while Shift is held, so no
    // drag may start. This test comes after the selection clicks because Shift adds to the
    // selection there.
    if (_SHIFT()) {
        return false;
    }
    const bool DragMode = CurrentMode == 0 || (CurrentMode == 1 && SelMode > 1);
    if (DragMode && Hit && Widgets::lPressed && !BasicTool::Locked) {
        EnableDrag = true;
        scp.StartDrag();
        // Mode 1 drags the selection that already exists and only rebuilds its lists. Mode 0 has
        // none, so it takes the vertices under the brush now, and they stay the dragged set until
        // release.
        if (CurrentMode == 1) {
            scp.CreateSelLists();
        } else {
            scp.AddCurrVertsListToSelectionWithSymmetry(0);
        }
        StartPos = BasicTool::Pick.Point;
        StartPosScr = StartPos;
        WorldToScreenSpace2(StartPosScr);
        DragDist = cVec3::Zero;
        return true;
    }
    return false;
}

bool SculptTool::OnKey(char Key) {
    if (CurrentMode == 1 && (Key == 'D' || Key == 'd') && _CTRL()) {
        scp.ClearSelection();
        return true;
    }
    if (CurrentMode == 2 && Key == KeyDelete) {
        if (scp.ActiveHandler >= 0) {
            scp.RemoveHandler(scp.ActiveHandler);
        }
        return true;
    }
    return false;
}

void SculptTool::OnRectSelectionEnd(Rct) {
    GeneralPen::CurvBuff.Clear();
    GeneralPen::ZCheck.Clear();
    const int Mode = GeneralPen::SelectionMode;
    // Only these selection modes get a curve buffer built from the drawn points; for the others it
    // stays cleared, so an earlier shape cannot linger.
    if (Mode == 2 || Mode == 3 || Mode == 5) {
        GeneralPen::CurvBuff.CreateCurveBuffer(GeneralPen::SelPoints, true);
    }
    // Shift passes 1, Ctrl passes 2 and neither passes 0; Shift wins when both are held.
    scp.ApplyRect(_SHIFT() ? 1 : (_CTRL() ? 2 : 0));
}

// ---- the frame

void SculptTool::Apply() {
    // Ctrl and mode 4 both flip the sign of this global, and together they cancel out: 0.5 becomes
    // -0.5, then 0.5 again. The saved value is put back at the end, so an early return added in
    // between would leave the pen setting altered.
    const float SavedDeep = GeneralPen::DeepDegree;
    const bool Ctrl = _CTRL() != 0, Shift = _SHIFT() != 0;
    if (Ctrl) {
        GeneralPen::DeepDegree = -GeneralPen::DeepDegree;
    }
    fnSculptModification Sculpt = nullptr, Smooth = nullptr;
    fnSelModification Sel = nullptr;
    const bool Selecting = CurrentMode == 1 && (SelMode == 0 || SelMode == 1);
    // Shift turns every mode into smoothing except the two that build a selection, where it is a
    // selection modifier instead.
    if (Shift && !Selecting) {
        Smooth = ModifySmooth;
    } else if (CurrentMode == 1) {
        if (SelMode == 0 && GeneralPen::SelectionMode == 0) {
            scp.AddCurrVertsListToSelectionWithSymmetry(Ctrl ? 2 : (Shift ? 3 : 1));
        }
        if (SelMode >= 1 && (HandlerStateChanged || EnableDrag)) {
            if (SelMode == 2) {
                scp.ApplyTranslation(StartPos, DragDist);
            } else if (SelMode == 3) {
                if (HandlerStateChanged) {
                    // Rotates about CurrPos instead of the origin: move the pivot to the origin,
                    // rotate, move back. CurrAngle holds the whole turn since the gizmo was
                    // created, not this frame's step.
                    const comms::cMat4 M = comms::cMat4::Mul(
                        comms::cMat4::Mul(comms::cMat4::Translation(-CurrPos), CurrAngle.ToMat4()),
                        comms::cMat4::Translation(CurrPos));
                    scp.ApplyTransform(M);
                } else {
                    scp.ApplyRotateTransform(StartPos, DragDist);
                }
            } else if (SelMode == 4) {
                if (HandlerStateChanged) {
                    scp.ApplyTransform(comms::cMat4::ScalingAt(CurrPos, CurrScale));
                } else {
                    scp.ApplyScaleTransform(StartPos, DragDist);
                }
            }
        }
    } else if (CurrentMode == 0) {
        if (EnableDrag) {
            // Ctrl keeps only the part of the drag along the selection normal: with N = (0, 0, 1)
            // a drag of (3, 4, 5) becomes (0, 0, 5). The mirrored drag uses the mirrored normal.
            if (Ctrl) {
                const cVec3 &N = scp.SelNormal, &M = scp.SelNormalMirror;
                DragDist = N * cVec3::Dot(N, DragDist);
                DragDistN = M * cVec3::Dot(M, DragDistN);
            }
            Sel = ModifyDrag;
        }
    } else if (CurrentMode == 2) {
        if (HandlerStateChanged || EnableDrag) {
            if (MoveMode == 0) {
                scp.ApplyTranslation(StartPos, DragDist);
            } else if (MoveMode == 1) {
                scp.ApplyRotateTransform(StartPos, DragDist);
            } else if (MoveMode == 2) {
                scp.ApplyScaleTransform(StartPos, DragDist);
            }
        }
    } else if (CurrentMode >= 3 && CurrentMode <= 8) {
        // Indexed by CurrentMode - 3, so the order must follow the mode numbers. Modes 4 and 5
        // share a kernel and differ only in the sign set below.
        static const fnSculptModification Kernels[6] = {Modify,     ModifyCollapse, ModifyCollapse,
                                                        ModifyMove, ModifyTangent,  ModifyPlanar};
        Sculpt = Kernels[CurrentMode - 3];
        if (CurrentMode == 4) {
            GeneralPen::DeepDegree = -GeneralPen::DeepDegree;
        }
    } else if (CurrentMode == 9) {
        Smooth = ModifySmooth;
    }
    // Kernels read this global, so it must be set before Run. Modes 0 and 2 ignore stylus
    // pressure.
    CommonDegree = CurrentMode == 0 || CurrentMode == 2 ? 1.0f : SM::Pressure;
    // At most one of the three pointers is set by the branches above, so a call makes one pass or
    // none.
    auto Run = [&] {
        if (Sculpt != nullptr) {
            scp.ApplySculptModification(Sculpt, 0.0f);
        }
        if (Smooth != nullptr) {
            scp.ApplySmooth(Smooth, GeneralPen::SmoothDegree);
        }
        if (Sel != nullptr) {
            scp.ApplySelModification(Sel);
        }
    };
    Run();
    // The first Run served the brush itself; each mirror copy now gets its own pass. The vertex
    // list is rebuilt after the push because the kernels must see the vertices under the mirrored
    // brush. Pool transforms set no pointer and skip this loop.
    if (GeneralPen::SymmetryMask != 0 && (Sculpt != nullptr || Smooth != nullptr || Sel != nullptr)) {
        int Flags[MaxMirrorCopies];
        const int n = MirrorCopyFlags(GeneralPen::SymmetryMask, Flags);
        for (int c = 0; c < n; c++) {
            GeneralPen::PushSymmParam(Flags[c]);
            SM::CreateVertList();
            Run();
            GeneralPen::PopSymmParam(Flags[c]);
        }
    }
    GeneralPen::DeepDegree = SavedDeep;
}

void SculptTool::DrawSelection() {
    PolyMesh &m = PMS;
    const float s = m.ModelScale;
    comms::rsRestoreShader();
    comms::rsEnableZ(true);
    // Otherwise only the edges flagged in FaceEdgeBits are drawn.
    const bool AllEdges = SelMode == 0 || CurrentMode == 2;
    // A weight that is not a number (the lists count it as selected) draws transparent.
    auto Colour = [](float w) {
        // The absolute value draws the negative weights of the mirrored side like positive ones.
        // Weight 0.5 gives n = 127, alpha 63 and magenta; weight 1 gives n = 255, alpha 127 and
        // white.
        const float f = std::fabs(255.0f * w);
        const unsigned int n = f >= 0.0f && f <= 255.0f ? (unsigned int)f : (f > 255.0f ? 255u : 0u);
        return ((n / 2) << 24) | (n < 245 ? 0xFF00FFu : 0xFFFFFFu);
    };
    sculptfaces::Corners Fc;
    int Lines = 0;
    for (int i = 0; i < scp.SelFaces.Count(); i++) {
        const unsigned int f = scp.SelFaces[i];
        if (f >= unsigned(m.Faces.Count())) {
            continue;
        }
        const int k = Fc.Read(m, f);
        for (int c = 1; c <= k && k > 1; c++) {
            const unsigned int a = Fc.Vertex(m, c - 1), b = Fc.Vertex(m, c % k);
            // Neighbouring faces with the same winding run along a shared edge in opposite
            // directions, so requiring a > b draws it once: 7 to 3 is drawn, 3 to 7 is skipped.
            if (a <= b || a >= unsigned(scp.SelWeight.Count()) || b >= unsigned(scp.SelWeight.Count())) {
                continue;
            }
            // Bit c marks the edge that ends at corner c % k, counted from 1, so c = 3 tests the
            // value 8. Edges past the seventh have no bit here.
            if (!AllEdges && (c > 7 || f >= unsigned(scp.FaceEdgeBits.Count()) ||
                              (scp.FaceEdgeBits[int(f)] & (1u << c)) == 0)) {
                continue;
            }
            ::rsLine(m.Positions[int(a)].Pos * s, m.Positions[int(b)].Pos * s, Colour(scp.SelWeight[int(a)]),
                   Colour(scp.SelWeight[int(b)]));
            // Flushes in batches so that a large selection does not pile up in one line buffer.
            if (++Lines > 10000) {
                comms::rsFlush();
                Lines = 0;
            }
        }
    }
    comms::rsFlush();
}

void SculptTool::Process() {
    const float s = PMS.ModelScale;
    // 1.
    const int Mask = int(GetClassMask());
    if (Mask != LastClassMask) {
        LastClassMask = Mask;
        BasicTool::RecreateInterface();
    }
    // 2.
    EnableDrag = EnableDrag && Widgets::lPressed;
    HandlerStateChanged = false;
    // Folds mode, active handler, move mode and sub-mode into one number to notice a change. Mode
    // 1, MoveMode 1, handler 0 gives 314134 for SelMode 2 and 316525 for SelMode 3. Unsigned
    // arithmetic lets a handler of -1 wrap without undefined behaviour.
    const int h = int(unsigned(CurrentMode) * 197101u + unsigned(scp.ActiveHandler) * 1235u +
                      unsigned(MoveMode) * 112251u + unsigned(SelMode) * 2391u);
    const bool NewState = h != LastHash;
    // 3.
    const bool WantMove =
        !EnableDrag && ((CurrentMode == 2 && scp.ActiveHandler >= 0) || (CurrentMode == 1 && SelMode == 2));
    // A mouse drag also frees the gizmo. When the drag ends, a new one is created at the bind
    // point of that moment.
    if (!WantMove) {
        FreeGizmo(MoveTool);
    } else {
        if (NewState || MoveTool == nullptr) {
            FreeGizmo(MoveTool);
            MoveTool = IRS->AddMoveTool();
            // All three start equal, so a fresh gizmo does not count as moved. StartMPos stays
            // fixed as the base of the total offset.
            StartMPos = CurrPos = PrevCurrPos = GetMoveHandlerBindPoint();
        }
        if (MoveTool != nullptr) {
            MoveTool->Bind(&CurrPos);
        }
        if ((CurrPos - PrevCurrPos).Length() > 0.0f) {
            // The total offset since the gizmo was created, in mesh units: 6 world units at
            // ModelScale 2 give 3.
            DragDist = (CurrPos - StartMPos) / s;
            PrevCurrPos = CurrPos;
            HandlerStateChanged = true;
        }
    }
    // 4.
    const bool WantRot = !EnableDrag && CurrentMode == 1 && SelMode == 3;
    // At most one of the Want flags holds in a frame, which lets the three gizmos share CurrPos,
    // StartMPos and CurrAngle.
    if (!WantRot) {
        FreeGizmo(RotTool);
    } else {
        if (NewState || RotTool == nullptr) {
            FreeGizmo(RotTool);
            RotTool = IRS->AddRotateTool();
            StartMPos = CurrPos = GetMoveHandlerBindPoint();
            PrevAngle = CurrAngle = comms::cAngles(0.0f, 0.0f, 0.0f);
        }
        if (RotTool != nullptr) {
            RotTool->Bind(&CurrAngle, &CurrPos, comms::cSpace::Parent);
        }
        if (AngleChanged(CurrAngle, PrevAngle)) {
            HandlerStateChanged = true;
            PrevAngle = CurrAngle;
        }
    }
    // 5.
    if (NewState) {
        // Begins a new pool drag whenever the mode, sub-mode, move mode or active handler changes,
        // ahead of the Apply call below.
        scp.StartDrag();
    }
    // 6.
    const bool WantScale = !EnableDrag && CurrentMode == 1 && SelMode == 4;
    if (!WantScale) {
        FreeGizmo(ScaleTool);
    } else {
        if (NewState || ScaleTool == nullptr) {
            FreeGizmo(ScaleTool);
            ScaleTool = IRS->AddScaleTool();
            StartMPos = CurrPos = GetMoveHandlerBindPoint();
            PrevAngle = CurrAngle = comms::cAngles(0.0f, 0.0f, 0.0f);
            PrevScale = CurrScale = cVec3(1.0f, 1.0f, 1.0f);
        }
        if (ScaleTool != nullptr) {
            ScaleTool->Bind(&CurrScale, &CurrAngle, &CurrPos);
        }
        if (AngleChanged(CurrAngle, PrevAngle) || ScaleChanged(CurrScale, PrevScale)) {
            HandlerStateChanged = true;
            PrevAngle = CurrAngle;
            PrevScale = CurrScale;
        }
    }
    // 7.
    LastHash = h;
    // 8. The mirrored side drags mirrored across the pool's plane (the highest axis).
    const bool DragMode = CurrentMode == 0 || (CurrentMode == 1 && SelMode > 1);
    if (!_SHIFT() && EnableDrag && DragMode) {
        POINT p{};
        GetCursorPos2(&p);
        // The cursor takes the depth of the start point, so the drag stays at that depth. Without
        // it a 2D position would have no defined world point.
        cVec3 W(float(p.x), float(p.y), StartPosScr.z);
        ScreenToWorldSpace(W);
        DragDist = (W - StartPos) / s;
        // Without symmetry both sides follow the same drag.
        DragDistN = DragDist;
        if (GeneralPen::SymmetryMask != 0) {
            SculptPool::PrepareSymmParams();
            DragDistN = sculptfaces::Mul(DragDist, MirrMulVect);
        }
    }
    // 9.
    if (CurrentMode == 1 || (CurrentMode == 2 && ShowSelection)) {
        DrawSelection();
    }
    // 10.
    const bool Pressing = BasicTool::Pick.Picked && Widgets::lPressed && !BasicTool::Locked;
    if (Pressing || EnableDrag) {
        // Runs after DragDist and HandlerStateChanged have been settled for this frame, since
        // Apply reads both.
        Apply();
    } else if ((CurrentMode == 2 && scp.ActiveHandler >= 0) ||
               (CurrentMode == 1 && SelMode >= 2 && SelMode <= 4)) {
        // A gizmo can move with no surface pick and no mouse drag, so these modes call Apply
        // anyway. Its HandlerStateChanged and EnableDrag tests hold back the transforms when
        // nothing moved.
        Apply();
    }
    // 11.
    if (CurrentMode == 2) {
        scp.DrawHandlers(BasicTool::Pick.Point);
    }
    if (CurrentMode == 1 && SelMode == 1) {
        // The line to the cursor must show through the surface, so depth testing is off for it and
        // is turned back on after the flush.
        comms::rsEnableZ(false);
        if (NumSelPoints == 1 && BasicTool::Pick.Picked) {
            DrawThickLine(SelPoints[0] * s, BasicTool::Pick.Point, 0xFFFF00FFu, 0xFFFFFF00u, 4.0f);
        }
        comms::rsFlush();
        comms::rsEnableZ(true);
    }
    // 12.
    if (!Widgets::lPressed) {
        // Called only with the button up, so never in the middle of a stroke.
        scp.TryUndo();
    }
}

void InstallSculptTool() { BasicTool::InstallTool(&m_SculptTool, "SculptTool"); }

void SculptTool_InstallHooks() {
    cPaintMeshUndo_Services::SelectionValue = SelectionValue;
    cPaintMeshUndo_Services::CreateSelLists = [] { SculptTool::scp.CreateSelLists(); };
    cPaintMeshUndo_Services::OnChangeFreezeState = [] { m_SculptTool.OnChangeFreezeState(); };
}
