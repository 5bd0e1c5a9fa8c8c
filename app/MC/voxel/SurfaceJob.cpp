#include "app/MC/voxel/SurfaceJob.h"
#include "app/MC/voxel/VoxToolSettings.h"

#include "app/MC/voxel/MCTables.h"
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/SurfaceFoldBack.h"
#include "app/MC/voxel/VolumeBitSet.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxelServices.h"
#include "comms/core/cHookRegistry.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <new>

using comms::cVec3;

ParallelVOB PVB;

namespace {
void NoCheckpoint(int) {}
} // namespace

#define PELM_PARALLELVOB_ENTRIES(X, T)                                                               \
    X(T, SleepMs, comms::cThread::Sleep, Seam)                                                       \
    X(T, Checkpoint, NoCheckpoint, Seam)
PELM_HOOK_TABLE(ParallelVOB, PELM_PARALLELVOB_ENTRIES)

namespace {

constexpr uint8_t WorkCell = VolumeCell::Hidden;
constexpr uint8_t Summary = VolumeCell::HasOutside | VolumeCell::HasInside;
// The job's wait gives up after this long (milliseconds).
constexpr float MaxWaitMs = 29999.0f;
// The most sample memory (blocks of 256 arrays) the working object's spare pools keep between
// jobs.
constexpr int64_t MaxSpareBytes = int64_t(64) << 20;

void SetStage(float Percent) { cVoxel_Services::SetApplySurfaceStage(Percent); }

template <class F> void ForNeighbourhood(int x, int y, int z, F &&f) {
    for (int dz = -1; dz <= 1; dz++) {
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                f(x + dx, y + dy, z + dz);
            }
        }
    }
}

// ForNeighbourhood over the positions not in Made when their turn comes (f may add members):
// a row of three takes one or two lookups.
template <class F> void ForAbsentNeighbours(VolumeBitSet &Made, int x, int y, int z, F &&f) {
    for (int dz = -1; dz <= 1; dz++) {
        for (int dy = -1; dy <= 1; dy++) {
            const unsigned Row = Made.row3({x, y + dy, z + dz});
            for (int dx = -1; dx <= 1; dx++) {
                if ((Row & (1u << (dx + 1))) == 0) {
                    f(x + dx, y + dy, z + dz);
                }
            }
        }
    }
}

// A cell's arrays still to be copied: the copies are made on oneTBB workers once the cells
// themselves exist, since the cell table is not synchronised and its insertion order is what
// the job and the copy-back walk in.
struct PendingCopy {
    VolumeCell *To;
    // The source's cell before the job (only read); the working object's at copy-back.
    VolumeCell *From;
    bool Samples;
    bool Mesh;
    // The cell's place; read before the job only.
    int x, y, z;
};

bool LockedAt(VolumeObject &W, int x, int y, int z) {
    const VolumeCell *Cell = W.GetCell(x, y, z, false, false, false);
    return Cell != nullptr && (Cell->Flags & VolumeCell::Locked) != 0;
}

// Whether the cell or one of its 26 neighbours in W belongs to the frame: the job clears the
// samples of the work cells that are not (before it reads any of them).
bool NearLocked(VolumeObject &W, int x, int y, int z) {
    bool Near = false;
    ForNeighbourhood(x, y, z, [&](int nx, int ny, int nz) { Near = Near || LockedAt(W, nx, ny, nz); });
    return Near;
}

// Creates S's cell (x, y, z) in the working object with the given mark, its summary bits and
// Uniform, and lists the copies of its samples and, with Mesh, its surface mesh for
// CopyArrays. Made holds the working object's cells (its table is not looked up): nothing when
// it has this one; an empty cell when S has none. S is only read: its undo copies are made when
// the result is applied.
void CopyCell(VolumeObject &S, VolumeObject &W, VolumeBitSet &Made, int x, int y, int z, uint8_t Mark, bool Mesh,
              DynArray<PendingCopy> &Pending) {
    if (Made.get({x, y, z})) {
        return;
    }
    VolumeCell *To = W.GetCell(x, y, z, true, false, false);
    if (To == nullptr) {
        return;
    }
    Made.set({x, y, z}, true);
    To->Flags = uint8_t(To->Flags | Mark);
    W.MeshStamp++;
    VolumeCell *From = S.GetCell(x, y, z, false, false, false);
    if (From == nullptr) {
        return;
    }
    To->Uniform = From->Uniform;
    To->Flags = uint8_t((To->Flags & ~Summary) | (From->Flags & Summary));
    const bool Samples = From->Vox != nullptr && (From->Flags & VolumeCell::FillPending) == 0;
    Mesh = Mesh && From->Attrib != nullptr;
    if (Samples || Mesh) {
        Pending.Add({To, From, Samples, Mesh, x, y, z});
    }
}

// A sample array of Obj holding a copy of Samples; null when memory ran out. Every sample is
// written, so the pool's item is not zeroed first.
uint16_t *CopyOfSamples(VolumeObject &Obj, const uint16_t *Samples) {
    uint16_t *Vox = reinterpret_cast<uint16_t *>(Obj.VoxPool.Allocate());
    if (Vox != nullptr) {
        std::memcpy(Vox, Samples, VolumeCell::NumSamples * sizeof(uint16_t));
    }
    return Vox;
}

