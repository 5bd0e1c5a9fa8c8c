// The voxel tool's answers to the shell and the panels below it: the start screen's voxel
// thumbnails and the model picker switch the tool's mode and ask for a mesh; the profile imports
// and the shaders menu of the panels. The program installs them at start-up, whether or not the
// tool itself is installed, as the shell and panels used to reach the tool directly.
#pragma once

// Installs the cVoxelTool_Services entries the shell and the panels call (mode switch, mesh
// choice, curve-mode test, profile imports, shaders menu).
void VoxShellEntries_InstallHooks();

// Makes the tool's layer panel (VoxTreePanel.cpp) the provider of cVoxTreePanel_Services: the
// layer rows' drop and controls.
void VoxTreePanel_InstallHooks();
