/*
 * Connects the lower layers to the tools by filling their service tables with functions. Calls
 * then arrive from the paint mesh, picking, drawing and scene file code and are passed on to
 * BasicTool, its registered tools or the projection functions. Tools_InstallHooks has to run
 * before those layers use the entries set here.
 */
#include "app/tools/ToolHooks.h"

#include "app/paintmesh/MeshDrawServices.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/render/IRenderSystem.h"
#include "app/scene/SceneFile.h"
#include "app/tools/BasicTool.h"
#include "app/tools/DistortedGrid.h"
#include "app/tools/PickAcceptor.h"
#include "app/tools/ScreenProjection.h"
#include "app/tools/SelectionShapes.h"
#include "app/tools/SurfaceModificator.h"

#include <cstring>

namespace {

void ToolsOnClear() {
    // Reaches every registered tool, not just the active one.
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        BasicTool::Tools[i]->OnClear();
    }
}

// Fits a percentage to the done and total form by fixing the total at 100.
void ShowPercent(int Percent, const char *Text) { BasicTool::ShowProgress(Percent, 100, Text); }

// The scene file numbers the tools 0 .. ToolCount() - 1 and asks only within that range.
BasicTool *ToolAt(int i) { return BasicTool::Tools[i]; }

} // namespace

bool VoxelToolActive() { return std::strcmp(BasicTool::ActiveTool()->Name.cpchar(), "VOX_SCULPT_TOOL") == 0; }

void ShowProgressNoCaption(int Done, int Total) { BasicTool::ShowProgress(Done, Total, nullptr); }

void Tools_InstallHooks() {
    cPaintMesh_Services::ActivateTool = BasicTool::ActivateTool;
    cPaintMesh_Services::ToolsOnClear = ToolsOnClear;
    cPaintMesh_Services::ShowProgress = ShowPercent;
    // Only the pointer is dropped here; the acceptor itself is not deleted.
    cPaintMesh_Services::ClearPickAcceptor = [] { GlobalPickAcceptor = nullptr; };
    cPick_Services::ShowProgress = BasicTool::ShowProgress;
    cPick_Services::WorldToScreenSpace = WorldToScreenSpace;
    // The projections read the render system's matrix on every call: nothing to prepare.
    IRS_Services::WorldToScreenSpace = WorldToScreenSpace;
    cPick_Services::FullUVPaintMode = [] { return SurfaceModificator::FullUVPaintMode; };
    cMeshDraw_Services::HasActiveTool = BasicTool::SomeToolIsActive;
    cMeshDraw_Services::SignalChangeVisibilityStatus = BasicTool::SignalChangeVisibilityStatus;
    using S = SceneFile_Services;
    // The registry is read at each call, so tools registered after installation are counted. The
    // number i is a position in Tools, so the order must not change while a scene file is being
    // saved or loaded.
    S::ToolCount = [] { return BasicTool::Tools.Count(); };
    S::GetNumSaveChunks = [](int i) { return ToolAt(i)->GetNumSaveChunks(); };
    S::SetSaveChunk = [](int i, int Chunk) { ToolAt(i)->SaveChunk = Chunk; };
    S::GetSaveMagic = [](int i) { return unsigned(ToolAt(i)->GetSaveMagic()); };
    S::HasBigSaveDataSize = [](int i) { return ToolAt(i)->HasBigSaveDataSize(); };
    S::SaveData = [](int i, BinStream &Out) { ToolAt(i)->SaveData(Out); };
    S::LoadData = [](int i, BinStream &In) { ToolAt(i)->LoadData(In); };
    // Goes to the active tool alone, unlike the numbered entries above.
    S::ApplyChangesBeforeSave = [] { BasicTool::ActiveTool()->ApplyChangesBeforeSave(); };
    SelCurveUndo_Install();
    DistortUndo_Install();
}
