#include "app/tools/ToolHooks.h"

#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/render/IRenderSystem.h"
#include "app/tools/BasicTool.h"
#include "app/tools/PickAcceptor.h"
#include "app/tools/ScreenProjection.h"

#include <cstring>

namespace {

void ToolsOnClear() {
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        BasicTool::Tools[i]->OnClear();
    }
}

void ShowPercent(int Percent, const char *Text) { BasicTool::ShowProgress(Percent, 100, Text); }

} // namespace

bool VoxelToolActive() { return std::strcmp(BasicTool::ActiveTool()->Name.cpchar(), "VOX_SCULPT_TOOL") == 0; }

void ShowProgressNoCaption(int Done, int Total) { BasicTool::ShowProgress(Done, Total, nullptr); }

void Tools_InstallHooks() {
    cPaintMesh_Services::ActivateTool = BasicTool::ActivateTool;
    cPaintMesh_Services::ToolsOnClear = ToolsOnClear;
    cPaintMesh_Services::ShowProgress = ShowPercent;
    cPaintMesh_Services::ClearPickAcceptor = [] { GlobalPickAcceptor = nullptr; };
    cPick_Services::ShowProgress = BasicTool::ShowProgress;
    cPick_Services::WorldToScreenSpace = WorldToScreenSpace;
    // The projections read the render system's matrix on every call: nothing to prepare.
    IRS_Services::WorldToScreenSpace = WorldToScreenSpace;
    cMeshDraw_Services::HasActiveTool = BasicTool::SomeToolIsActive;
    cMeshDraw_Services::SignalChangeVisibilityStatus = BasicTool::SignalChangeVisibilityStatus;
}
