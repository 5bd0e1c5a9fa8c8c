/*
 * Holds the voxel tools' settings as global state and tells whether the current tool works
 * inverted. When the shadow or AO choice changes, it also rebuilds the shaders of the objects
 * gathered from the volume tree.
 */
#include "app/MC/voxel/VoxToolSettings.h"

#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/core/DynArray.h"

int VoxPrevTool = 0;
int SurfPrevTool = 40;

int VoxToolSettings::CurrentMode = 0;
bool VoxToolSettings::InvertAtoolAction[VoxInvertModes] = {};
bool VoxToolSettings::AccurateSmoothing = false;
bool VoxToolSettings::CubicInterpolation = false;
bool VoxToolSettings::DontLiftEdges = true;
int VoxToolSettings::SurfExtrudeDir = 0;
int VoxToolSettings::SurfExtrudeDir2 = 0;
int VoxToolSettings::BorderStyle = 0;
float VoxToolSettings::BorderFormParam = 1.0f;
bool VoxToolSettings::cmExtrudeMode = true;
bool VoxToolSettings::cmMoveMode = false;
bool VoxToolSettings::cmRotateMode = false;
bool VoxToolSettings::cmScaleMode = false;
// Matches none of the states 0 to 3 that ActivateMCubes forms, so its first call does not return
// early.
int VoxToolSettings::ShadersState = 7;
bool VoxToolSettings::CastShadows = false;
bool VoxToolSettings::IncrementalRender = true;
bool VoxToolSettings::Highlight = true;
bool VoxToolSettings::SkipRendering = false;
bool VoxToolSettings::InfiniteFriction = false;
float VoxToolSettings::ClothGravity = 1.0f;
float VoxToolSettings::ClothFriction = 0.5f;

bool VoxToolSettings::InvertEntry(int Mode) { return Mode >= 0 && Mode < VoxInvertModes && InvertAtoolAction[Mode]; }

void VoxToolSettings::SetInvertEntry(int Mode, bool Invert) {
    if (Mode >= 0 && Mode < VoxInvertModes) {
        InvertAtoolAction[Mode] = Invert;
    }
}

// The inequality acts as exclusive or: Ctrl reverses the stored choice, so a mode already inverted
// works normally while Ctrl is held.
bool VoxToolSettings::Inverted() { return cVoxelPick_Services::CtrlHeld() != InvertEntry(CurrentMode); }

void VoxToolSettings::ActivateMCubes(bool Shadows, bool AOPass) {
    const int State = (AOPass ? 2 : 0) + (Shadows ? 1 : 0);
    if (State == ShadersState) {
        return;
    }
    DynArray<VORenderQueue> Q;
    RootVTree.ProcessNode(Q, false, false);
    // Everything is released before anything is assigned: programs and textures are shared by
    // id, and a freed slot may be reused by the next assignment.
    for (int i = 0; i < Q.Count(); i++) {
        Q[i].VObj->Shader.UnlinkShader();
    }
    // Must be set before the loop below, because AssignShader reads it to choose the SHADOWS and
    // AOPASS defines.
    ShadersState = State;
    for (int i = 0; i < Q.Count(); i++) {
        Q[i].VObj->Shader.AssignShader(nullptr);
    }
}
