/*
 * Connects the shell's and panels' service tables to the voxel tool. Calls that need the tool
 * object pass through small wrappers around m_VoxelSculptTool, while functions with a matching
 * signature are assigned directly. Nothing here runs the tool at installation; the wrappers reach
 * it, or the current object's layer, when an entry is called.
 */
#include "app/MC/tools/VoxShellEntries.h"

#include "app/MC/tools/ShadersPanel.h"
#include "app/MC/tools/VoxLayerIO.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/panels/ModelPicker.h"

namespace {
void SwitchMode(int Mode, bool Ask) { m_VoxelSculptTool.SetCurrentMode(Mode, Ask); }
void ChooseMesh() { m_VoxelSculptTool.SEL_MESH(); }
// The render room's Windows menu shows the voxel tool's lines as its own.
void ToolWindows(TextMenu *Menu, const char *Name) { m_VoxelSculptTool.CreateToolSpecificWindows(Menu, Name); }
// The layer of the current object is saved into the library of the kind.
bool ExportProfile(int Kind) {
    VoxTreeBranch *b = RootVTree.find(CurVObj);
    if (b == nullptr) {
        return false;
    }
    // Kind 1 exports a curve profile; every other value exports a merge pattern. A false result
    // can also mean that the current object has no branch.
    return Kind == 1 ? b->ExportCurveProfile() : b->ExportPatternForMerge();
}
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
    cModelPicker_Hooks::ExportProfile = ExportProfile;
    cVoxel_Services::VoxToolWindows = ToolWindows;
}
