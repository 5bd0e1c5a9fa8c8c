// A bounding-volume tree over a mesh's visible fan triangles for closest-point queries. It
// answers exactly what a scan of the triangles in order would: the same float distance and
// point, and on equal distances the triangle met first in that order. Built from a snapshot
// of the positions; the owner rebuilds it when the geometry changes.
#pragma once

#include "app/core/AABoundBox.h"
#include "comms/core/cVec3.h"

#include <cstdint>
#include <vector>

class ClosestSearch {
public:
    struct Triangle {
        comms::cVec3 A, B, C;
    };
    // The triangles in scan order.
    void Build(std::vector<Triangle> Triangles);
    // The nearest point among triangles with a distance below Best; Best and Point take it.
    // False (both untouched) when none is nearer.
    bool Nearest(const comms::cVec3 &P, float &Best, comms::cVec3 &Point) const;
    int Count() const { return int(Tris.size()); }

private:
    struct Node {
        AABoundBox Box;
        // Leaf: First triangle and Count; inner: Count 0, children First and First + 1.
        uint32_t First, Count;
    };
    void BuildNode(uint32_t Self, uint32_t Lo, uint32_t Hi, std::vector<comms::cVec3> &Centres);

    std::vector<Triangle> Tris;
    std::vector<uint32_t> Order; // tree position -> scan index
    std::vector<Node> Nodes;
};