// Whether all 27 cells around (x, y, z) are in Work: a work cell the job clears, as none of
// them can belong to the frame.
bool AmidWork(VolumeBitSet &Work, int x, int y, int z) {
    for (int dz = -1; dz <= 1; dz++) {
        for (int dy = -1; dy <= 1; dy++) {
            if (Work.row3({x, y + dy, z + dz}) != 7u) {
                return false;
            }
        }
    }
    return true;
}

// Makes the listed copies on the workers: each touches only its own cell, and the pools take
// their own locks. Given the work cells (Work, not empty), those the job clears get zeroed
// arrays instead: their copies would never be read, and the source's samples are mostly cold
// by then. The lookups only read Work. W's stamp is the caller's to advance: lists may be
// copied side by side.
void CopyArrays(VolumeObject &W, const DynArray<PendingCopy> &Pending, VolumeBitSet *Work) {
    tbb::parallel_for(tbb::blocked_range<int>(0, Pending.Count(), 16), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i < r.end(); i++) {
            const PendingCopy &p = Pending[i];
            if (p.Samples) {
                const bool Cleared = Work != nullptr && (p.To->Flags & WorkCell) != 0 && AmidWork(*Work, p.x, p.y, p.z);
                p.To->Vox = Cleared ? W.AllocVox() : CopyOfSamples(W, p.From->Vox);
            }
            if (p.Mesh && p.To->AllocAttributes()) {
                const VolumeCellAttrib &a = *p.From->Attrib;
                p.To->Attrib->Verts.AddValues(a.Verts.ToPtr(), a.Verts.Count());
                p.To->Attrib->Faces.AddValues(a.Faces.ToPtr(), a.Faces.Count());
            }
        }
    });
}

// Writes n listed arrays of finished cells over their source cells (To, whose attributes exist
// for a mesh) on the workers; each touches only its own cell, and the pools take their own
// locks. Samples are copied into the source's pool; a mesh is handed over, as its arrays come
// from the common heap, and the working object keeps none.
void CopyBack(VolumeObject &S, const PendingCopy *Items, int n) {
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 16), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i < r.end(); i++) {
            const PendingCopy &p = Items[i];
            if (p.Samples) {
                if (p.To->Vox == nullptr) {
                    p.To->Vox = CopyOfSamples(S, p.From->Vox);
                } else {
                    std::memcpy(p.To->Vox, p.From->Vox, VolumeCell::NumSamples * sizeof(uint16_t));
                }
            }
            if (p.Mesh) {
                VolumeCellAttrib &To = *p.To->Attrib;
                VolumeCellAttrib &a = *p.From->Attrib;
                To.Verts.Free();
                To.Faces.Free();
                To.Verts.Swap(a.Verts);
                To.Faces.Swap(a.Faces);
            }
        }
    });
}

// Re-triangulates the listed cells of W on the workers of a loop of the job's own.
void Retriangulate(VolumeObject &W, const VoxCellList &List) {
    tbb::parallel_for(tbb::blocked_range<int>(0, List.Count()), [&](const tbb::blocked_range<int> &r) {
        for (int i = r.begin(); i < r.end(); i++) {
            W.AddIndexedCellTriangulation(int32_t(List[i].V1), int32_t(List[i].V2), int32_t(List[i].V3));
        }
    });
}

// Gives the working object's cell table about Cells buckets before its first cell: the
// default table is sized for a whole layer, and making it was most of the copying step.
void SizeCellTable(VolumeObject &W, int Cells) {
    W.Cells.hash_size = std::clamp(Cells, 4096, W.Cells.hash_size);
}

int CellOf(float v) { return int(std::floor(v / float(VolumeCell::CellSize))); }

// The cells S's moved vertices travel through on their way back to their reference
// positions. The source's cell records are traced in slices on the workers; the slices' cells
// go into the set in record order, so its members come in the same order as from one pass.
void ChangedCells(VolumeObject &S, VolumeBitSet &Changed) {
    constexpr int Slices = 64;
    const int Records = S.Cells.elem_count() + S.Cells.free_recs.Count();
    DynArray<tri_int> Met[Slices];
    tbb::parallel_for(tbb::blocked_range<int>(0, Slices, 1), [&](const tbb::blocked_range<int> &r) {
        for (int Slice = r.begin(); Slice < r.end(); Slice++) {
            DynArray<tri_int> &Out = Met[Slice];
            // The cells met lately, by a hash of their place: a cell found there is already in
            // Out, so adding it again would change nothing in the set.
            constexpr int Recent = 256;
            tri_int Seen[Recent];
            bool Used[Recent] = {};
            const int End = int(int64_t(Records) * (Slice + 1) / Slices);
            for (int i = int(int64_t(Records) * Slice / Slices); i < End; i++) {
                const auto *Rec = S.Cells.elem_rec(i);
                const VolumeCellAttrib *a = Rec != nullptr ? Rec->value->Attrib : nullptr;
                if (a == nullptr) {
                    continue;
                }
                const int n = std::min(a->Verts.Count(), a->RefVerts.Count());
                bool IsChanged = false;
                for (int k = 0; k < n && !IsChanged; k++) {
                    IsChanged = (a->RefVerts[k].Pos - a->Verts[k].Pos).LengthSq() > 0.1f;
                }
                for (int k = 0; IsChanged && k < n; k++) {
                    const cVec3 Cur = a->Verts[k].Pos;
                    const cVec3 d = a->RefVerts[k].Pos - Cur;
                    const float Len = d.Length();
                    // A non-finite or absurd drag would trace forever.
                    if (!std::isfinite(Len) || Len > 1.0e6f) {
                        continue;
                    }
                    const int s = int(Len) / 12 + 1;
                    for (int j = 0; j <= s; j++) {
                        const cVec3 q = Cur + d * (float(j) / float(s));
                        const tri_int c = {CellOf(q.x), CellOf(q.y), CellOf(q.z)};
                        const int h = int((unsigned(c.x) * 73856093u ^ unsigned(c.y) * 19349663u ^
                                           unsigned(c.z) * 83492791u) % unsigned(Recent));
                        if (!Used[h] || !(Seen[h] == c)) {
                            Out.Add(c);
                            Seen[h] = c;
                            Used[h] = true;
                        }
                    }
                }
            }
        }
    });
    for (const DynArray<tri_int> &Out : Met) {
        for (int i = 0; i < Out.Count(); i++) {
            Changed.set(Out[i], true);
        }
    }
}

} // namespace

