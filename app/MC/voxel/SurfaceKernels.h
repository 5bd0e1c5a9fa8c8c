// The vertex kernels of the surface-mode brushes: each computes the new position of one surface
// vertex of a voxel object (object space) from the brush globals below, which the operation that
// chose it (SurfaceBrushes.h, the voxel tool's transform mode) wrote first. The pick pools run
// them (CellPickPool.h, PickedPool.h); the forms are those of PickedPool.h.
//
// - A kernel reads only the globals, the pen state, TMaster and its own vertex, and writes only
//   its own vertex and vertex target, so the pools may run it on many threads at once. The two
//   averaging kernels add into shared sums: run them through ApplyAveragingPrepass, which gives
//   each block of entries its own sums (AveragingSink) and adds the blocks up in order.
// - A kernel whose gate fails leaves the vertex as it is: a missing pen shape where a gate needs
//   one, a failed facing test, a vertex outside the brush, a zero inflate amount. Kernels that
//   read the pen shape without such a gate take the weight 1 when there is none.
// - Trajectory kernels without a vertex target (a cell's target list shorter than its vertex
//   list) work from a fresh target that is not kept.
// - Nothing is reported.
#pragma once

#include "app/MC/voxel/PickedPool.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

#include <algorithm>
#include <cmath>

// ---- the brush globals of the surface operations and kernels (besides VoxOpParams.h:
// vo_SphereCenter, vo_SphereRadius2, vo_Norm, vo_Summ, vo_Weight, vo_LocViewDir, vo_T, vo_B,
// vo_N and the held centres vo_SpPos1, vo_SpR1, vo_SpPos2, vo_SpR2)
extern float vo_PlDisp;   // plane offset along vo_Norm; in units of the radius for the dab kernels
extern float vo_PlDeg;    // fraction of the height over the plane one step removes
extern bool vo_PlSign;    // vo_PlDisp > 0
extern float vo_Sign;     // +1 or -1: the side of the plane that is worked
extern float vo_SigDisp;  // push strength of the plane kernel's push form (0: flatten); set by the voxel tool
extern float vo_FlSm;     // flatten smoothness of the plane-cut kernel; set by the voxel tool
extern comms::cVec3 vo_Dir; // unit axis of the clay brush without a shape (zero for none)
extern float vo_Length;   // that axis's length before scaling
extern float vo_dd_len;   // signed displacement length of the distortion brushes
extern float vo_dd_f;     // shrink strength
extern comms::cVec3 vo_dd, vo_dd_norm; // displacement vector and its unit direction
// The move brush's copies, one entry per pass of MakeSymmOpVO (the identity and up to seven mirrors).
constexpr int VoxMoveCopies = 8;
extern int vo_na;
extern comms::cVec3 vo_Ta[VoxMoveCopies], vo_Na[VoxMoveCopies], vo_Ba[VoxMoveCopies], vo_dda[VoxMoveCopies],
    vo_SphereCenterA[VoxMoveCopies];
extern bool vo_Additive;  // the move kernel adds to the current position instead of the pick position
// Held for the symmetric passes: the plane brush's radius, direction and smoothing degree, the
// distortion's radius and method.
extern float vo_dis_R, vo_SmDeg;
extern comms::cVec3 vo_GDir;
extern int vo_DrawMethod;
// The layered clay kernel's profile: 0 plain, 1 ridged by SinModulator, 2 random grain.
extern int ClayProfile;
extern float SinModulator;
// The voxel tool's transform mode: piece matrices and cut normals, index for index.
extern comms::cList<comms::cMat4> TrMat;
extern comms::cList<comms::cVec3> TrNorm;

// ---- the shared terms
namespace vsk {
// (65535 - F) / 65535: 0 for a fully frozen vertex.
inline float FreezeFactor(unsigned short F) { return float(65535 - F) / 65535.0f; }
// The same divided in double precision, times a.
inline float Frozen(float a, unsigned short F) { return float(double(a) * double(65535 - F) / 65535.0); }
inline float Clamp1(float u) { return std::min(1.0f, std::max(-1.0f, u)); }
inline float Sat(float u) { return std::min(1.0f, std::max(0.0f, u)); }
// The current pen shape at (clamp(u), clamp(w)); 1 without a shape.
inline float ShapeWeight(float u, float w) {
    BasicPenShape *s = GeneralPen::CurrentShapePtr;
    return s != nullptr ? s->GetWeight(Clamp1(u), Clamp1(w), 0.0f) : 1.0f;
}
// pow(max(0, g), 8 Falloff^2) in double precision while the falloff is above 0, else 1.
inline float FalloffPower(float g) {
    const double k = double(GeneralPen::Falloff);
    return k > 0 ? float(std::pow(std::max(0.0, double(g)), 8.0 * k * k)) : 1.0f;
}
// 1 for a kept normal nv facing against n by 1/15 or more, 0 for one facing along n.
inline float Facing(const comms::cVec3 &n, const comms::cVec3 &nv) { return Sat(-15.0f * comms::cVec3::Dot(n, nv)); }
} // namespace vsk

