/*
 * Gathers the surface vertices of the cells around a brush into one list of entries, moves the
 * entries with kernel functions, and writes the results back to the cells. Copies of a vertex with
 * the same key share one entry, so they move together and no crack opens between cells.
 * Occurrences remembers which cell vertices each entry stands for, and Tris holds triangles by
 * entry index. A brush step runs in a fixed order: pick, optional averaging, kernel or smoothing,
 * CalcNormals, then Upload. The kernels and their pool are handed to the workers through globals,
 * so only one such pass may run at a time.
 */
#include "app/MC/voxel/PickedPool.h"

#include "app/MC/voxel/CellPickPool.h"
#include "app/MC/voxel/SurfaceKernels.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxOpParams.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

using comms::cVec3;

namespace {
namespace pickedpool {

// A zero vector stays zero instead of being divided by its length.
void Normalize(cVec3 &v) {
    const float l2 = v.LengthSq();
    if (l2 > 0) {
        v *= float(1.0 / std::sqrt(double(l2)));
    }
}

// Each word is split into its low half and then its high half: 0x00020001 gives 1 and 2.
Vector3DH FromWords(uint32_t w1, uint32_t w2) {
    return {int16_t(uint16_t(w1)), int16_t(uint16_t(w1 >> 16)), int16_t(uint16_t(w2)), int16_t(uint16_t(w2 >> 16))};
}

// The vertex list vertex i is read from for its edge code: the current one, else the backup.
const MCVertex *CellVertex(const VolumeCellAttrib &a, int i) {
    if (i >= 0 && i < a.Verts.Count()) {
        return &a.Verts[i];
    }
    return i >= 0 && i < a.VertsBackup.Count() ? &a.VertsBackup[i] : nullptr;
}

// n is the number of entries; the negative test matters because the indices are signed.
bool TriangleIn(int a, int b, int c, int n) { return a >= 0 && b >= 0 && c >= 0 && a < n && b < n && c < n; }

// Unnormalised, so large triangles weigh more.
cVec3 FaceVector(const VLink *E, int a, int b, int c) {
    // The length is twice the triangle's area. The order of the two edges decides which way the
    // normal points for this winding, so swapping them would turn every computed normal round.
    const cVec3 &pa = E[a].Pos;
    return cVec3::Cross(E[c].Pos - pa, E[b].Pos - pa);
}

// The last step of the normals for entries Lo .. Hi - 1: an entry that did not move keeps the
// normal it was picked with.
void FinishNormals(VLink *E, int Lo, int Hi) {
    for (int e = Lo; e < Hi; e++) {
        VLink &l = E[e];
        Normalize(l.Work);
        // The limit is on the squared distance, so a move shorter than 0.01 counts as none.
        if ((l.PickPos - l.Pos).LengthSq() < 1e-4f) {
            l.Work = l.Normal;
        }
    }
}

// Below this many triangles one thread is as fast.
constexpr int ParallelTris = 32768;
// Triangles per chunk whose entry span is taken, and entries per task.
constexpr int NormalChunk = 4096, NormalBlock = 16384;

// The normals with tasks owning ranges of entries. Each task reads the chunks of triangles whose
// entries reach into its range and adds, in triangle order, the face vectors of the corners it
// owns: every entry sums the same vectors in the same order as one thread does, so the bits
// agree. False (nothing written) when the triangles are so scattered that the tasks together
// would read them more than three times over.
bool ParallelNormals(VLink *E, int n, const int *T, int nt) {
    const int nc = (nt + NormalChunk - 1) / NormalChunk;
    std::vector<int> Lo(static_cast<size_t>(nc)), Hi(static_cast<size_t>(nc));
    tbb::parallel_for(tbb::blocked_range<int>(0, nc), [&](const tbb::blocked_range<int> &r) {
        for (int k = r.begin(); k != r.end(); k++) {
            // A chunk without a usable triangle keeps -1 as its highest entry, which leaves it out
            // of the count below and out of every task.
            int l = INT_MAX, h = -1;
            for (int t = k * NormalChunk, End = std::min(nt, t + NormalChunk); t < End; t++) {
                const int a = T[3 * t], b = T[3 * t + 1], c = T[3 * t + 2];
                if (TriangleIn(a, b, c, n)) {
                    l = std::min(l, std::min(a, std::min(b, c)));
                    h = std::max(h, std::max(a, std::max(b, c)));
                }
            }
            Lo[size_t(k)] = l;
            Hi[size_t(k)] = h;
        }
    });
    int64_t Reads = 0;
    for (int k = 0; k < nc; k++) {
        if (Hi[size_t(k)] >= 0) {
            // A chunk is read once by each block its span touches: entries 16000 to 17000 touch
            // blocks 0 and 1 and cost 2 * 4096 reads. For 32768 triangles in 8 chunks the limit is
            // 98304 reads, an average of three blocks a chunk.
            Reads += int64_t(Hi[size_t(k)] / NormalBlock - Lo[size_t(k)] / NormalBlock + 1) * NormalChunk;
        }
    }
    if (Reads > 3 * int64_t(nt)) {
        return false;
    }
    const int nb = (n + NormalBlock - 1) / NormalBlock;
    tbb::parallel_for(tbb::blocked_range<int>(0, nb, 1), [&](const tbb::blocked_range<int> &r) {
        for (int k = r.begin(); k != r.end(); k++) {
            const int First = k * NormalBlock, Last = std::min(n, First + NormalBlock);
            // Each entry belongs to exactly one block, so only one task writes its Work, and no
            // locks are needed. Other entries are read just for Pos, which does not change here.
            const auto Owns = [First, Last](int e) { return e >= First && e < Last; };
            for (int e = First; e < Last; e++) {
                E[e].Work = cVec3(0, 0, 0);
            }
            for (int q = 0; q < nc; q++) {
                if (Hi[size_t(q)] < First || Lo[size_t(q)] >= Last) {
                    continue;
                }
                for (int t = q * NormalChunk, End = std::min(nt, t + NormalChunk); t < End; t++) {
                    const int a = T[3 * t], b = T[3 * t + 1], c = T[3 * t + 2];
                    const bool A = Owns(a), B = Owns(b), C = Owns(c);
                    // Owning one corner is not enough: the other two must also be valid before
                    // FaceVector reads them.
                    if (!(A || B || C) || !TriangleIn(a, b, c, n)) {
                        continue;
                    }
                    const cVec3 f = FaceVector(E, a, b, c);
                    if (A) {
                        E[a].Work += f;
                    }
                    if (B) {
                        E[b].Work += f;
                    }
                    if (C) {
                        E[c].Work += f;
                    }
                }
            }
            // Done inside the task, since the sums of its own entries are complete by now and no
            // other task touches them.
            FinishNormals(E, First, Last);
        }
    });
    return true;
}

// Body(e) for every entry, on the calling thread when Serial, else one task per entry.
template <class Body> void ForEachEntry(int n, bool Serial, Body b) {
    if (Serial) {
        for (int e = 0; e < n; e++) {
            b(e);
        }
        return;
    }
    // The body may touch no entry but its own, as the calls run at the same time and in no fixed
    // order.
    tbb::parallel_for(tbb::blocked_range<int>(0, n, 1), [&](const tbb::blocked_range<int> &r) {
        for (int e = r.begin(); e != r.end(); e++) {
            b(e);
        }
    });
}

} // namespace pickedpool
} // namespace

