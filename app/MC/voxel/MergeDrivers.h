// Helpers of the mesh-to-voxel merge drivers (the drivers themselves are members of
// VolumeObject and VoxTreeBranch): the queue element of multi-mesh merges, the clean-up of
// meshes before merging, their projected areas, and the voxel tool's placement commands.
// Main thread.
//
// Object names: one containing "_negative" (any letter case) is subtracted where the drivers
// honour it; one containing "NewInstance|" is a placeholder for an instance layer.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cVec3.h"

namespace comms {
class cMeshConatainer;
}

// One mesh of VolumeObject::MergeModelsSymm with its world matrix; the mesh is not owned.
struct MergeQueueElement {
    comms::cMeshConatainer *mesh = nullptr;
    comms::cMat4 M = comms::cMat4::Identity;
};

// Whether the object name marks a negative (subtracted) object.
bool IsNegativeObjectName(const char *Name);

// RemoveEmptyObjects, then RemoveEmptyMaterials. Null does nothing.
void RemoveEmpty(comms::cMeshConatainer *Mesh);
// Drops the objects no polygon names (keeping "NewInstance|" placeholders) and renumbers the
// polygons so they keep naming the same objects. Polygons naming no existing object are left.
void RemoveEmptyObjects(comms::cMeshConatainer *Mesh);
// Drops the materials no polygon names (low 16 bits of the surface word) and renumbers the
// polygons; the UV-set bits stay.
void RemoveEmptyMaterials(comms::cMeshConatainer *Mesh);
// The mesh's areas projected along x, y and z (fan triangles of every polygon of 3 or more
// corners); zero for null.
comms::cVec3 CalcMeshProjSquare(comms::cMeshConatainer *Mesh);

// The voxel tool's placement commands (VoxelSculptTool::TransformMode 0 and 1).
void MRG_PEN();
void MRG_TRANSFORM();
