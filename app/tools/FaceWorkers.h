// The face workers of a stroke application: the per-face functions that
// SurfaceModificator::ApplyModFunfcion and its siblings hand to PolyMesh::Apply_MT_Operation
// (mode 2, the near faces). Each turns the points of one face (grid points, or texels of the
// face's per-texel store) into filled point records, calls the application's callback
// (mp_fn / mp_fnPL) with the point's pen-plane coordinates, radius and strength, and then
// sets the face's freeze state and adds the clamped sum of the results to its stroke stamp
// (FaceInfo::ProjScalar).
//
// Threads: the workers run concurrently on different faces; large faces (more than 12 x 12
// grid points) and per-texel faces with a chunk index split again into parallel loops over
// 8 x 8 blocks or texel chunks. The stroke state, the pen state, the trajectory and the globals
// below are only read while they run. Each block or chunk keeps its own partial sum and
// counts, and the face adds them up in block order after the loop, so the stamps do not
// depend on how the loop was split. A tile's brush-sample block is made once, under a lock,
// whichever task reaches it first.
#pragma once

#include "app/layers/PointFunctions.h"
#include "app/paintmesh/FaceStamp.h"
#include "comms/core/cVec3.h"

#include <atomic>
#include <cstdint>

class PolyMesh;
class OneLayerInfo;

// The current layer's record, looked up without adding it; null when there is none.
OneLayerInfo *CurrentLayerRecord(PolyMesh &m);
// True when the current layer is hidden; the user is warned then.
bool HiddenLayerWarned(PolyMesh &m);
class ModelPointsScope;
struct FaceInfo;
struct LayerOnFace;
struct OneLayerPoint;
struct SPTCell;
struct ShortPtArray;
struct SurfPoint3D;
struct TempBrushInfo;

// ---- per-application globals: set by the entries before the workers start, kept afterwards
extern fnModPoint mp_fn;
extern fnModPointPL mp_fnPL;
// The segment's frame (SurfaceModificator::GetTNB with the shape options).
extern comms::cVec3 mp_T, mp_N0, mp_B;
// True when any of depth, opacity or specular variation is allowed.
extern bool novar;
extern float mp_dist;   // PrevPos to CurrPos
extern float mp_aspect; // the current strip pen's aspect, 1 without a strip
extern float mp_ortM;   // product of SymmMul, 1 when that is 0
// True only while the face workers run (the tools' dependence cache reads it).
extern bool EnableDepHash;

// ---- the shared work of one face's parallel loop

// The 8 x 8 blocks of a large face. Sums holds one partial total per block (the tasks write
// only their own blocks' entries).
struct FaceBlockJob {
    PolyMesh *Mesh = nullptr;
    FaceInfo *Face = nullptr;
    bool PressureType9 = false;
    int BlocksPerRow = 0;
    LayerOnFace *Layer = nullptr;
    SurfPoint3D *Points = nullptr;
    OneLayerPoint *LayerData = nullptr;
    OneLayerPoint *History = nullptr;
    TempBrushInfo *Samples = nullptr;
    float *Sums = nullptr;
};

struct ModPointInfo;
struct ModPointInfoPL;

// The body of the block loop: calls doit for block k % BlocksPerRow, k / BlocksPerRow.
struct ApplyMFN_SubParam2 {
    FaceBlockJob *Job;
    const ModPointInfo *Prepared;
    template <class Range> void operator()(const Range &r) const {
        for (int k = r.begin(); k != r.end(); ++k) {
            Job->Sums[k] = doit(k % Job->BlocksPerRow, k / Job->BlocksPerRow);
        }
    }
    // The block's points, skipped whole when its bounding circle misses the reach; the sum
    // of the callback results.
    float doit(int bx, int by) const;
};

// One chunk's results: the callback sum and the texels frozen not at all / almost fully.
struct TexelPartial {
    float Sum = 0.0f;
    int Unfrozen = 0, Frozen = 0;
};

// The texel chunks of a per-texel face. Chunks is null without a chunk index (or for pressure
// type 9): then the one task covers every texel. Parts holds one result per chunk.
struct FaceTexelJob {
    PolyMesh *Mesh = nullptr;
    int Face = -1;
    bool PressureType9 = false;
    float Reach = 0.0f; // the larger of Radius and PrevR
    ModelPointsScope *Store = nullptr;
    ShortPtArray *Texels = nullptr;
    SPTCell *Chunks = nullptr;
    TexelPartial *Parts = nullptr;
};

// The body of the chunk loop: doit (replay) or doit2 for each chunk of the range.
struct ApplyMFNPL_SubParam2 {
    FaceTexelJob *Job;
    const ModPointInfoPL *Prepared;
    template <class Range> void operator()(const Range &r) const {
        for (int k = r.begin(); k != r.end(); ++k) {
            Job->Parts[k] = Run(k);
        }
    }
    TexelPartial Run(int k) const;
    // Chunk k (every texel when the job has no chunks): replay mode and full mode.
    TexelPartial doit(int k) const;
    TexelPartial doit2(int k) const;
};

// ---- the workers (the face index; the mesh is CPMS)

void ApplyMFN(int Face);
void ApplyMFN_Complex(int Face);
void ApplyMFNUV(int Face);
void ApplyMFNPL(int Face);
void ApplyMFNUVPL(int Face);

// Brush-sample blocks (256 samples, zeroed) given to tiles so far; the blocks are freed through
// cPaintMeshUndo_Services::FreeStrokeBuf.
extern std::atomic<int> TexelSampleBlocksMade;
// Frees a tile's brush-sample block.
void FreeTexelSampleBlock(void *Block);