ParallelVOB::ParallelVOB() = default;

ParallelVOB::Lane::~Lane() {
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Quit = true;
    }
    Changed.notify_all();
    if (Thread != 0) {
        comms::cThread::WaitThread(Thread);
    }
}

comms::cThread::Handle ParallelVOB::Lane::Run(comms::cThread::Function Fn, void *Arg) {
    std::unique_lock<std::mutex> Guard(Lock);
    Changed.wait(Guard, [this] { return !Busy; });
    if (Thread == 0) {
        Thread = comms::cThread::CreateThread(Main, this);
        if (Thread == 0) {
            return 0;
        }
    }
    Task = Fn;
    TaskArg = Arg;
    Busy = true;
    Changed.notify_all();
    return Thread;
}

void ParallelVOB::Lane::Wait() {
    std::unique_lock<std::mutex> Guard(Lock);
    Changed.wait(Guard, [this] { return !Busy; });
}

void ParallelVOB::Lane::Main(void *Self) {
    Lane &L = *static_cast<Lane *>(Self);
    std::unique_lock<std::mutex> Guard(L.Lock);
    for (;;) {
        L.Changed.wait(Guard, [&L] { return L.Task != nullptr || L.Quit; });
        if (L.Task == nullptr) {
            return;
        }
        const comms::cThread::Function Fn = L.Task;
        L.Task = nullptr;
        Guard.unlock();
        Fn(L.TaskArg);
        Guard.lock();
        L.Busy = false;
        L.Changed.notify_all();
    }
}

ParallelVOB::~ParallelVOB() {
    if (Running.load(std::memory_order_acquire) && JobThread != 0) {
        Abort.store(true, std::memory_order_release);
        JoinJob();
    }
    ReleaseCleaner(true);
    delete Clone;
    Clone = nullptr;
    WorkCells.Free();
}

VolumeObject *ParallelVOB::NewClone() {
    auto *Obj = new VolumeObject;
    // Until a working object has been emptied, the spares have no item size yet.
    auto Take = [](std_OnePoolType &To, std_OnePoolType &From) {
        if (From.GetQuantSize() == To.GetQuantSize()) {
            To.Swap(From);
        }
    };
    Take(Obj->VoxPool, SpareVox);
    Take(Obj->CellPool, SpareCells);
    Take(Obj->AttribPool, SpareAttribs);
    return Obj;
}

bool ParallelVOB::Stop(int Stage) {
    Checkpoint(Stage);
    return Abort.load(std::memory_order_acquire);
}

void VolumeObject::ApplyMeshChangeOnTheFly() {
    // 1.-3.
    if (PVB.Running.load(std::memory_order_acquire)) {
        return;
    }
    SurfaceChangesPending = false;
    PVB.Mode = VoxToolSettings::CurrentMode == 53 ? 1 : 0;
    PVB.Source = this;
    // 4.-5.
    PVB.StartParallelThread();
}

comms::cThread::Handle ParallelVOB::StartParallelThread() {
    if (Running.load(std::memory_order_acquire) || Source == nullptr) {
        return 0;
    }
    Running.store(true, std::memory_order_release);
    Finished.store(false, std::memory_order_release);
    Abort.store(false, std::memory_order_release);
    SetStage(1);
    // The source is read here, before the job exists, and written only when the result is
    // applied.
    if (Mode == 1) {
        CloneForSimplifiedMeshing(Source);
    } else {
        CloneForMeshing(Source);
    }
    JobThread = JobLane.Run(PVO_Thread, this);
    if (JobThread == 0) {
        Finished.store(true, std::memory_order_release);
        Discard();
    }
    return JobThread;
}

void PVO_Thread(void *Arg) {
    ParallelVOB &Job = *static_cast<ParallelVOB *>(Arg);
    if (Job.Clone != nullptr) {
        if (Job.Mode == 1) {
            Job.PerformSimplifiedMeshing();
        } else {
            Job.PerformMeshing();
        }
    }
    // Publishes every write of the job to the thread that sees it set.
    Job.Finished.store(true, std::memory_order_release);
}

