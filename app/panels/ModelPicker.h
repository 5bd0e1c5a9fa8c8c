// The model picker: the dockable windows "Models" (kind 0, GeneralPen::ObjFolder) and
// "Splines" (kind 1, GeneralPen::SplFolder) that show the voxel tool's stamp models and
// curve profiles as icon grids, picking an item for the voxel tool, the item commands and the
// files and voxel layers dropped on the windows. The folder operations take set type
// kind + 4. The operations are PenInterface's (app/shell/PenInterface.h).
//
// A window rebuilds inside its draw callback only when its change key
// int(count + 1 + width + height + AppOptions::ModelsIconSize) moves; PrevModHash[kind]
// holds the key of its last build. Main thread only.
#pragma once

#include <string>

// The voxel tool's model and curve-profile files, reached upward. Defaults log that the
// step is unavailable and answer false.
struct cModelPicker_Hooks {
    // Kind 0: copies the mesh file into the models folder for merging; kind 1: stores it as
    // a curve profile.
    static bool (*ImportProfile)(int Kind, const char *Path);
    // The same through an open dialog.
    static bool (*ImportProfileDialog)(int Kind);
    // Saves the current voxel layer's surface as a model to merge (0) or a curve profile (1).
    static bool (*ExportProfile)(int Kind);
    static void ResetAll();
};

// How many times each window was rebuilt (index = kind).
extern int ModelPickerBuilds[2];

// Files dropped on a window of the kind: the dropped path (Widgets::LastDroppedFile) is
// imported as a model to merge (0) or a curve profile (1). True when taken.
bool DropFile(int Kind);
// A widget dropped on a window: a voxel layer row ("$Root") with a current voxel layer
// exports that layer's surface. True when taken.
bool DropVox(int Kind);

// Whether Name can be a file name typed for a rename: not empty, no separator, no "..",
// no control character.
bool PlainItemName(const std::string &Name);

// Installs the window into the voxel tool's hook.
void ModelPicker_InstallHooks();
