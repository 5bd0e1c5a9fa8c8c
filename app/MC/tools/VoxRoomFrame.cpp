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
#include "app/MC/tools/VoxToolAppServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/DrawHelpers.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/shell/PenInterface.h"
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

// The early return skips TestMCubes as well, so this call remeshes nothing and drops no undo step
// while the tool is inactive or ShowSimpPreview holds.
void VoxelSculptTool::DrawMesh() {
    if (Activated == 0 || ShowSimpPreview()) {
        return;
    }
    // The last sum is kept across frames, so RecreateInterface runs when the sum changes and not
    // on every frame.
    static int LastHash = -1;
    const int Hash = int(GetClassMask()) + GetClassHW(this, nullptr);
    if (Hash != LastHash) {
        LastHash = Hash;
        RecreateInterface();
    }
    PreRenderRawMesh();
    TestMCubes();
    // The second point is taken from the last pick on every frame, so the line follows the pointer
    // for as long as the stage stays 1.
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
    // The stamp advances even without a current object.
    VolumeObject::RenderStamp++;
    return 0;
}

void VoxelSculptTool::RenderPreviewAsVolume(int ShaderID) { cVoxel_Services::RenderCurveSet(ShaderID); }

void TestMCubes() {
    // 1, 2.
    cVoxToolApp_Services::TestQu2();
    if (!CubesUsed) {
        PenInterface::NeedRecreate = true;
        CubesUsed = true;
    }
    const bool ToolOn = m_VoxelSculptTool.IsActive();
    // 3. An empty scene gets its first layer.
    if (RootVTree.ChildObjects.Count() == 0 && VTree.Count() == 0 && ToolOn) {
        // The root's transform and its inverse are set as a pair. CurVObj is tested after Add
        // because the mesh is built for whatever object is current by then.
        RootVTree.Tr = RootVTree.InvTr = cMat4::Identity;
        RootVTree.Add(cMat4::Identity, nullptr);
        if (CurVObj != nullptr) {
            CurVObj->CreateWholeMesh();
        }
        if (PenInterface::isNew) {
            PenInterface::NeedRecreate = true;
        }
    }
    // With the tool on, the frame continues even without a current object, which is why each later
    // use tests CurVObj again.
    if (CurVObj == nullptr && !ToolOn) {
        return;
    }
    // 4.1, 4.2.
    ::rsEnableZ(true);
    // Wireframe lasts while the key is held; the unconditional reset in 4.5 keeps it from leaking
    // into later drawing.
    if (_KEY(KeyW) != 0) {
        cRender::SetWireframe(true);
    }
    // Each object becomes current while it remeshes. The user's choice is saved here and restored
    // after the loop, so leaving the loop early would leave the wrong object current.
    VolumeObject *const Cur = CurVObj;
    for (int i = 0; i < VTree.Count(); i++) {
        CurVObj = VTree[i];
        CurVObj->UpdateMesh(false);
    }
    CurVObj = Cur;
    // 4.3, 4.4.
    if (_KEY(KeyF4) == 0) {
        // Holding F4 skips only this drawing; the meshes are already updated and the pick plane
        // still follows.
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
        // One object with a backup is enough, since a single Drop call serves the frame. During a
        // drag Pending can stay true for many frames, and Drop waits for the release.
        bool Pending = false;
        for (int i = 0; i < Q.Count() && !Pending; i++) {
            Pending = Q[i].VObj->BackupCount > 0;
        }
        if (Pending && !Widgets::lPressed && !Hot) {
            Volume_Undo::Drop(nullptr, nullptr);
        }
    }
    // 4.7.
    if (!Widgets::lPressed) {
        // These values follow the current ones only with the button up, so during a drag they
        // still hold the state from before the press.
        VoxelSculptTool::LastAngle = VoxelSculptTool::CurrAngle;
        VoxelSculptTool::LastScale = VoxelSculptTool::CurrScale;
        VoxelSculptTool::LastPos = VoxelSculptTool::CurrPos;
    }
}

