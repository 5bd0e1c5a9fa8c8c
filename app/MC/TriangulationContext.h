// TriangulationContext: the surface of voxel objects as one welded triangle mesh. Cells append
// their display meshes (VolumeObject::AddGlobalCellTriangulation2); a vertex on a grid edge that
// several cells share is made once and reused by every cell that touches the edge, so the
// context of a closed surface is closed. Vertices inside a cell (edge code 0xFFFF) are never
// shared.
//
// - Points are already carried through the caller's matrix; Tris holds three indices into
//   Points per triangle, wound like the cells' meshes (reversed under a mirroring matrix).
// - Grid edges are keyed by full voxel coordinates and axis, cells with object-wide vertex ids
//   by the id: objects of any length weld only what truly coincides.
// - Not synchronised; callers fill it while nothing remeshes the object.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "comms/core/cVec3.h"

class TriangulationContext {
public:
    TriangulationContext() = default;
    ~TriangulationContext() = default;
    TriangulationContext(const TriangulationContext &) = delete;
    TriangulationContext &operator=(const TriangulationContext &) = delete;

    // Releases Points and Tris and empties EdgeVerts; ClusterIds stays.
    void Clear();
    // Numbers the edge-connected parts of the triangles from 0 into ClusterIds (one per
    // vertex); a vertex no triangle uses gets -1, a vertex shared by parts that meet only there
    // keeps the number of the part labelled last.
    void SetupClusters();

    int TriCount() const { return Tris.Count() / 3; }

    DynArray<int, 15> Tris;
    DynArray<comms::cVec3, 15> Points;
    DynArray<int, 15> ClusterIds;
    // Grid-edge key (x, y, z of the edge's lower end in voxels, axis 0..2), or (id, 0, 0, 3) for
    // an object-wide vertex id, to the vertex made for it.
    uni_hash<unsigned int, quad_DWORD, 3517, 512> EdgeVerts;
};

// The voxel tool's call after drawing its meshes each frame; draws nothing.
void GlobalTCRender();
