// The symmetry frame of voxel operations. The mirror matrices of the pen's symmetry: the
// identity, then one scaling by -1 or 1 per axis about the symmetry centre for every
// combination of the active planes, in the pen tools' copy order (x varying slowest, z
// fastest: Z, Y, YZ, X, XZ, XY, XYZ). Every mirror is its own inverse.
//
// MakeSymmOpVO runs a per-pass function once unmirrored and once per mirror with the object's
// transform, the stroke trajectory (TMaster) and the stroke engine's handedness flag mirrored
// for the pass. A per-pass function mirrors by its matrix every point and direction it takes
// from its parameter globals (VoxOpParams.h), leaves the globals themselves as they are,
// restores any other state it changes and works on LastUsedVO.
//
// Main thread only; one operation at a time.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cMat4.h"

class VolumeObject;

// Appends the identity and, unless the mask is 0 or the symmetry type is -1, the mirrors
// (GeneralPen). Callers pass an empty list.
void CollectSymmTransform(comms::cList<comms::cMat4> &List);

using SymmPassFunc = void (*)(const comms::cMat4 &M);

// Runs PerPass with the identity, then with every mirror of CollectSymmTransform in its order,
// each pass drawing the same random numbers (the generator is seeded from the mouse position
// before each). During a mirrored pass vo's transform is M x T, SurfaceModificator::InvB is
// set and every trajectory dab is mirrored by M; after each pass the transform, the dabs and
// the world-view-projection matrix are exactly as before (restored from copies, not mirrored
// back) and SurfaceModificator::SymmMul is (1, 1, 1). The drawing surface is refitted in the
// space of every pass and in world space at the end. Nothing for a null vo.
void MakeSymmOpVO(SymmPassFunc PerPass, VolumeObject *vo);
// MakeSymmOpVO on CurVObj.
void MakeSymmOp(SymmPassFunc PerPass);
void MakeSymmOp2(SymmPassFunc PerPass);

// Clears the voxel tool's four transform-mode flags (extrude, move, rotate, scale).
void ZeroQWE();
