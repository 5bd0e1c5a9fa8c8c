// Simplified_Mesh: a half-edge-collapse reducer for welded triangle soups (the voxel surface
// on its way into the paint mesh). Each vertex is collapsed onto the neighbour it costs least
// to move to; the cost grows with the moved distance, the height over the surrounding
// triangles, the size of the resulting triangles, lost triangle quality, turned normals, and
// is multiplied by 10,000,000 when the two vertices share a neighbour outside their edge (a
// collapse there would pinch the surface). Vertices wait in fast_queue, a bucket priority
// queue of constant-time operations.
//
// - Storage: SetMaxVert / SetMaxTriangles allocate the arrays once at their final capacity;
//   AddVertex and AddTriangle refuse anything beyond it. Neighbour sets are set_of_int items
//   of the shared g_SetOfIntPool, given back by Clear and the destructor.
// - Indices stay valid through Simplify: collapsed vertices and triangles are only marked
//   inactive (RemoveInactives compacts).
// - Threads: one mesh per thread; Simplify spreads the first cost pass over oneTBB workers and
//   reports progress on the calling thread (cVoxelMesh_Services::ShowProgress).
// - Simplify writes a trace ("simp.log", lines "%d %f\n": vertices left and cost) into the
//   per-user temporary folder; a trace that cannot be opened is skipped.
#pragma once

#include "app/reflection/DString.h"
#include "app/reflection/TotalPool.h"
#include "comms/core/cVec3.h"

#include <memory>

// An item of fast_queue: linked into its cost's bucket.
class queue_base {
public:
    virtual float getCost() { return 0; }
    virtual void setCost(float) {}

    queue_base *next = nullptr;
    queue_base *prev = nullptr;
    int id = 0;

protected:
    ~queue_base() = default;
};

// Buckets over a cost range [low, high]: cost c goes to bucket
// (c - low) x count / (high - low), toward zero, clamped to 0 .. count - 1 (a cost that is not
// a number goes to the last bucket). Within a bucket the order is last in, first out. An
// item's cost must not change while it is queued (change removes and adds it).
class fast_queue {
public:
    // Empties every bucket and sets the range; the cheapest index is the last bucket. False
    // (logged, the queue left without buckets) for Count below 1 or when memory ran out.
    bool set_range(float Low, float High, int Count);
    // Puts the item at the head of its cost's bucket.
    void add(queue_base *Item);
    // Unlinks the item from its cost's bucket; an item not queued there is left alone.
    void remove(queue_base *Item);
    void change(queue_base *Item, float Cost);
    // The head of the cheapest non-empty bucket; null when the queue is empty.
    queue_base *get_cheapest();
    int getValueIndex(float Cost) const;
    void Check() {}

    int BucketCount() const { return count; }
    int CheapestIndex() const { return cheapest; }

private:
    float low = 0, high = 0.01f;
    int cheapest = 0;
    int count = 0;
    std::unique_ptr<queue_base *[]> buckets;
};

// The queue's self-test item.
class qu_test final : public queue_base {
public:
    float getCost() override { return cost; }
    void setCost(float c) override { cost = c; }
    float cost = 0;
};

class VertexSimple final : public queue_base {
public:
    float getCost() override { return cost; }
    void setCost(float c) override { cost = c; }

    comms::cVec3 pos{0, 0, 0};
    set_of_int nbrs;   // neighbour vertices
    set_of_int tris;   // triangles using the vertex (collapsed ones stay in a collapsed vertex)
    int target = -1;   // the neighbour to collapse onto, -1 for none
    float cost = 0;
    bool active = false;
};

struct TriangleSimple {
    int v[3] = {0, 0, 0};
    int id = 0;
    comms::cVec3 n{0, 0, 0}; // unit normal, zero for a degenerate triangle
    bool active = false;
    set_of_int nbrs;         // neighbour triangles (CalculateTriNeighbours)
};

class CollapseSite;

class Simplified_Mesh {
public:
    Simplified_Mesh() = default;
    virtual ~Simplified_Mesh();
    Simplified_Mesh(const Simplified_Mesh &) = delete;
    Simplified_Mesh &operator=(const Simplified_Mesh &) = delete;

    // Empties the mesh and frees both arrays.
    void Clear();
    // Empty the vertices (triangles) and make an array of the given capacity. False (logged,
    // capacity 0) when memory ran out or the count is negative.
    bool SetMaxVert(int Count);
    bool SetMaxTriangles(int Count);
    // Append; the new index, or -1 (nothing added) beyond the capacity. A triangle must name
    // three different vertex slots below the vertex capacity (else -1; its vertices may be
    // added after it); it starts active with a zero normal.
    int AddVertex(const comms::cVec3 &Pos);
    int AddTriangle(int a, int b, int c);
    // For every triangle: its vertices take their id, become active, and list the triangle and
    // the other two corners. A triangle naming a vertex that was never added becomes inactive.
    void CreateStructOfTriVrt();

