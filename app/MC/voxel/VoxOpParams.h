// The parameters of the voxel brush operations, one family of file-level globals per operation
// kind. An entry point writes its arguments here and the per-pass functions, field functions
// and per-cell kernels read them, so exactly one voxel operation runs at a time, started on
// the main thread; the parallel kernels it starts only read them. Nothing clears them after a
// call: the next call of the family overwrites them.
#pragma once

#include "app/MC/voxel/PickedPool.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

class TexturePattern;
class VolumeObject;

// A density field of the sample position (object voxels): f becomes clamp(f, 0, 1) x 65535.
using VoxFieldFunc = float (*)(const comms::cVec3 &Pos);
// A weighted field: (value, weight); the value is blended with the stored density by the weight.
using VoxWeightedFieldFunc = comms::cVec2 (*)(const comms::cVec3 &Pos);

// ---- the field shapes (VolumeObject::CreateFuncShape, CreateFuncShapeWeighted)
extern VoxFieldFunc global_vc_fn;
extern VoxWeightedFieldFunc global_vc_fn2;
extern comms::cVec3 global_vc_Pos;                  // the brush position handed to the fields
extern comms::cVec3 global_vc_minp, global_vc_maxp; // the seeding box
extern int global_vc_Subtract;                      // 0 union, 1 carve, 2 intersect
extern bool global_vc_add;                          // the saturating add/subtract form
// The kernel of the surface brush step (VolumeObject::ApplySurfChange), by its form.
extern VoxPosKernel global_vc_fn3;
extern VoxLinkKernel global_vc_fn4;

// ---- spheres and planes
extern comms::cVec3 vo_SphereCenter;
extern float vo_SphereRadius2;
extern float vo_Border;
extern comms::cVec3 vo_Normal;
// The surface averaging kernels' sums (positions, weights, normals) and the view direction in
// object space of the surface brush step.
extern comms::cVec3 vo_Summ, vo_Norm, vo_LocViewDir;
extern float vo_Weight;

// ---- segments, sphere segments, copies and growth
extern comms::cVec3 vo_SegPos1, vo_SegDir;
extern float vo_SegL, vo_SegR1, vo_SegR21;
extern comms::cVec3 vo_SegN1, vo_SegDN;
extern float vo_SegBorder;
extern float vo_Aspect1, vo_AspectD;
extern int vo_Sub; // the combination mode of the segment operations (0 union, 1 carve, 2 intersect)
// The brush frame of the stroke step in object space (VolumeObject::GetVoTNB).
extern comms::cVec3 vo_T, vo_B, vo_N;
extern bool vo_DblSide, vo_PlaneLimit;
extern VolumeObject *vo_Curr;
extern bool gpv_UseBackup;

// ---- the symmetric sphere segment and its copy
extern comms::cVec3 vo_SpPos1, vo_SpPos2;
extern float vo_SpR1, vo_SpR2;

// ---- the symmetric transfer
extern comms::cVec3 mtsp_S, mtsp_E;
extern float mtsp_R1, mtsp_R2;
extern VolumeObject *mtsp_V1, *mtsp_V2; // source and destination

// ---- the sketch: per image slot, its pattern, distance field (not owned here), plane to
// world and object voxels to plane
constexpr int VoxSketchImages = 3;
extern TexturePattern *vo_sk_TP[VoxSketchImages];
extern float *vo_sk_Buff[VoxSketchImages];
extern comms::cMat4 vo_sk_M4[VoxSketchImages], vo_sk_M4I[VoxSketchImages];
extern float vo_sk_Softness;

// ---- the symmetric segment carve and growth
extern comms::cVec3 soc_Start, soc_NS, soc_End, soc_NE;
extern float soc_AspectS, soc_AspectE;
extern float soc_R1, soc_R2, soc_Extra;
extern bool soc_Subtract, soc_UsePen, soc_UseTemp;
