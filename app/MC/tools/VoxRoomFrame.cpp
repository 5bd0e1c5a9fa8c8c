// The voxel room's frame: the tool's drawing slot, the frame routine that remeshes and draws,
// the switch of the compiled shader variant, and the drawing-plane quad.
#include "app/MC/render/VoxFrameRender.h"
#include "app/MC/voxel/DecimationParams.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/PropertyPanels.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <cmath>

using comms::cMat4;
using comms::cRender;
using comms::cVec3;

namespace {
constexpr int KeyW = 0x57, KeyF4 = 0x73;
constexpr int TransposeMode = 16, TrnCustom = 3;
} // namespace

void VoxelSculptTool::DrawMesh() {
    if (Activated == 0 || ShowSimpPreview()) {
        return;
    }
    static int LastHash = -1;
    const int Hash = int(GetClassMask()) + GetClassHW(this, nullptr);
    if (Hash != LastHash) {
        LastHash = Hash;
        RecreateInterface();
    }
    cVoxel_Services::PreRenderRawMesh();
    TestMCubes();
    if (CurrentMode == TransposeMode && TransposeStage == 1 && TRN_MODE != TrnCustom) {
        TransposePt2 = PMS.LastPick.Point;
        ::rsLine(TransposePt1, TransposePt2, 0xFFFF0000u);
        ::rsFlush(true, true, true, true);
        DrawCoolScreenSphere(TransposePt1, 4, 0xFFFFFFFFu);
        DrawCoolScreenSphere(TransposePt2, 6, 0xFFFF0000u);
    }
    GlobalTCRender();
}

int VoxelSculptTool::vobj_Render() {
    if (CurVObj != nullptr) {
        CurVObj->RenderAO(false);
    }
    VolumeObject::RenderStamp++;
    return 0;
}

void VoxelSculptTool::RenderPreviewAsVolume(int ShaderID) { cVoxel_Services::RenderCurveSet(ShaderID); }

void TestMCubes() {
    // 1, 2.
    cVoxel_Services::TestQu2();
    if (!CubesUsed) {
        cVoxel_Services::RequestInterfaceRebuild();
        CubesUsed = true;
    }
    const bool ToolOn = m_VoxelSculptTool.IsActive();
    // 3. An empty scene gets its first layer.
    if (RootVTree.ChildObjects.Count() == 0 && VTree.Count() == 0 && ToolOn) {
        RootVTree.Tr = RootVTree.InvTr = cMat4::Identity;
        RootVTree.Add(cMat4::Identity, nullptr);
        if (CurVObj != nullptr) {
            CurVObj->CreateWholeMesh();
        }
        if (cVoxel_Services::IsNewScene()) {
            cVoxel_Services::RequestInterfaceRebuild();
        }
    }
    if (CurVObj == nullptr && !ToolOn) {
        return;
    }
    // 4.1, 4.2.
    ::rsEnableZ(true);
    if (_KEY(KeyW) != 0) {
        cRender::SetWireframe(true);
    }
    VolumeObject *const Cur = CurVObj;
    for (int i = 0; i < VTree.Count(); i++) {
        CurVObj = VTree[i];
        CurVObj->UpdateMesh(false);
    }
    CurVObj = Cur;
    // 4.3, 4.4.
    if (_KEY(KeyF4) == 0) {
        VoxelSculptTool::ActivateMCubes(VoxelSculptTool::CastShadows, false);
        if (CurVObj != nullptr) {
            CurVObj->Render(false, false);
        }
    }
    if (CurVObj != nullptr) {
        CurVObj->DrawPickPlane(VoxelSculptTool::IncrementalRender);
    }
    // 4.5.
    cRender::SetWireframe(false);
    cVoxelPick_Services::ProcessTablet();
    ::rsRestoreShader();
    // 4.6. A finished operation becomes an undo step once the button is up and no gizmo is held.
    if (!VolumeObject::IgnoreDropUndo) {
        const bool Hot = m_VoxelSculptTool.WidgetsAreHot();
        DynArray<VORenderQueue> Q;
        RootVTree.ProcessNode(Q, false, false);
        bool Pending = false;
        for (int i = 0; i < Q.Count() && !Pending; i++) {
            Pending = Q[i].Object->BackupCount > 0;
        }
        if (Pending && !Widgets::lPressed && !Hot) {
            Volume_Undo::Drop(nullptr, nullptr);
        }
    }
    // 4.7.
    if (!Widgets::lPressed) {
        VoxelSculptTool::LastAngle = VoxelSculptTool::CurrAngle;
        VoxelSculptTool::LastScale = VoxelSculptTool::CurrScale;
        VoxelSculptTool::LastPos = VoxelSculptTool::CurrPos;
    }
}

void VolumeObject::DrawPickPlane(bool MarkOnly) {
    if (m_VoxelSculptTool.DrawOnPlane() && _SHIFT() == 0) {
        DrawPlane(PMS.LastPick.Point, vo_FirstDir, 1.5f * GeneralPen::PenRadius, MarkOnly);
    }
}

void PlaneCorners(cVec3 C, cVec3 N, float d, const cVec3 &Right, const cVec3 &ViewDir, cVec3 Out[4]) {
    VolumeObject::FastNormalize(N);
    cVec3 T = cVec3::Cross(N, Right);
    VolumeObject::FastNormalize(T);
    cVec3 B = cVec3::Cross(T, N);
    VolumeObject::FastNormalize(B);
    const cVec3 o = ViewDir * 0.01f;
    Out[0] = C + (T + B) * d + o;
    Out[1] = C + (T - B) * d + o;
    Out[2] = C - (T - B) * d + o;
    Out[3] = C - (T + B) * d + o;
}

void DrawPlane(cVec3 C, cVec3 N, float d, bool MarkOnly) {
    ::rsEnableZ(true);
    const comms::cViewer *V = GetViewer();
    cVec3 P[4];
    PlaneCorners(C, N, d, V != nullptr ? V->m_Right : cVec3::AxisX, V != nullptr ? V->m_Forward : cVec3::AxisNegZ,
                 P);
    if (MarkOnly) {
        Rct &D = VolumeObject::DirtRect;
        for (cVec3 p : P) {
            cVoxel_Services::WorldToScreenSpace(p);
            const float x = std::trunc(p.x), y = std::trunc(p.y);
            const float x0 = std::min(D.x, x - 2), y0 = std::min(D.y, y - 2);
            const float x1 = D.w < 0 ? x + 3 : std::max(D.x + D.w, x + 3);
            const float y1 = D.h < 0 ? y + 3 : std::max(D.y + D.h, y + 3);
            D = {x0, y0, x1 - x0, y1 - y0};
        }
        return;
    }
    ::rsRestoreShader();
    ::rsQuad(P[0], P[1], P[2], P[3], Rct{0, 0, 1, 1}, 0x40FF0000u);
    ::rsLine(P[0], P[1], 0x80FFFF00u);
    ::rsLine(P[1], P[2], 0x80FFFF00u);
    ::rsLine(P[2], P[3], 0x80FFFF00u);
    ::rsFlush(true, true, true, true);
}
