// HalfEdgeMesh: a triangle mesh in half-edge form, built from welded voxel surfaces. Other code
// walks its connectivity (CreateFromTC); the export decimates it by half-edge collapses in the
// order of a per-vertex quadric cost (AddGeometry ..., FinalizeCreation, CollapsePercent,
// ToRawMesh).
//
// - Elements live in block arrays that never move, so pointers between them stay valid for the
//   mesh's life. Nothing is deleted: a collapse marks elements dead (a vertex without out
//   edge, a triangle without first half-edge, half-edges without origin).
// - Half-edge 3t + c is corner c of triangle t and runs from corner c to corner (c + 1) mod 3.
// - A collapse moves nothing: the edge's first vertex disappears into its second.
// - Walks around a vertex are bounded (MaxWalk steps); a vertex whose walk reaches the bound
//   (an edge of more than two triangles, or inconsistent winding) counts as a boundary vertex.
// - Costs are computed on oneTBB workers, everything else on the calling thread; one
//   mesh is changed by one thread at a time.
#pragma once

#include "app/core/DynArray.h"
#include "comms/core/cList.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec3.h"

#include <atomic>
#include <cstdint>
#include <memory>

class StaticMesh;
class TriangulationContext;
namespace comms {
class cMeshConatainer;
}

struct heEdge;
struct heFace;

// A vertex; also the element of the cost queue.
struct heVertex {
    int bucket;               // the queue bucket holding it; -1 when not queued
    heVertex *prev, *next;    // in the bucket's list; prev null at the head
    int index;
    comms::cVec3 position;
    heEdge *best;             // the cheapest collapsible outgoing half-edge; null when none
    float cost;               // of collapsing best; the largest float when there is none
    uint16_t Valence;         // outgoing half-edges met walking around the vertex
    uint16_t boundary;        // 1 on an open edge (or where the walk could not close)
    heEdge *out;              // an outgoing half-edge, open on the boundary; null once gone

    // Counts the outgoing half-edges walking around the vertex now; the vertex must be alive.
    int valence() const;
};

struct heEdge {
    heVertex *origin;  // null once the triangle is removed
    heEdge *opposite;  // null on an open edge
    heEdge *next;      // in the same triangle
    heFace *face;
};

struct heFace {
    int index;
    heEdge *first;  // null once removed
};

// One geometry added with AddGeometry: its consecutive triangles and its name.
struct heObject {
    int tris = 0;
    comms::cStr name;
};

// Cost buckets: a higher bucket holds cheaper vertices, each about 0.5 % of cost wide.
struct iQueue {
    static constexpr int NumBuckets = 16000;

    // Bucket 15999 for a cost of 0 or less, else 1000 - trunc(200 ln c), clamped to 0..15999.
    static int BucketOf(float Cost);
    // Puts v at the head of its cost's bucket; v must not be queued.
    void add(heVertex *v);
    // Takes v out of its bucket; nothing when it is not queued.
    void remove(heVertex *v);
    // The head of the highest non-empty bucket, taken out; null when every bucket is empty.
    heVertex *pop();
    void clear();

    int top = -1;  // the highest bucket that may be in use
    heVertex *heads[NumBuckets] = {};
};

// A symmetric 3 x 3 matrix.
struct sMatrix3D {
    double xx = 0, xy = 0, xz = 0, yy = 0, yz = 0, zz = 0;

    // Adds w n n^T.
    void Add(const double n[3], double w);
    // d^T M d.
    double Quadric(const double d[3]) const;
};

// A symmetric 4 x 4 matrix: a plane quadric.
struct sMatrix4D {
    double xx = 0, xy = 0, xz = 0, xw = 0, yy = 0, yz = 0, yw = 0, zz = 0, zw = 0, ww = 0;

    // The plane of p0, p1, p2 as (n, d)(n, d)^T, weighted by the length of the cross product.
    static sMatrix4D Create(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2);
    // Moves the quadric by v.
    static void AddT(sMatrix4D &m, const comms::cVec3 &v);
};

// The simplification preview walks a recorded collapse history. A step's record in
// HistoryWords: the vertex that vanished, the vertex it merged into, the one or two triangles
// removed (-1 for a missing second), then the triangles whose corners the step renames. The
// preview draws the first PreviewTris triangles of the corner list, so the writer orders the
// corners with triangles removed earlier further back.
class HalfEdgeMesh {
public:
    static constexpr int MaxWalk = 1024;

    // A job of RunMT: slice k of N of its list.
    using JobFn = void (*)(HalfEdgeMesh *Mesh, int k, int N, void *Data);

    HalfEdgeMesh();
    ~HalfEdgeMesh();
    HalfEdgeMesh(const HalfEdgeMesh &) = delete;
    HalfEdgeMesh &operator=(const HalfEdgeMesh &) = delete;

