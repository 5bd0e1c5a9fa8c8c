// What picking and the ray queries read from the layers above the paint mesh: the stroke
// engine's pre-stroke vertex positions and last normal, the active tool's picking rules, the
// voxel scene and the progress display. Each is a function pointer with an inert default (no
// backup, no voxels, no tool rules); the providing subsystem installs its own at start-up and
// tests install recording ones. Main thread only.
#pragma once

#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

struct cPick_Services {
    // ---- stroke engine
    // The position saved for the vertex before the running stroke moved it, in stored units.
    // Default: false (no backup, the current position holds).
    static bool (*BackupPosition)(unsigned int Vertex, comms::cVec3 &Pos);
    static comms::cVec3 (*GetLastNormal)();
    static void (*SetLastNormal)(const comms::cVec3 &N);

    // ---- active tool
    // Whether projections may stop on a voxel surface. Default false.
    static bool (*AllowScanThroughVolume)();
    // Tells the progress of a long build (done of total, with a text).
    static void (*ShowProgress)(int Done, int Total, const char *Text);
    // The interface text of an id; default the id itself.
    static const char *(*GetText)(const char *ID);

    // Whether a tool is active and picks hidden faces. Default false.
    static bool (*PickHidden)();
    // Whether the left mouse button is down. Default false.
    static bool (*LeftPressed)();
    // Tells the tools that the pick changed (after every frame and UV pick).
    static void (*ProcessRChange)();

    // ---- UV view
    // Texture coordinates (u, v) of a point relative to the UV view's origin; the origin's
    // screen position. Defaults: (0, 0).
    static comms::cVec2 (*CalcPV_UV)(float x, float y);
    static comms::cVec2 (*BaseUV)();
    // Painting straight into the texture of the viewed render target. Default false.
    static bool (*FullUVPaintMode)();

    // ---- voxel scene
    // Moves P onto the first voxel surface along Dir within Distance; false (P kept) on a miss.
    static bool (*OcScanRayAll)(comms::cVec3 &P, const comms::cVec3 &Dir, float Distance);
    // The voxel objects drawn last frame: when one has a point nearer to P than Best (world
    // units), Best and BestPoint take it and the answer is true. Default false.
    static bool (*ClosestOnVoxels)(const comms::cVec3 &P, float &Best, comms::cVec3 &BestPoint);

    // ---- frame pick
    // The cursor in whole window pixels. Default: the input's cursor.
    static comms::cVec2 (*Cursor)();
    // Shift is held. Default: the key state.
    static bool (*ShiftHeld)();
    // The camera ray under a screen point: origin and unit direction. Default: the render
    // system's pick ray.
    static void (*GetPickRay)(const comms::cVec2 &Screen, comms::cVec3 &Orig, comms::cVec3 &Dir);
    // The line the ray under a screen point runs along, while GetPickRay is the render system's:
    // the ray's origin bit for bit, and a direction its unit one is a scaling of. False under
    // another GetPickRay, or where the render system cannot tell it.
    static bool PickLine(const comms::cVec2 &Screen, comms::cVec3 &Orig, comms::cVec3 &Dir);
    // Turns a line PickLine gave into the ray GetPickRay gives there: its origin and unit direction.
    static void RayAlongLine(comms::cVec3 &Orig, comms::cVec3 &Dir);
    // The viewer's viewing direction. Default: the current viewer's forward, -z without one.
    static comms::cVec3 (*ViewDir)();
    // Replaces a world point by its screen position. Default: the render system's.
    static void (*WorldToScreenSpace)(comms::cVec3 &P);
    // The pen's line constraint (0 none, 1 started, 2..5 chosen), selection mode (0 painting),
    // click position, radius (world units) and pressure type. Defaults: 0, 0, (0, 0), 0, 0.
    static int (*GetConstraintMode)();
    static void (*SetConstraintMode)(int Mode);
    static int (*SelectionMode)();
    static comms::cVec2 (*LastClickPos)();
    static float (*PenRadius)();
    static int (*PenPressureType)();
    // The current pen shape's jitter amount and jitter-by-pressure flag. Default 0, false.
    static void (*PenJitter)(float &Amount, bool &ByPressure);
    // The options show the 3D grid and snap to it; the snap of a world point. Defaults: off.
    static bool (*Snap3D)();
    static void (*SnapToGrid3D)(comms::cVec3 &P);
    // The active tool's rules. Defaults: usual picking allowed, pen modifiers on, page 0.
    static bool (*AllowUsualMeshPicking)();
    static bool (*DisablePenModifiers)();
    static void (*OnPick)(float x, float y);
    static int (*CurrentPage)();
    // The stroke engine: the pen's real pressure (default 1); its current and previous
    // positions (default both zero); a stroke entering the surface at P with normal N: the
    // current, previous and one-before positions become P, the previous normal N, and the
    // cubic interpolation is prepared.
    static float (*RealPressure)();
    static void (*GetStrokePositions)(comms::cVec3 &Curr, comms::cVec3 &Prev);
    static void (*EnterStroke)(const comms::cVec3 &P, const comms::cVec3 &N);

    // Puts every pointer back to its default.
    static void ResetAll();
};
