// TriangulationContext: the surface of voxel objects as one welded triangle mesh. Cells append
// their display meshes (VolumeObject::AddGlobalCellTriangulation2); a vertex on a grid edge that
// several cells share is made once and reused by every cell that touches the edge, so the
// context of a closed surface is closed. Vertices inside a cell (edge code 0xFFFF) are never
// shared.
//
// - Points are already carried through the caller's matrix; Tris holds three indices into
//   Points per triangle, wound like the cells' meshes (reversed under a mirroring matrix).
// - Grid edges are keyed by full voxel coordinates and axis, cells with object-wide vertex ids
//   by the id: objects of any length weld only what truly coincides.
// - Not synchronised; callers fill it while nothing remeshes the object.
//
// The context also reduces itself by half-edge collapses (CollapsePercent2): edge records,
// lazily computed costs, candidates found by random sampling on the calling thread and on
// worker threads, and a final pass of edge flips and compaction. During a run removed
// triangles and vertices stay in the arrays, marked in the bit sets; numbers are those of the
// last compaction. The workers only read the arrays and write the costs of edge records, their
// own sampling slot and, between a round's sampling and its first collapse, their share of the
// round's chore (costing its candidates); the calling thread changes the context only while
// sampling is paused (see ReduxThread) or after the workers were joined.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/bitset.h"
#include "app/core/uni_hash.h"
#include "comms/core/cList.h"
#include "comms/core/cVec3.h"
#include "comms/platform/cThread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

class HalfEdgeMesh;
namespace comms {
class cMeshConatainer;
}