// ---- the pool

void PickedPool::ClearTemp() {
    // VertHash, Tris and Occurrences all refer to entries by index, so they have to be emptied
    // together with Entries; one left behind would point at the wrong vertices of the next pick.
    VertHash.reset();
    Entries.Clear();
    Tris.Clear();
    CellSet.reset();
    Occurrences.Clear();
}

// Must be called before the vertices of a cell are added or looked up: KeyOf takes the cell and
// its coordinates from here, and Occurrences records the cell.
void PickedPool::SetContext(VolumeObject *vo, VolumeCell *Cell, int x, int y, int z) {
    Obj = vo;
    CCell = Cell;
    cx = x;
    cy = y;
    cz = z;
}

// Finds the key under which copies of vertex i meet. Global ids come first, then the grid edge the
// vertex lies on, and last, if Local is set, a key made from the cell and the index. False means
// the vertex has no key to be shared by.
bool PickedPool::KeyOf(int i, bool Local, bool AnyId, Vector3DH &Key) const {
    if (CCell == nullptr || CCell->Attrib == nullptr) {
        return false;
    }
    const VolumeCellAttrib &a = *CCell->Attrib;
    if (a.Links != nullptr && a.Links->GlobalIds.Count() > 0) {
        if (i < 0 || i >= a.Links->GlobalIds.Count()) {
            return false;
        }
        const uint32_t Id = a.Links->GlobalIds[i];
        // Unless AnyId is set, only ids with the top bit set give a key. The bit itself is then
        // removed: 0x80000005 becomes the key 5, 0, 0, 0.
        if ((Id & 0x80000000u) == 0 && !AnyId) {
            return false;
        }
        Key = pickedpool::FromWords(Id & 0x7FFFFFFFu, 0);
        return true;
    }
    const MCVertex *v = pickedpool::CellVertex(a, i);
    if (v == nullptr) {
        return false;
    }
    // The cell coordinates go into the key with the code, so it names the edge in the grid of the
    // whole object and not just within one cell.
    if (v->EdgeCode != 0xFFFF) {
        const cube_EDGE e = EdgeKey(cx, cy, cz, v->EdgeCode);
        Key = {e.x, e.y, e.z, e.w};
        return true;
    }
    // A local key belongs to one vertex of one cell: vertex 0 of cell 1, 2, 3 gives 8, 16, 24, 3,
    // and vertex 1 ends in 4. Adding the same vertex again finds its entry, but vertices of other
    // cells do not join it.
    if (!Local) {
        return false;
    }
    // Edge keys carry an axis of 0 to 2 where this carries i + 3: the two never meet.
    Key = pickedpool::FromWords(uint32_t(uint16_t(cx * 8)) | (uint32_t(uint16_t(cy * 8)) << 16),
                                uint32_t(uint16_t(cz * 8)) | (uint32_t(i + 3) << 16));
    return true;
}

