/*
 * Keeps the loaded model of the voxel sculpt tool and draws its preview under the pen, with
 * symmetry copies. Opening a model measures it and builds the drawable mesh. PreRenderRawMesh then
 * computes the placement into LastDrawTM and marks the screen area to repaint, and RenderRawMesh
 * draws with that matrix, so the first must run before the second. Curve and text modes use a
 * SplineBox instead, updated and drawn in the same two steps.
 */
#include "app/MC/voxel/Cloth.h"
#include "app/MC/voxel/MergeDrivers.h"
#include "app/MC/prims/PrimLib.h"
#include "app/MC/prims/SplineBox.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/voxel/StaticFromRawMesh.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelCommands.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/PickServices.h"
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/render/RenderSystem.h"
#include "app/scene/MeshImport.h"
#include "app/shell/Guides.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMath.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

using T = VoxelSculptTool;

void VoxelSculptTool::ClearMeshes() {
    delete CurrMesh;
    CurrMesh = nullptr;
    delete CurrRawMesh;
    CurrRawMesh = nullptr;
}

// Takes ownership of m in every case: it is either kept as CurrRawMesh or deleted.
void VoxelSculptTool::OpenRawMesh(comms::cMeshConatainer *m, bool altDisplay) {
    // The caller may hand the model back (a cloth step rebuilds in place).
    if (m == CurrRawMesh) {
        // Forgotten first, or ClearMeshes would delete the very model about to be opened.
        CurrRawMesh = nullptr;
    }
    ClearMeshes();
    VolumeObject::WholeDirty = true;
    if (m == nullptr) {
        return;
    }
    if (m->Positions.Count() == 0) {
        // Bounds of no points would place the next frame at infinity.
        comms::CoreError("Voxel model: the model has no positions; not loaded");
        delete m;
        return;
    }
    CurrRawMesh = m;
    RemoveEmpty(m);
    comms::cVec3 Lo(FLT_MAX, FLT_MAX, FLT_MAX), Hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    float Radius = 0, Far = 0;
    for (int i = 0; i < m->Positions.Count(); i++) {
        const comms::cVec3 &p = m->Positions[i];
        for (int a = 0; a < 3; a++) {
            Lo[a] = std::fmin(Lo[a], p[a]);
            Hi[a] = std::fmax(Hi[a], p[a]);
        }
        // Radius is the distance from the z axis and later fits the model to the pen; Far is the
        // distance from the origin and sets the scale. A point (3, 4, 12) gives 5 and 13.
        Radius = std::fmax(Radius, std::sqrt(p.x * p.x + p.y * p.y));
        Far = std::fmax(Far, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
    }
    MeshAABB = comms::cBounds(Lo, Hi);
    ObjRadius = Radius;
    // The farthest point lands 150 units from the origin: Far 300 gives a scale of 0.5. A model
    // whose points all lie at the origin keeps the previous scale and angles.
    if (Far > 0) {
        const float s = 150.0f / Far;
        CurrScale = comms::cVec3(s, s, s);
        CurrAngle = comms::cAngles(0, 0, 0);
    }
    // A model lying wholly on the z axis has no radius, and PenPlacement divides by it.
    if (ObjRadius == 0) {
        ObjRadius = 1.0f;
    }
    CurrMesh = altDisplay ? CreateStaticFromRawMesh2(m) : CreateStaticFromRawMesh(m);
    MeshSquare = CalcMeshProjSquare(m);
}

// Swaps the geometry but leaves MeshAABB, ObjRadius, CurrScale and CurrAngle alone, so the new
// model is placed and sized by the old measures. Takes ownership of m unless it is null or already
// the current model.
void VoxelSculptTool::ReplaceRawMesh(comms::cMeshConatainer *m) {
    if (m == nullptr || m == CurrRawMesh) {
        return;
    }
    delete CurrMesh;
    CurrMesh = nullptr;
    delete CurrRawMesh;
    CurrRawMesh = m;
    VolumeObject::WholeDirty = true;
    CurrMesh = CreateStaticFromRawMesh2(m);
    MeshSquare = CalcMeshProjSquare(m);
}

void VoxelSculptTool::OpenRawMesh(const char *Path) {
    ClearMeshes();
    OpenRawMesh(LoadMeshForImport(Path, "Voxel model"), true);
}

bool VoxelSculptTool::DrawPreviewAsObj() { return CurrentMode >= 33 && CurrentMode <= 36; }

bool VoxelSculptTool::AllowIncrementalRender() {
    if (DiasableIncRenderEx() || (_NAVY() && !_PENTWEAK())) {
        return false;
    }
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        if (BasicTool::Tools[i] != nullptr && BasicTool::Tools[i]->DisableIncrementalRender()) {
            return false;
        }
    }
    if (!IsActive() || !IncrementalRender || CastShadows) {
        return false;
    }
    const int m = CurrentMode;
    // These modes need full frames. Of the two modes that draw the loaded model, 39 is refused
    // here and 30 is not, relying on the DirtRect that PreRenderRawMesh grows.
    if ((m >= 21 && m <= 24) || m == 32 || (m >= 37 && m <= 39)) {
        return false;
    }
    return _KEY(87) == 0 && !CPeriod.Preview;
}


