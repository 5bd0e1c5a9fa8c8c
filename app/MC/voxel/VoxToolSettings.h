// The voxel sculpt tool's plain settings that the engine, the primitives and the voxel render
// read: the current mode and its invert entries, the surface-extrude direction, the border form,
// the smoothing and interpolation switches, the curve transform flags and the render switches.
// The tool (app/MC/tools/VoxelSculptTool.h) derives from it, so VoxelSculptTool::CurrentMode and
// VoxToolSettings::CurrentMode are one value; the tool's panels and preset file show and store
// them. Main thread only.
#pragma once

// The number of built-in modes that have an InvertAtoolAction entry (0 .. 58).
constexpr int VoxInvertModes = 59;

struct VoxToolSettings {
    // ---- mode state
    static int CurrentMode;
    static bool InvertAtoolAction[VoxInvertModes];
    // The InvertAtoolAction entry of Mode; false for modes without one.
    static bool InvertEntry(int Mode);
    // Sets the entry; ignored for modes without one.
    static void SetInvertEntry(int Mode, bool Invert);
    // Whether the stroke of the current mode is inverted: Ctrl differs from the mode's entry.
    static bool Inverted();

    // ---- brush options
    static bool AccurateSmoothing, CubicInterpolation;
    static bool DontLiftEdges;
    static int SurfExtrudeDir, SurfExtrudeDir2;

    // ---- rectangle and border options ("VOXBORDERSTYLE": 0 round, 1 plane, 2 sharp)
    static int BorderStyle;
    static float BorderFormParam;

    // ---- the curve transform modes
    static bool cmExtrudeMode, cmMoveMode, cmRotateMode, cmScaleMode;

    // ---- cloth options
    static bool InfiniteFriction;
    static float ClothGravity, ClothFriction;

    // ---- render options
    static int ShadersState;
    static bool CastShadows, IncrementalRender, Highlight, SkipRendering;
    // Compiles every object's shader for the state (1 shadows, 2 occlusion pass); nothing when
    // ShadersState already is that state.
    static void ActivateMCubes(bool Shadows, bool AOPass);
};

// The last volume mode and the last surface mode, swapped when the current object changes
// representation.
extern int VoxPrevTool, SurfPrevTool;
