// Spreading one per-face step over the faces of a mesh: PolyMesh::Apply_MT_Operation and its
// workers. The per-face function takes the face index and finds the mesh through CPMS.
//
// Modes: 0 = every face 0..faces-1; 1 = every face of DirtyFaces; 2 = every face of the
// stroke engine's near-face list (cPaintMesh_Services::NearFaces).
//
// Modes 0 and 1 split the faces into n strided shares (share k takes faces k, k + n, ...),
// so the split never depends on timing; the shares run as tasks of the pool, no thread is
// started per run. Mode 2 runs over the list with the pool's automatic partition.
//
// One run at a time, from the main thread: CPMS and pmapp::What are plain globals.
#pragma once

// The largest number of shares a run is split into.
constexpr int MaxFaceWorkers = 32;

// One share of a mode 0 or 1 run.
struct FaceTask {
    int Mode = 0;
    int Stride = 1;
    int Start = 0;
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

namespace pmapp {
// The per-face function of the running mode 2 run.
extern void (*What)(int);
// Calls What with the face at position i of the near-face list.
void Apply(int i);
} // namespace pmapp
