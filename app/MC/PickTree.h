// PickTree: a bounding-volume tree over the fan triangles of one mesh container, in the
// container's own coordinates, so that an element picks its mesh under any placement by taking
// the ray into those coordinates instead of carrying every corner out. It answers what
// PickObject answers for the same container and placement (the same triangle test on the same
// fan triangles, up to rounding), including hits behind the ray's origin.
//
// Built once per library mesh; it copies what it needs and does not refer to the container
// afterwards. Read-only after Build: any thread may pick.
#pragma once

#include "comms/core/cMat4.h"
#include "comms/core/cSeg.h"
#include "comms/core/cVec3.h"

#include <cstdint>
#include <vector>

namespace comms {
class cMeshConatainer;
}

class PickTree {
public:
    // Polygons of 3 or more corners, fanned from their first corner; polygons naming a missing
    // position are left out, as PickObject leaves them. False (and empty) without a triangle.
    bool Build(const comms::cMeshConatainer &Mesh);
    bool Empty() const { return Tris.empty(); }
    // The nearest hit of the ray under the placement M, as a distance along the ray; the largest
    // float for none, or when M is not an invertible placement.
    float Pick(const comms::cSeg &Ray, const comms::cMat4 &M) const;

    // The sphere around every triangle, in the container's coordinates.
    comms::cVec3 Centre = comms::cVec3::Zero;
    float Radius = 0.0f;

private:
    struct Node {
        comms::cVec3 Lo, Hi;
        int32_t First, Count; // leaves: Count triangles from First; inner: Count = -1, children First, First + 1
    };
    struct Tri {
        comms::cVec3 a, b, c;
    };
    int Split(int First, int Count, int Node);

    std::vector<Node> Nodes;
    std::vector<Tri> Tris;
};
