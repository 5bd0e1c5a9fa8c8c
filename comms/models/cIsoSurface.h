// comms::cIsoSurface: the zero level of a scalar field over a box, polygonised with marching
// cubes into the first mesh of an embedded engine model.
//
// Init builds the grid once: nodes, every grid edge once (shared by the cells around it, so
// neighbouring cells share their vertices) and cells pointing at both. Update samples a field
// and rebuilds the mesh's static vertices and indices; the model's bounds, material and
// render buffers are left alone. A node is inside when its value is below 0; vertex normals
// point towards decreasing field values.
//
// Main thread only: UpdateMetaballs goes through the program-wide metaball list.
#pragma once

#include <array>

#include "comms/core/cList.h"
#include "comms/core/cVec3.h"
#include "comms/models/cModel.h"

namespace comms {

// Marching-cubes triangles per case: a count of edge numbers (0 to 15), then the edges,
// three per triangle. Bit k of the case is node k of a cell (x fastest, then y, then z:
// 0 (0,0,0), 1 (1,0,0), 2 (0,1,0), 3 (1,1,0), 4..7 the same at z + 1). Edges: 0 (0,1),
// 1 (1,3), 2 (2,3), 3 (0,2), 4 (4,5), 5 (5,7), 6 (6,7), 7 (4,6), 8 (0,4), 9 (1,5), 10 (3,7),
// 11 (2,6). The rows are those of the published table (MCTriTable.h) with case bits 2 and 3,
// and 6 and 7, exchanged for this node order.
extern const std::array<std::array<signed char, 16>, 256> MCTris;

class cIsoSurface {
public:
    struct Node {
        cVec3 Pos;
        float Value = 0; // of the last Update
    };
    struct Edge {
        Node *A = nullptr, *B = nullptr;
        int Vertex = -1; // the mesh vertex on this edge in the last Update
    };
    struct Cell {
        Node *Nodes[8] = {};
        Edge *Edges[12] = {};
    };
    struct Metaball {
        cVec3 Center;
        float Radius = 0;
    };

    cVec3 Min, Max;
    cModel Model; // one mesh after Init
    int CellsX = 0, CellsY = 0, CellsZ = 0;
    // Pointers into these lists stay valid until the next Init.
    cList<Node> Nodes;
    cList<Edge> Edges;
    cList<Cell> Cells;
    // Steps of the normal estimate: an eighth of a cell along x, y and z.
    cVec3 Offsets[3];

    cIsoSurface() = default;
    cIsoSurface(const cIsoSurface &) = delete;
    cIsoSurface &operator=(const cIsoSurface &) = delete;

    // Builds the grid of the box from BoxMin to BoxMax with the given cells per axis. False
    // with a log line, the grid and the mesh left empty, for a count below 1, a box without
    // positive finite extent on every axis, or a grid too large for the lists.
    bool Init(const cVec3 &BoxMin, const cVec3 &BoxMax, int X, int Y, int Z);
    // Samples Field at every node and rebuilds the mesh (emptied, memory kept). Nothing
    // happens without a grid.
    void Update(float (*Field)(const cVec3 &));
    // Update with the metaball field of Balls. Anything is a no-op flag kept for callers.
    void UpdateMetaballs(const cList<Metaball> &Balls, bool Anything);
};

// The metaball list the metaball field reads; UpdateMetaballs sets it.
extern cList<cIsoSurface::Metaball> cIsoSurface_MetaballsFPU;
// -1 + the sum over cIsoSurface_MetaballsFPU of Radius^2 / |P - Center|^2: positive inside
// the blobs, 0 where the sum is 1.
float cIsoSurface_FieldFPU(const cVec3 &P);

} // namespace comms
