#include "app/MC/tools/VoxShellEntries.h"

#include "app/MC/tools/ShadersPanel.h"
#include "app/MC/tools/VoxLayerIO.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxelToolServices.h"

namespace {
void SwitchMode(int Mode, bool Ask) { m_VoxelSculptTool.SetCurrentMode(Mode, Ask); }
void ChooseMesh() { m_VoxelSculptTool.SEL_MESH(); }
} // namespace

void VoxShellEntries_InstallHooks() {
    cVoxelTool_Services::SetCurrentMode = SwitchMode;
    cVoxelTool_Services::SelectMesh = ChooseMesh;
    cVoxelTool_Services::NeedSplineMenu = VoxelSculptTool::NeedSplineMenu;
    cVoxelTool_Services::ImportCurveProfile = ImportCurveProfile;
    cVoxelTool_Services::ImportMergeProfile = ImportMergeProfile;
    cVoxelTool_Services::ImportCurveProfileDialog = ImportCurveProfileDialog;
    cVoxelTool_Services::ImportMergeProfileDialog = ImportMergeProfileDialog;
    cVoxelTool_Services::RebuildShadersMenu = RebuildShadersMenu;
}
