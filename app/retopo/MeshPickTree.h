// MeshPickTree: bounding-volume hierarchies over a clustered mesh for the per-frame pick and
// the brushes, which would otherwise scan every face and vertex of a mesh of a million faces.
//
// Two trees, each built from copies of the positions it was given, so a query answers for the
// geometry of its build: the fan triangles (first, previous, current corner) of every face with
// a loop, and the points of every vertex slot. Which faces and vertices take part (visibility,
// UV set, exclusion) is asked of the caller at query time, so a change of visibility needs no
// rebuild. Every answer is the one a scan in index order gives: the smallest value wins, equal
// values go to the lowest index, and the distance and ray tests are the scan's own functions.
//
// Builds run on the TBB worker threads and read the mesh without a lock; queries run on the
// calling thread. One owner at a time (the mesh's pick cache). A failed allocation leaves the
// tree empty (every query finds nothing) and the caller falls back to its scan.
#pragma once

#include "comms/core/cVec3.h"

#include <cstdint>
#include <memory>
#include <vector>

class ClusteredMesh;

class MeshPickTree {
public:
    // ---- fan triangles
    // The fan triangles of every face slot of M in face order. False when memory ran out.
    bool BuildTriangles(ClusteredMesh &M);
    // The hit with the smallest positive ray parameter (RayTri's) among triangles whose face
    // passes Accept; ties go to the lower face, then the earlier fan triangle. Face and Tri (the
    // triangle's corner positions) are written on a hit.
    bool Ray(const comms::cVec3 &O, const comms::cVec3 &D, bool (*Accept)(void *, unsigned int), void *Context,
             float &T, float &U, float &V, unsigned int &Face, comms::cVec3 Tri[3]) const;
    bool HasTriangles() const { return TriNodes.size() > 0; }

    // ---- points
    // A point per vertex slot of M. False when memory ran out.
    bool BuildPoints(ClusteredMesh &M);
    // The point passing Accept with the smallest AnisoDistance from P along the unit view
    // direction View; ties go to the lower index. -1 when none passes.
    int NearestAniso(const comms::cVec3 &P, const comms::cVec3 &View, bool (*Accept)(void *, unsigned int),
                     void *Context, float &Dist) const;
    // Appends, in ascending order, every index whose point lies at (p - C).Length() < R.
    void Within(const comms::cVec3 &C, float R, std::vector<unsigned int> &Out) const;
    bool HasPoints() const { return PtNodes.size() > 0; }

    // Node: a box, then either two children (Count 0: First and First + 1) or the items
    // First .. First + Count of the sorted arrays.
    struct Node {
        float Lo[3], Hi[3];
        uint32_t First, Count;
    };

private:
    std::vector<Node> TriNodes;
    std::vector<comms::cVec3> TriCorners; // three per triangle, in tree order
    std::vector<uint32_t> TriFace;        // the face of each triangle, in tree order
    std::vector<uint32_t> TriOrder;       // the triangle's place in the scan order

    std::vector<Node> PtNodes;
    std::vector<comms::cVec3> PtPos;
    std::vector<uint32_t> PtIndex;
};

// sqrt(h^2 + 0.5 |e - View h|^2) with e = v - P and h = e . View: the distance along the view
// counts fully, the sideways distance with half its square.
float AnisoDistance(const comms::cVec3 &v, const comms::cVec3 &P, const comms::cVec3 &View);

// What a mesh keeps between picks: the trees and what each was built from. A tree is checked
// against its mesh in O(1) while MeshChanged is clear and the counts and the draw stamp stand;
// otherwise the mesh's content is fingerprinted and the tree rebuilt only when that moved.
struct MeshPickCache {
    struct Stamp {
        const void *Verts = nullptr;
        int NV = -1, NF = -1, Loops = -1, ViewStamp = 0;
        bool operator==(const Stamp &o) const {
            return Verts == o.Verts && NV == o.NV && NF == o.NF && Loops == o.Loops && ViewStamp == o.ViewStamp;
        }
    };
    MeshPickTree Tree;
    // The UV-space grid of the UV picks (UVSpaceSelection.cpp); null until a large mesh is
    // picked in UV space.
    std::shared_ptr<struct UVPickGrid> UVGrid;
    Stamp TriStamp, PtStamp;
    uint64_t TriPrint = 0, PtPrint = 0;
    bool TriBuilt = false, PtBuilt = false;
};
