// What the welded-surface export and the decimation need of the layers above the voxel engine:
// the layer tree's node and name of an object, the progress box with its text, the Escape key
// and the modal parameter box. Each pointer has an inert default that the providing subsystem
// replaces at start-up; tests install recording ones. Defaults:
//   FindLayer     null (the object has no layer: its mesh is named "Mesh")
//   LayerName     "" (a layer without a name)
//   ShowProgress  cVoxel_Services::ShowProgress without the text
//   EscapeDown    cVoxel_Services::KeyDown of the Escape key
//   AskParams     ShowModalMessageBox with body " ", OK and Cancel, the object's panel and the
//                 callback run every frame
// Main thread only.
#pragma once

class BaseClass;
class VolumeObject;
class VoxTreeBranch;

struct cVoxelMesh_Services {
    // The layer of the tree that shows Obj (VoxTreeBranch::find on the root); null for none.
    static VoxTreeBranch *(*FindLayer)(VolumeObject *Obj);
    // The layer's name; never null ("" for a nameless layer).
    static const char *(*LayerName)(VoxTreeBranch *Node);
    // The tool framework's progress box: Done of Total, with an optional line of text (null).
    static void (*ShowProgress)(int Done, int Total, const char *Text);
    static bool (*EscapeDown)();
    // Shows Params under Caption and waits: the 1-based button pressed (1 is OK), 0 when the
    // box could not be shown.
    static int (*AskParams)(const char *Caption, BaseClass *Params, void (*EachFrame)(int));

    // Puts every entry back to its default.
    static void ResetAll();
};
