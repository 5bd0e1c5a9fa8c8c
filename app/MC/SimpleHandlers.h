// The geometry the gizmo handles and the widget elements share: placing a unit preset mesh
// along a segment (GetLTransform), drawing one of the seven gizmo meshes (RenderObject), and
// picking meshes, spheres and triangles with a ray.
//
// Preset meshes are built along their Y axis, the body spanning y from -1 to 1 with a unit
// cross-section; GetLTransform lays that axis along the segment. Matrices use row vectors
// (p' = p x M, translation in the last row).
//
// Picks answer a distance along the ray (the ray's origin plus distance times its unit
// direction); 3.4028235e38, the largest float, means no hit. A placement whose 3 x 3 block is
// zero or not finite (a segment of length 0, a width divided by 0) is drawn as nothing and
// never hit.
//
// The seven mesh pairs are loaded once by InitPrimitives and live until the process ends.
// Main thread only (GL and unguarded globals).
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cSeg.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class StaticMesh;
namespace comms {
class cMeshConatainer;
}

// The side axes shared by every line gizmo; world Y and world Z at program start. GetLTransform
// takes Axe1 as the up hint of its modes 1 and 2.
class StrightHandlers {
public:
    static comms::cVec3 Axe1, Axe2;
};

// The gizmo meshes by kind: 0 cylinder, 1 pyramid, 2 cube, 3 sphere, 4 octahedron, 5 gear,
// 6 sector; null until InitPrimitives loaded them (a file that failed stays null).
extern comms::cMeshConatainer *sh_Cylinder, *sh_Pyramid, *sh_Cube, *sh_Sphere, *sh_Octa, *sh_Gear, *sh_Sector;
extern StaticMesh *shm_Cylinder, *shm_Pyramid, *shm_Cube, *shm_Sphere, *shm_Octa, *shm_Gear, *shm_Sector;

// The placement of a unit mesh along p0 -> p1: its Y axis along Direction (or p1 - p0) scaled
// by Length x Width x |p1 - p0|, its X and Z axes across scaled by Width x |p1 - p0|, its
// origin at p0 + Pivot x (p1 - p0). The up hint Up (null: world X for mode 0, Axe1 for modes 1
// and 2) turns the cross-section; mode 2 turns it by a further quarter turn; a negative Length
// swaps the two cross axes. A zero-length segment, or a width or length that is not finite,
// gives the zero block at p0.
comms::cMat4 GetLTransform(comms::cVec3 p0, comms::cVec3 p1, float Pivot, float Width, float Length, int Mode,
                           const comms::cVec3 *Up = nullptr, const comms::cVec3 *Direction = nullptr);

// False for a placement that draws and picks nothing: a 3 x 3 block all zero, or any entry
// not finite.
bool IsPlacement(const comms::cMat4 &M);

// Draws Mesh under M in Colour (0xAARRGGBB) with the shader "raw" and its default constants;
// nothing without the mesh, the shader, its "Color" variable or a usable placement. Culling is
// left as it is; the world matrix is the identity afterwards.
void DrawRawMesh(StaticMesh *Mesh, const comms::cMat4 &M, uint32_t Colour);

// Draws the gizmo mesh of Kind under M with back faces culled; nothing for a kind outside 0..6
// or one not loaded. Culling is off afterwards.
void RenderObject(const comms::cMat4 &M, unsigned Colour, int Kind);

// Loads the seven gizmo meshes; nothing once the cylinder is loaded, so only a missing cylinder
// makes a later call try the whole list again.
void InitPrimitives();

// The nearest face of Mesh under M: polygons of 3 or more corners fanned from their first
// corner; corners naming no position are skipped with the rest of their polygon.
float PickObject(comms::cSeg &Ray, comms::cMeshConatainer &Mesh, const comms::cMat4 &M);
// The gizmo mesh of Kind; kind 3, kinds outside 0..6 and meshes not loaded pick the sphere
// around M's origin with radius |(1, 1, 1) x M - (0, 0, 0) x M|.
float PickObject(comms::cSeg &Ray, const comms::cMat4 &M, int Kind);
// The distance to the ray's point nearest Centre, when that point lies strictly within Radius.
float PickSphere(comms::cSeg &Ray, comms::cVec3 Centre, float Radius);
// The triangle's hit, through RayTri (edges widened by a band of 0.001; a hit behind the origin
// answers a negative distance).
float PickTri(comms::cSeg &Ray, comms::cVec3 a, comms::cVec3 b, comms::cVec3 c);
