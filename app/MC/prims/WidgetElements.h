// The element kinds of the widget schemes (WidgetsScheme.h), all ObjectBasedPrim: a preset
// mesh of the library (PrimLib.h) drawn and picked under a placement transform that the kind
// recomputes when it draws. Arrows and cubes slide along a direction, spheres and discs move
// freely, rotators and rotating circles turn things, rings scale a radius, and connectors join
// other elements or move groups of them. The placers create the elements, link them and read
// their positions back.
//
// s(p, n) in the comments is GetAbsoluteFromVisual(p, n): the world length n pixels long at p.
// A kind that needs a linked element it lacks, or whose two end points coincide, draws nothing
// and is not hit. Meshes belong to the library and linked elements to the scheme; an element
// frees only what it owns. Main thread only.
#pragma once

#include "app/MC/voxel/PickTree.h"
#include "app/MC/prims/WidgetsScheme.h"
#include "app/core/DynArray.h"

class StaticMesh;
struct MeshLib;
namespace comms {
class cMeshConatainer;
}

class ObjectBasedPrim : public BaseDrawingPrim {
public:
    void Render(uint32_t Colour) override;
    // The pick mesh under the transform; a sphere around the transformed origin with radius
    // |T(1, 1, 1) - T(0, 0, 0)| when PickAsSphere is set or there is no pick mesh.
    float Pick(comms::cSeg &Ray) override;

    // Draws the render mesh under the transform with back faces culled; while captured with a
    // constraint axis, the red, green or blue axis guide instead.
    void RenderObject(uint32_t Colour);
    // Takes the pick and render meshes of a library entry (KeepNormals: the variant with the
    // file's faces).
    void AssignObject(const char *Name, bool KeepNormals);

    comms::cMeshConatainer *PickMesh = nullptr; // the library's
    MeshLib *Lib = nullptr;                     // the library's entry; its render mesh is drawn
    const PickTree *PickAccel = nullptr;        // the library's tree over PickMesh
    comms::cMat4 Transform = comms::cMat4::Identity;
    bool PickAsSphere = false;

protected:
    // Nothing to draw or hit until the next drawing places the element again.
    void Unplace();

private:
    // What the tree needs of Transform, kept until the transform changes.
    comms::cMat4 PlacedFor = comms::cMat4::Zero;
    PickTree::Placement Placed;
    bool PlacedValid = false;
};

// The snapping of turning kinds: Ctrl steps by pi/8 (the angle doubled), Shift by pi/4 (the
// angle tripled), both by pi/16; at most one step per mouse event, the rest kept in the
// remainder.
struct TurnState {
    comms::cMat4 StepRotation = comms::cMat4::Identity; // of the last event, until consumed
    float LastAngle = 0.0f;
    float TotalAngle = 0.0f; // radians
    float Remainder = 0.0f;
    // The angle of an event as snapping lets it through.
    float Snap(float Angle);
};

// A view-facing circle around the centre element, picked as a disc around its own position.
class CircleBoundPrim : public ObjectBasedPrim {
public:
    CircleBoundPrim();
    void Render(uint32_t Colour) override;
    float Pick(comms::cSeg &Ray) override;
    void OnMove(comms::cVec2 Prev, comms::cVec2 Cur) override;

    float Radius = 10.0f;
    BaseDrawingPrim *Centre = nullptr;
};

// A view-facing circle around the centre element, hit on its rim (0.99 to 1.1 of the radius),
// that turns about the view direction.
class CircleRotatorPrim : public ObjectBasedPrim, public TurnState {
public:
    CircleRotatorPrim();
    void Render(uint32_t Colour) override;
    float Pick(comms::cSeg &Ray) override;
    void OnMove(comms::cVec2 Prev, comms::cVec2 Cur) override;

    float Radius = 10.0f;
    BaseDrawingPrim *Centre = nullptr;
};

// A sector handle Distance from the centre along Direction that turns about Axis.
class RotatorPrim : public ObjectBasedPrim, public TurnState {
public:
    RotatorPrim();
    void Render(uint32_t Colour) override;
    void OnMove(comms::cVec2 Prev, comms::cVec2 Cur) override;

    comms::cVec3 Direction = comms::cVec3::AxisY;
    comms::cVec3 Axis = comms::cVec3::AxisZ;
    float Distance = 10.0f;
    BaseDrawingPrim *Centre = nullptr;
};

