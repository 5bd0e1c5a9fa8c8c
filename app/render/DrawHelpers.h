// Overlay drawing for tools and debug views: lines, circles and curves on screen or projected
// from the scene, an arrow, and a shaded sphere marker. Lines go through the primitive
// batcher; the sphere draws one of two unit-sphere meshes (8 and 20 segments) with the
// "sphere" shader, both made on first use and kept. The width arguments of lines, circles
// and curves are accepted and change nothing. Operations that turn depth testing of batched
// primitives off leave it off. Main thread, inside a frame.
#pragma once

#include "app/core/DynArray.h"
#include "comms/core/cVec3.h"

class StaticMesh;

struct Vector2D {
    float x = 0, y = 0;
};

struct DrawHelpers_Services {
    // The scene light direction in viewer axes (the first light of the options).
    // Default: straight into the screen, (0, 0, 1).
    static comms::cVec3 (*LightDirection)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// Screen lines flush at once; scene lines stay in the batch.
void DrawThickLine(float x1, float y1, float x2, float y2, unsigned int c1, unsigned int c2, float Width);
void DrawThickLine(comms::cVec3 p1, comms::cVec3 p2, unsigned int c1, unsigned int c2, float Width);
// A screen circle of max(8, r) segments (capped); nothing for a radius that is not a finite
// positive number.
void DrawThickCircle(float cx, float cy, float r, unsigned int Color, float Width);
// A scene circle of 32 segments about Axis (unit length, or zero for the screen plane).
void DrawThickCircle(comms::cVec3 Centre, comms::cVec3 Axis, float r, unsigned int Color, float Width);
void DrawThickCurve(DynArray<Vector2D, 15> &Points, unsigned int Color, float Width);
void DrawThickCurve(DynArray<comms::cVec3, 15> &Points, unsigned int Color, float Width);
// Shaft from (x1, y1) in c1 to the tip (x2, y2) in c2 with a head 4t long and 4t wide; a
// zero-length arrow draws its shaft only.
void DrawThickArrow(float x1, float y1, float x2, float y2, unsigned int c1, unsigned int c2, float t);
void DrawCoolSphere(comms::cVec3 Centre, float Radius, unsigned int Color, bool Fine);
// A sphere whose projected radius is Pixels.
void DrawCoolScreenSphere(comms::cVec3 Centre, float Pixels, unsigned int Color);

// The sphere generator's callbacks while a sphere mesh is filled; nothing while su_pMesh is null.
extern StaticMesh *su_pMesh;
extern int su_Vert;
extern int su_Poly;
void uPutVert(float x, float y, float z, float u, float v);
void uPutPoly(int a, int b, int c);
