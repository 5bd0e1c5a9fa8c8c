// The camera, light and view-mode operations that the navigation drags, the navigation row and
// the View and Textures menus call. They keep no state of their own: they change the viewer,
// the light vector, the options and the interface statics (PenInterface::isOrthoCamera,
// ShadeMode, the members below). Main thread only.
#pragma once

#include "comms/core/cVec3.h"

// Which texture view the colour texture preview shows (0, 1 or 2).
extern int CurTexView;

// Moves the free viewer by the screen delta (dx, -dy): type 0 tumbles, 1 tracks, 2 dollies;
// any other type, or no free viewer, does nothing.
void MoveCamera(float dx, float dy, int type);
// The current viewer's field of view changes by a third of a degree per unit of -delta,
// stopping at 1 and 179 degrees. Nothing without a viewer.
void ChangeFov(int delta, int);
// Turns the light vector v by a screen delta in pixels, keeping its length; the direction
// never turns further back than a z of 0.3 before the last normalisation.
void MoveLight(comms::cVec3 &v, int dx, int dy);
// The length of v (the light's brightness) changes by delta/256 within 0.1..2; the direction
// stays.
void MoveLightBright(comms::cVec3 &v, int delta, int);
// AppOptions::LightAmbient changes by delta/256 within 0..1.
void MoveLightAmbient(int delta, int);
