// RetopoTool: the tool of the retopology room, built on the UV tool and its mesh.
#pragma once

#include "app/retopo/UV_map_Tool.h"

class RetopoTool : public UV_map_Tool {
public:
    // Exported meshes are coarsened before they are handed on.
    static bool MergeCoarsedMesh;
};
