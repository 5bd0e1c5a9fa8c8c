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
    VoxTreeBranch *Node;
    VolumeObject *Object;
    comms::cMat4 ObjToWorld; // row-vector convention of comms::cMat4
    comms::cMat4 WorldToObj; // the inverse of ObjToWorld

    // A point between object and world space.
    comms::cVec3 TransformPt(const comms::cVec3 &p) const;
    comms::cVec3 TransformPtInv(const comms::cVec3 &p) const;
    // A direction between the spaces, normalised (zero stays zero).
    comms::cVec3 TransformNrm(const comms::cVec3 &n) const;
    comms::cVec3 TransformNrmInv(const comms::cVec3 &n) const;
    // A length between the spaces: times the length of the first column of the matrix, which
    // is the entry's scale for the uniform scales layers carry.
    float TransformScalar(float Len) const;
    float TransformScalarInv(float Len) const;

    static DynArray<VORenderQueue> LastVisTree;
};

// Eight random rotations for the shader colour estimation: nine floats each, row by row, whose
// columns are an orthonormal basis (to the fast inverse square root's precision, about 2e-3 in
// length; the columns are orthogonal to float precision). CheckRmat fills them once.
extern float rmat[8][9];
extern bool rmatinit;
void CheckRmat();

// Saved object transforms and inverses of VoxTreeBranch::PushMatrix, popped by PopMatrix.
extern comms::cList<comms::cMat4> VTB_pm, VTB_pmi;
