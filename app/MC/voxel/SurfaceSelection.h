// The freeze mask and the selections of voxel objects in surface mode: the globals that carry
// their parameters into the per-pass functions and kernels, and those functions. The entry
// points themselves are members of VolumeObject (VolumeObject.h) and PickedPool (PickedPool.h).
//
// - Freeze: every cell vertex keeps a 16-bit value F (0 free, 65535 frozen) and a normal of
//   length 1 + F / 65535, the form in which the renderer reads it back (F = (length - 1) x
//   65535, rounded). The freeze smoothing and the selection smoothing scale by 2^-16 instead,
//   as their kernels always have; the two lengths differ by less than 2e-5.
// - Selection: a soft weight per pool entry (65536 fully selected, more where the pen's
//   modulator passes 1), shown as the normal's length 1 + W / 65536 in every cell vertex list.
// - The pen's shape may be missing (GeneralPen::CurrentShapePtr null): its weight is then 1.
// - Bad arguments (points or radii that are not finite) change nothing.
// Main thread only; the freeze kernel runs on the pick pool's workers and only reads the
// globals and writes the vertex it is given.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

#include <cmath>
#include <cstdint>

class PickedPool;
class VolumeObject;
struct MCVertex;

// ---- freeze brush and freeze smoothing
extern float vo_FrDegree; // strength, 1 at start
extern bool vo_InvFreeze; // remove freeze instead of adding it
extern bool vo_AddFreeze; // accumulate gradually instead of raising to a ceiling
extern comms::cVec3 frPos; // the unmirrored centre of the symmetric freeze brush

// The freeze brush kernel on v (the other two lists are not read): the brush sphere
// vo_SphereCenter, vo_SphereRadius2 (the radius) in the frame vo_T, vo_B, vo_N. Writes only
// v->Freeze; the pick pool rebuilds the normal after it.
void MarkSurfFreeze(MCVertex *v, MCVertex *Backup, MCVertex *Initial);
// The per-pass functions of the symmetric freeze brush and freeze smoothing, on LastUsedVO.
void SurfFreezeOp(const comms::cMat4 &m);
void SurfFreezeSmoothOp(const comms::cMat4 &m);

// ---- selections
// The most cells one pass of a segment selection may work; 10,000,000 at start.
extern int maxcosteps;
extern comms::cVec3 vo_SegPos2;
extern PickedPool *vo_PP;
extern comms::cMat4 *vo_MM;
extern int vo_Mode, vo_SubMode;
extern bool vo_SetFreeze;
extern int vo_Idx;          // the pass counter of the symmetric selections
extern comms::cVec3 vo_Res; // the pivot of the unmirrored pass

// The per-pass functions of the symmetric selections and the rectangle extrude, on LastUsedVO.
// The first pass (vo_Idx 0) writes the caller's frame and keeps its pivot in vo_Res.
void global_CreateSegSelection(const comms::cMat4 &m);
void global_CreateRectSelection(const comms::cMat4 &m);
void global_ExtrudeSurfInRectSymm(const comms::cMat4 &m);

// Shows the pool's selection on the cell normals: each occurrence's vertex gets length 1 + a
// (a = W / 65536). Answers the mean position weighted by b = a / (a^4 + 0.001), which favours
// lightly selected vertices; Centre (when given) gets the mean weighted by a. A sum whose
// weights total 0 is answered unscaled.
comms::cVec3 ShowPoolSelection(PickedPool &Pool, comms::cVec3 *Centre);
// World units per screen pixel at the paint mesh's last pick, along the viewer's right vector,
// into vo_BordScale (FieldFunctions.h); left as it was when the two points project onto one
// pixel position or not at all. Reads the current world-view-projection matrix.
void ComputeBordScale();

// ---- shared steps
// v scaled to the given length in double precision (the freeze lengths must decode exactly);
// a zero vector stays zero.
inline void ScaleNormalTo(comms::cVec3 &v, double Length) {
    const double l2 = double(v.LengthSq());
    if (l2 > 0) {
        v *= float(Length / std::sqrt(l2));
    }
}
// Truncated into 0 .. 2^32 - 1; not a number gives 0.
inline uint32_t SatU32(double v) {
    if (!(v > 0)) {
        return 0;
    }
    return v >= 4294967295.0 ? 4294967295u : uint32_t(v);
}
// All three coordinates finite.
inline bool FinitePoint(const comms::cVec3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
// Clamped into 0 .. 1; not a number gives 0.
inline float Clamp01(float t) { return t > 0 ? (t < 1 ? t : 1.0f) : 0.0f; }
// The cells whose freeze or selection values a smoothing of the sphere (c, R) reads, per axis
// trunc(floor((c - R - 4) / 8) - 2) .. trunc(floor((c + R + 4) / 8) + 2); false (nothing to
// visit) when c or R is not finite, R is negative or the range passes 2^20 cells on an axis.
bool SmoothingCellRange(const comms::cVec3 &c, float R, int Lo[3], int Hi[3]);
