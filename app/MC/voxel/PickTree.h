// PickTree: a bounding-volume tree over the fan triangles of one mesh container, in the
// container's own coordinates, so that an element picks its mesh under any placement by taking
// the ray into those coordinates instead of carrying every corner out. It answers what
// PickObject answers for the same container and placement (the same triangle test on the same
// fan triangles, eight at a time, up to rounding), including hits behind the ray's origin.
//
// Built once per library mesh; it copies what it needs and does not refer to the container
// afterwards. Read-only after Build: any thread may pick.
#pragma once

#include "app/paintmesh/RayQueries.h"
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
    // What a placement M gives the picks: the sphere around every triangle in world space and
    // the way back into the container's coordinates. Ok is false for a placement that cannot
    // be inverted; nothing is hit then.
    struct Placement {
        comms::cVec3 Centre = comms::cVec3::Zero;
        float Radius = 0.0f;
        comms::cMat4 Inverse = comms::cMat4::Identity;
        bool Ok = false;
        // True when the ray passes beside the sphere, so Pick cannot hit.
        bool Beside(const comms::cSeg &Ray) const {
            const comms::cVec3 C = Centre - Ray.A;
            const float Along = comms::cVec3::Dot(C, Ray.Dir);
            return !Ok || (C - Ray.Dir * Along).LengthSq() > Radius * Radius;
        }
    };

    // Polygons of 3 or more corners, fanned from their first corner; polygons naming a missing
    // position are left out, as PickObject leaves them. False (and empty) without a triangle.
    bool Build(const comms::cMeshConatainer &Mesh);
    bool Empty() const { return Blocks.empty(); }
    Placement Place(const comms::cMat4 &M) const;
    // The nearest hit of the ray (unit direction) as a distance along it; the largest float for
    // none.
    float Pick(const comms::cSeg &Ray, const Placement &P) const;
    float Pick(const comms::cSeg &Ray, const comms::cMat4 &M) const { return Pick(Ray, Place(M)); }

private:
    struct Node {
        comms::cVec3 Lo, Hi;
        int32_t First; // leaves: the block; inner: the first of two children
        int32_t Leaf;  // 1 for a leaf
    };
    struct Tri {
        comms::cVec3 a, b, c;
    };
    void Split(std::vector<Tri> &Tris, int First, int Count, int Node);

    comms::cVec3 Centre = comms::cVec3::Zero; // of the sphere around every triangle
    float Radius = 0.0f;
    std::vector<Node> Nodes;
    std::vector<TriEight> Blocks; // eight triangles a leaf, padded with ones that are never hit
};
