// WidgetsScheme: an on-screen manipulator made of small draggable elements (arrows, cubes,
// spheres, rings, circles, lines). Once per frame its Render moves the captured elements by the
// mouse, lets the owner derive its parameters (Process), picks the element under the cursor and
// draws every element twice, first through the surface as dark shapes, then depth-tested. A
// press on a highlighted element (OnLMB) captures it; the first Render that finds the left
// button up releases it. The scheme does not know what it edits: owners read the element
// positions in Process.
//
// BaseDrawingPrim: one element. Kinds override Render, Pick and OnMove (WidgetElements.h) and
// move through OnStdMove, which turns a mouse position into a world point on the element's
// constraint plane or line.
//
// The scheme owns its elements (they are deleted with it); links between elements are plain
// pointers into the same scheme. Main thread only: the mouse, key and viewer state of the frame
// are read without locks.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "comms/core/cMat4.h"
#include "comms/core/cSeg.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class WidgetsScheme;

// What the schemes ask of the voxel primitives above them, installed at start-up. Defaults:
// no primitive is active (null), and dropping an undo step does nothing.
struct WidgetsScheme_Services {
    // The scheme of the active voxel primitive; only a click on it records a primitive undo step.
    static WidgetsScheme *(*ActivePrimScheme)();
    // Stores one undo step of the active voxel primitive.
    static void (*DropPrimUndo)();
    // Puts every entry back to its default.
    static void ResetAll();
};

class BaseDrawingPrim : public BaseClass {
public:
    // Move modes of OnStdMove: lines along a world axis or LineDir, planes by a world normal or
    // PlaneNormal; Free faces the camera and takes the X, Y, Z and Ctrl overrides; any other
    // value faces the camera.
    enum : int {
        MoveLineX = 1,
        MoveLineY = 2,
        MovePlaneZ = 3,
        MoveLineZ = 4,
        MovePlaneY = 5,
        MovePlaneX = 6,
        MoveFree = 7,
        MoveLineDir = 8,
        MovePlaneNormal = 16,
    };

    // Draws the element in Colour (0xAARRGGBB, as the scheme chose it); the base draws nothing.
    virtual void Render(uint32_t Colour);
    // A depth along the ray, smaller is nearer; 3.4028235e38 (the base) for no hit.
    virtual float Pick(comms::cSeg &Ray);
    // Moves the element (and what it is linked to) for the mouse move from Prev to Cur, window
    // pixels; the base does nothing.
    virtual void OnMove(comms::cVec2 Prev, comms::cVec2 Cur);

    // DragPoint becomes the point of the constraint plane or line through Anchor under the
    // mouse position. A ray parallel to the plane leaves it as it was.
    void OnStdMove(comms::cVec2 Mouse);

    comms::cVec3 Pos = comms::cVec3::Zero;
    comms::cVec3 Anchor = comms::cVec3::Zero;    // set by OnMove before OnStdMove
    comms::cVec3 DragPoint = comms::cVec3::Zero; // result of the last OnStdMove
    comms::cVec3 UpAxis = comms::cVec3::AxisY;   // the line followed while Ctrl is held
    bool Highlighted = false;
    bool Captured = false;
    bool Visible = true;
    bool Moved = false;       // set by the connectors when they move this element
    bool LowPriority = false; // loses against every other hit unless 100,000 nearer
    int32_t MoveMode = MoveFree;
    int32_t ConstraintAxis = -1; // -1 none, 0 X, 1 Y, 2 Z: chosen with the keys in a free move
    comms::cVec3 LineDir = comms::cVec3::AxisY;
    comms::cVec3 PlaneNormal = comms::cVec3::AxisY;
    uint32_t Color = 0xFF00FF00;
};

class WidgetsScheme : public BaseClass {
public:
    WidgetsScheme() = default;

    // Sets GlobalTransform from the scheme's parameters.
    virtual void InitGlobalTransform() {}
    // Creates the elements on first use; cheap once they exist.
    virtual void _init() {}
    // Reads the element positions into the parameters and lays the elements out again; twice in
    // a row without input in between leaves the state as it was.
    virtual void Process() {}
    virtual void AutoSetParams() {}

    // The three working transforms become the identity; GlobalTransform keeps its value.
    void InitTransform();
    // The frame step: moves the captured elements, runs Process, releases or keeps captures,
    // picks and draws. Nothing while inactive.
    void Render();
    // The pick step of Render: clears every highlight, then highlights and answers the visible
    // element nearest along the ray (ties to the earlier; low-priority hits 100,000 farther);
    // null when none is hit.
    BaseDrawingPrim *PickElements(comms::cSeg &Ray);
    // The left button went down: the first highlighted element is captured and the click is
    // consumed (Widgets::lPressed false); with none, nothing changes.
    void OnLMB();
    // Whether an element is highlighted / captured.
    bool CheckHighlight();
    bool Captured();

    comms::cMat4 Transform1 = comms::cMat4::Identity;
    comms::cMat4 Transform2 = comms::cMat4::Identity;
    comms::cMat4 Transform3 = comms::cMat4::Identity;
    comms::cMat4 GlobalTransform = comms::cMat4::Identity;
    float PrevMouseX = -1000.0f, PrevMouseY = -1000.0f; // as of the last Render
    bool Active = true;
    ClassArray<BaseDrawingPrim> Elements; // drawing and picking order
};

// The current viewer's viewing direction; -Z without a viewer.
comms::cVec3 WidgetViewDirection();

// The world length drawn Pixels long on screen at Point, measured along the camera's right
// direction; 0 when that direction projects to no length (or to one that is not finite).
float GetAbsoluteFromVisual(comms::cVec3 Point, float Pixels);
