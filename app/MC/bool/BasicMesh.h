// BasicMesh: the double-precision triangle mesh of the mesh booleans, with every adjacency
// relation kept up to date as triangles are added and removed.
//
// - Every table is a uni_hash; the id of a vertex (when chosen automatically), an edge or a
//   triangle is the slot of its element, and whole-table scans visit slots in increasing
//   order. Bucket tables grow with the mesh (rehash keeps slots and the order under each key),
//   so lookups stay short on meshes of millions of elements.
// - Triangle ids come from tri_counter and are never reused until reset; removing things
//   leaves gaps, and RemoveDeadVerts copies into dense ids (vertices 0..n-1, triangles 0..m-1).
// - AddTriangle must only be given existing vertex ids; nothing checks for degenerate or
//   duplicate triangles.
// - When memory runs out, additions are dropped with one log line; the mesh stays usable.
// - Not synchronised: one thread at a time per mesh.
#pragma once

#include "app/MC/bool/dVector.h"
#include "app/core/uni_hash.h"
#include "comms/core/cVec3.h"

#include <cstdint>

class BasicMesh;

struct BasicVertex {
    dVector pos;
    dVector N; // vertex normal
    float u = 0, v = 0; // carried, not interpreted
    unsigned int tag = 0;
};

struct BasicTriangle {
    dVector N; // unit normal, set when the triangle is added
    unsigned int va = 0, vb = 0, vc = 0; // counter-clockwise seen from the side N points to
    unsigned int tag = 0;

    // Unit (Pb - Pa) x (Pc - Pa) in Mesh.
    dVector CalcN(BasicMesh &Mesh) const;
    // (Pb - Pa) x (Pc - Pa) unnormalised: twice the area long.
    dVector CalcD(BasicMesh &Mesh) const;
    // With a = -1: 1.00001 minus the cosine of the sharpest corner (0.50001 equilateral, ~0
    // degenerate). With two of its vertices a and b: the sine of the angle opposite a-b.
    double getQ(BasicMesh &Mesh, int a, int b) const;
    bool Has(unsigned int v) const { return va == v || vb == v || vc == v; }
};

// The two vertices in the order in which the most recently added triangle using the edge
// runs along it.
struct BasicEdge {
    unsigned int a = 0, b = 0;
};

template <class V, class K> using bmTable = uni_hash<V, K, 3517, 512>;

class BasicMesh {
public:
    bmTable<BasicVertex, unsigned int> verts;
    bmTable<BasicTriangle, unsigned int> tris;
    bmTable<BasicEdge, DWORDS2> edges;         // key: sorted vertex pair
    bmTable<unsigned int, unsigned int> vert_verts; // neighbours, each once
    bmTable<unsigned int, unsigned int> vert_tris;
    bmTable<unsigned int, unsigned int> vert_edges; // may keep ids of edges removed since
    bmTable<unsigned int, unsigned int> edge_tris;  // in the order the triangles were added
    bmTable<unsigned int, unsigned int> tri_edges;  // va-vb, vb-vc, vc-va
    bmTable<unsigned int, unsigned int> tri_tris;   // first two triangles of each edge linked
    bmTable<unsigned int, DWORDS2> hard_edges;      // key: the edge record's (a, b) as stored
    int tri_counter = 0;

    BasicMesh() = default;
    ~BasicMesh() = default;
    BasicMesh(const BasicMesh &) = delete;
    BasicMesh &operator=(const BasicMesh &) = delete;

