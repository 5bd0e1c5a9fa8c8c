// The display mesh record of one dirty group (6 x 6 x 6 cells). The mesher fills it; the
// object owns the display mesh and destroys it through cVoxel_Services::DeleteDisplayMesh.
#pragma once

class StaticMesh;

struct MCMeshInCell {
    StaticMesh *Mesh = nullptr;
};
