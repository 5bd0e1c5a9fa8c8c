// Spreading one per-face step over the faces of a mesh: PolyMesh::Apply_MT_Operation and its
// workers. The per-face function takes the face index and finds the mesh through CPMS.
//
// Modes: 0 = every face 0..faces-1; 1 = every face of DirtyFaces; 2 = every face of the
// stroke engine's near-face list (cPaintMesh_Services::NearFaces).
//
// Modes 0 and 1 run over the scan positions (face indices, or the dirty set in its scan
// order) in runs of neighbouring positions with the pool's automatic partition, on at most n
// threads; mode 2 runs over the list with the automatic partition too. Neighbouring faces
// share cache lines, and a thread that is done takes over work instead of waiting for one the
// system has put aside. Every face is visited once; per-face functions touch only their own
// face, so the split does not change what they compute. No thread is started per run.
// Progress is shown by the calling thread.
//
// One run at a time, from the main thread: CPMS and pmapp::What are plain globals.
#pragma once

#include "app/paintmesh/FlatFaces.h"
#include "comms/core/cVec3.h"

#include <cstdint>
#include <vector>

class PolyMesh;

// The most threads a run uses.
constexpr int MaxFaceWorkers = 32;

// One share of a mode 0 or 1 run: the scan positions Start, Start + Stride, ... below End.
struct FaceTask {
    int Mode = 0;
    int Stride = 1;
    int Start = 0;
    int End = 0x7FFFFFFF;
    void (*Fn)(int) = nullptr;
    float ProgressStart = 0.0f;
    // Non-zero only for share 0; progress is shown only on the calling thread.
    float ProgressRange = 0.0f;
    // The dirty faces in scan order (mode 1), taken once before the shares start.
    const unsigned int *Dirty = nullptr;
    int DirtyCount = 0;
    volatile unsigned char Done = 0;
};

// The body of one share.
void PMS_TaskThreadProc(FaceTask &Task);

// The number of shares of a run: the processor count (Threader), 1 when multi-core use is
// off, at most MaxFaceWorkers.
int FaceWorkerCount();

// CalcFaceAttributesWithLayers of CPMS for the face.
void ApplyAttr(int Face);

// Steps 1 and 2 of CreateFaceNormals of CPMS (the face's own grid), without and with N0.
void GridNormals(int Face);
void GridNormalsN0(int Face);

// The corner vertices of a CreateFaceNormals run on the workers, derived as a run of the faces
// one by one in scan order derives them (Order null: faces 0..Count-1, else Order[0..Count-1]).
// Construct before the run of GridNormals / GridNormalsN0 over the same faces, which then must
// not change the vertices; WriteNormals after it.
class CornerClaims {
public:
    CornerClaims(PolyMesh &m, const unsigned int *Order, int Count, bool setN0);
    void WriteNormals();

private:
    PolyMesh &Mesh;
    const unsigned int *Order;
    int Count;
    // Per position: the (run place * 4 + corner) that derives it, its new normal. On a large
    // mesh these are tens of megabytes made for every run: kept huge pages, not fresh ones.
    PassArray<unsigned int> Owner;
    PassArray<comms::cVec3> NewNormal;
    PassArray<uint8_t> HasNormal;
};

namespace pmapp {
// The per-face function of the running mode 2 run.
extern void (*What)(int);
// Calls What with the face at position i of the near-face list.
void Apply(int i);
} // namespace pmapp