// A cost that samplers on several threads may compute at the same time: they compute the same
// value, and each is written and read as a whole.
struct SharedCost {
    SharedCost(float v = 0) : Value(v) {}
    SharedCost(const SharedCost &o) : Value(o.Value.load(std::memory_order_relaxed)) {}
    SharedCost &operator=(const SharedCost &o) {
        Value.store(o.Value.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    SharedCost &operator=(float v) {
        Value.store(v, std::memory_order_relaxed);
        return *this;
    }
    operator float() const { return Value.load(std::memory_order_relaxed); }

    std::atomic<float> Value;
};

// The record of one undirected edge {lo, hi}, lo < hi. A cost of 0 is not computed yet.
struct EdgeForCollapse {
    SharedCost CostLoHi;  // lo vanishes into hi
    SharedCost CostHiLo;  // hi vanishes into lo
    int Tri0 = -1;        // a triangle on the edge, -1 for none
    int Tri1 = -1;        // the other one
};

// An entry of the queue-based variant.
struct CollaptQueue {
    int From = -1;  // vanishes
    int To = -1;    // merges into it
    float Cost = 0;

    // trunc(ln(Cost) x 100), kept within +-100000 so that a cost of 0 still has a bucket.
    static int GetIByCost(float Cost);
};

// The EdgeVerts key of the grid edge along Axis (0 .. 2) whose lower end is voxel (x, y, z).
inline quad_DWORD GridEdgeKey(int64_t x, int64_t y, int64_t z, int Axis) {
    return {uint32_t(x), uint32_t(y), uint32_t(z), uint32_t(Axis)};
}

// A fan: at most 20 triangle numbers; adding to a full fan overwrites its last entry.
using TCFan = LmArray<int, 20>;

// Unmaps a huge-page mapping of Bytes (TriChoice, VertTris).
struct TCLargeRelease {
    std::size_t Bytes;
    void operator()(void *Block) const;
};

// The alive triangles with one corner, in no order, in one cache line: a walk around the vertex
// reads them at once instead of an edge record per step. A count past Room is sticky: the
// vertex had too many to hold, and walks around it read the records.
struct TCVertexTris {
    static constexpr int Room = 15;
    int Count;
    int Tris[Room];
};

class TriangulationContext {
public:
    // Edges are {lo, hi} pairs of vertex numbers, lo < hi.
    using Edge = DWORDS2;

    TriangulationContext() = default;
    ~TriangulationContext() = default;
    TriangulationContext(const TriangulationContext &) = delete;
    TriangulationContext &operator=(const TriangulationContext &) = delete;

    // Releases Points and Tris, empties EdgeVerts, the three bit sets and EdgeRecords;
    // ClusterIds, Normals, CostQueue and QueueMin stay.
    void Clear();
    // Numbers the edge-connected parts of the triangles from 0 into ClusterIds (one per
    // vertex); a vertex no triangle uses gets -1, a vertex shared by parts that meet only there
    // keeps the number of the part labelled last.
    void SetupClusters();

    int TriCount() const { return Tris.Count() / 3; }

    // ---- the reduction run
    // Removes Percent (0 to 100) of the triangles by edge collapses: trunc(triangles / 2 x
    // Percent / 100) collapses at most, fewer when Escape is pressed or no collapsible edge is
    // left; then two flip passes and a compaction. With Ask the "REDUCTION_PARAMS" box supplies
    // the percentage. Answers the percentage used; 0 (context unchanged) when the box was
    // cancelled or the percentage is 0.
    float CollapsePercent2(float Percent, bool Ask);
    // The same reduction through the half-edge mesh's quadric collapses; the context is then
    // rebuilt from the surviving vertices and triangles.
    float CollapsePercent(float Percent, bool Ask);

    // ---- reducer steps
    // Edge records of every triangle (an edge of three or more keeps the first and the last),
    // BorderVerts from the records with one triangle; clears DisabledTris and RemovedVerts.
    void CreateCollaptor();
    // Both costs of the record of e: sqrt(L) x the largest turn of a surviving triangle, 10000 x
    // sqrt(L) from a border to an inner vertex, exactly 1000 for a refused direction.
    void CalcCollapseWeights(EdgeForCollapse &r, Edge e);
    // Raises costAB / costBA to the turn of the triangles around a / b when they move onto the
    // other end. Flags: bit 0 a onto b folds a triangle over (or a fan is truncated), bit 1 the
    // same for b onto a; 3 when the link condition fails.
    int CheckTopoConstraints(int a, int b, float &costAB, float &costBA);
    // The fan of v (an end of e) starting at e's triangles; true when it is complete (closed, or
    // both walks reached an open edge within 20 triangles).
    bool GetFacesAroundVertex(Edge e, int v, TCFan &Fan);
    // One walk around v from the spoke {v, e}, leaving triangle From; true when it came round
    // to the starting spoke. Stops after 20 steps and at an open edge.
    bool RunAroundVertex(int e, int v, int From, TCFan &Fan);
    // Collapses a into b; r is the record of the edge {a, b} (read before it is deleted).
    void CollapseEdge(const EdgeForCollapse &r, int a, int b);
    // One collapse chosen by sampling on all threads; false when none was found after a bounded
    // number of samplings (no edge below 1000 is left). With workers one round's candidates
    // serve the calls that follow it until each was tried.
    bool CollapseSomeEdgeMT();
    void StartThreads();
    void EndThreads();
    // Joins the workers, compacts the arrays and rebuilds the records and the workers.
    void ReMesh();
    // Drops removed vertices and triangles and renumbers; Normals and ClusterIds stay as they
    // were, the bit sets are emptied (they named the old numbers).
    void RemoveDisabled();
    // Flips edges to the shorter diagonal where the two triangles are nearly flat (cosine
    // 0.99) and the new edge is not there yet.
    void OptimizeTriangulation();
    // Unit normal of (i, j, k); a zero vector stays zero.
    comms::cVec3 GetFNormal(int i, int j, int k) const;

    // ---- variants without a caller
    // Single-threaded collapse by sampling; false when no collapse was made.
    bool CollapseSomeEdge();
    // The cheapest edge below 1000 over Samples sampled triangles (From vanishes into To);
    // false with -1, -1 when none.
    bool FindEdgeToCollapse(int &From, int &To, int Samples);
    void InitialEstimation();
    void AddToQueue();
    void AddToQueue(EdgeForCollapse &r, Edge e);
    void AddToQueue(int From, int To, float Cost);
    // Collapses the cheapest queued edge; false when the queue is empty or the entry was stale.
    bool GetFromQueue();
    bool GetFacesAroundVertex2(Edge e, int v, TCFan &Fan);
    bool CheckEFC(Edge e);
    // Smallest of 1 and 1 - cos of each corner angle, with Replace renamed to By (-1, -1: as
    // it is); 1 for a triangle that degenerates.
    float GetTriQuality(int t, int Replace, int By);
    // Over the fan of v: (lowest quality now + 0.05, lowest after the replacement + 0.05).
    std::pair<float, float> GetMinQualityChangeNearEdge(Edge e, int v, int Replace, int By);

    // ---- whole-mesh operations
    // Keeps only the edge-connected part with the most triangles.
    void ExtractMostPart();
    // Unit vertex normals, each triangle weighted by its corner angle's sine.
    void CalcNormals();
    void RelaxNormals(int Iterations);
    // The edge under the mouse: its two vertices, the one farther from the ray first;
    // (-1, -1) when the ray hits nothing.
    std::pair<int, int> Pick();
    // The same for a ray from O along D.
    std::pair<int, int> PickRay(const comms::cVec3 &O, const comms::cVec3 &D);
    // Appends the container's positions and its polygons as fans, with their position numbers
    // as they are (so the context starts empty). A polygon with a corner outside the positions
    // is left out with one log line. False when In is null.
    bool FromRawMesh(comms::cMeshConatainer *In);
    // Appends material "mtl", object "mesh" and the triangles not disabled, then all points.
    bool ToRawMesh(comms::cMeshConatainer *Out);

    // ---- the interactive collapse run on a mesh file (a debugging aid)
    // Runs CollapseInteractive on a fresh context with the fixed file; refused while one runs.
    static void GlobalTCInterctive();
    // Loads Path into this (empty) context, shows it with the debug view until Escape, then
    // writes "<name>_simp.obj" beside it. Nothing when the file does not load.
    void CollapseInteractive(const char *Path);
    // Whether Escape is down: the end of the run's frame loop.
    static bool TC_end();

    DynArray<int, 15> Tris;
    DynArray<comms::cVec3, 15> Points;
    DynArray<comms::cVec3, 15> Normals;
    DynArray<int, 15> ClusterIds;
    // Grid-edge key (x, y, z of the edge's lower end in voxels, axis 0..2), or (id, 0, 0, 3) for
    // an object-wide vertex id, to the vertex made for it.
    uni_hash<unsigned int, quad_DWORD, 3517, 512> EdgeVerts;
    // Set by callers that take only Points and Tris from a global triangulation: EdgeVerts is
    // then left empty, which spares a record for nearly every point.
    bool PointsOnly = false;
    UnlimitedBitset DisabledTris;
    UnlimitedBitset RemovedVerts;
    UnlimitedBitset BorderVerts;
    uni_hash<CollaptQueue, int, 3517, 512> CostQueue;
    int QueueMin = 0;
    uni_hash<EdgeForCollapse, DWORDS2, 3517, 512> EdgeRecords;
    // Per triangle, what a sampling of it finds in the edge records (the cheapest direction of
    // its edges, see TriangleChoice in the reducer), so that a sampling reads one word instead
    // of three records; 0 where the records must be read again. Made by CreateCollaptor, cleared
    // wherever a collapse changes a triangle or an edge's costs. Empty when memory ran out.
    // Samplers read it at random places: a huge-page mapping spares a TLB miss per read.
    std::unique_ptr<std::atomic<uint64_t>[], TCLargeRelease> TriChoice;
    int TriChoiceCount = 0;
    // Per vertex, its alive triangles: made by CreateCollaptor, kept by collapses and flips. Fan
    // walks use them only while VertexFans holds: the records then hold every triangle of each
    // edge (no edge ever had three or more, no triangle repeats a corner, no collapse left a
    // truncated fan), so both find the same fans. A huge-page mapping like TriChoice.
    std::unique_ptr<TCVertexTris[], TCLargeRelease> VertTris;
    int VertTrisCount = 0;
    bool VertexFans = false;
};

// One sampling slot: slot 0 belongs to the calling thread, slots 1 to NThreads - 1 to workers.
// With workers a round of sampling serves several collapses (Batch): every round ends with a
// pause, and a pause waits for each worker's pass, however long the system keeps it from
// running. The pause is a handshake: clearing Allow's bit 0 asks every worker to finish its
// pass. A worker raises InPass before it looks at the word and lowers it after the pass, and the
// calling thread reads every InPass after it cleared the bit (all four sequentially
// consistent): a worker either saw the pause and made no pass, or the calling thread waits for
// its pass to end. What a worker said before the pause never counts, and a worker that is not
// sampling (asleep, or not scheduled) need not run to let the calling thread go on. Each pause
// has a new generation in the same word. Paused workers look at the word for a moment (the
// chore of a round follows its sampling at once, and a round of one collapse is short), then
// yield the processor between looks for longer than a round's collapses take, then sleep on
// it; the chore is shared only with the workers awake.
struct ReduxThread {
    comms::cThread::Handle Handle = 0;
    TriangulationContext *Context = nullptr;
    std::atomic<bool> Stop{false};
    std::atomic<bool> Idle{true};         // found sampling paused
    std::atomic<bool> InPass{false};      // inside a sampling pass, or about to look at Allow
    // A sampled collapse: From vanishes into To.
    struct Candidate {
        float Cost;
        int From, To;
    };
    static constexpr int MaxBatch = 1024;
    // The slot's cheapest Batch samplings: a heap, dearest first (the one-thread run's GetBest
    // sorts it cheapest first). Read by the calling thread only while paused.
    Candidate Best[MaxBatch];
    int BestCount = 0;
    float BestCost = 10000;  // what a sampling must beat to be kept
    std::atomic<int> Samples{0};
    // With workers each slot draws its own numbers (the shared generator is not thread-safe):
    // its next triangles to sample, taken in turn from AheadAt, -1 for none yet.
    uint32_t Seed = 1;
    static constexpr int AheadDepth = 4;
    int Ahead[AheadDepth] = {-1, -1, -1, -1};
    int AheadAt = 0;

    // Samples on all slots until 50 triangles per collapse of the batch were sampled, pauses
    // the workers and answers the cheapest Batch collapses found in Out, cheapest first (among
    // equal costs the lower slot first), and their count.
    static int GetBest(Candidate *Out);
    // Empties every slot's result and allows sampling again.
    static void Resume();

    static int NThreads;
    // Collapses served by one round: 1 without workers (the run is then fixed by the seed),
    // else one per 1024 triangles: so few that they seldom touch each other's fans.
    static int Batch;
    // Bit 0: sampling allowed; bits 1 to 31: the generation of the latest pause.
    static std::atomic<uint32_t> Allow;
    // Workers asleep on Allow (or about to be): allowing sampling wakes them only when any is.
    static std::atomic<int> Sleepers;
};

constexpr int MaxReduxThreads = 32;
extern ReduxThread RTH[MaxReduxThreads];

// A slot's sampling: workers repeat passes until Stop, slot 0 makes one pass per call.
void ReduxWorkThread(void *Slot);
// out[i] = a[i] + f x b[i] over the elements of a (and no further than b reaches).
void List3DSumm(comms::cList<comms::cVec3> &a, comms::cList<comms::cVec3> &b, comms::cList<comms::cVec3> &out,
                float f);

// The interactive run's context and half-edge mesh while it runs (else null), and the marked
// edge (-1, -1 for none).
extern TriangulationContext *GlobalTC;
extern HalfEdgeMesh *GlobalHE;
extern int GlobalTCVs, GlobalTCVd;

// What the interactive run reads of the frame loop and the keyboard; tests replace them.
// Defaults: ProcessRenderCycle and _KEY.
struct cTCInteractive_Services {
    static void (*RunFrames)(bool (*Until)());
    static int (*Key)(int VK);
    // Puts every entry back to its default.
    static void ResetAll();
};

// The voxel tool's call after drawing its meshes each frame: while an interactive run is on,
// draws its context and handles its keys; else nothing.
void GlobalTCRender();
