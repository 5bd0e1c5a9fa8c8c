// UnwrapCluster: one UV island handed to the flattener, and the flattening itself: a planar
// projection, or a least-squares conformal map solved through the least-squares layer
// (NLSolverContext.h), optionally fed with the corner angles of an angle-based flattening in its
// ABF++ form (SolveAbf with the solver state AbfData).
//
// A record is filled once (SetCounts, SetVertex for every vertex, SetTriangle for every
// triangle, FinalizeCreation), flattened once (Unwrap or UnwrapPlanar) and then placed
// (OptimizeRotation, UVToOrigin, Move, ScaleUV). abfAngles survives SetCounts and Clear and is
// read by position, so every island gets a fresh record.
//
// Threads: a record belongs to the thread that built it. Unwrap may run on several threads at
// once: a process-wide busy flag (atomic) lets one solve use the least-squares layer at a time;
// the others poll it every 20 ms and give up, answering false with their island unchanged, after
// 20 s of the monotonic clock (WaitClockMs).
#pragma once

#include "app/core/uni_hash.h"
#include "app/reflection/BaseClass.h"
#include "comms/core/cList.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"

#include <atomic>
#include <cstdint>

struct NLSolverContext;
struct UnwEdge;
struct UnwFace;

struct UnwVertex {
    int32_t id;
    int32_t sourceVertex;
    UnwEdge *edge; // starts here; a border half-edge for a border vertex
    comms::cVec3 pos;
    comms::cVec2 uv;
    uint8_t pinned;
    uint8_t interior;
    int32_t faceCount; // triangles with a corner here: the bound of every fan walk
};

struct UnwEdge {
    int32_t id; // 3t + k, also the number of the corner angle at the start vertex
    UnwVertex *vert;
    UnwEdge *pair; // the opposite half-edge of the neighbouring triangle; null on the border
    UnwEdge *next;
    UnwFace *face;
};

struct UnwFace {
    int32_t id;
    int32_t sourceFace;
    UnwEdge *edge; // corner 0
};

class UnwrapCluster;

// The state of one angle-based flattening (used only by UnwrapCluster::SolveAbf).
struct AbfData {
    int32_t numInterior = 0, numFaces = 0, numAngles = 0;
    comms::cList<float> angles, targetAngles, sines, cosines, weights, angleRhs; // per corner
    comms::cList<float> faceRhs;                                                 // per triangle
    comms::cList<float> vertexRhs; // planarity residuals, then length residuals
    comms::cList<float> faceMultipliers;
    comms::cList<float> planarMultipliers, lengthMultipliers; // per interior vertex
    comms::cList<float> faceRhsReduced, faceDiagReduced;     // per triangle
    comms::cList<comms::cVec3> cornerColumns;                 // per corner
    float minAngle = 0, maxAngle = 0;

    // Sizes and zeroes every array for the island's counts; length multipliers 1.
    void Setup(UnwrapCluster &Island);
    void CalcSinus();
    // The length residual of V (Corner -1) or its derivative by the angle of corner Corner.
    float CalcSinProduct(UnwVertex *V, int Corner);
    float CalcAlphaGradient(UnwFace *Face, UnwEdge *Edge);
    // Stores the negated residuals as right-hand sides; the sum of their squares.
    float CalcGradient(UnwrapCluster &Island);
    // One Newton step on the reduced system of 2 x numInterior unknowns; false when that system
    // could not be solved.
    bool InvertMatrix(UnwrapCluster &Island);
};

class UnwrapCluster : public BaseClass {
public:
    comms::cList<UnwVertex> verts;
    comms::cList<UnwEdge> edges; // three per triangle: half-edge 3t + k is corner k of t
    comms::cList<UnwFace> faces;
    uni_hash<UnwEdge *, bi_DWORD, 3517, 512> edgeHash; // (start, end) -> half-edge, while building
    int32_t numVerts = 0, numEdges = 0, numFaces = 0;
    int32_t uvSet = 0; // the drivers' own
    NLSolverContext *solverContext = nullptr;
    comms::cList<float> abfAngles; // three per triangle, radians; empty until a flattening succeeded
    UnwVertex *pin1 = nullptr, *pin2 = nullptr;

    UnwrapCluster() = default;
    ~UnwrapCluster() override;

    // Empties the record and appends the given numbers of unset vertices and triangles
    // (negative counts count as 0).
    void SetCounts(int VertexCount, int TriangleCount);
    // Index outside [0, numVerts) is ignored.
    void SetVertex(int Index, const comms::cVec3 &Pos, int SourceVertex, float u, float v);
    // Links triangle Index with corners a, b, c. A half-edge is paired only with a reverse
    // half-edge that is still unpaired, so an edge of three triangles keeps one border side. An
    // index outside the counts is ignored.
    void SetTriangle(int Index, int a, int b, int c, int SourceFace);
    // Marks the border, chooses the two pinned vertices, empties edgeHash.
    void FinalizeCreation();

    // The conformal solve, after SolveAbf when UseAbf. True when it succeeded; on failure every
    // UV is (0, 0). False with nothing changed when another solve kept the layer for 20 s.
    bool Unwrap(bool UseAbf);
    // One least-squares conformal solve with the rows of triangle f scaled by Weight[f]
    // (numFaces values) and RowScale; on success the UVs are the solution. The caller holds the
    // busy flag.
    bool SolveConformal(const comms::cList<float> &Weight, float RowScale);
    void UnwrapPlanar();
    // 1 when the flattening reached its limit (abfAngles then holds the angles), 0 otherwise.
    int SolveAbf();
    int SolveAbf(AbfData &Data);

    // Turns (and mirrors) the island so that its bounding rectangle is small.
    void OptimizeRotation();
    static void Find2Dir(int i, const comms::cList<comms::cVec2> &Points, comms::cVec2 &d1, comms::cVec2 &d2);
    void UVToOrigin();
    comms::cVec2 GetCenter() const;
    void Move(const comms::cVec2 &Offset);
    void ScaleUV(float Factor);
    float GetUVSquare() const;
    float GetGeoSquare() const;
    void Clear();

    // Writes the island as a mesh file (positions, UVs, one triangle per face); false when it
    // could not be saved.
    bool ExportUV(const char *Path) const;

    // The busy flag of the least-squares layer, and the clock a waiter measures on (ms of
    // std::chrono::steady_clock; tests install their own).
    static std::atomic<bool> SolverBusy;
    static int64_t (*WaitClockMs)();
    // Puts WaitClockMs back to its default.
    static void ResetAll();
};

float GetVecCos(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c);
// The angle at b, in [0, pi].
float GetVecAngle(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c);
void GetTriangleAngles(const comms::cVec3 &P0, const comms::cVec3 &P1, const comms::cVec3 &P2, float &a0,
                       float &a1, float &a2);
// The angles at the start vertices of the triangle's half-edges 0, 1, 2.
void GetFaceAngles(const UnwFace *Face, float &a0, float &a1, float &a2);

// Does nothing; nothing calls it.
void TestUnwrap();