// ---- sphere plane kernels
// The clay brush without a pen shape: pulls the worked side toward the plane through vo_SphereCenter
// shifted by vo_PlDisp; the freeze scales only that shift.
void GetSpherePlaneValueAbsSimple(VLink &v, unsigned short F);
void GetSpherePlaneValueAbs(VLink &v);
// The plane brush (flatten, or push with vo_SigDisp); nothing without a pen shape.
void GetSpherePlaneValue(VLink &v, unsigned short F);
// The clay brush with a pen shape; nothing without one.
void GetClayValue(VLink &v, unsigned short F);
void GetSpherePlaneValue4(const comms::cVec3 &p, comms::cVec3 &x);

// ---- trajectory target kernels (ApplyToPickPoolTM gives the vertices their targets)
void GetSpherePlaneValueAbsSimpleClay(VLink &v, unsigned short F);
void GetSpherePlaneValueAbsSimpleMud(VLink &v, unsigned short F);
void GetSpherePlaneValueAbsSimpleClaw(VLink &v, unsigned short F);
void GetSpherePlaneValueAbsSimpleN(VLink &v, unsigned short F);
void GetSpherePlane(VLink &v, unsigned short F);

// ---- trajectory dab kernels: the sphere-plane step once per dab of TMaster, in stroke order
void GetSpherePlaneValueAbsSimpleClay2(VLink &v, unsigned short F);
void GetSpherePlaneValueAbsSimpleClay21(VLink &v, unsigned short F);
// The freeze scales only the plane's offset here too.
void GetSpherePlaneValueAbsSimpleClay3(VLink &v, unsigned short F);

// ---- displacement kernels (extrude and inflate)
void GetSphereDistValue(VLink &v, unsigned short F);
void GetSphereDistValueExtr(VLink &v, unsigned short F);
void GetSphereDistValueExtr2(VLink &v, unsigned short F);
void GetSphereDistValueExtr3(VLink &v, unsigned short F);
void GetInflate(VLink &v, unsigned short F);
void GetInflateA(VLink &v, unsigned short F);

// ---- move, shrink, transform
// The pick position (vo_Additive: the position) plus every move copy's weighted displacement.
void GetSphereDistValue2(const comms::cVec3 &p, comms::cVec3 &x, unsigned short F);
// Scales the offset from vo_SphereCenter (vo_SphereRadius2 holds the squared radius here).
void GetShrinkValue(const comms::cVec3 &p, comms::cVec3 &x, unsigned short F);
// Blends the pick position toward the weighted mean of its TrMat copies by W / 65536; keeps the
// pick position when no piece contributes.
void GetSurfTransp(const comms::cVec3 &p, comms::cVec3 &x, unsigned int W);

// ---- averaging kernels: add into vo_Summ, vo_Weight, vo_Norm (or the thread's sink); move nothing
void GetAvgValue(const comms::cVec3 &p, comms::cVec3 &x, comms::cVec3 &n);
void GetAvgValue4(VLink &v, unsigned short F);

// Sums of one block of averaged entries, in double precision.
struct AveragingSums {
    double Summ[3] = {0, 0, 0};
    double Weight = 0;
    double Norm[3] = {0, 0, 0};
};
// Where the averaging kernels of the calling thread add: null means the globals.
AveragingSums *&AveragingSink();

// Runs a prepass kernel over every pool entry as uni_Apply does, in fixed blocks of entries on
// the workers, each block with its own sums; then adds the blocks' sums to vo_Summ, vo_Weight and
// vo_Norm in block order, so the result is the same bits on any number of threads. Nothing for a
// null kernel.
void ApplyAveragingPrepass(PickedPool &Pool, VoxVecKernel fn);
void ApplyAveragingPrepass(PickedPool &Pool, VoxLinkKernel fn);