    // Vertex i = context vertex i, triangle t = context triangle t, then FinalizeCreation's
    // connectivity and costs. For a fresh mesh; the corner and object lists stay empty. False
    // when memory ran out (the mesh is then unusable).
    bool CreateFromTC(const TriangulationContext &tc);
    // Appends the context's vertices and corners (shifted past the vertices already held) and
    // an object of its triangles under Name; no half-edges yet. False when memory ran out.
    bool AddGeometry(const TriangulationContext &tc, const char *Name);
    // Triangles, half-edges, opposite links, boundaries, valences and costs for the whole
    // corner list. False when memory ran out.
    bool FinalizeCreation();

    // Removes trunc(triangles / 2 x Reduction) vertices, Reduction a fraction on entry and a
    // percentage (x 100) on return. With Ask the "REDUCTION_PARAMS" box supplies it and a
    // cancelled box, or 0 percent, leaves the mesh and Reduction untouched. Escape stops early.
    void CollapsePercent(float &Reduction, bool Ask);
    // Appends the surviving vertices and triangles (material 0, one object per geometry), a
    // material "VoxMtl" and the objects. Indices continue after what Out already holds. False,
    // Out untouched, when Out is null or memory ran out.
    bool ToRawMesh(comms::cMeshConatainer *Out);

    // ---- the steps, public for the code that walks the mesh and for tests
    // Q of v's current one-ring.
    sMatrix3D CalcQ(heVertex *v);
    // v's best edge and cost from its current one-ring.
    void CalcVBest(heVertex *v);
    // Whether collapsing e keeps the mesh sound; Normals also checks that no triangle flips.
    bool CheckCollapsePossibility(heEdge *e, bool Normals = true);
    // The best edge of the cheapest queued vertex; null when nothing is left.
    heEdge *GetVCheapest();
    // Collapses the best edge that passes the checks, within 21 tries; false when none did.
    bool CollapseSomething();
    void CollapseEdge(heEdge *e);
    // Takes v out of the queue, clears its best edge and lists it for a new cost.
    void MarkDirtyVertex(heVertex *v);
    // Runs fn(this, k, N, Data) for k = 0 .. N - 1 in parallel, N the processor count.
    void RunMT(JobFn fn, void *Data);

    // The next outgoing half-edge around e's origin: the opposite of the half-edge entering it
    // in e's triangle; null at an open edge.
    static heEdge *NextAround(heEdge *e) { return e->next->next->opposite; }
    static heVertex *EndOf(const heEdge *e) { return e->next->origin; }
    static bool Alive(const heVertex *v) { return v->out != nullptr; }
    // Triangles not removed.
    int AliveTriangles() const;

    // ---- the simplification preview (main thread)
    // The "REDUCTION_PARAMS" box with the slider walking the history while this mesh is drawn
    // in place of the voxel meshes; its answer as AskDecPercent2's.
    bool ShowDynamicPreview();
    // Applies / takes back one step of the history; false at its end / start.
    bool HistoryStepUp();
    bool HistoryStepDn();
    // Draws the first PreviewTris triangles of the corner list; makes PreviewMesh on the first
    // call. Needs the render system.
    void Render();

    // Empties tc and writes the vertices (only those alive with AliveOnly) and the surviving
    // triangles into it; logs the valence histogram of the alive vertices.
    void ExtractMesh(TriangulationContext *tc, bool AliveOnly);

    // ---- the random-sampling variant of the queue
    void UpdateVisHash();
    // Queues up to 100 sampled vertices while at most 4,999 are queued, then GetVCheapest.
    heEdge *GetVCheapest2();
    void CollapseRandom();

    // ---- measures
    // Spread of the squared edge lengths: (max - min) / min; 100000 for a zero-length edge.
    static float GetQuality(const comms::cVec3 &p0, const comms::cVec3 &p1, const comms::cVec3 &p2);
    float GetNormMod(heEdge *e);
    // The cost CalcVBest gives e, without the collapse test.
    float CalcQWeight(heEdge *e);

    // ---- queue and topology operations
    // Re-queues v at its fresh best edge; answers that edge or null.
    heEdge *AddToQueue(heVertex *v);
    // Queues v at its stored cost when it has a best edge.
    void AddToQueue0(heVertex *v);
    void KillInQueue(heVertex *v, bool Unused);
    void CheckInQ();
    // The collapse test without the normal test.
    bool CheckTopoCollapsePossibility(heEdge *e);
    // The first half-edge from vertex a to vertex b; null when none.
    heEdge *Find(int a, int b);
    // Hands v to a worker's mailbox (NSTQ > 0) or computes and queues it here, then queues at
    // most one computed vertex per mailbox.
    void MarkDirtyVertex2(heVertex *v);

    // ---- without effect
    heEdge *GetCheapest() { return nullptr; }
    void AddToQueue(heEdge *, bool) {}
    void StartThreads() {}
    void EndThreads() {}
    void SortHistory() {}
    void CheckVal() {}
    // Consistency walks around the vertices; they change nothing.
    void checkedge(heEdge *e);
    void check2();

