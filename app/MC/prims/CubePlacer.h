// CubePlacer: the widget scheme that places an oriented box, a centre, three axes u, v, w and
// a half-extent (size) along each. The user moves the box with an invisible view-facing disc
// around the centre and six arrows, scales one axis with six face handles or all three with a
// centre cube, and turns it with six rotators and a view-facing circle. Every frame step reads
// the handles into a new box, lays them out again, and accumulates the frame's change into the
// scheme's third working transform and its global transform, which the owners apply to what
// they move with the box (the box primitive, the voxel tool's object gizmo).
//
// Guarantees after every frame step: u, v, w are unit length (turning keeps them orthogonal;
// axes an owner gives are not re-orthogonalised), and no size or reference distance is below
// ExtentFloor of the largest size, so the accumulated transforms stay finite and invertible.
//
// The handles are made on first use (_init) and owned by the scheme's element array; the
// pointers below are null until then. Main thread only.
#pragma once

#include "app/MC/prims/WidgetsScheme.h"

class ArrowPrim;
class CircleBoundPrim;
class CircleRotatorPrim;
class CubePrim;
class PassiveLineConnector;
class RotatorPrim;

// A box: centre, sizes along the first, second and third axis, and the axes.
struct CP_State {
    comms::cVec3 Center = comms::cVec3::Zero;
    float Size[3] = {50, 50, 50};
    comms::cVec3 Axis[3] = {comms::cVec3::AxisX, comms::cVec3::AxisY, comms::cVec3::AxisZ};
};

class CubePlacer : public WidgetsScheme {
public:
    CubePlacer() = default;
    CubePlacer(const CubePlacer &) = delete;
    CubePlacer &operator=(const CubePlacer &) = delete;

    // CreateCubeControls.
    void _init() override;
    // _Process.
    void Process() override;
    // GlobalTransform := the translation to the centre.
    void InitGlobalTransform() override;

    // Makes the 27 handles in drawing and tie-break order and lays them out from the current
    // box; nothing once they exist.
    void CreateCubeControls();
    // Stores the box and lays the handles out around it (a dragged handle keeps its place).
    // The axes are taken as given; sizes below ExtentFloor of the largest (or not finite)
    // become that floor.
    void SetParams(comms::cVec3 c, comms::cVec3 u, comms::cVec3 v, comms::cVec3 w, float su, float sv, float sw);
    // The current centre, sizes and axes into State.
    void CreateCPState(CP_State &State) const;
    // Accumulates the change from Old to the current box into Transform3 and GlobalTransform
    // (scaling in Old's frame about Old's centre, then the turn about the new centre, then the
    // move). Without a captured handle and without Force it applies automatic sizing instead;
    // with MoveOnly it accumulates nothing.
    void ProcessTransforms(const CP_State &Old, bool Force);
    // The frame step: move, reference distances, one-axis scaling, uniform scaling, turning,
    // then SetParams, ProcessTransforms and LastState. Twice in a row without input in
    // between changes nothing.
    void _Process();

    // Maps the unit cube's corners (+-1, +-1, +-1) to Center +- Size[0] Axis[0] +- Size[1]
    // Axis[1] +- Size[2] Axis[2] (row vectors; the axes as stored, not normalised).
    comms::cMat4 BoxMatrix() const;
    // Whether CreateCubeControls has run.
    bool HandlesMade() const { return CenterDisc != nullptr; }

    CP_State LastState; // as of the end of the last _Process
    comms::cVec3 Center = comms::cVec3::Zero;
    comms::cVec3 Axis[3] = {comms::cVec3::AxisX, comms::cVec3::AxisY, comms::cVec3::AxisZ};
    float Size[3] = {50, 50, 50};
    // Per axis: the positive face handle's distance from the centre over 1.25, taken while no
    // face handle of that axis is dragged.
    float RefDist[3] = {50, 50, 50};
    // While nothing is dragged the box keeps 100 pixels on screen (until SizedByUser).
    bool AutoSize = false;
    // The handles still reshape the box, but nothing is accumulated into the transforms.
    bool MoveOnly = false;
    // Automatic sizing leaves the axes and the transforms alone.
    bool KeepOrientation = false;
    // Set by the owners once the user entered numbers or applied a transform.
    bool SizedByUser = false;

    // The handles, in the scheme's element order: the centre disc; per axis u, v, w its two
    // arrows, its two rotators (about v at +-u, about w at +-v, about u at +-w), its two face
    // handles; the circle rotator after the u arrows; the uniform-scale cube; six guide lines.
    // Pairs are indexed 2 x axis + (0 positive, 1 negative).
    CircleBoundPrim *CenterDisc = nullptr;
    ArrowPrim *Arrows[6] = {};
    CircleRotatorPrim *CircleRotator = nullptr;
    RotatorPrim *Rotators[6] = {};
    CubePrim *Faces[6] = {};
    CubePrim *UniformCube = nullptr;
    PassiveLineConnector *Lines[6] = {};
};

// The transform that scales by k along d about p (row vectors); the identity when k is exactly
// 1 or d is zero.
comms::cMat4 GetDirScale(comms::cVec3 p, comms::cVec3 d, float k);