void ParallelVOB::CloneForMeshing(VolumeObject *S) {
    // 1.
    if (Abort.load(std::memory_order_acquire)) {
        return;
    }
    Source = S;
    WorkCells.Free();
    delete Clone;
    Clone = NewClone();
    // 2.
    VolumeBitSet Changed;
    ChangedCells(*S, Changed);
    // 3.-4.
    if (Abort.load(std::memory_order_acquire)) {
        return;
    }
    // The copied cells: the changed ones and two rings around them.
    SizeCellTable(*Clone, 64 * Changed.count());
    DynArray<PendingCopy> Pending;
    VolumeBitSet Made;
    ForEachMember(Changed, [&](int x, int y, int z) {
        ForAbsentNeighbours(Made, x, y, z, [&](int nx, int ny, int nz) {
            CopyCell(*S, *Clone, Made, nx, ny, nz, WorkCell, true, Pending);
        });
    });
    // 5.
    SetStage(10);
    if (Abort.load(std::memory_order_acquire)) {
        Clone->MeshStamp++;
        CopyArrays(*Clone, Pending, nullptr);
        return;
    }
    // 6.
    DynArray<tri_DWORD> Listed;
    {
        hash_context c;
        while (auto *r = Clone->Cells.next_key(c)) {
            Listed.Add(r->key);
        }
    }
    // The work cells: all of Made so far, which goes on to take the frame.
    VolumeBitSet Work;
    for (int i = 0; i < Listed.Count(); i++) {
        Work.set({int32_t(Listed[i].V1), int32_t(Listed[i].V2), int32_t(Listed[i].V3)}, true);
    }
    // The work cells' arrays are copied on the workers while the frame is made here, and the
    // frame's follow in batches as its cells are listed (a batch sent is not touched here
    // again): those copies touch only their own cells, Work, the pools and the source (only
    // read). One wait for all, instead of a second loop after the first.
    VolumeObject &W = *Clone;
    tbb::task_group Copies;
    W.MeshStamp++;
    Copies.run([&] { CopyArrays(W, Pending, Listed.Count() > 0 ? &Work : nullptr); });
    W.MeshStamp++;
    constexpr int Batch = 256;
    std::deque<DynArray<PendingCopy>> Frame(1);
    auto Send = [&] {
        const DynArray<PendingCopy> &Items = Frame.back();
        Copies.run([&W, &Items] { CopyArrays(W, Items, nullptr); });
        Frame.emplace_back();
    };
    for (int i = 0; i < Listed.Count(); i++) {
        ForAbsentNeighbours(Made, int32_t(Listed[i].V1), int32_t(Listed[i].V2), int32_t(Listed[i].V3),
                            [&](int nx, int ny, int nz) {
                                CopyCell(*S, W, Made, nx, ny, nz, VolumeCell::Locked, false, Frame.back());
                            });
        if (Frame.back().Count() >= Batch) {
            Send();
        }
    }
    if (Frame.back().Count() > 0) {
        Send();
    }
    Copies.wait();
    // 7.
    SetStage(20);
}

