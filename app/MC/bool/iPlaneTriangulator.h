// iPlaneTriangulator: exact greedy triangulation of a planar graph with integer points.
//
// The caller gives points (AddVertex) and the segments that must become triangle edges
// (AddEdge: one-sided segments take one triangle, two-sided ones two), triangulates once and
// reads verts and tris in slot order (or CopyTo), then resets before the next use. Every
// decision is exact for coordinates within +-2^30. The search order, the tie rule of the
// stored best score and the stored winding (negative signed area) are fixed: the boolean
// numbers its pieces from them.
//
// Scratch lives in the instance: instances are independent, each used by one thread at a time.
#pragma once

#include "app/MC/bool/BasicMesh.h"
#include "app/MC/bool/IntersectionTests.h"
#include "app/core/uni_hash.h"

#include <vector>

class iPlaneTriangulator {
public:
    // Blocks of 32: the boolean empties the tables for every triangle, and a reset touches
    // every record of a block. A fresh table numbers its slots 0, 1, 2 whatever the block size.
    static constexpr int Block = 32;
    uni_hash<iVector, unsigned int, 3517, Block> verts;
    uni_hash<BasicTriangle, unsigned int, 3517, Block> tris;
    uni_hash<BasicEdge, DWORDS2, 16, Block> edges;
    uni_hash<unsigned int, unsigned int, 16, Block> base_edges;
    uni_hash<unsigned int, unsigned int, 16, Block> edge_tris;
    uni_hash<unsigned int, unsigned int, 16, Block> vert_edges;
    uni_hash<int, DWORDS2, 16, Block> border_edges;
    uni_hash<int, DWORDS2, 16, Block> remained;
    uni_hash<unsigned int, tri_DWORD, 16, Block> tri_by_verts;
    uni_hash<unsigned int, DWORDS2, 16, Block> edge_ids;

    // Stores (x, y, 0) under Id; an existing id moves and keeps its slot.
    void AddVertex(int x, int y, unsigned int Id);
    // Adds the segment a-b unless the pair has an edge already.
    void AddEdge(unsigned int a, unsigned int b, bool OneSided);
    void reset();
    // Greedy triangulation; true when every edge got all its triangles (every remained count
    // reached 0), false for an incomplete result (kept; dumped when debug dumps are asked).
    bool Triangulate();
    // After an incomplete Triangulate: the same search with every edge as a base, which fills
    // the holes that only created edges bound. True when every remained count is then 0.
    bool FillHoles();
    unsigned int AddTriangle(unsigned int a, unsigned int b, unsigned int c);
    bool check_remained(unsigned int a, unsigned int b);
    int get_remained(unsigned int a, unsigned int b);
    bool CheckIntersectionWith(unsigned int a, unsigned int b);
    bool ChechIfNoInsidePoints(unsigned int a, unsigned int b, unsigned int c);
    double GetMinimalAngleBetweenEdges(unsigned int v, unsigned int p, unsigned int q);
    // Dst replaced by the triangulation with dense ids in slot order.
    void CopyTo(BasicMesh &Dst);
    // Writes the triangulation with Mesh's vertices of the same ids to Path (the boolean's
    // diagnostics); false when it was not stored.
    bool testwrite(BasicMesh &Mesh, char const *Path);

    static DWORDS2 Pair(unsigned int a, unsigned int b) { return a < b ? DWORDS2{a, b} : DWORDS2{b, a}; }
    static tri_DWORD Triple(unsigned int a, unsigned int b, unsigned int c);

private:
    struct Far {
        unsigned int v;
        int64_t dx, dy;
        double len;
    };
    std::vector<Far> m_Scratch; // the edges at one vertex, for the angle measure
    // The points and edges in slot order, refreshed for every search step.
    struct Pt {
        unsigned int id;
        int32_t x, y;
    };
    std::vector<Pt> m_Points;
    struct Seg {
        int32_t x1, y1, x2, y2;
    };
    std::vector<Seg> m_Segs;
    std::vector<double> m_Part;            // point pair -> angle measure part, -1 until made
    std::vector<int> m_SlotIdx;            // vertex slot -> index in m_Points
    std::vector<int> m_Remained;           // point pair -> remained count, INT_MIN for none
    std::vector<std::vector<int>> m_Adj;   // far ends of the edges at each point
    std::vector<unsigned int> m_Bases;
    int IndexOf(unsigned int Id);
    void Search(bool AllEdges);
    bool Remaining();
    double Part(int v, int p);
    bool Crosses(const iVector &a, const iVector &b) const;
    bool Inside(unsigned int a, unsigned int b, unsigned int c, const iVector &A, const iVector &B, const iVector &C) const;
};

// The segment (x1, y1)-(x2, y2) without its ends meets the closed segment (x3, y3)-(x4, y4);
// false when they are parallel or share an end point.
bool precise_check_lines_intersection(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
// P in the closed triangle, whatever its orientation (a degenerate one holds its line).
bool precise_check_point_in_triangle(int x0, int y0, int x1, int y1, int x2, int y2, int px, int py);
// Sign of a d - b c.
int get_isign(int a, int b, int c, int d);

extern iPlaneTriangulator iPT;
extern BasicMesh ibm;
// Triangulates a fixed sample into ibm; writes it as "!tr.ply" when debug dumps are asked.
void iTestTriang();
