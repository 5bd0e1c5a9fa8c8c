// The voxel tool's panel: the group of primitive buttons, which the primitive mode's own
// registration (and a rebuild of the primitive list) goes through.
#pragma once

class VoxelSculptTool;

// Registers, under Mask, one button per primitive of cVoxel_Services::ListPrimitives whose
// sub-index is 0, in list order: a caption where the category changes, and a row entry ("1",
// "2" or "3") before each run of at most three buttons of one category. A button runs
// cVoxel_Services::ActivatePrim with the primitive's name.
void RegisterVoxPrimButtons(VoxelSculptTool *Tool, unsigned Mask);
