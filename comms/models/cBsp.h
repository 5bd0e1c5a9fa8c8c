// comms::cBsp: a binary space partitioning tree over triangles. Every node holds one
// triangle whose plane divides space: triangles behind it go to the back subtree, the others
// (those lying in the plane too) to the front subtree, and triangles that straddle the plane
// are cut in two or three pieces.
//
// - Nodes are blocks of the small-block pool (comms::cPool), one per node, owned by the tree
//   and released by Free (the destructor calls it).
// - Every walk over the tree keeps its own explicit stack, so a tree as deep as it has nodes
//   (a chain read from a file) costs heap, never the thread's stack.
// - Queries are const and may run on several threads at once; Build, Transform, Load and
//   Free change the tree and need the caller's exclusive use.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cPlane.h"
#include "comms/core/cVec3.h"

namespace comms {

class cFile;
class cMat4;

// Where the line through A and B meets the plane: A - (B - A) * t with
// t = (n.A + d) / (n.(B - A)). Infinite or NaN when the line runs parallel to the plane.
cVec3 PlaneHit(const cVec3 &A, const cVec3 &B, const cPlane &Plane);

class cBsp {
public:
    struct Triangle {
        cVec3 Points[3]; // corners in winding order
        int Tag = 0;     // the caller's value, carried through splitting, files and queries
        cPlane Plane;    // unit normal; all zeros for a degenerate triangle
        // Not normalised: plane k has normal n x (P[k] - P[k - 1]) through P[k], so a point
        // of the triangle's plane is inside exactly when no edge plane puts it below.
        cPlane EdgePlanes[3];

        // Whether P lies on the non-negative side of all three edge planes.
        bool IsAbove(const cVec3 &P) const;
        // Recomputes Plane and EdgePlanes from Points.
        void CalcPlanes();
        // Cuts this triangle, which must span Cut (corners above and below by more than Eps),
        // into front pieces (Front, at most 2, count in FrontCount) and back pieces (Back, at
        // most 2). Pieces keep the tag and get their planes. A triangle that does not span
        // gives no pieces.
        void Split(const cPlane &Cut, float Eps, Triangle *Front, int *FrontCount, Triangle *Back,
                   int *BackCount) const;
    };

    struct Node {
        Triangle Tri;
        Node *Back = nullptr;  // triangles behind the plane
        Node *Front = nullptr; // triangles in front of or in the plane
    };

    Node *Root = nullptr;
    // Triangles given to AddTriangle, the input of Build (which takes the root's out).
    cList<Triangle> Triangles;

    cBsp() = default;
    cBsp(const cBsp &) = delete;
    cBsp &operator=(const cBsp &) = delete;
    ~cBsp() { Free(); }

    // Computes the planes and appends; the index in Triangles, -1 when memory ran out.
    int AddTriangle(const cVec3 &P0, const cVec3 &P1, const cVec3 &P2, int Tag);
    // Replaces the tree by one built from Triangles. Each node's splitter is the triangle
    // with the lowest SplitCost * splits + BalanceCost * |front - back| (earliest on ties).
    // False with a log line when memory ran out; the part built stays a well-formed tree.
    bool Build(int SplitCost, int BalanceCost, float Eps);

    // The first crossing of the segment from Start to End with a triangle, searching the near
    // side first (so the one nearest Start). Hit and HitTri (each when not null) receive the
    // point and the triangle. False on an empty tree or a miss.
    bool Intersects(const cVec3 &Start, const cVec3 &End, cVec3 *Hit, Triangle *HitTri) const;
    // Replaces Out by every triangle whose plane passes closer than Radius to Center (a
    // coarse filter: the triangle itself may lie far away).
    void GetTrianglesWithinRadius(const cVec3 &Center, float Radius, cList<Triangle> *Out) const;
    // Replaces Out by every node's triangle: node, front subtree, back subtree.
    void GetAllTriangles(cList<Triangle> *Out) const;
    // Moves every node's corners as points by M and recomputes their planes.
    void Transform(const cMat4 &M);

    // Appends the tree at the file's position: per node in pre-order 9 floats (corners), an
    // int32 tag and a flags byte (1: a back child follows, 2: a front child follows), then
    // the back and the front subtree. Little-endian. Nothing for an empty tree. False when
    // memory ran out (the file then holds no part of the tree).
    bool Save(cFile *File) const;
    // Frees the tree and Triangles, then reads a tree from the file's position. Safe on
    // untrusted input. False when a node's 41 bytes are not all there or memory ran out; the
    // part read stays in the tree, well formed, until Free. The position moves past what was
    // read.
    bool Load(const cFile &File);
    // Releases every node (Root becomes null) and empties Triangles.
    void Free();
};

} // namespace comms
