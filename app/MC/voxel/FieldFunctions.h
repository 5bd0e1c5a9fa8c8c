// The field functions of the volume brushes: for a sample position in the object's voxel
// coordinates, the density a brush wants there, 0.5 on the surface, more inside, less outside
// (the shape engine clamps to 0 .. 1 and counts a value that is not a number as 0). Each reads
// its parameters from the globals of its family (VoxOpParams.h and below), which the brush
// operations (VolumeBrushes.h) fill before the shape runs. Distances use FastInvSqrt.h.
//
// Threads: the fields run on the shape engine's workers and only read their globals, the pen
// state and (grow and copy fields) densities that do not change during the shape. The setters
// of the globals, FindNZWeight and the pen state run on the main thread.
//
// The pen's current shape (GeneralPen::CurrentShapePtr) may be null: then the base shape's
// weight 1 is used.
#pragma once

#include "app/MC/voxel/VoxOpParams.h"
#include "comms/core/cList.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

// ---- spheres and capsules
// 0.5 + 0.5 (1 - |p - vo_SphereCenter|^2 / vo_SphereRadius2) / vo_Border (vo_Border = B / r).
float GetSphereValue(const comms::cVec3 &p);
// The same field of the sphere at c given explicitly (R2 its squared radius, B its border), for
// passes that merge many spheres at once on the workers.
// The field at squared distance D2: each step rounds monotonically, so a nearer point never
// gets less.
inline float SphereValueOfSq(float D2, float R2, float B) { return 0.5f + 0.5f * (1.0f - D2 / R2) / B; }
inline float SphereValueAt(const comms::cVec3 &p, const comms::cVec3 &c, float R2, float B) {
    return SphereValueOfSq((p - c).LengthSq(), R2, B);
}
// FieldBounds of that sphere.
bool SphereBoundsAt(const comms::cVec3 &Min, const comms::cVec3 &Max, const comms::cVec3 &c, float R2, float B,
                    float &Lo, float &Hi);
// The tapered capsule of the segment globals: 0.5 + (R(t) - |q|) / vo_Border.
float GetSphereSegValue(const comms::cVec3 &p);
// The same around the stroke's cubic path (SurfaceModificator::GetDVToRode), t in -1 .. 2 and
// the radius at least 0.1.
float GetSphereSegValue1(const comms::cVec3 &p);
// A soft union of spheres of radius SpRd[0] around SpPts; 0 without a radius.
float GetSphereSegValue3(const comms::cVec3 &p);
extern comms::cList<comms::cVec3> SpPts;
extern comms::cList<float> SpRd;

// Bounds Lo <= f <= Hi of what field fn computes at every point of the box Min .. Max, rounding
// and FastInvSqrt's error included, so that a cell wholly at 1 and above or at 0 and below can be
// settled without evaluating it; false for a field without known bounds (all but
// GetSphereValue and GetSphereSegValue) or with parameters that are not finite.
bool FieldBounds(VoxFieldFunc fn, const comms::cVec3 &Min, const comms::cVec3 &Max, float &Lo, float &Hi);

// ---- growth: this object's own density (vo_Curr) read at a displaced point, / 65535 and
// complemented when vo_Sub; 0 without vo_Curr
// By the trajectory's sharp voxel displacement x DeepDegree x vo_SegR1 (negated unless
// soc_Subtract), read from the undo copies while gpv_UseBackup.
float GetGrowPenValue(const comms::cVec3 &p);
// By the accumulated displacement x 0.33.
float GetGrowPenValue1(const comms::cVec3 &p);
// The two above with the displacement scaled by GetScreenModulator2 at p in world space.
float GetGrowPenValueM(const comms::cVec3 &p);
float GetGrowPenValueM1(const comms::cVec3 &p);
// Along n(t) by a bell of the stroke radius, always from the undo copies.
float GetGrowValue(const comms::cVec3 &p);

// ---- copies of the visible objects inside the capsule
// The clamped capsule factor x the through-density of p in world space / 65535.
float GetCopySphereSegValue(const comms::cVec3 &p);
// The capsule factor x (1 - through-density / 65535), for subtracting.
float GetCopySphereSegValueI(const comms::cVec3 &p);

// ---- the segment brush with the pen's profile
// A slab under the pen profile, lateral and slab ramps of vo_SegBorder; the slab is limited by
// the drawing surface (cVoxelTool_Services::GetSSDist) while vo_PlaneLimit.
float GetSegValue(const comms::cVec3 &p);
// A slab symmetric about the surface, soc_Extra deeper on both sides.
float GetSegValueDbl(const comms::cVec3 &p);

// ---- the plane brush: (value, weight) inside the sphere vo_SphereCenter, vo_SphereRadius2;
// the value ramps over 4 voxels across the plane through the centre with normal vo_Normal.
comms::cVec2 GetPlaneValue(const comms::cVec3 &p);

// ---- the filled-rectangle fields: the drawing surface's signed distance d and the selection
// outline's signed weight at p's screen position
float PaintSimplePlane(const comms::cVec3 &p);
float PaintConePlane(const comms::cVec3 &p);
float PaintRoundedPlane(const comms::cVec3 &p);
extern float vo_Thickness, vo_Mod, vo_BordScale, vo_xCoef, vo_yCoef;
// Limits the three fields above to at most 0.5 - 0.25 d.
extern bool vo_EnableBackPlane;

// ---- screen-space modulation by the pen's material, stencil and pen texture: 1 without any.
// p in the current object's voxel coordinates (CurVObj's transform to world space; none
// without a current object). Second, when not null, is sampled as well and blended (cube
// mapping). Sharp: clamp(4 m - 2, 0, 1).
float GetScreenModulator(const comms::cVec3 &p, const comms::cVec3 *Second, bool Sharp);
// The same for a point already in the space of the installed projection; sharp clamps to -1 .. 1.
float GetScreenModulator2(const comms::cVec3 &p, const comms::cVec3 *Second, bool Sharp);
// True when neither a stencil nor a pen texture is set, so the modulators are 1 everywhere.
bool ScreenModulatorIsOne();

// ---- falloffs
// pow(max(0, 1 - x), 8 Falloff^2).
float TransformFalloff2(float x);
// 0 above 0.2, else 0.75 exp(-50 x).
float getK(float x);
// A sine step from 0 at x = 0.5 - pi / 4 to 1 at x = 0.5 + pi / 4.
float FTrim(float x);

// Moves p (voxel coordinates, n its surface normal) to a point nearby whose screen projection
// lies inside the selection outline (GeneralPen::GetSelWeightSigned > 0), trying ever wider
// circles; after 1500 misses p is left as it was. Main thread (it draws random numbers).
void FindNZWeight(comms::cVec3 &p, comms::cVec3 n);