void ParallelVOB::PerformMeshing() {
    MeshMerger m;
    m.rasterizer.fixedKind = false;
    m.rasterizer.invertOrientation = false;
    m.bandFactor = 1;
    VolumeObject &W = *Clone;
    // 1.
    if (Stop(1)) {
        return;
    }
    // 2.
    {
        hash_context c;
        while (auto *r = W.Cells.next_key(c)) {
            VolumeCell *Cell = r->value;
            if ((Cell->Flags & VolumeCell::Locked) != 0) {
                continue;
            }
            if (const VolumeCellAttrib *a = Cell->Attrib) {
                for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
                    int i[3];
                    if (FaceCorners(*a, f, i)) {
                        m.AddTriangle(a->Verts[i[0]].Pos, a->Verts[i[2]].Pos, a->Verts[i[1]].Pos);
                    }
                }
            }
            WorkCells.Add(r->key);
        }
    }
    // 3.
    if (Stop(2)) {
        return;
    }
    // 4.
    for (int i = 0; i < WorkCells.Count(); i++) {
        const int x = int32_t(WorkCells[i].V1), y = int32_t(WorkCells[i].V2), z = int32_t(WorkCells[i].V3);
        VolumeCell *Cell = W.GetCell(x, y, z, false, false, false);
        if (Cell == nullptr || (Cell->Vox == nullptr && Cell->Uniform == 0)) {
            continue;
        }
        Cell->Explicit(3, false);
        if (!NearLocked(W, x, y, z) && Cell->Vox != nullptr) {
            std::memset(Cell->Vox, 0, VolumeCell::NumSamples * sizeof(uint16_t));
        }
    }
    // 5.
    if (Stop(3)) {
        return;
    }
    // 6.
    m.rasterizer.fixedKind = true;
    for (int i = 0; i < WorkCells.Count(); i++) {
        const int px = int32_t(WorkCells[i].V1), py = int32_t(WorkCells[i].V2), pz = int32_t(WorkCells[i].V3);
        for (int f = 0; f < 6; f++) {
            if (W.GetCell(px + cdx[f], py + cdy[f], pz + cdz[f], false, false, false) != nullptr &&
                !LockedAt(W, px + cdx[f], py + cdy[f], pz + cdz[f])) {
                continue;
            }
            m.rasterizer.kind = cufKind[f];
            const int CS = W.CellSize;
            const int *C0 = a2fVertexOffset[cuf[f][0]];
            const cVec3 Origin(float(CS * (px + C0[0])), float(CS * (py + C0[1])), float(CS * (pz + C0[2])));
            const cVec3 U = AxisVec(cuf[f][1]), V = AxisVec(cuf[f][2]);
            VOCellCash Cache;
            for (int mm = 0; mm < CS; mm++) {
                for (int n = 0; n < CS; n++) {
                    const cVec3 q = Origin + U * float(n) + V * float(mm);
                    const cVec3 Cs[4] = {q, q + U, q + V, q + U + V};
                    int w[4];
                    for (int k = 0; k < 4; k++) {
                        w[k] = W.GetPreciseValue(int(Cs[k].x), int(Cs[k].y), int(Cs[k].z), Cache, false);
                    }
                    cVec3 Tris[9];
                    const int nt = CapSquare(q, U, V, w, Tris);
                    for (int t = 0; t < nt; t++) {
                        m.AddTriangle(Tris[3 * t], Tris[3 * t + 1], Tris[3 * t + 2]);
                    }
                }
            }
        }
    }
    // 7.
    SetStage(30);
    if (Stop(30)) {
        return;
    }
    // 8.
    m.Merge2(&W, MeshMerger::Union, false);
    // 9. Cleared cells the merge did not reach still carry their old summary bits: refresh.
    VoxCellList List;
    for (int i = 0; i < WorkCells.Count(); i++) {
        VolumeCell *Cell = W.GetCell(int32_t(WorkCells[i].V1), int32_t(WorkCells[i].V2), int32_t(WorkCells[i].V3),
                                     false, false, false);
        if (Cell == nullptr) {
            continue;
        }
        Cell->Compact(true, false);
        if ((Cell->Flags & Summary) == Summary && Cell->AllocAttributes()) {
            List.Add(WorkCells[i]);
        }
        if (Cell->Attrib != nullptr) {
            W.MeshStamp++;
            Cell->Attrib->Verts.Free();
            Cell->Attrib->Faces.Free();
        }
    }
    // 10.
    SetStage(60);
    if (Stop(60)) {
        return;
    }
    // 11.-12.
    Retriangulate(W, List);
    SetStage(99);
}

void ParallelVOB::CloneForSimplifiedMeshing(VolumeObject *S) {
    if (Abort.load(std::memory_order_acquire)) {
        return;
    }
    Source = S;
    WorkCells.Free();
    Prisms.Free();
    delete Clone;
    Clone = NewClone();
    // 2. The prisms are built here, on the main thread, from the source's meshes as they are
    // now; the job only merges them.
    cVec3 D(0, 0, 0), N(0, 0, 0);
    auto Usable = [](const VolumeCellAttrib *a) {
        return a != nullptr && a->Verts.Count() > 0 && a->Verts.Count() == a->RefVerts.Count();
    };
    {
        hash_context c;
        while (VolumeCell **p = S->Cells.next(c)) {
            const VolumeCellAttrib *a = (*p)->Attrib;
            if (!Usable(a)) {
                continue;
            }
            for (int k = 0; k < a->Verts.Count(); k++) {
                D += a->RefVerts[k].Pos - a->Verts[k].Pos;
                N += a->RefVerts[k].Normal;
            }
        }
    }
    VolumeObject::FastNormalize(D);
    VolumeObject::FastNormalize(N);
    // 3.
    const bool Pushed = cVec3::Dot(N, D) < 0;
    PrismMode = Pushed ? MeshMerger::Subtract : MeshMerger::Union;
    const float s = Pushed ? -3.0f : 3.0f;
    // 4.
    VolumeBitSet Reached;
    {
        hash_context c;
        while (VolumeCell **p = S->Cells.next(c)) {
            const VolumeCellAttrib *a = (*p)->Attrib;
            if (!Usable(a)) {
                continue;
            }
            for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
                int i[3];
                if (!FaceCorners(*a, f, i)) {
                    continue;
                }
                bool Moved = false;
                for (int k = 0; k < 3; k++) {
                    Moved = Moved || a->Verts[i[k]].Pos != a->RefVerts[i[k]].Pos;
                }
                if (!Moved) {
                    continue;
                }
                cVec3 I[3], E[3];
                bool Still[3];
                for (int k = 0; k < 3; k++) {
                    const cVec3 C = a->Verts[i[k]].Pos, R = a->RefVerts[i[k]].Pos;
                    const cVec3 O = a->RefVerts[i[k]].Normal * s + D * 3.0f;
                    const float L = (R - C).Length();
                    const float w = L <= 0.2f ? 0.75f * std::exp(-50.0f * L) : 0.0f;
                    I[k] = C + O * w;
                    E[k] = R + O;
                    Still[k] = C == R;
                }
                const cVec3 Tri[6] = {I[0], I[2], I[1], E[2], E[0], E[1]};
                Prisms.AddValues(Tri, 6);
                for (int j = 0; j < 3; j++) {
                    const int k = (j + 1) % 3;
                    if (Still[j] && Still[k]) {
                        const cVec3 Wall[6] = {I[j], I[k], E[k], E[k], E[j], I[j]};
                        Prisms.AddValues(Wall, 6);
                    }
                }
                // The cells the prism's triangles can change, one cell of band around them.
                cVec3 Lo = I[0], Hi = I[0];
                for (const cVec3 &q : {I[1], I[2], E[0], E[1], E[2]}) {
                    Lo = cVec3(std::min(Lo.x, q.x), std::min(Lo.y, q.y), std::min(Lo.z, q.z));
                    Hi = cVec3(std::max(Hi.x, q.x), std::max(Hi.y, q.y), std::max(Hi.z, q.z));
                }
                if (!std::isfinite(Lo.x + Lo.y + Lo.z + Hi.x + Hi.y + Hi.z)) {
                    continue;
                }
                for (int z = CellOf(Lo.z) - 1; z <= CellOf(Hi.z) + 1; z++) {
                    for (int y = CellOf(Lo.y) - 1; y <= CellOf(Hi.y) + 1; y++) {
                        for (int x = CellOf(Lo.x) - 1; x <= CellOf(Hi.x) + 1; x++) {
                            Reached.set({x, y, z}, true);
                        }
                    }
                }
            }
        }
    }
    // Seeded with copies of the source's cells, so the merge combines the prisms with the
    // voxels there instead of replacing them; a ring of unmarked copies around them gives the
    // re-triangulation its neighbours' samples.
    SizeCellTable(*Clone, 8 * Reached.count());
    DynArray<PendingCopy> Pending;
    VolumeBitSet Made;
    ForEachMember(Reached, [&](int x, int y, int z) { CopyCell(*S, *Clone, Made, x, y, z, WorkCell, true, Pending); });
    VolumeBitSet Ring;
    Reached.expand(Ring);
    ForEachMember(Ring, [&](int x, int y, int z) {
        if (S->GetCell(x, y, z, false, false, false) != nullptr) {
            CopyCell(*S, *Clone, Made, x, y, z, 0, false, Pending);
        }
    });
    Clone->MeshStamp++;
    CopyArrays(*Clone, Pending, nullptr);
}

