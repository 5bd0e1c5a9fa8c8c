// HalfEdgeMesh2: the half-edge form of an interchange mesh with polygons of any degree, for the
// subdivision and limit-surface walks of the retopology solvers. It fixes the links, each
// vertex's outgoing half-edge and valence, each half-edge's normal index and crease bit.
//
// - Polygon f of degree d with first half-edge c owns half-edges c .. c + d - 1; half-edge
//   c + i starts at corner i and is followed by c + (i + 1) mod d.
// - A boundary vertex keeps an open outgoing half-edge; a vertex no polygon uses has none.
// - An edge used by more than two polygons or twice in one direction pairs with the first use
//   stored, leaving links that are not mutual: every walk over them is bounded (MaxWalk).
// - Elements are addressed by pointers into the lists, which never grow after filling.
#pragma once

#include "app/MC/voxel/HalfEdgeMesh.h"

#include <cstdint>

namespace comms {
class cMeshConatainer;
}

struct heEdge2;
struct heFace2;

struct heVertex2 {
    int bucket = -1;
    heVertex2 *prev = nullptr, *next = nullptr;
    int index = 0;
    comms::cVec3 position = {0, 0, 0};
    int16_t valence = 0;    // outgoing half-edges by rotation, at most MaxWalk
    uint8_t boundary = 0;   // 1 on an open edge
    uint8_t spare = 0;
    heEdge2 *out = nullptr; // open on the boundary; null when no polygon uses the vertex
};

struct heEdge2 {
    static constexpr uint32_t Crease = 0x80000000u;

    heVertex2 *origin = nullptr;
    heEdge2 *opposite = nullptr;  // null on an open edge
    heEdge2 *next = nullptr;
    heFace2 *face = nullptr;
    uint32_t normal = 0;  // bits 0-30: the corner's normal index; bit 31: crease
    int index = 0;

    // The half-edge whose next is this one (a walk round the polygon, at most MaxWalk steps;
    // null when the polygon does not close).
    heEdge2 *PrevEdge();
    // The opposite of PrevEdge: another half-edge leaving the same vertex; null at an open edge.
    heEdge2 *InvNext();
    int NormalIndex() const { return int(normal & ~Crease); }
    bool IsCrease() const { return (normal & Crease) != 0; }
};

struct heFace2 {
    int index = 0;
    heEdge2 *first = nullptr;
};

class HalfEdgeMesh2 {
public:
    static constexpr int MaxWalk = 32;

    HalfEdgeMesh2() = default;
    ~HalfEdgeMesh2() = default;
    HalfEdgeMesh2(const HalfEdgeMesh2 &) = delete;
    HalfEdgeMesh2 &operator=(const HalfEdgeMesh2 &) = delete;

    // Fills an empty mesh from Mesh: vertex i = position i. With MergeEqualNormals, the two
    // corners at a shared vertex of neighbouring polygons take the smaller normal index when
    // their normals are exactly equal. Polygons of fewer than 3 corners and corners outside
    // the positions are skipped (logged once). False when the mesh was not empty or memory ran
    // out.
    bool AddPolyRawMesh(comms::cMeshConatainer *Mesh, bool MergeEqualNormals);

    comms::cList<heVertex2> Verts;
    comms::cList<heEdge2> Edges;
    comms::cList<heFace2> Faces;
    comms::cList<heObject> Objects;
};