    // Stores the record under Id and answers Id; an Id already present keeps its record;
    // Id 0xFFFFFFFF becomes the slot the next vertex element takes. The position forms set a
    // three-component zero normal.
    unsigned int AddVertex(const BasicVertex &V, unsigned int Id);
    unsigned int AddVertex(dVector Pos, unsigned int Id, unsigned int Tag, float u, float v);
    unsigned int AddVertex(comms::cVec3 Pos, unsigned int Id, unsigned int Tag, float u, float v);
    // Adds the triangle with its edges and relations; answers its id (tri_counter before).
    // The three vertices must exist.
    unsigned int AddTriangle(unsigned int a, unsigned int b, unsigned int c, unsigned int Tag);
    // Adds the triangle to tris alone (normal set, id tri_counter before); LinkTriangles adds
    // its edges and relations.
    unsigned int AddBareTriangle(unsigned int a, unsigned int b, unsigned int c, unsigned int Tag);
    // The edges and relations of the triangles from First up, added bare in that order and
    // nothing since: every table as AddTriangle one at a time leaves it, filled table by table
    // (a table's records and buckets stay in cache while it fills).
    void LinkTriangles(unsigned int First);
    // Adds or overwrites the edge record (a, b) under the sorted pair; answers the edge id.
    // Touches no relation map.
    unsigned int AddEdge(int a, int b);
    // Removes the triangle from every relation; its edges stay.
    void RemoveTriangle(unsigned int t);
    // Removes the vertex, its triangles and its edges.
    void RemoveVertex(unsigned int v);
    // Empties every table (hard_edges too) and sets tri_counter to 0.
    void reset();
    // Adds every vertex under Offset + id (ids present in Dst keep Dst's), then every
    // triangle through AddTriangle; Offset 0 resets Dst first.
    void CopyTo(BasicMesh &Dst, unsigned int Offset);
    // Dst reset and filled with dense ids in slot order (unused vertices kept).
    void RemoveDeadVerts(BasicMesh &Dst);
    void scale(double s);
    void shift(dVector d);
    // Every coordinate moved by a uniform amount in [-a, a) (z, y, x drawn in that order).
    void randshift(double a);
    // Swaps va and vb and negates N in every triangle; relations and edges stay.
    void invertNormals();
    // Extent along x, y, z; -2e30 each on an empty mesh.
    dVector size();
    double maxsize();
    // True when no directed edge is used twice.
    bool CheckMesh();
    // Area-squared weighted triangle normals, normalised.
    void CalcVertNormals();

    // Reads the ASCII PLY layout WriteToPly writes (and nothing else). Safe on untrusted
    // files: a file that cannot be opened, does not follow the layout, has words over 255
    // characters, counts beyond what the file can hold, indices outside the vertex range or
    // numbers that are not finite leaves the mesh empty, logs one line and answers false.
    bool ReadFromPly(char const *Path);
    // Writes the mesh compacted as ASCII PLY ('.' decimals whatever the locale) through a
    // temporary file renamed over Path; false (one log line, old file intact) on failure.
    bool WriteToPly(char const *Path);

    // ---- refinement operations (MeshOperations.cpp)

    // Cost of collapsing a into b; 1e20 forbids it.
    double check_collapse(int a, int b);
    // Collapses a into b: 1, or 0 when they share no edge. Checks no cost.
    int collapse(int a, int b);
    // Tangential smoothing of flat interior vertices (k iterations, weight alpha, cosine
    // threshold c). Quadratic in the mesh size per iteration.
    void smart_smooth(int k, double alpha, double c);
    // Pushes apart neighbours that share an integer cell until none do.
    void resolve_dist_threshold();
    // Appends to hard_edges every two-triangle edge between interior vertices whose
    // triangles' normals dot below c.
    void select_hard_edges(float c);
    // True when the triangles around v close a fan.
    bool CheckIfVertexIsInside(unsigned int v);
    // Bevels the hard edges into Dst (expected empty) with width at most a.
    void soften_edges(BasicMesh &Dst, float a);

    // ---- boolean (MeshBoolean.cpp)

    // This mesh becomes the boolean of A and B (see bool_struct): with outward normals the
    // surface of their intersection; with both inverted first and the result inverted after,
    // their union. A degenerate configuration is retried with B's working copy jittered by
    // under 10 grid units, up to four attempts; A and B stay as given. False, one log line
    // and an empty mesh when every attempt failed or the operands' rounded extent reaches
    // 2^20 grid units. The bool argument is not used.
    bool boolean(BasicMesh &A, BasicMesh &B, bool Unused);

    // The edge id of the pair, -1 when there is none.
    int FindEdge(unsigned int a, unsigned int b);
    static DWORDS2 EdgeKey(unsigned int a, unsigned int b) { return a < b ? DWORDS2{a, b} : DWORDS2{b, a}; }
    // Bucket tables sized for about Verts vertices and Tris triangles (slots and orders kept).
    void Reserve(int Verts, int Tris);

private:
    void Grow();
};

int getNmtl(BasicMesh *Mesh);
