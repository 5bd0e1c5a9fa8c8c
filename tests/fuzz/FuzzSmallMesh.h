// Bucket counts for the few faces of a fuzz target's fixed paint mesh. The tables' defaults are
// made for meshes of millions of faces; making and freeing them would cost most of a run, and
// a table hashes the same way at any size.
#pragma once

#include "app/paintmesh/PolyMesh.h"

// m's tables must not exist yet (a new or cleared mesh).
inline void UseSmallTables(PolyMesh &m) {
    constexpr int Buckets = 61;
    m.FaceCorners.hash_size = m.CarcassCorners.hash_size = m.EdgeFaces.hash_size = Buckets;
    m.CellFaces.hash_size = m.CoarseCellFaces.hash_size = m.CoarseCells.hash_size = Buckets;
    m.CoarseCellCells.hash_size = m.CellVertices.hash_size = m.VertexCells.hash_size = Buckets;
    m.UVEdges.hash_size = Buckets;
}
