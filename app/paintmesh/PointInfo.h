// PointInfo: the answer of a point-grid query (PolyMesh::GetPoint). Point may belong to a
// neighbour of the face asked: Face, Width and Height name the face whose grid holds it and X, Y
// its place there.
#pragma once

#include "comms/core/cVec3.h"

class PolyMesh;
struct SurfPoint3D;

struct PointInfo {
    SurfPoint3D *Point; // null when the query found none
    int X, Y;
    int Face;
    int Width, Height;

    // The point's tangent frame from its face's corner tangents: bilinear blends of the first
    // four corners' TangentA (T), TangentB (B) and vertex normals (N), all unnormalised; with
    // GlobalUseN0, N is the point's normalised N0 and T, B are made unit and perpendicular to it.
    void GetTNB(PolyMesh *Mesh, comms::cVec3 &T, comms::cVec3 &N, comms::cVec3 &B) const;
};