    // Collapses vertices in order of cost until the cost of a collapse exceeds SimpLimit, at
    // most vertex count - 99 times (a mesh of 99 vertices or fewer is left as it is).
    void Simplify();
    // Sets the cost divisor to 10000, gives every vertex its cheapest target and cost (-1 and
    // the largest float without neighbours) and queues them all.
    void CalcCollapsesCostForAll();
    // Every triangle's normal: the unit vector of (P1 - P0) x (P2 - P0).
    void SetVecNToTriangles();
    // Collapses vertex u onto its target and re-queues its neighbours; nothing for a vertex
    // without target.
    void Collapse(int u);
    // The cost of moving vertex u onto its neighbour v (reads only: safe from several threads).
    virtual float GetCollapseCost(int u, int v);

    // Not used by the merge.
    // Compacts the vertices to the active ones, in order, renumbering active triangles.
    void RemoveInactives();
    // Each active triangle's neighbours: the active triangles across its edges.
    void CalculateTriNeighbours();
    // Collapses one vertex of every active triangle whose area is below its longest edge
    // squared / 200 (slivers).
    void FindTrianglesAreas();
    void CreateInitMesh() {}
    // The queue's self-test: prints the 60 cheapest of 61 shuffled items as "%.3d : %.4f\n".
    void testpool();
    void DelTempAndPcams();
    void DelFiles() {}
    // Queue / unqueue an active vertex under its stored cost; false for an index out of range or
    // an inactive vertex.
    bool AddElem(int Vertex);
    void RemoveElem(int Vertex);
    // Consistency walks, changing nothing: check1, every active triangle's corners are active
    // and list it; check2, the neighbour sets of active vertices are symmetric and hold only
    // active vertices.
    bool check1();
    bool check2();
    void SetFileRead(const char *Name) { FileRead.Assign(Name != nullptr ? Name : ""); }
    void SetFileWrite(const char *Name) { FileWrite.Assign(Name != nullptr ? Name : ""); }

    int ActiveVertices() const;
    int ActiveTriangles() const;

    int MaxVert = 0, MaxTri = 0;
    fast_queue Queue;
    DString FileRead, FileWrite;
    int NVert = 0, NTri = 0;
    VertexSimple *Verts = nullptr;   // MaxVert entries, NVert used
    TriangleSimple *Tris = nullptr;  // MaxTri entries, NTri used
    float s = 10000;                 // cost divisor

private:
    // Chooses the cheapest target of vertex u (the first on ties).
    void ChooseTarget(int u);
    // The smallest quality of u's active triangles (from 10), kept per vertex while Simplify
    // runs (positions do not move and only Collapse changes triangles, dropping the kept values
    // of every corner it touches).
    float KeptQualityBefore(int u, const CollapseSite &Site);
    // GetCollapseCost with the kept quality.
    float OwnCollapseCost(int u, int v);

    std::unique_ptr<float[]> KeptQuality; // NVert entries, NaN when not known; null outside Simplify

    // set_of_int::add and del on the mesh's sets, with the same contents and order. A block a
    // set outgrows (or shrinks out of) waits in SpareSets for the next set of its size class
    // instead of going back through the shared pool's lock; Clear and the end of Simplify give
    // the spares back. Not synchronised: building and collapsing run on one thread.
    bool SetAdd(set_of_int &Set, int Value);
    void SetDel(set_of_int &Set, int Value);
    unsigned char *TakeSetBlock(int Bytes);
    void GiveSetBlock(unsigned char *Block, int Bytes);
    void ReleaseSpareSets();

    DynArray<unsigned char *> SpareSets[5]; // by TotalPool::ClassOf
};

// The quality of triangle (a, b, c) of the mesh: (half perimeter - longest edge) / longest
// edge, 0.5 for an equilateral and 0 for a flat triangle (0 when the longest edge is below
// 1e-8). LongestEdge receives the longest edge; Normal, when given, the unit normal of
// (B - A) x (C - A).
float GetTriQuality(Simplified_Mesh *Mesh, int a, int b, int c, float &LongestEdge, comms::cVec3 *Normal);

// The collapse cost at which Simplify stops.
extern float SimpLimit;

// The folder "simp.log" goes to: $XDG_RUNTIME_DIR (private to the user) when absolute, else the
// user's cache folder (cVoxelCache_Services::CacheFolder). Its path is written into Out (Size
// bytes); false when it does not fit or neither folder is absolute (no trace then).
bool SimpLogPath(char *Out, int Size);
