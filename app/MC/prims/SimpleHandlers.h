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

#include "app/reflection/BaseClass.h"
#include "comms/core/cMat4.h"
#include "comms/core/cSeg.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class StaticMesh;
namespace comms {
class cMeshConatainer;
}

// The two-ended line gizmo of the voxel tool (its member SHandler): a segment Pivot1 -> Pivot2
// with handles that move (Mode 0), rotate (1) or scale (2) what the tool edits. A drag or a
// number typed into the panel builds DeltaTransform; Transform = StartTransform x
// DeltaTransform is the gizmo matrix the tool reads, committed into StartTransform at the first
// frame the left button is up. In LineMode only the line and its ends show, as an arrow.
//
// The side axes Axe1, Axe2 are shared by every instance (world Y and Z at program start, random
// after each construction) and kept orthonormal to the line while a gizmo is active.
// Render picks, drags and draws once per frame; OnClick takes the left-button presses. A typed
// DirScale or OvrScale of 0 or not finite counts as 1 (it would make Transform singular).
// Main thread only.
class StrightHandlers : public BaseClass {
public:
    StrightHandlers();
    PELM_CLASS_BASICS(StrightHandlers)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    // Every bit while PresetFlag is set; when Active 0x40 in line mode, else 0x40 + (1 << Mode);
    // 0x400 (only the separator) when not Active.
    unsigned int GetClassMask() override;
    // The coordinates of Pivot1, Pivot2 and AbsMove show without captions.
    const char *GetElementView(int Index, const char *LocalName) override;
    // Also takes the coordinates under the names of earlier builds ("$Pivot1.x").
    bool Load(xmlQuote &Node, void *Data, ErrorPager *Errors, void *Extra = nullptr) override;

    // Transform, StartTransform and DeltaTransform become the identity.
    void InitTransform();
    // The numeric entries take their initial values.
    void InitNumInput();
    // Pivot1 = Start, Pivot2 = Start + unit(Direction) x Length, side axes from the viewer.
    void SetEnds(comms::cVec3 Start, comms::cVec3 Direction, float Length);
    void ResetAxis12();
    // Unless Changed, the line gets its length (GizmoLength, or about 2.5 x GizmoLength pixels
    // with ScreenBased; the previous length where the screen scale is 0, behind the eye or not
    // finite); the side axes are made orthonormal to the line.
    void NormalizeLength();
    // The line along a world axis, signed like the line's current component on it.
    void ToX();
    void ToY();
    void ToZ();
    // True when the gizmo took the press: the mode button cycles Mode, a handle or an end
    // starts a drag. False when not Active or nothing is hot.
    bool OnClick();
    // Nothing but dropping a drag while not Active; else commits, drags, hovers and draws.
    void Render();
    // Composes the numeric entries into DeltaTransform; D the unit line direction, E the unit
    // second side direction.
    void ApplyNumInput(comms::cVec3 D, comms::cVec3 E);

    int Mode = 0;
    int DragHandle = -1;
    int HotHandle = 0;
    comms::cVec3 GrabPoint{0, 0, 0};
    comms::cVec3 DragStart{0, 0, 0};
    comms::cMat4 DeltaTransform = comms::cMat4::Identity;
    comms::cMat4 StartTransform = comms::cMat4::Identity;
    comms::cMat4 Transform = comms::cMat4::Identity;
    comms::cVec3 Pivot1{10, 10, 20};
    comms::cVec3 Pivot2{30, 50, 60};
    bool Changed = false;
    bool Active = false;
    bool LineMode = false;
    bool PresetFlag = false;
    float GizmoLength = 100;
    bool ScreenBased = false;
    bool ApplyToPivot2 = false;
    float DirectShift = 0;
    comms::cVec3 AbsMove{0, 0, 0};
    float Spin = 0;
    float Rotation = 0;
    float Pitch = 0;
    float DirScale = 1;
    float OvrScale = 1;

    // The side axes shared by every line gizmo; GetLTransform takes Axe1 as the up hint of its
    // modes 1 and 2.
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
