// What the gizmo placers (the box placer and the sheet, sphere and cylinder placers) share:
// making a handle in its colour inside the scheme that owns it, the guide lines between two
// handles, an arrow laid out with the visible grid step as its snap step, a test over a group
// of handles, and the smallest size a placer lets a dragged extent reach.
//
// Handles are owned by the scheme's element array; the pointers these functions answer stay
// valid as long as the scheme. Main thread only.
#pragma once

#include "app/MC/prims/WidgetElements.h"

#include <cstdint>
#include <initializer_list>

// A new handle of kind T in Colour (0xAARRGGBB), appended to s's elements (drawing and pick
// order is creation order). Null when memory ran out.
template <class T> T *AddHandle(WidgetsScheme &s, uint32_t Colour) {
    T *e = new T;
    e->Color = Colour;
    if (s.Elements.Add(e) < 0) {
        delete e;
        return nullptr;
    }
    return e;
}

// A thin guide line from First to Second in the guide colour 0xFFA0A000; null as AddHandle.
PassiveLineConnector *AddGuideLine(WidgetsScheme &s, BaseDrawingPrim *First, BaseDrawingPrim *Second);

// Direction, length and the snap step of Shift and Ctrl drags (the visible grid step, read at
// every layout so that a changed grid applies at once).
void LayOutArrow(ArrowPrim &Arrow, const comms::cVec3 &Direction, float Length);

// Whether any of the handles (null entries skipped) is captured.
bool AnyCaptured(std::initializer_list<const BaseDrawingPrim *> Handles);

// The smallest extent a drag may leave: 1e-4 of the largest extent, and never below 1e-4
// units, so that ratios of extents stay finite and the placed transforms invertible.
float ExtentFloor(float Largest);