// The first vertex to arrive under a key sets the entry; later ones get its index and their own v
// is dropped. A vertex without a key gets a new entry each time and cannot be found by Lookup. A
// negative result means that no entry was made.
int PickedPool::Add(int i, VLink &v, bool Record, bool Local) {
    Vector3DH k;
    int e = -1;
    if (KeyOf(i, Local, false, k)) {
        if (const unsigned int *Known = VertHash.get(k)) {
            e = int(*Known);
        } else {
            e = Entries.Add(v);
            if (e >= 0) {
                VertHash.add(k, unsigned(e));
            }
        }
    } else {
        e = Entries.Add(v);
    }
    // Recorded for shared entries too, because Upload must reach the copy in each cell.
    if (e >= 0 && Record) {
        Occurrences.Add({CCell, i, e});
    }
    return e;
}

// The two differ for vertices on no grid edge: AddVertex makes a new entry for each call, while
// AddVertex2 files them under a local key.
int PickedPool::AddVertex(int i, VLink &v, bool Record) { return Add(i, v, Record, false); }
int PickedPool::AddVertex2(int i, VLink &v, bool Record) { return Add(i, v, Record, true); }

VLink *PickedPool::Lookup(int i, bool Local, bool AnyId) {
    Vector3DH k;
    if (!KeyOf(i, Local, AnyId, k)) {
        return nullptr;
    }
    const unsigned int *e = VertHash.get(k);
    // Points into Entries, so the result must not be kept across ClearTemp.
    return e != nullptr && int(*e) < Entries.Count() ? &Entries[int(*e)] : nullptr;
}

VLink *PickedPool::GetVertex(int i) { return Lookup(i, false, false); }
VLink *PickedPool::GetVertex2(int i) { return Lookup(i, true, true); }

// Each overload fills one kernel slot and leaves the others null, so uni_Apply makes a single
// pass.
void PickedPool::Apply(VoxLinkKernel fn, VolumeObject *vo) { uni_Apply(nullptr, nullptr, nullptr, fn, this, vo); }
void PickedPool::Apply(VoxWeightKernel fn, VolumeObject *vo) { uni_Apply(nullptr, nullptr, fn, nullptr, this, vo); }
void PickedPool::Apply(VoxVecKernel fn, VolumeObject *vo) { uni_Apply(nullptr, fn, nullptr, nullptr, this, vo); }
void PickedPool::Apply(VoxPosKernel fn, VolumeObject *vo) { uni_Apply(fn, nullptr, nullptr, nullptr, this, vo); }

