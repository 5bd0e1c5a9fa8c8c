// Matching two UV islands of the same topology: an index of the whole mesh's UV loops, the UV
// border of the island holding some faces, and the correspondence of two borders' islands that
// agrees best in relative UV edge lengths. Main thread; one index per match.
#pragma once

#include "app/core/uni_hash.h"

#include <cstdint>

class ClusteredMesh;

// One vertex of a UV border loop.
struct TopoVertex {
    int32_t uv;
    int32_t valence; // its number of UV neighbours
};

class TopoIntermediate {
public:
    TopoIntermediate() = default;
    TopoIntermediate(const TopoIntermediate &) = delete;
    TopoIntermediate &operator=(const TopoIntermediate &) = delete;
    // Rebuilds both hashes from every face's UV loop, closing side included.
    void Create(ClusteredMesh *Mesh);

    uni_hash<int, bi_DWORD, 3517, 512> DirUVEdges; // (UV vertex, next in a loop) -> face
    uni_hash<int, int, 3517, 512> UVNeighbours;
};
