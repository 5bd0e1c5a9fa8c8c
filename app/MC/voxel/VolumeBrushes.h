// The per-pass functions of the symmetric volume brushes (VolumeObject::CreateSphereSegmentSymm
// and the others, VolumeObject.h) for MakeSymmOpVO: each mirrors the points and normals it takes
// from its globals by the pass matrix M and runs the plain operation on LastUsedVO. The voxel
// tool fills vo_SpPos1, vo_SpPos2, vo_SpR1 and vo_SpR2 itself and hands DrawSpSeg or CopySpSeg
// to MakeSymmOpVO directly. Main thread.
#pragma once

#include "comms/core/cMat4.h"

// The capsule of vo_SpPos1, vo_SpPos2, vo_SpR1, vo_SpR2 in mode vo_Sub, with the stroke points
// of SurfaceModificator taken into LastUsedVO's space for the call (and given back).
void DrawSpSeg(const comms::cMat4 &M);
// The copy of the same capsule (vo_Sub: the inverse copy).
void CopySpSeg(const comms::cMat4 &M);
// The segment brush and the growth of the soc_ globals.
void SymmOp_Carve(const comms::cMat4 &M);
void SymmOp_Grow(const comms::cMat4 &M);
// The transfer of mtsp_S, mtsp_E, mtsp_R1, mtsp_R2 from mtsp_V1 into mtsp_V2.
void MakeTransferSphereSegment(const comms::cMat4 &M);

// Whether the current pen lets a flood fill start at the brush centre alone: false when
// GeneralPen::Falloff exceeds 0.15, otherwise whether the shape's radial profile never rises
// from r = 0 to 0.9 (true without a shape).
bool EstimateSimplicityOfPen();
