// Installs the tool framework into the hook tables of the layers below it: tool activation,
// clearing and visibility for the paint mesh, the progress display and screen projection for
// picking and the render adapter, the active-tool question for mesh drawing, the tools' chunks
// for the scene file (tools numbered in registry order), and the selection spline's undo
// record among the undo store's kinds. Main thread, at
// start-up; installing twice changes nothing.
#pragma once

void Tools_InstallHooks();
// Whether the voxel sculpt tool is the active tool.
bool VoxelToolActive();
// BasicTool::ShowProgress without a caption (the voxel engine's form).
void ShowProgressNoCaption(int Done, int Total);