void ParallelVOB::PerformSimplifiedMeshing() {
    MeshMerger m;
    m.rasterizer.fixedKind = false;
    m.rasterizer.invertOrientation = false;
    VolumeObject &W = *Clone;
    // 1.
    if (Stop(1)) {
        return;
    }
    for (int i = 0; i + 2 < Prisms.Count(); i += 3) {
        m.AddTriangle(Prisms[i], Prisms[i + 1], Prisms[i + 2]);
    }
    // 6. The source's undo copies are made when the result is applied.
    m.Merge2(&W, PrismMode, false);
    // 7.
    VoxCellList List;
    {
        hash_context c;
        while (auto *r = W.Cells.next_key(c)) {
            VolumeCell *Cell = r->value;
            if ((Cell->Flags & WorkCell) == 0) {
                continue;
            }
            if ((Cell->Flags & Summary) == Summary && Cell->AllocAttributes()) {
                List.Add(r->key);
            }
            if (Cell->Attrib != nullptr) {
                W.MeshStamp++;
                Cell->Attrib->Verts.Free();
                Cell->Attrib->Faces.Free();
            }
        }
    }
    // 8.
    SetStage(60);
    if (Stop(60)) {
        return;
    }
    // 9.
    Retriangulate(W, List);
    SetStage(99);
}

