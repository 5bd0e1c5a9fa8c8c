// The display mesh record of one group of 6 x 6 x 6 cells. The mesher fills it; the object owns
// the display mesh and destroys it through cVoxel_Services::DeleteDisplayMesh.
#pragma once

#include "app/core/AABoundBox.h"
#include "app/render/Rct.h"

#include <cstdint>

class StaticMesh;

struct MCMeshInCell {
    StaticMesh *Mesh = nullptr;
    Rct ScreenRect = {0, 0, 0, 0};  // the group's surface on screen
    AABoundBox Box = {};            // the group's vertices, object space
    uint16_t RectStamp = 0;         // VolumeObject::RenderStamp when ScreenRect was computed
};