// ---- placing and drawing the loaded model

namespace rawpreview {

using comms::cMat4;

// Grows r to cover {x, y, w, h}; an empty r becomes it.
void Grow(Rct &r, const Rct &a) {
    if (r.w <= 0 || r.h <= 0) {
        r = a;
        return;
    }
    // Both far edges are taken before r.x and r.y move, as they depend on the old corner. {10, 10,
    // 20, 20} grown by {0, 15, 5, 30} has edges 30 and 45 and becomes {0, 10, 30, 35}.
    const float Right = std::max(r.x + r.w, a.x + a.w), Bottom = std::max(r.y + r.h, a.y + a.h);
    r.x = std::min(r.x, a.x);
    r.y = std::min(r.y, a.y);
    r.w = Right - r.x;
    r.h = Bottom - r.y;
}

// The symmetry copies as world matrices of the current object's space: X x inverse x K x
// transform, with X left for the caller.
comms::cList<cMat4> Copies() {
    comms::cList<cMat4> List;
    CollectSymmTransform(List);
    if (CurVObj != nullptr) {
        for (cMat4 &K : List) {
            K = CurVObj->InvTransform * K * CurVObj->Transform;
        }
    }
    return List;
}

// Rand01 is stretched to -1..1: base 30, spread 10 and a draw of 0.75 give 35.
float Jittered(float Base, float Spread) { return Base + (comms::cMath::Rand01() * 2.0f - 1.0f) * Spread; }

void SetColor(int Shader, const comms::cVec4 &C) {
    const int Var = IRS->GetShaderVarID(Shader, "Color");
    if (Var != -1) {
        IRS->SetShaderVar(Shader, Var, C);
    }
}

bool RunBrushAlongCurveBefore = false;

} // namespace rawpreview

// Maps model space to the picked point: turn by the jittered angles, align with the surface, scale
// to the pen, then move. Needs ObjRadius above zero, which OpenRawMesh ensures.
comms::cMat4 VoxelSculptTool::PenPlacement() {
    using comms::cMat4;
    comms::cVec3 t, n, b;
    SurfaceModificator::GetTNB(t, n, b, true);
    cMat4 F = cMat4::Identity;
    for (int a = 0; a < 3; a++) {
        F.m[0][a] = t[a];
        F.m[1][a] = n[a];
        F.m[2][a] = -b[a];
    }
    // The same jitter while the mouse stays where it is.
    comms::cMath::Randomize(unsigned(Widgets::MouseY) * 379u + unsigned(Widgets::MouseX));
    const float Roll = rawpreview::Jittered(MrgRoll, MrgRollJitter);
    const float Yaw = rawpreview::Jittered(MrgYaw, MrgYawJitter);
    const float Pitch = rawpreview::Jittered(MrgPitch, MrgPitchJitter);
    const cMat4 R = cMat4::RotationXYZ(Pitch, Yaw, Roll);
    const cMat4 C = cMat4::Scaling(GeneralPen::PenRadius / ObjRadius);
    const cMat4 P = cMat4::Translation(PMS.LastPick.Point);
    return R * F * C * P;
}