// Leaves the new normals in Work, where Upload takes them from, so it has to run after the last
// move and before Upload.
void PickedPool::CalcNormals() {
    const int n = Entries.Count();
    const int nt = Tris.Count() / 3;
    VLink *E = Entries.ToPtr();
    const int *T = Tris.ToPtr();
    // When the parallel form declines it has written nothing, and the loops below start from a
    // clean state.
    if (nt >= pickedpool::ParallelTris && pickedpool::ParallelNormals(E, n, T, nt)) {
        return;
    }
    for (int e = 0; e < n; e++) {
        E[e].Work = cVec3(0, 0, 0);
    }
    for (int t = 0; t < nt; t++) {
        const int a = T[3 * t], b = T[3 * t + 1], c = T[3 * t + 2];
        if (!pickedpool::TriangleIn(a, b, c, n)) {
            continue;
        }
        const cVec3 f = pickedpool::FaceVector(E, a, b, c);
        E[a].Work += f;
        E[b].Work += f;
        E[c].Work += f;
    }
    pickedpool::FinishNormals(E, 0, n);
}

// Writes each entry back to all the cell vertices it stands for. Without an object the vertices
// are still written, but no cell is marked.
void PickedPool::Upload(VolumeObject *vo) {
    for (int o = 0; o < Occurrences.Count(); o++) {
        const PickedVertexLink &p = Occurrences[o];
        if (p.Entry < 0 || p.Entry >= Entries.Count() || p.Cell == nullptr || p.Cell->Attrib == nullptr) {
            continue;
        }
        const VLink &E = Entries[p.Entry];
        DynArray<MCVertex> &Verts = p.Cell->Attrib->Verts;
        // The index was recorded from the backup list, which may be longer than the current one,
        // so it is checked again here. An entry of weight 0 is not written.
        if (E.Weight == 0 || p.Vertex < 0 || p.Vertex >= Verts.Count()) {
            continue;
        }
        MCVertex &V = Verts[p.Vertex];
        // A vertex that is already at its entry's position keeps its old normal as well.
        if ((E.Pos - V.Pos).LengthSq() > 0) {
            V.Pos = E.Pos;
            // The weight is stored in the length of the normal: 32768 gives a length of 1.5, and a
            // weight of 1 just over 1. Whoever needs a unit normal has to normalise it.
            V.Normal = E.Work * float(1.0 + double(E.Weight) / 65536.0);
        }
    }
    if (vo == nullptr) {
        return;
    }
    hash_context c;
    // All picked cells are marked, whether or not one of their vertices moved.
    while (auto *r = CellSet.next_key(c)) {
        vo->MarkDirtyCell(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), true);
    }
}

// ---- the parallel driver

namespace gmfc_App {
// Set by uni_Apply before the workers start and only read while they run. Plain functions of an
// index can then serve as loop bodies without carrying the pool and kernel along.
PickedPool *PP = nullptr;
VolumeObject *vo = nullptr;
VoxPosKernel fn1 = nullptr;
VoxVecKernel fn2 = nullptr;
VoxWeightKernel fn3 = nullptr;
VoxLinkKernel fn4 = nullptr;

void Apply1(int e) {
    VLink &l = PP->Entries[e];
    // Only the low 16 bits of the weight reach this kernel and the link kernel; the weight kernel
    // gets the full value.
    fn1(l.PickPos, l.Pos, uint16_t(l.Weight));
}
void Apply2(int e) {
    VLink &l = PP->Entries[e];
    fn2(l.PickPos, l.Pos, l.Work);
}
void Apply3(int e) {
    VLink &l = PP->Entries[e];
    fn3(l.PickPos, l.Pos, l.Weight);
}
void Apply4(int e) {
    VLink &l = PP->Entries[e];
    fn4(l, uint16_t(l.Weight));
}
} // namespace gmfc_App

void uni_Apply(VoxPosKernel fn1, VoxVecKernel fn2, VoxWeightKernel fn3, VoxLinkKernel fn4, PickedPool *pool,
               VolumeObject *vo) {
    if (pool == nullptr) {
        return;
    }
    if (CurVObj != nullptr) {
        CurVObj->SurfaceChangesPending = true;
    }
    gmfc_App::PP = pool;
    gmfc_App::vo = vo;
    gmfc_App::fn1 = fn1;
    gmfc_App::fn2 = fn2;
    gmfc_App::fn3 = fn3;
    gmfc_App::fn4 = fn4;
    const int n = pool->Entries.Count();
    // A pool smaller than the processor count is not worth the threads, but is still moved.
    const bool Serial = n < cVoxel_Services::NumProcessors();
    // Null kernels are skipped. If several are given they run in this order, each over all entries
    // before the next one starts, so a later kernel sees the results of the earlier ones.
    if (fn1 != nullptr) {
        pickedpool::ForEachEntry(n, Serial, gmfc_App::Apply1);
    }
    if (fn2 != nullptr) {
        pickedpool::ForEachEntry(n, Serial, gmfc_App::Apply2);
    }
    if (fn3 != nullptr) {
        pickedpool::ForEachEntry(n, Serial, gmfc_App::Apply3);
    }
    if (fn4 != nullptr) {
        pickedpool::ForEachEntry(n, Serial, gmfc_App::Apply4);
    }
}

