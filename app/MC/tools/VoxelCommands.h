// The voxel tool's commands that the panel reaches by name through cVoxel_Services::ToolCommand
// (the name table of VoxelToolCommands.cpp), and the parts of them tests reach directly.
#pragma once

class SplineBox;
namespace comms {
class cMeshConatainer;
}

// "AutoScale": the next frame with a loaded model fits the box gizmo to it (PerformAutoscale).
void VoxAutoScaleCommand();

// Puts the dispatcher in front of the installed ToolCommand, which still gets every other
// name; a second call changes nothing.
void InstallVoxelCommands();

// Whether a chosen path names a scene file to combine: its extension is "pmb", in any letter
// case ("model.pmb.obj" is a model).
bool VoxPathIsScene(const char *Path);

// The generated meshes of Box's curves as one container (object and surface "Spline"): each
// curve's positions and texture coordinates appended with its offsets, corners {position,
// texture coordinate or -1, -1}. Reads and clears CoarsePreview, rebuilding coarse curves in
// full first. The caller's; null when memory ran out.
comms::cMeshConatainer *VoxCurvesMesh(SplineBox &Box);