    // Blocks of 16 MB: a mesh of millions of triangles then takes a few mappings from the system
    // (huge pages, see Build) instead of thousands of heap blocks with a page fault per 4 KB.
    static constexpr int BlockBytes = 16 << 20;
    static constexpr int VertBlock = BlockBytes / int(sizeof(heVertex));
    static constexpr int EdgeBlock = BlockBytes / int(sizeof(heEdge));
    static constexpr int FaceBlock = BlockBytes / int(sizeof(heFace));
    BigDynArray<heVertex, 15, VertBlock> Verts;
    BigDynArray<heEdge, 15, EdgeBlock> Edges;
    BigDynArray<heFace, 15, FaceBlock> Faces;
    comms::cList<int> VisibleVerts;  // alive vertices at the last refresh, for the random variant
    comms::cList<heObject> Objects;
    BigDynArray<int, 15, 1024> Corners;
    comms::cList<int> HistoryWords;
    comms::cList<int> StepStarts;  // where each step's record begins; its count is the steps
    StaticMesh *PreviewMesh = nullptr;
    int CurrentStep = 0;   // history steps applied
    int PreviewTris = 0;   // triangles of the previewed state
    int RandomCollapses = 0;
    int InitialVerts = 0;
    int Collapses = 0;
    iQueue Queue;
    int QueuedCount = 0;
    comms::cList<int> Postponed;

private:
    // Appends the context's points as vertices. False when memory ran out.
    bool AddVertices(const TriangulationContext &tc);
    template <class CornerFn> bool Build(int NumTris, CornerFn Corner);
    // Opposite links between the half-edges from FirstEdge on, half-edge FirstEdge + k leaving
    // vertex Corner(k). False when memory ran out.
    template <class CornerFn> bool PairOpposites(int FirstEdge, CornerFn Corner);
    // The connectivity again by numbers (half-edge 3t + c, vertex index, -1 for null), in step
    // with the records: the cost walks read a triangle's links from one cache line instead of
    // three half-edges and a face record spread over several.
    struct alignas(32) TriLinks {
        int32_t origin[3];
        int32_t opposite[3];
        int32_t alive;  // the face's first half-edge is set
        int32_t unused;
    };
    static int NextOf(int h) { return h % 3 == 2 ? h - 2 : h + 1; }
    static int PrevOf(int h) { return h % 3 == 0 ? h + 2 : h - 1; }
    int Org(int h) const { return Links[h / 3].origin[h % 3]; }
    int Opp(int h) const { return Links[h / 3].opposite[h % 3]; }
    int EndL(int h) const { return Org(NextOf(h)); }
    // NextAround by numbers; -1 at an open edge.
    int Around(int h) const { return Opp(PrevOf(h)); }
    bool TriAlive(int h) const { return Links[h / 3].alive != 0; }
    // The number of a half-edge record.
    int EdgeIndex(const heEdge *h) const;
    // Setters writing a record and its links together.
    void SetOrigin(int h, int v);
    void SetOpposite(int h, int o);
    void SetOut(int v, int h);
    // Links and OutLinks for the whole mesh from the records. False when memory ran out.
    bool SyncLinks();
    // The corners of the triangles around w (each seen twice), for the shared-neighbour test.
    using NearVerts = StackArray<int, 64>;
    void GatherNear(int w, NearVerts &Near) const;
    // Asks for the records of the vertices around w, with QueueLinks then for their neighbours
    // in the queue's lists (read from those records). Changes nothing.
    void PrefetchRing(int w, bool QueueLinks) const;

    // A triangle around a vertex with a closed ring, by its outgoing half-edge e: the ends x of
    // e and y of the half-edge after it, the corner across x-y (-1 on an open edge), and the
    // normal before a collapse.
    struct RingFace {
        int e;
        int x, y;
        int Far;
        heVertex *X, *Y;
        double Before[3];
    };
    // CheckCollapsePossibility of Ring[k].e with the normal test, for v's closed ring of n.
    bool CheckRingCollapse(heVertex *v, const RingFace *Ring, int n, int k);
    void FlushPostponed();

    comms::cList<heVertex *> FlushWork;  // FlushPostponed's vertices, kept for its next call
    std::unique_ptr<TriLinks[]> Links;    // per triangle
    std::unique_ptr<int32_t[]> OutLinks;  // per vertex: out's number, -1 for null
};

// The mesh being previewed while the box is open; else null.
extern HalfEdgeMesh *SimpMesh;
// When set, every collapse runs the consistency walk check2.
extern bool doChk;

// A mailbox between the main thread and one cost worker. A slot is filled only while empty by
// one side and emptied only by the other; a vertex in a slot belongs to the side that empties
// it.
struct SimpThreadQueue {
    static constexpr int Slots = 4;

    SimpThreadQueue();

    std::atomic<bool> Stop;
    std::atomic<int> Processed;
    std::atomic<heVertex *> In[Slots];
    std::atomic<heVertex *> Out[Slots];
    HalfEdgeMesh *Mesh;
};

constexpr int MaxSTQ = 128;
extern SimpThreadQueue STQ[MaxSTQ];
// Mailboxes in use (workers started by the caller on HandleSTQ).
extern int NSTQ;
// A worker's loop on one mailbox (an untyped SimpThreadQueue pointer): computes the best edge
// of every vertex handed in and hands it back; returns after a cycle once Stop is set.
void HandleSTQ(void *Record);
// The mailbox validity test of a half-edge with an opposite.
bool validco(heEdge *e);
