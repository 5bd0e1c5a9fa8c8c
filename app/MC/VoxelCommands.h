// The voxel tool's panel commands that run here rather than as tool methods; the tool panel
// reaches them by name through cVoxel_Services::ToolCommand.
#pragma once

// "AutoScale": the next frame with a loaded model fits the box gizmo to it (PerformAutoscale).
void VoxAutoScaleCommand();

// Puts the dispatcher in front of the installed ToolCommand, which still gets every other
// name; a second call changes nothing.
void InstallVoxelCommands();
