// MeshInCell: the render mesh of one coarse spatial cell and one render target of the paint
// mesh, filed in PolyMesh::CellMeshes under its cell. Sources says for every vertex where a
// refresh takes it from:
//   c (top two bits clear)  corner c
//   f | CellSourceFace      the centre of face f
//   e | CellSourceEdge      the curved midpoint of edge e of UVEdges
//   CellSourceNone          nothing: a refresh leaves the vertex alone
// Main thread only.
#pragma once

#include "app/core/DynArray.h"
#include "app/render/Mesh.h"

constexpr unsigned int CellSourceFace = 0x80000000u;
constexpr unsigned int CellSourceEdge = 0xC0000000u;
constexpr unsigned int CellSourceNone = 0xFFFFFFFFu;

class MeshInCell : public StaticMesh {
public:
    MeshInCell() = default;
    ~MeshInCell() override {
        Sources.Free();
        VertexCopy.Free();
    }

    // False while the vertex data must be refreshed from Sources.
    bool Refined = true;
    // The geometry of faces in the cell changed: rebuild the mesh when allowed.
    bool Stale = false;
    // The paint-mesh shader that draws it: 0, 1 or 2.
    int ShaderKind = 0;
    // The render target it was built for; -2 for faces drawn without one.
    int Target = -2;
    DynArray<unsigned int, 15> Sources;
    // The vertex bytes as last built or refreshed: the upload releases the mesh's own array,
    // and a refresh rewrites only the vertices that have a source.
    DynArray<uint8_t, 15> VertexCopy;
};
