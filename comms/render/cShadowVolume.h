// comms::cShadowVolume: stencil shadows of a closed triangle mesh lit by a point light.
//
// The caller fills Positions and Indices, then calls FillEdges and CalcFaceNormals once per
// mesh; Create then builds the volume for any light position: the silhouette's sides
// extruded to infinity (w = 0 vertices), and for ZFail also the lit triangles as near cap
// and their projections as far cap. Open and non-manifold edges are listed, not refused.
//
// Draw sends the volume with four-component positions; run it between the backend's
// ShadowVolumeStart and ShadowVolumeLighting/ShadowVolumeShadow (see cRender).
//
// Main thread only: Create keeps its work lists in function statics shared by every volume.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cVec3.h"
#include "comms/core/cVec4.h"
#include "comms/render/cRender.h"

namespace comms {

class cMat4;

class cShadowVolume {
public:
    struct Edge {
        int V0 = 0, V1 = 0; // V0 < V1
        int Face0 = 0;      // triangle running V0 -> V1 (first corner index), -1 for none
        int Face1 = 0;      // triangle running V1 -> V0, -1 for none
    };

    cList<cVec3> Positions;
    // Three per triangle; a triangle is named by the index of its first corner here.
    cList<int> Indices;
    // One unnormalised normal per triangle.
    cList<cVec3> FaceNormals;
    // Entry 0 is a placeholder (all fields 0): real edges start at 1.
    cList<Edge> Edges;
    // Per corner: the edge to the next corner, +number when the triangle runs V0 -> V1,
    // -number when it runs V1 -> V0.
    cList<int> FaceEdges;
    // The output of Create, which is constant towards the mesh.
    mutable cList<cVec4> VolumeVertices;
    mutable cList<int> VolumeIndices;
    // Edges used twice in the same direction, each listed once.
    cList<int> NonManifoldEdges;
    // Edges with only one triangle.
    cList<int> OpenEdges;

    // Every position as a point.
    void Transform(const cMat4 &M);
    void CalcFaceNormals();
    // Builds Edges, FaceEdges, NonManifoldEdges and OpenEdges; indices outside Positions
    // (or a count not a multiple of 3) leave every edge list empty, with a log line.
    void FillEdges();
    // Rebuilds VolumeVertices and VolumeIndices for a light at Light. Needs FillEdges and
    // CalcFaceNormals of the current mesh; without them the volume stays empty.
    void Create(const cVec3 &Light, cShadowVolumeType::Enum Type) const;
    // Nothing when the volume has no indices.
    void Draw() const;
};

} // namespace comms
