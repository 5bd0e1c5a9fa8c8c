// The voxel sculpt tool's stroke step: what one frame of a stroke does to the current object in
// each mode, from the frame's stroke inputs (VoxStrokeFrame, object space). VoxRouteStroke
// runs the Shift routing and then the mode's own operation. Every voxel or surface operation is
// reached through cVoxStroke_Ops, whose defaults call the voxel engine; tests install
// recording ones.
//
// Also here: the small per-frame rules of the frame pipeline that are worth holding apart
// (stroke continuity, the growth tick, the measure text, the autoscale). Main thread only.
#pragma once

#include "app/tools/GeneralPen.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

class VolumeObject;
class VoxTreeBranch;
namespace comms {
class cMeshConatainer;
}

// One frame's stroke inputs, all in the current object's space.
struct VoxStrokeFrame {
    VolumeObject *Obj = nullptr;
    comms::cVec3 P{0, 0, 0}, Pp{0, 0, 0}, M{0, 0, 0}, N{0, 0, 1}, Np{0, 0, 1};
    float R = 1, Rp = 1, Rpen = 1;
    float p = 1, pp = 1;                     // pressures, 1 without depth variation
    const comms::cList<PenPoint> *Points = nullptr; // segment i joins points i-1 and i
    bool Inverted = false;                   // Ctrl differs from the mode's invert entry
    bool Tick = true;                        // the growth tick
    bool Ctrl = false, Shift = false;
    bool SurfaceObject = false;              // the object is in surface representation
    bool PendingSurfaceEdits = false;
    comms::cVec3 DragStart{0, 0, 0};         // where the move drag began, object space
};

struct cVoxStroke_Ops {
    // Volume operations (VolumeObject, once per symmetry copy).
    static void (*PerformSmoothingSymm)(VolumeObject *vo, comms::cVec3 P, float R, float Degree, int Kind);
    static void (*GrowSurfaceSymm)(VolumeObject *vo, comms::cVec3 A, comms::cVec3 NA, float DA, comms::cVec3 B,
                                   comms::cVec3 NB, float DB, float RA, float RB, bool Sub, bool UsePen,
                                   bool Accumulate);
    static void (*CreateSegmentSymm)(VolumeObject *vo, comms::cVec3 A, comms::cVec3 NA, float DA, comms::cVec3 B,
                                     comms::cVec3 NB, float DB, float RA, float RB, float Extra, bool Sub,
                                     bool DblSide, bool PlaneLimit);
    static void (*ApplyPlaneSymm)(VolumeObject *vo, comms::cVec3 P, comms::cVec3 N, float R, float Unused);
    static void (*PerformPinchVoxSymm)(VolumeObject *vo, comms::cVec3 P1, float R1, comms::cVec3 N1, comms::cVec3 P2,
                                       float R2, comms::cVec3 N2, float Strength, comms::cVec3 Motion);
    static void (*TransferSphereSegmentSymm)(VolumeObject *vo, bool Hide, comms::cVec3 S, comms::cVec3 E, float R1,
                                             float R2);
    static void (*HideInRadiusSymm)(VolumeObject *vo, comms::cVec3 P, float R, bool Hide);
    // MakeSymmOpVO with a per-pass operation; Name is the operation's own name
    // ("DrawSpSeg", "CopySpSeg", "gl_ShrinkSurfaceSymm", "SurfFreezeOp", "SurfFreezeSmoothOp").
    static void (*SymmOp)(VolumeObject *vo, const char *Name);
    static void (*MergeModelSymm)(VolumeObject *vo, comms::cMeshConatainer *Mesh, comms::cMat4 World, int Kind,
                                  bool Split, int Type);
    static void (*MergeModelShellSymm)(VolumeObject *vo, comms::cMeshConatainer *Mesh, comms::cMat4 World, bool Sub,
                                       float In, float Out, bool Split, int Type);
    // Instances of Mesh at World under the object's branch; false when the object has none.
    static bool (*MergeInstanceSymm)(VolumeObject *vo, comms::cMeshConatainer *Mesh, comms::cMat4 World);
    // Surface operations.
    static void (*MoveSurfaceSymm)(VolumeObject *vo, comms::cVec3 C, float R, comms::cVec3 D, bool Additive);
    static void (*ApplySurfaceDistortionSymm)(VolumeObject *vo, comms::cVec3 C, float R, float Unused, int Kind);
    static void (*SetSurfPlaneSymm)(VolumeObject *vo, comms::cVec3 C, float R, float Disp, comms::cVec3 Dir,
                                    float Degree);
    static void (*SmoothSelectionSymm)(VolumeObject *vo, comms::cVec3 C, float R, float Degree);
    // Waits for the background surface-to-voxel job.
    static void (*EnsureFinished)();
    // Puts every entry back to its default.
    static void ResetAll();
};

// Modes whose strokes read the global trajectory (TMaster) instead of the points list.
bool VoxModeUsesGlobalTrajectory(int Mode);

// The stroke of one frame with the button down over a valid pick: the Shift routing, else the
// mode's operation (nothing for a null object or a mode without one).
void VoxRouteStroke(int Mode, VoxStrokeFrame &F);
// The surface smoothing of Shift (mode 16: the selection, 52: the freeze mask).
void VoxShiftSmooth(int Mode, VoxStrokeFrame &F);

// Stroke continuity: puts the held point in front of Points, holds Points' last point, and lets
// go of it when the button is up. Held and Filled are the pipeline's static values.
void VoxCarryStrokePoint(comms::cList<PenPoint> &Points, PenPoint &Held, bool &Filled, bool LeftDown);
// The growth tick, then the pointer stored as the previous one.
bool VoxGrowthTick(bool MoveBasedGrowth, int PressureType, int x, int y, int &PrevX, int &PrevY);
// The measure delta kept by the alignment (0 all, 1 x, 2 y, 3 z, 4 xy, 5 yz, 6 xz).
comms::cVec3 VoxMeasureDelta(comms::cVec3 d, int Align);
// Mode 14's frame (with the pipeline): with the button up the pick becomes the start; while
// down, the text, the two lines and the markers at the start and the aligned end.
void VoxMeasureStep(const comms::cVec3 &Pick, bool LeftDown);
// The floating text of the measure; Out holds at least Size bytes.
void VoxMeasureText(char *Out, int Size, float Length, float Height, int Align);
// The unrounded polygon estimate of the loaded model: twice the box face areas in MeshSquare
// weighted by the area scale of the axes taken through WorldToObj and then Draw.
float VoxPolygonEstimate(const comms::cMat4 &WorldToObj, const comms::cMat4 &Draw, const comms::cVec3 &MeshSquare);
// Scales Placement by sqrt(4 V / E); false (unchanged) unless E is positive and finite.
bool VoxAutoscale(comms::cMat4 &Placement, float Vertices, float E);
// The object to make current when the current one (at Index of the render order) is hidden:
// the first visible after it, else the nearest visible before; -1 when none.
int VoxNextVisible(const bool *Visible, int Count, int Index);