// ---- the object's pick and brush step

cVec3 VolumeObject::CreatePickPool(cVec3 c, float r) {
    // Four units are added to the radius, so the pool also holds a rim of vertices around the
    // brush.
    const float R = r + 4;
    const float R2 = R * R;
    PickedPool &P = PickPool;
    P.ClearTemp();
    cVec3 S(0, 0, 0);
    cVoxel_Services::ClearDbg();
    const bool WholeCells = cVoxel_Services::PickCurrentPos();
    const cVec3 L = SurfaceModificator::LastNormal;
    DynArray<int, 15> Map;
    DescendBoxTree(*this, true,
                   [&](const AABoundBox &b) {
                       const cVec3 m = (b.Min + b.Max) * 0.5f;
                       // Keeps a box when the sphere around it reaches the pick sphere. This can
                       // let in a box that misses, but never drops one that overlaps; the vertex
                       // test below is the exact one.
                       return (b.Max - b.Min).Length() * 0.5f + R > (c - m).Length();
                   },
                   [&](int x, int y, int z) {
                       const tri_DWORD k = Key(x, y, z);
                       // A cell already taken is not added again, which would record its vertices
                       // and triangles twice.
                       if (P.CellSet.get(k) != nullptr) {
                           return;
                       }
                       VolumeCell *Cell = GetCell(x, y, z, false, true, false);
                       if (Cell == nullptr || Cell->Attrib == nullptr) {
                           return;
                       }
                       VolumeCellAttrib &a = *Cell->Attrib;
                       P.SetContext(this, Cell, x, y, z);
                       // Filled only while empty, so RefVerts keeps the vertices as they were at
                       // the first pick.
                       if (a.Verts.Count() > 0 && a.RefVerts.Count() == 0) {
                           a.Verts.CopyArrayTo(a.RefVerts);
                       }
                       bool Take = WholeCells;
                       for (int i = 0; i < a.VertsBackup.Count() && !Take; i++) {
                           // One backup vertex within reach brings in the whole cell, including
                           // its vertices outside the radius. Backup positions are used so that
                           // the choice does not shift as the surface moves under the brush.
                           Take = (a.VertsBackup[i].Pos - c).LengthSq() < R2;
                       }
                       if (!Take) {
                           return;
                       }
                       P.CellSet.add(k, 1u);
                       // Current positions can be matched to backup vertices by index only when
                       // both lists have the same length; otherwise the entry starts from the
                       // backup position.
                       const bool Same = a.Verts.Count() == a.VertsBackup.Count();
                       Map.Clear();
                       for (int i = 0; i < a.VertsBackup.Count(); i++) {
                           const MCVertex &B = a.VertsBackup[i];
                           // A Freeze of 0 becomes weight 1, because Upload passes over entries of
                           // weight 0.
                           VLink l = {B.Pos, Same ? a.Verts[i].Pos : B.Pos, B.Normal, B.Normal, nullptr, B.Pos,
                                      B.Freeze != 0 ? uint32_t(B.Freeze) : 1u};
                           // Only normals facing the same way as LastNormal are summed, so the far
                           // side of a thin wall does not cancel the near one. If none does, the
                           // returned vector is zero.
                           if (cVec3::Dot(L, B.Normal) > 0) {
                               S += B.Normal;
                           }
                           // Map gets one value per vertex, even when the pool refuses it, so that
                           // its positions stay equal to the cell's vertex indices.
                           Map.Add(P.AddVertex(i, l, true));
                       }
                       // A triangle naming a vertex the pool did not take is left out whole.
                       for (int f = 0; f + 2 < a.Faces.Count(); f += 3) {
                           int t[3];
                           bool Valid = true;
                           for (int j = 0; j < 3; j++) {
                               const int v = a.Faces[f + j];
                               t[j] = v < Map.Count() ? Map[v] : -1;
                               Valid = Valid && t[j] >= 0;
                           }
                           if (Valid) {
                               P.Tris.Add(t[0]);
                               P.Tris.Add(t[1]);
                               P.Tris.Add(t[2]);
                           }
                       }
                   });
    pickedpool::Normalize(S);
    return S;
}

