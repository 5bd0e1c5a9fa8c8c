// Curved surface patches made from a polygon's corners and corner normals: a bicubic patch over
// a quad (BezierPatch) and a cubic point-normal triangle (NPatch). Plain values, filled by
// create and evaluated by get; any thread may evaluate a patch once it is made.
#pragma once

#include "comms/core/cVec3.h"

// A point a third of the way (0.334) from A toward B, moved into the tangent plane at A (N is
// normalised first).
comms::cVec3 GetNPMid(comms::cVec3 A, comms::cVec3 B, comms::cVec3 N);
// The two inner control points of the edge A-B: GetNPMid from each end.
void Create2P(comms::cVec3 A, comms::cVec3 NA, comms::cVec3 B, comms::cVec3 NB, comms::cVec3 &outA,
              comms::cVec3 &outB);
// Makes n perpendicular to d (d normalised first), then normalises n.
void CorrectN(comms::cVec3 &n, comms::cVec3 d);
// Kept for the frame routine; does nothing.
void TestBezier();

// The cubic Bernstein weights at t, those of BezierPatch::get.
void Bernstein(float t, float B[4]);

// A bicubic patch over a quad; control points are relative to Origin, row-major (4 * row +
// column, column along u, row along v). Corners: CP[0] (0, 0), CP[3] (1, 0), CP[12] (0, 1),
// CP[15] (1, 1).
class BezierPatch {
public:
    comms::cVec3 Origin;
    comms::cVec3 CP[16];

    // P1 is the corner at u = 1, P2 at v = 1 and P3 the corner opposite P0; N0..N3 their normals.
    void create(comms::cVec3 P0, comms::cVec3 N0, comms::cVec3 P1, comms::cVec3 N1, comms::cVec3 P2,
                comms::cVec3 N2, comms::cVec3 P3, comms::cVec3 N3);
    comms::cVec3 get(float u, float v) const;
    // Each interior control point becomes the mean of its four grid neighbours.
    void Smooth();
};

// A cubic point-normal triangle: u weights the second corner, v the third, 1 - u - v the first.
class NPatch {
public:
    comms::cVec3 Unused;
    comms::cVec3 B300, B030, B003;
    comms::cVec3 B210, B120, B021, B012, B102, B201;
    comms::cVec3 B111;

    void create(comms::cVec3 P0, comms::cVec3 N0, comms::cVec3 P1, comms::cVec3 N1, comms::cVec3 P2,
                comms::cVec3 N2);
    comms::cVec3 get(float u, float v) const;
    // The flat triangle's point.
    comms::cVec3 getL(float u, float v) const;
};

// Holds nothing; get1D is the cubic Bezier point of a, b, c, d at t.
class BezierPatch2 {
public:
    void create(comms::cVec3, comms::cVec3, comms::cVec3, comms::cVec3, comms::cVec3, comms::cVec3, comms::cVec3,
                comms::cVec3) {}
    static comms::cVec3 get1D(float t, comms::cVec3 a, comms::cVec3 b, comms::cVec3 c, comms::cVec3 d);
};