void ParallelVOB::ApplyMeshing() {
    VolumeObject *S = Source;
    // 1.
    CurVObj = S;
    LastUsedVO = S;
    // 2.
    if (!Abort.load(std::memory_order_acquire) && Clone != nullptr) {
        bool Any = false;
        // Cells, undo copies and dirty marks in the table's order here; the arrays on the
        // workers, in batches sent while this loop goes on (a listed cell is not touched here
        // again). The list has room for every cell, so it does not move under them; without it,
        // all go at the end.
        DynArray<PendingCopy> Pending;
        const bool Room = Pending.CheckExact(Clone->Cells.elem_count() + 1);
        constexpr int Batch = 256;
        tbb::task_group Copies;
        int Sent = 0;
        auto Send = [&] {
            const PendingCopy *Items = Pending.ToPtr() + Sent;
            const int n = Pending.Count() - Sent;
            Copies.run([S, Items, n] { CopyBack(*S, Items, n); });
            Sent = Pending.Count();
        };
        S->MeshStamp++;
        hash_context c;
        while (auto *r = Clone->Cells.next_key(c)) {
            Any = true;
            const int x = int32_t(r->key.V1), y = int32_t(r->key.V2), z = int32_t(r->key.V3);
            VolumeCell *From = r->value;
            VolumeCell *To = S->GetCell(x, y, z, true, false, false);
            if (To == nullptr) {
                continue;
            }
            if ((From->Flags & WorkCell) != 0) {
                S->MeshStamp++;
                // Only the cells written back need undo copies; the frame is left as it was.
                // Below, the cell's surface is either replaced by the job's or freed with its
                // attributes.
                S->CreateBackupTakingSurface(*To, x, y, z, true);
                To->Uniform = From->Uniform;
                To->Flags = uint8_t((To->Flags & ~(Summary | VolumeCell::FillPending | VolumeCell::UniformKept |
                                                   VolumeCell::MadeExplicit)) |
                                    (From->Flags & Summary));
                if (From->Vox == nullptr && To->Vox != nullptr) {
                    S->FreeVox(To->Vox);
                    To->Vox = nullptr;
                }
                bool Mesh = false;
                const VolumeCellAttrib *a = From->Attrib;
                if (a == nullptr ||
                    (a->Verts.Count() == 0 && a->VertsBackup.Count() == 0 && a->RefVerts.Count() == 0)) {
                    From->FreeAttributes();
                    To->FreeAttributes();
                } else {
                    Mesh = To->AllocAttributes();
                }
                if (From->Vox != nullptr || Mesh) {
                    Pending.Add({To, From, From->Vox != nullptr, Mesh, x, y, z});
                }
            }
            S->MarkDirty(To, x, y, z, true);
            if (Room && Pending.Count() - Sent >= Batch) {
                Send();
            }
        }
        if (Pending.Count() > Sent) {
            Send();
        }
        Copies.wait();
        if (Any) {
            Volume_Undo::Drop(nullptr, nullptr);
        }
    }
    // 5. Each cell on its own, in slices of the cell records on the workers. The undo copies
    // and the mesh blocks are only unlinked here: freeing the copies touches their sample
    // arrays, the source's old ones, which are mostly cold by now, and the blocks' frees wait
    // on the heap's locks, so the cleaner does both.
    constexpr int Slices = 64;
    DynArray<VolumeCell *> Unlinked[Slices];
    DroppedMeshes Dropped;
    bool Hold = true;
    try {
        Dropped.resize(Slices);
    } catch (const std::bad_alloc &) {
        Hold = false;
    }
    // Moves the cell's blocks into Held; false when memory ran out (the cell keeps them).
    auto Take = [](VolumeCellAttrib &a, std::vector<DroppedMesh> &Held) {
        if (a.RefVerts.ToPtr() == nullptr && a.VertsBackup.ToPtr() == nullptr && a.FacesBackup.ToPtr() == nullptr) {
            return true;
        }
        try {
            // Most slices hold fewer: one block, not a run of growing ones.
            if (Held.capacity() == 0) {
                Held.reserve(64);
            }
            Held.emplace_back();
        } catch (const std::bad_alloc &) {
            return false;
        }
        DroppedMesh &d = Held.back();
        d.RefVerts.Swap(a.RefVerts);
        d.VertsBackup.Swap(a.VertsBackup);
        d.FacesBackup.Swap(a.FacesBackup);
        return true;
    };
    const int Records = S->Cells.elem_count() + S->Cells.free_recs.Count();
    tbb::parallel_for(tbb::blocked_range<int>(0, Slices, 1), [&](const tbb::blocked_range<int> &r) {
        for (int Slice = r.begin(); Slice < r.end(); Slice++) {
            const int End = int(int64_t(Records) * (Slice + 1) / Slices);
            for (int i = int(int64_t(Records) * Slice / Slices); i < End; i++) {
                const auto *Rec = S->Cells.elem_rec(i);
                if (Rec == nullptr) {
                    continue;
                }
                VolumeCell *Cell = Rec->value;
                if (VolumeCellAttrib *a = Cell->Attrib) {
                    if (!Hold || !Take(*a, Dropped[Slice])) {
                        a->RefVerts.Free();
                        a->VertsBackup.Free();
                        a->FacesBackup.Free();
                    }
                }
                if (Cell->Backup != nullptr) {
                    S->MeshStamp++;
                    if (Unlinked[Slice].Add(Cell->Backup) < 0) {
                        S->FreeCell(Cell->Backup);
                    }
                    Cell->Backup = nullptr;
                }
            }
        }
    });
    S->BackupList.Free();
    S->BackupCount = 0;
    DynArray<VolumeCell *> Backups;
    for (const DynArray<VolumeCell *> &u : Unlinked) {
        if (Backups.Check(Backups.Count() + u.Count())) {
            Backups.AddValues(u.ToPtr(), u.Count());
        } else {
            for (int i = 0; i < u.Count(); i++) {
                S->FreeCell(u[i]);
            }
        }
    }
    // 3.
    Retire(Clone, Backups, Dropped);
    // 4.
    Clone = nullptr;
    Running.store(false, std::memory_order_release);
    Abort.store(false, std::memory_order_release);
    S->SurfaceChangesPending = false;
    CurVObj = S;
    LastUsedVO = S;
}

void ParallelVOB::Retire(VolumeObject *Obj, DynArray<VolumeCell *> &Backups, DroppedMeshes &Meshes) {
    if (Obj == nullptr && Backups.Count() == 0) {
        Meshes.clear();
        return;
    }
    ReleaseCleaner(false);
    // The cleaner is told it is done by RetiredClone going back to null: it needs an object.
    if (Obj != nullptr && !CleanerStarted.load(std::memory_order_acquire)) {
        RetiredShell = Obj;
        RetiredBackups.Swap(Backups);
        RetiredMeshes.swap(Meshes);
        BackupOwner.store(Source, std::memory_order_release);
        RetiredClone.store(Obj, std::memory_order_release);
        CleanerStarted.store(true, std::memory_order_release);
        if (CleanerLane.Run(PVO_Destructor, this) != 0) {
            return;
        }
        RetiredClone.store(nullptr, std::memory_order_release);
        CleanerStarted.store(false, std::memory_order_release);
        BackupOwner.store(nullptr, std::memory_order_release);
        RetiredMeshes.swap(Meshes);
        RetiredBackups.Swap(Backups);
        RetiredShell = nullptr;
    }
    for (int i = 0; i < Backups.Count(); i++) {
        Source->FreeCell(Backups[i]);
    }
    Backups.Free();
    Meshes.clear();
    delete Obj;
}

