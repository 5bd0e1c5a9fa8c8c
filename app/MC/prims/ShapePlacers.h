// The widget schemes that place simple shapes: SheetPlacer a flat rectangle (centre, normal,
// two in-plane axes, width and height), SpherePlacer a sphere (centre, radius) and
// CylinderPlacer a tapered, possibly elliptical cylinder between two points. Each makes its
// handles once, in its constructor, and reads them back in Process; none uses the scheme's
// working or global transforms.
//
// Guarantees: the cylinder's handle stretch stays in (0, 1], and GetTransform answers a finite
// matrix for any radii and length (radii are taken at no less than 0.01); a sheet of size 0
// keeps its size under a corner drag. Handles are owned by the scheme's element array; a
// handle pointer is null only when memory ran out. Main thread only.
#pragma once

#include "app/MC/prims/WidgetsScheme.h"

class ArrowPrim;
class BoundSpherePrim;
class CubePrim;
class PassiveLineConnector;
class RingRadiusPrim;

class SheetPlacer : public WidgetsScheme {
public:
    SheetPlacer();
    SheetPlacer(const SheetPlacer &) = delete;
    SheetPlacer &operator=(const SheetPlacer &) = delete;

    // Stores the sheet and lays the handles out around it; the normal arrows show only while
    // |n . view| < 0.95.
    void SetParams(comms::cVec3 c, comms::cVec3 n, comms::cVec3 a, comms::cVec3 b, float w, float h);
    // Moves, scales by a corner (aspect kept) or sets one extent by an edge cube, then SetParams.
    void Process() override;

    comms::cVec3 Center = comms::cVec3::Zero;
    float Width = 0.0f, Height = 0.0f;
    comms::cVec3 Normal = comms::cVec3::AxisY;
    comms::cVec3 AxisA = comms::cVec3::AxisX, AxisB = comms::cVec3::AxisZ;

    BoundSpherePrim *CenterSphere = nullptr;
    // (-,-), (+,-), (-,+), (+,+) in (first axis, second axis).
    BoundSpherePrim *Corners[4] = {};
    // +first, -first, -second, +second, each with its arrow.
    CubePrim *EdgeCubes[4] = {};
    ArrowPrim *EdgeArrows[4] = {};
    // +normal, -normal.
    ArrowPrim *NormalArrows[2] = {};
    PassiveLineConnector *Lines[10] = {};
};

class SpherePlacer : public WidgetsScheme {
public:
    SpherePlacer();
    SpherePlacer(const SpherePlacer &) = delete;
    SpherePlacer &operator=(const SpherePlacer &) = delete;

    // The centre sphere at c, the ring radius r, then Process.
    void SetParams(comms::cVec3 c, float r);
    // Centre and radius from the handles; the arrows stand at 1.5 x the radius.
    void Process() override;

    comms::cVec3 Center = comms::cVec3::Zero;
    float Radius = 50.0f;

    BoundSpherePrim *CenterSphere = nullptr;
    RingRadiusPrim *Ring = nullptr;
    ArrowPrim *Arrows[3] = {}; // X, Y, Z
    PassiveLineConnector *Lines[3] = {};
};

class CylinderPlacer : public WidgetsScheme {
public:
    CylinderPlacer();
    CylinderPlacer(const CylinderPlacer &) = delete;
    CylinderPlacer &operator=(const CylinderPlacer &) = delete;

    // Stores the shape, re-derives the side axes (unit, perpendicular to the axis) and lays
    // the handles out. A cylinder shorter than 0.2 (r0 + r1) l keeps its end handle that far
    // from its start (the handle stretch); a zero-length one keeps the stretch at 1.
    void SetParams(comms::cVec3 p0, comms::cVec3 p1, float r0, float r1, float s0, float s1);
    // Ends, radii, cross-section scales and turn, uniform scaling and length from the handles.
    void Process() override;
    // M x taper x scaling(s0, 1, s1) x the placement of the unit shape (y from -1 at p0 to +1
    // at p1, radius 1) onto the cylinder. Radii below 0.01 are taken as 0.01.
    comms::cMat4 GetTransform(const comms::cMat4 &M) const;

    comms::cVec3 P0 = comms::cVec3::Zero, P1 = comms::cVec3(0, 50, 0);
    float R0 = 20.0f, R1 = 20.0f;
    comms::cVec3 Side1 = comms::cVec3::AxisZ, Side2 = comms::cVec3::AxisX;
    float S0 = 1.0f, S1 = 1.0f;
    float HandleStretch = 1.0f;

    BoundSpherePrim *StartSphere = nullptr, *EndSphere = nullptr;
    RingRadiusPrim *StartRing = nullptr, *EndRing = nullptr, *MiddleRing = nullptr;
    CubePrim *SectionCubes[2] = {};
    BoundSpherePrim *SideSpheres[2] = {};
    ArrowPrim *SideArrows[2] = {};
    ArrowPrim *AxisArrow = nullptr;
    CubePrim *MiddleCube = nullptr, *FarCube = nullptr;
    PassiveLineConnector *Lines[5] = {};

private:
    float LargerScale() const { return S0 > S1 ? S0 : S1; }
};
