// Generators of simple parametric shapes as vertex and triangle streams: sphere patches,
// hemispheres and truncated cones. Each lays its vertices out as a grid of (Rows + 1) x
// (Columns + 1), row by row, the last column at the end of the turn (a full turn repeats the
// first column there, closing the seam), and emits 2 x Rows x Columns triangles. With action
// ShapeCountVertices or ShapeCountTriangles a generator only answers the count, so that a
// caller can size its buffers first; any other action generates and answers 1.
//
// Rows or Columns below 1 are refused: the answer is 0 and no callback runs. A null callback
// is skipped. Main thread only (the callbacks are plain functions).
#pragma once

#include "app/render/mShapes.h"

// Azimuth u from AzimuthStart to AzimuthEnd over the columns, polar angle v from PolarStart to
// PolarEnd over the rows: vertex (cos u sin v, sin u sin v, cos v) x Radius. The texture
// coordinates project the patch onto a disc of radius 0.5 around (0.5, 0.5), turned by
// AzimuthShift and with the polar angle moved by PolarShift.
int CreateSpherePatch(int Rows, int Columns, float Radius, float AzimuthStart, float AzimuthEnd, float PolarEnd,
                      float PolarStart, ShapeVertexCallback OnVertex, ShapeTriangleCallback OnTriangle,
                      ShapeAction Action, float AzimuthShift, float PolarShift);
// The upper half sphere: a full turn, polar angle from the equator (pi / 2) to the pole (0).
int CreateHemisphere(int Rows, int Columns, float Radius, ShapeVertexCallback OnVertex,
                     ShapeTriangleCallback OnTriangle, ShapeAction Action, float AzimuthShift, float PolarShift);
// A cone around the z axis from the base (z = 0, BaseRadius) to the top (z = Height,
// TopRadius); texture u runs 0..1 around, v from 1 at the base to 0 at the top.
int CreateCone(int Rows, int Columns, float Height, float TopRadius, float BaseRadius, ShapeVertexCallback OnVertex,
               ShapeTriangleCallback OnTriangle, ShapeAction Action);
// Generates nothing; answers 0 for every action.
int CreateIcosahedron(ShapeVertexCallback OnVertex, ShapeTriangleCallback OnTriangle, float Radius, int Level,
                      bool Flag, ShapeAction Action);
