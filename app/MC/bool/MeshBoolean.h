// The mesh boolean's work object: both operands merged, rounded to the integer grid, cut
// along their exact intersection lines, every cut triangle re-triangulated in its own
// parameter plane, and the pieces on the wrong side of the other operand dropped.
//
// BasicMesh::boolean (BasicMesh.h) drives it. Operands are closed, consistently wound meshes
// with coordinate extents below 2^20 grid units. Global state (the exact test's flags) makes
// it one boolean at a time.
#pragma once

#include "app/MC/bool/BasicMesh.h"
#include "app/MC/bool/IntersectionTests.h"
#include "app/MC/bool/iPlaneTriangulator.h"

struct bool_struct;

// A vertex point (an operand's vertex) or an intersection point (where an edge of one operand
// passes through a triangle of the other).
struct inters_point {
    bool crossing = false;
    int edge = -1, tri = -1;
    double t = 0, u = 0, v = 0; // along the edge; weights of the triangle's sorted corners s1, s2
    int vertex = -1;
    dVector pos;

    // Stores and answers the position on the current positions of the work mesh.
    dVector CalcPos(bool_struct *b);
    // The point in the parameter plane (0 to 100000) of triangle Tri of the work mesh.
    iVector CalcIUV(bool_struct &b, int Tri);
};

// An intersection segment between two triangles (crossing) or a piece of an edge.
struct inters_edge {
    unsigned int from = 0, to = 0;
    bool crossing = false;
};

struct bool_struct {
    BasicMesh work;   // A and B merged (of the relations only edge_tris); vertex ids are the vertex points' ids
    BasicMesh result; // the pieces; vertex ids are point ids
    BasicMesh *mesh_a = nullptr, *mesh_b = nullptr;
    bool cut_b_outside = true, cut_a_outside = true;
    bmTable<unsigned int, bi_DWORD> edge_tri_point; // (edge, triangle) -> point
    bmTable<unsigned int, unsigned int> edge_points;
    bmTable<inters_point, unsigned int> points;
    bmTable<inters_edge, unsigned int> segments;
    bmTable<unsigned int, unsigned int> tri_segments;
    bmTable<unsigned int, unsigned int> segment_pieces;
    bmTable<unsigned int, unsigned int> piece_marks; // 1 from B, 2 remove, 4 keep
    bmTable<dVector, bi_DWORD> piece_sides;          // (piece, segment) -> into the piece
    bmTable<DWORDS2, unsigned int> tri_pairs;        // slot -> (triangle, triangle)
    bmTable<unsigned int, tri_DWORD> cells_unflagged, cells_flagged;
    int cell_size = 1;

    // One attempt on mesh_a and mesh_b. False when the attempt met a degenerate configuration
    // or a cut it could not re-triangulate (nothing has reached result then... except pieces
    // of a failed re-triangulation, which the driver drops with the rest); true when it ran to
    // its end.
    bool do_boolean();
    // Its last step: collapses a vertex of an intersection segment of segments into the other
    // end in result, the cheapest (check_collapse) first, while one costs less than 0.0003.
    void collapse_slivers();
    // Registers the object in every cell of [lo, hi] / cell_size.
    void add_volume_object(unsigned int Id, iVector &lo, iVector &hi, bool Flag);
    // Empties what an attempt fills.
    void clear();
};

// Reads "!arg1.ply" and "!arg2.ply" from the dump folder (BoolDebug.h), scaled by 128 and
// inverted, and writes their union there as "!rt.ply"; nothing unless dumps are asked.
void TestBool();
