// The visible list: one entry per voxel object drawn, with its layer node and placement. The
// layer tree refills it (through cVoxelPick_Services::FillVisList); the scene-wide queries
// walk it as it was last filled. Main thread fills; workers may read while nobody fills.
//
// An entry is a plain record copied by value; its pointers are not owned and hold until the
// next change of the layer tree. One layer node may give several contiguous entries (its
// object's copies, then each copy's hidden-voxel companion right after it).
#pragma once

#include "app/core/DynArray.h"
#include "comms/core/cList.h"
#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

class VolumeObject;
class VoxTreeBranch;

struct VORenderQueue {
    VoxTreeBranch *Branch;
    VolumeObject *VObj;
    comms::cMat4 Transform;    // object to world, row-vector convention of comms::cMat4
    comms::cMat4 InvTransform; // world to object, the inverse of Transform

    // Each changes its argument in place. A point from object to world space (Inv: back).
    void TransformPt(comms::cVec3 &p) const;
    void TransformPtInv(comms::cVec3 &p) const;
    // A direction between the spaces, normalised (zero stays zero).
    void TransformNrm(comms::cVec3 &n) const;
    void TransformNrmInv(comms::cVec3 &n) const;
    // A length between the spaces: times the length of the first column of the matrix, which
    // is the entry's scale for the uniform scales layers carry.
    void TransformScalar(float &Len) const;
    void TransformScalarInv(float &Len) const;

    static DynArray<VORenderQueue, 15> LastVisTree;
};

// Eight random rotations for the shader colour estimation: nine floats each, row by row, whose
// columns are an orthonormal basis (to the fast inverse square root's precision, about 2e-3 in
// length; the columns are orthogonal to float precision). CheckRmat fills them once.
extern float rmat[8][9];
extern bool rmatinit;
void CheckRmat();

// Saved object transforms and inverses of VoxTreeBranch::PushMatrix, popped by PopMatrix.
extern comms::cList<comms::cMat4> VTB_pm, VTB_pmi;
