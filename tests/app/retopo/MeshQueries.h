// Small read-outs of a clustered mesh shared by the topology tests, and snapping switched off
// for a test's scope (no paint surface to snap to).
#pragma once

#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/UV_map_Tool.h"

#include <vector>

namespace meshq {

struct NoSnap {
    bool Was = UV_map_Tool::AutoSnap;
    NoSnap() { UV_map_Tool::AutoSnap = false; }
    ~NoSnap() { UV_map_Tool::AutoSnap = Was; }
};

inline std::vector<unsigned int> Corners(ClusteredMesh &M, unsigned int f) {
    DynArray<unsigned int> L;
    M.ToDA(f, L);
    return std::vector<unsigned int>(L.ToPtr(), L.ToPtr() + L.Count());
}

// The faces with a loop, in index order.
inline std::vector<unsigned int> UsedFaces(ClusteredMesh &M) {
    std::vector<unsigned int> r;
    for (int f = 0; f < M.Faces.Count(); f++) {
        if (M.FaceVerts.get(unsigned(f)) != nullptr) {
            r.push_back(unsigned(f));
        }
    }
    return r;
}

} // namespace meshq