void PVO_Destructor(void *Arg) {
    ParallelVOB &Job = *static_cast<ParallelVOB *>(Arg);
    // Their owner waits for this thread before its pools go (ReleaseCleanerOf).
    if (VolumeObject *Owner = Job.BackupOwner.load(std::memory_order_acquire)) {
        for (int i = 0; i < Job.RetiredBackups.Count(); i++) {
            Owner->FreeCell(Job.RetiredBackups[i]);
        }
    }
    Job.RetiredBackups.Free();
    Job.RetiredMeshes.clear();
    // The bulk of the work (every cell; the pools keep their pages for the next working object);
    // the emptied object itself is deleted on the main thread, as its destructor looks at the
    // current-object pointers.
    if (VolumeObject *Obj = Job.RetiredClone.load(std::memory_order_acquire)) {
        Obj->ClearKeepingPools();
    }
    Job.RetiredClone.store(nullptr, std::memory_order_release);
}

void ParallelVOB::ReleaseCleaner(bool wait) {
    if (!CleanerStarted.load(std::memory_order_acquire)) {
        return;
    }
    if (!wait && RetiredClone.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    // Once RetiredClone is back to null, the task touches nothing more.
    if (RetiredClone.load(std::memory_order_acquire) != nullptr) {
        CleanerLane.Wait();
    }
    BackupOwner.store(nullptr, std::memory_order_release);
    // Spare pools not taken since go with the shell; so do the pages of a large edit, which
    // would otherwise stay held until the next job.
    const std_OnePoolType &Vox = RetiredShell->VoxPool;
    if (int64_t(Vox.GetBlockCount()) * 256 * Vox.GetQuantSize() <= MaxSpareBytes) {
        RetiredShell->VoxPool.Swap(SpareVox);
        RetiredShell->CellPool.Swap(SpareCells);
        RetiredShell->AttribPool.Swap(SpareAttribs);
    }
    delete RetiredShell;
    RetiredShell = nullptr;
    RetiredClone.store(nullptr, std::memory_order_release);
    CleanerStarted.store(false, std::memory_order_release);
}

void ParallelVOB::ReleaseCleanerOf(const VolumeObject *Obj) {
    if (Obj != nullptr && BackupOwner.load(std::memory_order_acquire) == Obj) {
        ReleaseCleaner(true);
    }
}

void ParallelVOB::JoinJob() {
    while (!Finished.load(std::memory_order_acquire)) {
        SleepMs(1);
    }
    JobThread = 0;
}

void ParallelVOB::Discard() {
    delete Clone;
    Clone = nullptr;
    WorkCells.Free();
    Prisms.Free();
    Running.store(false, std::memory_order_release);
    Finished.store(false, std::memory_order_release);
    Abort.store(false, std::memory_order_release);
    // The reference vertices are still there: the next fold-back applies the edits.
    if (Source != nullptr) {
        Source->SurfaceChangesPending = true;
    }
    SetStage(0);
}

void ParallelVOB::Finish() {
    JoinJob();
    if (Abort.load(std::memory_order_acquire) || (Source != nullptr && Source->SurfaceChangesPending)) {
        Discard();
    } else {
        ApplyMeshing();
        Finished.store(false, std::memory_order_release);
        WorkCells.Free();
        Prisms.Free();
    }
    SetStage(0);
}

void EnsureFinishedPVB() {
    if (CurVObj == nullptr) {
        return;
    }
    const float t0 = std::floor(cVoxel_Services::GetTimeMs());
    while (PVB.Running.load(std::memory_order_acquire) && !PVB.Finished.load(std::memory_order_acquire) &&
           std::floor(cVoxel_Services::GetTimeMs()) - t0 <= MaxWaitMs) {
        ParallelVOB::SleepMs(5);
    }
    if (!PVB.Running.load(std::memory_order_acquire)) {
        return;
    }
    if (!PVB.Finished.load(std::memory_order_acquire)) {
        // Given up: the job stops at its next check; until it has, it may still be working, so
        // the caller waits for that rather than change anything under it.
        PVB.Abort.store(true, std::memory_order_release);
    }
    PVB.Finish();
}

void VolumeObject::ProcessMeshChange() {
    // 1.
    PVB.ReleaseCleaner(false);
    // 2.
    if (SurfaceChangesPending) {
        PVB.Abort.store(true, std::memory_order_release);
        cVoxel_Services::SetApplySurfaceStage(0);
    }
    // 3.
    if (PVB.Running.load(std::memory_order_acquire) && PVB.Finished.load(std::memory_order_acquire)) {
        PVB.Finish();
    }
}
