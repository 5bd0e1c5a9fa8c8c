/*
 * Gives the voxel operations' shared parameters their single definitions and neutral starting
 * values, which hold only until an entry point writes its own arguments over them.
 */
#include "app/MC/voxel/VoxOpParams.h"

using comms::cMat4;
using comms::cVec3;

// Null until an entry point stores a function, so the store must come before any pass that calls
// through these pointers.
VoxFieldFunc global_vc_fn = nullptr;
VoxWeightedFieldFunc global_vc_fn2 = nullptr;
cVec3 global_vc_Pos(0, 0, 0);
cVec3 global_vc_minp(0, 0, 0), global_vc_maxp(0, 0, 0);
int global_vc_Subtract = 0;
bool global_vc_add = false;
VoxPosKernel global_vc_fn3 = nullptr;
VoxLinkKernel global_vc_fn4 = nullptr;

cVec3 vo_SphereCenter(0, 0, 0);
float vo_SphereRadius2 = 1;
float vo_Border = 1;
cVec3 vo_Normal(0, 0, 1);
// vo_Norm starts as unit z, not zero: normals summed into it without a reset would be off by (0,
// 0, 1).
cVec3 vo_Summ(0, 0, 0), vo_Norm(0, 0, 1), vo_LocViewDir(0, 0, 1);
float vo_Weight = 0;

cVec3 vo_SegPos1(0, 0, 0), vo_SegDir(1, 0, 0);
float vo_SegL = 1e-10f, vo_SegR1 = 0, vo_SegR21 = 0;
cVec3 vo_SegN1(0, 0, 1), vo_SegDN(0, 0, 0);
float vo_SegBorder = 1;
float vo_Aspect1 = 1, vo_AspectD = 0;
int vo_Sub = 0;
cVec3 vo_T(1, 0, 0), vo_B(0, 1, 0), vo_N(0, 0, 1);
bool vo_DblSide = false, vo_PlaneLimit = false;
VolumeObject *vo_Curr = nullptr;
bool gpv_UseBackup = false;

cVec3 vo_SpPos1(0, 0, 0), vo_SpPos2(0, 0, 0);
float vo_SpR1 = 0, vo_SpR2 = 0;

cVec3 mtsp_S(0, 0, 0), mtsp_E(0, 0, 0);
float mtsp_R1 = 0, mtsp_R2 = 0;
VolumeObject *mtsp_V1 = nullptr, *mtsp_V2 = nullptr;

TexturePattern *vo_sk_TP[VoxSketchImages] = {};
float *vo_sk_Buff[VoxSketchImages] = {};
// The identities are listed per slot: with a larger VoxSketchImages, the added slots would not get
// cMat4::Identity from this list.
cMat4 vo_sk_M4[VoxSketchImages] = {cMat4::Identity, cMat4::Identity, cMat4::Identity};
cMat4 vo_sk_M4I[VoxSketchImages] = {cMat4::Identity, cMat4::Identity, cMat4::Identity};
float vo_sk_Softness = 0;

cVec3 soc_Start(0, 0, 0), soc_NS(0, 0, 1), soc_End(0, 0, 0), soc_NE(0, 0, 1);
float soc_AspectS = 1, soc_AspectE = 1;
float soc_R1 = 0, soc_R2 = 0, soc_Extra = 0;
bool soc_Subtract = false, soc_UsePen = false, soc_UseTemp = false;