void VoxelSculptTool::PreRenderRawMesh() {
    using comms::cMat4;
    VoxelSculptTool &Tool = m_VoxelSculptTool;
    if (!Tool.CHandler.Placer.Active) {
        Tool.CHandler.Placer.InitGlobalTransform();
    }
    if ((CurrentMode == 30 || CurrentMode == 39) && CurrMesh != nullptr) {
        const comms::cVec3 &Mx = MeshAABB.Max;
        // Shifts are fractions of the box maximum, applied before the model is turned. Along y, a
        // depth of 0.5 with no ShiftY gives 0; depth 1 lifts the model by Mx.y and depth 0 sinks
        // it by as much.
        const cMat4 S = cMat4::Translation(Mx.x * ShiftX, Mx.y * (2 * GeneralPen::DeepDegree + ShiftY - 1), Mx.z * ShiftZ);
        // An active transform mode takes the placer's matrix alone, without the pen or the shifts.
        const cMat4 M = TransformMode > 0 ? Tool.CHandler.Placer.GlobalTransform : S * PenPlacement();
        const cMat4 Old = LastDrawTM;
        LastDrawTM = M;
        const AABoundBox Box{MeshAABB.Min, MeshAABB.Max};
        for (const cMat4 &K : rawpreview::Copies()) {
            // The old place needs repainting as well as the new one, or the model would leave a
            // trail.
            for (const cMat4 *X : {&M, &Old}) {
                const Rct r = GetABRct(Box, *X * K);
                // Rounding the corner down loses less than one unit and the size gains more than
                // one, so the far edge stays covered: x 10.7 and width 5.2 become 10 and 7,
                // reaching 17 where 15.9 was needed.
                rawpreview::Grow(VolumeObject::DirtRect,
                                 {std::floor(r.x), std::floor(r.y), std::floor(r.w + 2), std::floor(r.h + 2)});
            }
        }
        comms::cRender::SetWorldMatrix(cMat4::Identity);
    }
    if (CurrentMode == 32 || CurrentMode == 38) {
        SplineBox &b = CurrentMode == 38 ? Tool.TextBox : Tool.CurvesBox;
        if (RunBrushAlongCurve != rawpreview::RunBrushAlongCurveBefore) {
            rawpreview::RunBrushAlongCurveBefore = RunBrushAlongCurve;
            b.Invalidate();
        }
        b.Update();
    }
    if (Tool.IsActive() && CurrentMode >= 33 && CurrentMode <= 36) {
        Tool.ProfileBox.Update();
    }
}

void VoxelSculptTool::RenderRawMesh() {
    using comms::cMat4;
    VoxelSculptTool &Tool = m_VoxelSculptTool;
    if ((CurrentMode == 30 || CurrentMode == 39) && CurrMesh != nullptr && Tool.IsActive()) {
        comms::cRender::SetCullMode(comms::cCullMode::None);
        // Kept because the cloth branch sets identity for this drawing only; the next
        // PreRenderRawMesh reads the real placement as the old one.
        const cMat4 Saved = LastDrawTM;
        if (IsClothSimulationStarted() && CurrRawMesh != nullptr) {
            // The cloth mesh is already in world space.
            LastDrawTM = cMat4::Identity;
            if (CurVObj != nullptr) {
                CurVObj->ApplyGravityToMesh(&mccs);
            }
            // If the build yields null the previous mesh stays, so CurrMesh is still there for the
            // drawing below.
            if (StaticMesh *Rebuilt = CreateStaticFromRawMesh(CurrRawMesh)) {
                delete CurrMesh;
                CurrMesh = Rebuilt;
            }
            MeshSquare = CalcMeshProjSquare(CurrRawMesh);
        }
        const int Shader = CurrMesh->getShader();
        IRS->SetShader(Shader);
        SetShaderDefaults(Shader, 1.69f);
        const comms::cList<cMat4> Worlds = rawpreview::Copies();
        for (int Pass = 0; Pass < 2; Pass++) {
            // A faint silhouette through the volume, then the model itself.
            rawpreview::SetColor(Shader, Pass == 0 ? comms::cVec4(0, 0, 0, 0.2f) : comms::cVec4(1, 1, 1, 1));
            rsEnableZ(Pass == 1);
            comms::cRender::SetCullMode(comms::cCullMode::None);
            for (const cMat4 &K : Worlds) {
                comms::cRender::SetWorldMatrix(LastDrawTM * K);
                CurrMesh->render();
            }
        }
        comms::cRender::SetWorldMatrix(cMat4::Identity);
        LastDrawTM = Saved;
    }
    if (CurrentMode == 32 || CurrentMode == 38) {
        RenderCurvePreview(CurrentMode == 38 ? Tool.TextBox : Tool.CurvesBox);
    }
    comms::cRender::SetCullMode(comms::cCullMode::None);
    if (!Tool.AllowIncrementalRender() || VolumeObject::DirtRect.w > 0) {
        RenderVisualGuides();
    }
}

