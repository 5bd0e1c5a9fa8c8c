// The parameters of the volume smoothing, pinch and radius hiding (VolumeObject::PerformSmoothing,
// PerformPinchVox, HideInRadius and their Symm forms, VolumeObject.h). The entry points write
// them on the main thread before their parallel runs; the per-cell kernels only read them.
// They keep the values of the last call.
//
// Smoothing and pinch gather: every sample of the brush box is recomputed into the cell's
// temporary array from the samples committed before the run, so a run gives the same bytes on
// any number of threads; the main thread commits the arrays after each run.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash_keys.h"
#include "comms/core/cVec3.h"

class VolumeObject;
struct VolumeCell;

extern float global_vc_radius;   // brush radius in voxels (centre: global_vc_Pos)
extern int global_smooth_step;   // neighbour distance of the current smoothing pass, 1 or 2
extern float global_sm_add;      // smoothing bias in -4 .. 16, or the pinch strength
extern int global_sm_mode;       // 0 plain, 1 raise only, -1 lower only
extern comms::cVec3 global_vc_Move; // pinch displacement at the brush centre

// The main thread's steps between and after the runs of the gathering kernels, over the listed
// cells: a pass's temporary arrays become the samples the next pass reads (cells with both
// arrays); after the last pass they replace the samples, uniform results drop their array and
// changed cells are marked for remeshing.
void CommitSmoothingPass(VolumeObject &o, DynArray<tri_DWORD, 15> &List);
void FinaliseSmoothing(VolumeObject &o, DynArray<tri_DWORD, 15> &List);
// A kernel's summary flags of the cell's temporary array as Compact computes them (arrays
// kept), with Dirty when Changed.
void SummariseSmoothTemp(VolumeObject &o, VolumeCell &Cell, bool Changed);