// A gear Distance from the centre along Axis that spins about it, slower the farther the
// mouse is from it on screen.
class RotorPrim : public ObjectBasedPrim, public TurnState {
public:
    RotorPrim();
    void Render(uint32_t Colour) override;
    void OnMove(comms::cVec2 Prev, comms::cVec2 Cur) override;

    comms::cVec3 Axis = comms::cVec3::AxisY;
    float Distance = 10.0f;
    BaseDrawingPrim *Centre = nullptr;
};

// A cone Length from the base element along Direction that drags its base (and the second
// element) along; with Shift or Ctrl they follow in whole steps of the snap step.
class ArrowPrim : public ObjectBasedPrim {
public:
    ArrowPrim();
    void Render(uint32_t Colour) override;
    void OnMove(comms::cVec2 Prev, comms::cVec2 Cur) override;

    comms::cVec3 Direction = comms::cVec3::AxisY;
    float Length = 10.0f;
    float SnapStep;              // the visible grid step at construction
    float SnapRemainder = 0.0f;
    float PixelSize = 0.0f;      // 0: automatic
    BaseDrawingPrim *Base = nullptr;
    BaseDrawingPrim *Second = nullptr;
};

// A cube at Offset + Distance x Direction from the centre element, sliding along Direction;
// a move records the new distance, or the new offset when the offset is not zero.
class CubePrim : public ObjectBasedPrim {
public:
    CubePrim();
    void Render(uint32_t Colour) override;
    void OnMove(comms::cVec2 Prev, comms::cVec2 Cur) override;

    comms::cVec3 Direction = comms::cVec3::AxisZ;
    comms::cVec3 Up = comms::cVec3::AxisY;
    float Distance = 0.0f;
    comms::cVec3 Offset = comms::cVec3::Zero;
    float PixelSize = 8.0f;
    BaseDrawingPrim *Centre = nullptr;
};

// A ring of Radius around the axis from the start to the end element, at Fraction along it;
// a drag scales the radius by how much farther from the ring's centre the mouse went.
class RingRadiusPrim : public ObjectBasedPrim {
public:
    RingRadiusPrim();
    void Render(uint32_t Colour) override;
    void OnMove(comms::cVec2 Prev, comms::cVec2 Cur) override;

    BaseDrawingPrim *AxisStart = nullptr; // the world origin when null
    BaseDrawingPrim *AxisEnd = nullptr;   // start + world Y when null
    float Fraction = 0.0f;
    float Radius = 0.0f; // set by the placer
};

// A sphere of constant size on screen that moves freely.
class BoundSpherePrim : public ObjectBasedPrim {
public:
    BoundSpherePrim();
    void Render(uint32_t Colour) override;
    float Pick(comms::cSeg &Ray) override;
    void OnMove(comms::cVec2 Prev, comms::cVec2 Cur) override;

    float DrawnRadius = 0.0f;
    float PickRadius = 0.0f; // 0: the drawn sphere
    float PixelSize = 6.0f;
};

// A cube at the middle of three or more corner elements that moves them all.
class ActiveFaceConnector : public ObjectBasedPrim {
public:
    ActiveFaceConnector();
    void Render(uint32_t Colour) override;
    void OnMove(comms::cVec2 Prev, comms::cVec2 Cur) override;

    DynArray<BaseDrawingPrim *> Corners; // not owned
};

// The edge between two elements: a line, or a thin cylinder while hot; a drag moves both ends.
class ActiveLineConnector : public ObjectBasedPrim {
public:
    ActiveLineConnector();
    void Render(uint32_t Colour) override;
    void OnMove(comms::cVec2 Prev, comms::cVec2 Cur) override;

    BaseDrawingPrim *First = nullptr;
    BaseDrawingPrim *Second = nullptr;
};

// A thin cylinder between two elements, only to look at.
class PassiveLineConnector : public ObjectBasedPrim {
public:
    PassiveLineConnector();
    void Render(uint32_t Colour) override;

    BaseDrawingPrim *First = nullptr;
    BaseDrawingPrim *Second = nullptr;
};

// The colour of the world axis most parallel to the arrow (X red, Y green, Z blue); a tie keeps
// the earlier axis, a zero direction the colour.
void AutoColor(ArrowPrim *Arrow);
// Unless captured: the arrow shows only while -0.95 < direction . View < 0.95.
void CheckArrow(ArrowPrim *Arrow, const comms::cVec3 &View);
// Unless captured: the handle shows only while -0.95 < direction . View < 0.35, so handles on
// the far side disappear.
void CheckDir(CubePrim *Handle, const comms::cVec3 &View);
void CheckDir(RotatorPrim *Handle, const comms::cVec3 &View);
