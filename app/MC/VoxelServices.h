// The services of subsystems above the voxel engine that it calls: the tool framework's
// progress box, the pens and the voxel sculpt tool's state, the voxel renderer's display
// meshes. Each is a function pointer whose default is inert, so that voxel objects work
// before anything is installed; the providing subsystem installs its function at start-up,
// tests install recording ones. Defaults:
//   ShowProgress           does nothing
//   SupportSurfaceApprach  false (the current mode edits voxels, not surfaces)
//   CurrentMode            0 (no voxel tool mode)
//   CurrentStrip           0 (the first strip)
//   ShapeUsesSpacing       false
//   GetApplySurfaceStage   0 (no surface application running); SetApplySurfaceStage ignored
//   DeleteDisplayMesh      does nothing (no display meshes exist without the renderer)
//
// Main thread, except ShowProgress and the surface stage, which the first worker of a
// thread-per-worker pass calls.
#pragma once

class StaticMesh;

struct cVoxel_Services {
    // The tool framework's progress box (done of total).
    static void (*ShowProgress)(int Done, int Total);
    // Whether the voxel tool's current mode edits surfaces.
    static bool (*SupportSurfaceApprach)();
    // The voxel tool's current mode number.
    static int (*CurrentMode)();
    // The index of the pen's selected strip.
    static int (*CurrentStrip)();
    // The UseSpacing member of the current pen shape.
    static bool (*ShapeUsesSpacing)();
    // The voxel tool's surface-application progress in percent, above 0 while it runs.
    static float (*GetApplySurfaceStage)();
    static void (*SetApplySurfaceStage)(float Percent);
    // Destroys a display mesh of a dirty group.
    static void (*DeleteDisplayMesh)(StaticMesh *Mesh);

    // Puts every pointer back to its default.
    static void Reset();
};