namespace {
namespace pickedpool {

// The brush box, widened by the border, spans more than 99 cells on some axis (or is not finite).
bool TooLarge(const VolumeObject &o, const AABoundBox &Box) {
    const float b = float(o.BorderWidth), s = float(o.CellSize);
    for (int k = 0; k < 3; k++) {
        const float lo = std::floor((Box.Min[k] - b) / s), hi = std::floor((Box.Max[k] + b) / s);
        // With cells of 8 and no border, a box from 0 to 791 reaches cell 98 and passes, while one
        // to 792 reaches cell 99 and is refused. The finite test is separate because a comparison
        // with NaN is false and would let the box through.
        if (!std::isfinite(lo) || !std::isfinite(hi) || hi - lo + 2 > 100) {
            return true;
        }
    }
    return false;
}

// The brush step's start: the flag, the brush globals and the view direction (View turned into
// object space), then the pick; false when the box is too large for anything to be applied.
bool BeginStep(VolumeObject &o, const cVec3 &c, const AABoundBox &Box, const cVec3 &View) {
    o.SurfaceChangesPending = true;
    global_vc_Pos = c;
    global_vc_minp = Box.Min;
    global_vc_maxp = Box.Max;
    vo_LocViewDir = o.TransformNrmInv(View);
    // The pen radius is divided by the object's scale to count in its own units: radius 10 at
    // scale 2 picks with 5, plus the margin. The pick is made even for a box that is then refused.
    o.CreatePickPool(c, GeneralPen::PenRadius / o.Scale);
    return !TooLarge(o, Box);
}

// The averaging kernels' sums become means; without weight the position sum stays as it is.
void NormalizeAverages() {
    // A sum of 6 with weight 3 becomes 2. Setting the weight to 1 afterwards means a second call
    // would leave the mean as it is.
    if (vo_Weight != 0) {
        vo_Summ *= 1.0f / vo_Weight;
    }
    Normalize(vo_Norm);
    vo_Weight = 1;
}

} // namespace pickedpool
} // namespace

// The averages must be ready before the kernel runs, so the prepass goes first. Smoothing here
// comes on top of the kernel and works on the positions it has moved.
void VolumeObject::ApplySurfChange(VoxPosKernel fn, cVec3 c, const AABoundBox &Box, VoxVecKernel Prepass,
                                   float Smooth) {
    global_vc_fn3 = fn;
    if (!pickedpool::BeginStep(*this, c, Box, SurfaceModificator::LastNormal)) {
        return;
    }
    if (Prepass != nullptr) {
        ApplyAveragingPrepass(PickPool, Prepass);
        pickedpool::NormalizeAverages();
    }
    uni_Apply(fn, nullptr, nullptr, nullptr, &PickPool, this);
    if (!(Smooth == 0)) {
        PickPool.Smooth(c, SurfaceModificator::Radius / Scale, Smooth);
    }
    PickPool.CalcNormals();
    PickPool.Upload(this);
}

void VolumeObject::ApplySurfChange(VoxLinkKernel fn, cVec3 c, const AABoundBox &Box, VoxLinkKernel Prepass,
                                   float Smooth) {
    global_vc_fn4 = fn;
    if (!pickedpool::BeginStep(*this, c, Box, -SurfaceModificator::LastNormal)) {
        return;
    }
    if (!(Smooth == 0)) {
        // Smoothing takes the place of both prepass and kernel in this form. A strength of 12
        // makes three passes, and 10 makes one.
        const int Times = Smooth > 10.5f ? 3 : 1;
        for (int t = 0; t < Times; t++) {
            PickPool.Smooth(c, SurfaceModificator::Radius / Scale, Smooth);
        }
    } else {
        if (Prepass != nullptr) {
            ApplyAveragingPrepass(PickPool, Prepass);
            pickedpool::NormalizeAverages();
        }
        uni_Apply(nullptr, nullptr, nullptr, fn, &PickPool, this);
    }
    PickPool.CalcNormals();
    PickPool.Upload(this);
}
