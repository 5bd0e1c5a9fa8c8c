// The per-pass functions of the symmetric surface brushes (VolumeObject::ShrinkSurfaceSymm,
// MoveSurfaceSymm, SetSurfPlaneSymm and ApplySurfaceDistortionSymm, VolumeObject.h) for
// MakeSymmOpVO, and the distortion brush's kernel table. Each per-pass function mirrors the
// centre it takes from its globals (SurfaceKernels.h, VoxOpParams.h) by the pass matrix M and
// works on LastUsedVO; the move pass only collects its copy (at most VoxMoveCopies). The shrink,
// plane and distortion brushes hold their centre in vo_SpPos1. Main thread.
#pragma once

#include "app/MC/voxel/PickedPool.h"
#include "comms/core/cMat4.h"

void gl_ShrinkSurfaceSymm(const comms::cMat4 &M);
void gl_MoveSurfaceSymm(const comms::cMat4 &M);
void gl_SetSurfPlaneSymm(const comms::cMat4 &M);
void gl_ApplySurfaceDistortionSymm(const comms::cMat4 &M);

// The kernel of distortion Method with the extrude direction setting ExtrudeDir
// (VoxelSculptTool::SurfExtrudeDir2): never null.
VoxLinkKernel SurfaceDistortionKernel(int Method, int ExtrudeDir);
