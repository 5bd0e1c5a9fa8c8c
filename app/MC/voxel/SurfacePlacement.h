// The polygon-count voxelisation of a surface-mode layer: the record its box edits, the layer
// waiting for it and the box itself (VolumeObject::MergeRegularMesh and
// VolumeObject::MergeWithGivenPolycount do the work). Main thread.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

class VoxTreeBranch;
struct VolumeCell;

// One directed triangle edge of a placement's edge table: face index in bits 0..23 and edge
// number (0..2) in bits 24..31, the cell holding the face and the cell's coordinates.
struct FaceInCell {
    uint32_t Word;
    VolumeCell *Cell;
    int x, y, z;
};

// The largest triangle count the voxelisation accepts: beyond it the cells asked for would
// outgrow any machine's memory.
constexpr int MaxRequiredPolycount = 20000000;

// The triangle count asked for in the voxelisation box.
class ReqPoly : public BaseClass {
public:
    PELM_CLASS_BASICS(ReqPoly)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    int RequiredPolycount = 0;
};

// The layer whose voxelisation is pending; null when none.
extern VoxTreeBranch *VoxedTB;

// Asks for the triangle count of VoxedTB's surface and voxelises it on OK. Nothing without
// VoxedTB, for a cached object or one without pure surface; a count below 1 or above the
// bound is refused with a message, the layer unchanged. Clears VoxedTB and destroys the
// calling widget in every case.
void AskAboutVoxelization();