void VoxelSculptTool::RenderCurvePreview(SplineBox &b) {
    b.Render(true);
    const bool Shift = cPick_Services::ShiftHeld();
    // The option swaps the meaning of Shift: with it set, the cone between two points shows while
    // Shift is up. cmRotateMode shows it either way.
    if (cmRotateMode || Shift != CurvInvertShiftAction) {
        comms::cRender::SetCullMode(comms::cCullMode::Back);
        const int n = b.Points.Count();
        int From = -1, To = -1;
        if (b.CurPoint >= 0 && b.BranchAnchor >= 0) {
            From = b.CurPoint, To = b.BranchAnchor;
        } else {
            CurvPickResult Hit;
            if (b.Pick(Hit, comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY)), -1) && Hit.OnSegment) {
                From = Hit.NearEnd, To = Hit.FarEnd;
            }
        }
        if (From >= 0 && From < n && To >= 0 && To < n) {
            rsEnableZ(false);
            RenderPrimitive("ToolsPresets/Cone.obj", b.Points[From].Pos, b.Points[To].Pos, 2 * b.Points[From].Radius.y,
                            0xFF00FF00u);
            rsEnableZ(true);
        }
        return;
    }
    if (b.CurPoint != -1) {
        return;
    }
    rsEnableZ(false);
    SplineInsertInfo Info;
    CurvPickResult Hit;
    // Insertion is tried first, then a pick. When the pick finds something nothing is drawn, so
    // the sphere for a new free point appears only over empty space.
    if (b.CheckInsertPossibility(Info, false)) {
        DrawCoolSphere(Info.Pos, Info.Radius.y, 0x4000FF00u, true);
    } else if (!b.Pick(Hit, comms::cVec2(float(Widgets::MouseX), float(Widgets::MouseY)), -1)) {
        comms::cVec3 p = b.GetNextFreePickPoint();
        const float r = GeneralPen::PenRadius;
        if (b.SnapPointToSymmPlane(p)) {
            DrawCoolSphere(p, r, 0x6000FF00u, true);
            const int Mask = GeneralPen::SymmetryMask;
            if (Mask != 0) {
                // One axis is shown even if several bits are set: the value 4 wins over 2, and
                // anything else means x. A mask of 6 shows z.
                const comms::cVec3 Axis = (Mask & 4) != 0 ? comms::cVec3(0, 0, 1)
                                          : (Mask & 2) != 0 ? comms::cVec3(0, 1, 0)
                                                            : comms::cVec3(1, 0, 0);
                const comms::cMat4 G = BasicTool::ActiveTool()->GetTransformForVisualGuides();
                DrawPlane(p, comms::cVec3::Normalize(comms::cVec3::TransformNormal(Axis, G)), 1.3f * r, false);
            }
        } else {
            DrawCoolSphere(p, r, 0x3000FF00u, true);
        }
    }
    rsEnableZ(true);
}
