// The operations that rework a whole voxel object: the hull, the whole smoothing, the
// resolution doubling, closing inner cavities, the surface offset and the relief.
#include "app/MC/voxel/WholeVolumeOps.h"

#include "app/MC/voxel/DensityDoubling.h"
#include "app/MC/voxel/HalfEdgeMesh.h"
#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeSmoothing.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/scene/UndoMaster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using comms::cMat4;
using comms::cVec3;

// Reworks a whole VolumeObject by one of two routes. The hull, the smoothing and the doubling work
// on samples: the main thread lists the cell keys, prepares the cells, then runs a per-cell kernel
// through Perform_MT_Operation and settles the results afterwards. Cavity closing and the offset
// gather triangles in a MeshMerger and merge them back into the volume, while the relief moves
// surface vertices in place and ends with ApplyMeshChange. The kernels receive only cell
// coordinates, so their parameters travel in globals such as vo_stp and global_smooth_step, which
// must be set before the parallel run starts.
int vo_stp[3] = {1, 0, 0};
int vo_HullBatch = 10000;

namespace whole_ops {

// Keys hold coordinates as unsigned words; the casts bring negative ones back, so 0xFFFFFFFF is
// read as -1. The result can be null and callers check for it.
VolumeCell *CellAt(VolumeObject &o, const tri_DWORD &k) {
    return o.GetCell(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3), false, false, false);
}

// Takes a snapshot of the keys, so that a caller can add or replace cells while it loops without
// walking a hash that changes under it.
void KeysOf(VolumeObject &o, VoxCellList &Keys) {
    Keys.Clear();
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        Keys.Add(r->key);
    }
}

// Runs the hull kernel over the batch, then compacts and marks its cells.
void CutBatch(VolumeObject &o, VoxCellList &Batch) {
    o.Perform_MT_Operation(Batch, &VolumeObject::AsCellOp<&VolumeObject::CutHullInCell>);
    for (int i = 0; i < Batch.Count(); i++) {
        if (VolumeCell *Cell = CellAt(o, Batch[i])) {
            Cell->Compact(true, false);
            o.MarkDirtyCell(int32_t(Batch[i].V1), int32_t(Batch[i].V2), int32_t(Batch[i].V3), false);
        }
    }
    Batch.Clear();
}

// The bucket count is changed only while no table is allocated, because an existing table was laid
// out for its own hash_size. A set that still has its table after reset keeps the old size.
void SetDirtySize(uni_hash<unsigned int, tri_DWORD, 62144, 1024> &Set, int Buckets) {
    Set.reset();
    if (Set.table == nullptr) {
        Set.hash_size = Buckets;
    }
}

cVec3 Corner(const heEdge *e) { return e->origin->position; }

} // namespace whole_ops

using namespace whole_ops;

// ---- the hull

void VolumeObject::MakeHull(int Thickness) {
    // Diagonal steps are shortened because they apply to two or three axes at once, which keeps
    // the probe roughly spherical. Thickness 20 gives 20, 15 and 12: an edge neighbour is then
    // about 21.2 samples away and a corner neighbour about 20.8.
    vo_stp[0] = Thickness;
    vo_stp[1] = int(float(Thickness) * 0.75f);
    vo_stp[2] = int(float(Thickness) * 0.6f);
    VoxCellList Keys, Batch;
    KeysOf(*this, Keys);
    for (int i = 0; i < Keys.Count(); i++) {
        const int x = int32_t(Keys[i].V1), y = int32_t(Keys[i].V2), z = int32_t(Keys[i].V3);
        CreateBackup(x, y, z);
        VolumeCell *Cell = CellAt(*this, Keys[i]);
        if (Cell != nullptr && (Cell->Flags & VolumeCell::HasInside) != 0) {
            // Done on the main thread before the parallel cut, since the kernel leaves a cell
            // without a sample array as it is. CutBatch compacts the cells again, so the batch
            // size limits how many stay expanded at once.
            Cell->Explicit(3, false);
            Batch.Add(Keys[i]);
            if (Batch.Count() > vo_HullBatch) {
                CutBatch(*this, Batch);
            }
        }
    }
    // Cuts the remainder that never exceeded the batch limit.
    CutBatch(*this, Batch);
}

// Subtracts from each sample the smallest of 26 values read around it at the vo_stp distances.
// Deep inside, where all of them are 65535, the sample drops to 0; near the surface at least one
// probe reads 0 and the sample stays as it was. In between, 65535 with a minimum of 40000 leaves
// 25535.
VolumeCell *VolumeObject::CutHullInCell(int x, int y, int z) {
    VolumeCell *Cell = GetCell(x, y, z, false, false, false);
    if (Cell == nullptr || Cell->Vox == nullptr) {
        return Cell;
    }
    const int n = Cell->Side;
    VOCellCash Cache;
    for (int k = 0; k < n; k++) {
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                // Neighbouring cells share a layer of samples, hence the stride of n - 1: with 9
                // samples a side, sample 8 of cell 0 and sample 0 of cell 1 are both global 8.
                const int gx = x * (n - 1) + i, gy = y * (n - 1) + j, gz = z * (n - 1) + k;
                int m = 65535;
                for (int d = 0; d < 27; d++) {
                    // Unpacks d into three offsets from -1 to 1: d = 0 is (-1, -1, -1) and d = 13
                    // is the sample itself, which is skipped. The number of nonzero offsets then
                    // picks the face, edge or corner distance.
                    const int dx = d % 3 - 1, dy = d / 3 % 3 - 1, dz = d / 9 - 1;
                    const int Axes = (dx != 0) + (dy != 0) + (dz != 0);
                    if (Axes == 0) {
                        continue;
                    }
                    const int L = vo_stp[Axes - 1];
                    m = std::min(m, GetPreciseValue(gx + L * dx, gy + L * dy, gz + L * dz, Cache, true));
                }
                uint16_t &s = Cell->Vox[i + n * (j + n * k)];
                // The subtraction is done in int and clamped at 0, as an unsigned 16-bit result
                // would wrap round when m is larger than the sample.
                s = uint16_t(std::max(0, int(s) - m));
            }
        }
    }
    return Cell;
}

// ---- the whole smoothing

void VolumeObject::TotalSmooth(int Passes) {
    VoxCellList Keys, List;
    KeysOf(*this, Keys);
    // The cells within one of a cell with samples, found from the (fewer) cells with samples.
    uni_hash<uint8_t, tri_DWORD, 62144, 1024> Near;
    for (int i = 0; i < Keys.Count(); i++) {
        const VolumeCell *Cell = CellAt(*this, Keys[i]);
        for (int d = 0; d < 27 && Cell != nullptr && Cell->Vox != nullptr; d++) {
            Near.add_once_i(Key(int32_t(Keys[i].V1) + d % 3 - 1, int32_t(Keys[i].V2) + d / 3 % 3 - 1,
                                int32_t(Keys[i].V3) + d / 9 - 1),
                            1);
        }
    }
    for (int i = 0; i < Keys.Count(); i++) {
        const int x = int32_t(Keys[i].V1), y = int32_t(Keys[i].V2), z = int32_t(Keys[i].V3);
        const VolumeCell *Cell = CellAt(*this, Keys[i]);
        // A uniform cell with no sampled cell around it is left out, which keeps large solid or
        // empty regions from getting temporary arrays.
        if (Cell == nullptr || (Cell->Vox == nullptr && Near.get(Keys[i]) == nullptr)) {
            continue;
        }
        List.Add(Keys[i]);
        VolumeCell *Taken = GetCell(x, y, z, true, true, false);
        // The kernel writes every sample of it.
        if (Taken != nullptr && Taken->Temp == nullptr) {
            Taken->Temp = AllocVox(false);
        }
    }
    // A step of 1 makes the kernel average the directly adjacent samples. These globals are
    // written before the workers start and stay fixed for all passes.
    global_smooth_step = 1;
    global_sm_add = 0;
    global_sm_mode = 0;
    global_vc_radius = 10000000;
    global_vc_Pos = cVec3(0, 0, 0);
    for (int p = 0; p < Passes; p++) {
        Perform_MT_Operation(List, &VolumeObject::AsCellOp<&VolumeObject::MakeSmoothingInCell2>);
        // Each pass reads committed samples and writes only Temp, so the order in which cells are
        // handled does not affect the result. Three passes run as commit, commit, finalise.
        if (p == Passes - 1) {
            FinaliseSmoothing(*this, List);
        } else {
            CommitSmoothingPass(*this, List);
        }
    }
    // No pass: the temporary arrays taken above go back unused.
    for (int i = 0; i < List.Count() && Passes <= 0; i++) {
        if (VolumeCell *Cell = CellAt(*this, List[i])) {
            FreeVox(Cell->Temp);
            Cell->Temp = nullptr;
        }
    }
}

VolumeCell *VolumeObject::MakeSmoothingInCell2(int x, int y, int z) {
    VolumeCell *Cell = GetCell(x, y, z, true, true, true);
    if (Cell == nullptr || Cell->Temp == nullptr) {
        return Cell;
    }
    // Up to 8 layers come from the face neighbours themselves.
    const int s = std::clamp(global_smooth_step, 1, 8);
    // While a fill is pending the stored samples are ignored and the uniform value stands for the
    // whole cell.
    const uint16_t *Stored = (Cell->Flags & VolumeCell::FillPending) == 0 ? Cell->Vox : nullptr;
    const uint16_t Uniform = Cell->Uniform;
    // The cell's samples with s layers of its six face neighbours' committed samples around
    // them (the stencil reads no edge or corner of the block), each neighbour looked up once:
    // reading them one by one through the one-cell cache would go back and forth between the
    // cells on either side.
    constexpr int N = VolumeCell::SideN;
    const int W = N + 2 * s;
    // One buffer per worker thread, reused from cell to cell. Resizing does not clear it, so the
    // edge and corner regions may hold old values; the stencil must not be widened to read them
    // without filling them first.
    thread_local std::vector<uint16_t> Block;
    Block.resize(size_t(W) * W * W);
    uint16_t *B = Block.data();
    // Takes local coordinates from -s to N + s - 1, so the border layers are addressed with
    // negative indices or indices from N upward.
    auto Slot = [&](int i, int j, int k) -> uint16_t & { return B[size_t(((k + s) * W + (j + s)) * W + (i + s))]; };
    // Stays true only if the cell is uniform and every border sample copied below equals its
    // value.
    bool Flat = Stored == nullptr;
    for (int k = 0; k < N; k++) {
        for (int j = 0; j < N; j++) {
            uint16_t *Row = &Slot(0, j, k);
            if (Stored != nullptr) {
                std::copy(Stored + VolumeCell::Index(0, j, k), Stored + VolumeCell::Index(0, j, k) + N, Row);
            } else {
                std::fill(Row, Row + N, Uniform);
            }
        }
    }
    // Face neighbour f along axis f / 2, on the low side for even f; its layer t (0 nearest)
    // lies at local -1 - t or N + t here and at local 7 - t or 1 + t in the neighbour.
    for (int f = 0; f < 6; f++) {
        const int a = f / 2, Side = (f & 1) != 0 ? 1 : -1;
        const int d[3] = {a == 0 ? Side : 0, a == 1 ? Side : 0, a == 2 ? Side : 0};
        const VolumeCell *c = GetCell(x + d[0], y + d[1], z + d[2], false, false, false);
        const uint16_t *Vox = c != nullptr ? c->Vox : nullptr;
        // An absent neighbour counts as empty, with value 0, so the smoothing also wears down
        // samples next to it.
        const uint16_t Fill = c != nullptr ? c->Uniform : 0;
        for (int t = 0; t < s; t++) {
            const int Here = Side < 0 ? -1 - t : N + t, There = Side < 0 ? 7 - t : 1 + t;
            for (int v = 0; v < N; v++) {
                for (int u = 0; u < N; u++) {
                    int p[3], q[3];
                    p[a] = Here;
                    q[a] = There;
                    p[(a + 1) % 3] = q[(a + 1) % 3] = u;
                    p[(a + 2) % 3] = q[(a + 2) % 3] = v;
                    const uint16_t Value = Vox != nullptr ? Vox[VolumeCell::Index(q[0], q[1], q[2])] : Fill;
                    Slot(p[0], p[1], p[2]) = Value;
                    Flat &= Value == Uniform;
                }
            }
        }
    }
    bool Changed = false;
    // The average of six equal values is that value, so the stencil can be skipped. Temp is still
    // written in full because it was allocated without being cleared, and Changed stays false.
    if (Flat) {
        std::fill(Cell->Temp, Cell->Temp + VolumeCell::NumSamples, Uniform);
    } else {
        const int sx = s, sy = s * W, sz = s * W * W;
        for (int k = 0; k < N; k++) {
            for (int j = 0; j < N; j++) {
                const uint16_t *Row = B + size_t(((k + s) * W + (j + s)) * W + s);
                uint16_t *Out = Cell->Temp + VolumeCell::Index(0, j, k);
                for (int i = 0; i < N; i++) {
                    const uint16_t *c = Row + i;
                    // The centre sample is not part of the average. Six samples sum to at most
                    // 393210, which fits an int, and the division rounds down: five at 65535 and
                    // one at 0 give 54612.
                    const int Sum = c[-sx] + c[sx] + c[-sy] + c[sy] + c[-sz] + c[sz];
                    const uint16_t V = uint16_t(Sum / 6);
                    Changed |= V != c[0];
                    Out[i] = V;
                }
            }
        }
    }
    SummariseSmoothTemp(*this, *Cell, Changed);
    return Cell;
}

// ---- the resolution doubling

void VolumeObject::GrowDencity() {
    // 1.
    UnhideAllVoxels();
    cVoxel_Services::EnsureFinishedPVB();
    AllowProgress = true;
    DelUnused();
    PickPool.ClearTemp();
    // 2. Undo copies of the old resolution mean nothing at the new one.
    hash_context c;
    // This has to precede step 3, which uses the same Backup slot to hold the old cell while its
    // children are built.
    while (VolumeCell **p = Cells.next(c)) {
        VolumeCell *Cell = *p;
        FreeCell(Cell->Backup);
        Cell->Backup = nullptr;
        if (Cell->Attrib != nullptr) {
            Cell->Attrib->VertsBackup.Free();
            Cell->Attrib->FacesBackup.Free();
            Cell->Attrib->RefVerts.Free();
        }
    }
    BackupCount = 0;
    BackupList.Free();
    // 3.
    VoxCellList A, B;
    KeysOf(*this, A);
    for (int i = 0; i < A.Count(); i++) {
        const VolumeCell *Moved = MoveToBackup(int32_t(A[i].V1), int32_t(A[i].V2), int32_t(A[i].V3));
        if (Moved != nullptr && Moved->Vox != nullptr) {
            // Only cells with samples need the interpolating kernel; uniform ones are finished in
            // step 4.
            B.Add(A[i]);
        }
    }
    // 4.
    for (int i = 0; i < A.Count(); i++) {
        const int x = int32_t(A[i].V1), y = int32_t(A[i].V2), z = int32_t(A[i].V3);
        const VolumeCell *Here = CellAt(*this, A[i]);
        const VolumeCell *P = Here != nullptr ? Here->Backup : nullptr;
        if (P == nullptr) {
            continue;
        }
        const uint8_t Side = P->Side;
        for (int dz = 0; dz <= 1; dz++) {
            for (int dy = 0; dy <= 1; dy++) {
                for (int dx = 0; dx <= 1; dx++) {
                    // Each old cell becomes eight at twice its coordinates, so x = -3 yields -6
                    // and -5. Child keys can coincide with keys of old cells, which is why all the
                    // old cells are moved aside before the first child is made.
                    VolumeCell *Kid = GetCell(2 * x + dx, 2 * y + dy, 2 * z + dz, true, true, false);
                    if (Kid == nullptr) {
                        continue;
                    }
                    // The child keeps the parent's number of samples per side but covers half its
                    // length, and that is what doubles the resolution.
                    Kid->Side = Side;
                    if (P->Vox == nullptr) {
                        FreeVox(Kid->Vox);
                        Kid->Vox = nullptr;
                        Kid->Uniform = P->Uniform;
                        constexpr uint8_t Sides = VolumeCell::HasOutside | VolumeCell::HasInside;
                        // Replaces the inside and outside flags with the parent's and drops Dirty,
                        // leaving the other flags alone. Step 9 marks the cells again.
                        Kid->Flags = uint8_t((Kid->Flags & ~(Sides | VolumeCell::Dirty)) | (P->Flags & Sides));
                    }
                }
            }
        }
    }
    // 5.
    SetupAvTypes();
    // B holds keys in the old numbering, so the kernel is called once per old cell and not once
    // per child.
    Perform_MT_Operation(B, &VolumeObject::AsCellOp<&VolumeObject::GrowDensityInCell2>);
    // 6. Earlier steps hold cells of the old resolution: replayed into this one they would mix
    // the two, so the history starts again with this step.
    UndoMaster::RemoveAllFromDisk();
    Volume_Undo::Drop(nullptr, nullptr);
    UndoMaster::KillRedo();
    // 7.
    cVoxelCache_Services::ScaleInstances(this, 0.5f);
    // 8.
    const int s = std::max(65536, Cells.elem_count() / 2 + 128);
    SetDirtySize(RemeshCells, s);
    SetDirtySize(DirtyGroups, s / 8);
    SetDirtySize(RedrawCells, s / 8);
    // 9.
    VoxCellList All;
    // The keys are listed afresh because A still holds the old coordinates.
    KeysOf(*this, All);
    for (int i = 0; i < All.Count(); i++) {
        MarkDirtyCell(int32_t(All[i].V1), int32_t(All[i].V2), int32_t(All[i].V3), false);
    }
    DelUnused();
    CalcCellsAABB();
    BoxTree.Clear();
    BoxTreeStale = true;
    AllowProgress = false;
}

// ---- closing inner cavities

void VolumeObject::CloseInnerHoles() {
    // 1. and 2.
    cVoxelMesh_Services::ShowProgress(0, 0, "ExtractingHulls");
    HalfEdgeMesh Mesh;
    {
        // The triangulation lives only in this block and is released once the half-edge mesh is
        // built. An empty or unusable result returns before the volume is touched.
        TriangulationContext tc;
        PerformGlobalTriangulation(tc);
        if (tc.TriCount() == 0 || !Mesh.CreateFromTC(tc)) {
            return;
        }
    }
    // 3. to 5.
    const int nf = Mesh.Faces.Count();
    DynArray<uint8_t> Marks;
    DynArray<int> Component, Queue;
    uint8_t *Visited = Marks.AddUnset(nf);
    if (Visited == nullptr) {
        return;
    }
    std::fill(Visited, Visited + nf, uint8_t(0));
    MeshMerger Merger;
    int Counter = 0;
    for (int Start = 0; Start < nf; Start++) {
        if (Visited[Start] != 0 || Mesh.Faces[Start].first == nullptr) {
            continue;
        }
        Component.Clear();
        Queue.Clear();
        Queue.Add(Start);
        // Faces are marked when queued, not when taken out, so a face reached from several
        // neighbours enters the component once.
        Visited[Start] = 1;
        double V = 0;
        for (int q = 0; q < Queue.Count(); q++) {
            const int f = Queue[q];
            Component.Add(f);
            const heEdge *e = Mesh.Faces[f].first;
            const cVec3 a = Corner(e), b = Corner(e->next), cc = Corner(e->next->next);
            // Sums the x part of the divergence theorem, centroid x times cross product x, which
            // gives twice the signed volume of a closed shell. A unit cube from x = 0 to 1 yields
            // 2. Only the sign is used: a shell wound the opposite way, as around a cavity, comes
            // out negative.
            V += double(a.x + b.x + cc.x) / 3.0 * double(cVec3::Cross(b - a, cc - a).x);
            const heEdge *h = e;
            for (int s = 0; s < 3; s++, h = h->next) {
                const heEdge *o = h->opposite;
                if (o == nullptr || o->face == nullptr) {
                    continue;
                }
                const int g = o->face->index;
                if (g >= 0 && g < nf && Visited[g] == 0 && Mesh.Faces[g].first != nullptr) {
                    Visited[g] = 1;
                    Queue.Add(g);
                }
            }
        }
        if (V < 0) {
            for (int i = 0; i < Component.Count(); i++) {
                const heEdge *e = Mesh.Faces[Component[i]].first;
                // The triangulated corners are taken back into the object's own space, where the
                // merger's triangles are expected.
                Merger.AddTriangle(TransformPtInv(Corner(e)), TransformPtInv(Corner(e->next)),
                                   TransformPtInv(Corner(e->next->next)));
            }
            Counter++;
            char Text[64];
            std::snprintf(Text, sizeof(Text), "FillingHole #%d", Counter);
            cVoxelMesh_Services::ShowProgress(0, 0, Text);
            Merger.Merge2(this, MeshMerger::Accumulate, true);
            // Emptied so that the next cavity is merged alone. The half-edge mesh was built before
            // the first merge, so filling one cavity does not disturb the search for the others.
            Merger.Clear();
        }
        Counter++;
    }
}

// ---- the surface offset

void VolumeObject::ExtrudeVO(float Offset, int Mode, bool ClearFirst) {
    MeshMerger Merger;
    VoxCellList Keys;
    KeysOf(*this, Keys);
    for (int i = 0; i < Keys.Count(); i++) {
        VolumeCell *Cell = CellAt(*this, Keys[i]);
        if (Cell == nullptr || Cell->Attrib == nullptr) {
            continue;
        }
        Cell = GetCell(int32_t(Keys[i].V1), int32_t(Keys[i].V2), int32_t(Keys[i].V3), false, true, false);
        const VolumeCellAttrib *a = Cell->Attrib;
        const int nv = a->Verts.Count();
        // A positive Offset moves a vertex against its stored normal: with normal (0, 0, 1) and
        // Offset 2, z = 10 becomes 8.
        auto Moved = [&](int v) { return a->Verts[v].Pos - a->Verts[v].Normal * Offset; };
        for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
            const int i0 = a->Faces[f], i1 = a->Faces[f + 1], i2 = a->Faces[f + 2];
            // A triangle with an index past the vertex array is dropped, as is an incomplete
            // triple at the end of the list.
            if (i0 < nv && i1 < nv && i2 < nv) {
                Merger.AddTriangle(Moved(i0), Moved(i1), Moved(i2));
            }
        }
    }
    // Clearing has to wait until here, since the loop above reads the surfaces of the cells being
    // cleared. The merger already holds its own moved triangles.
    if (ClearFirst) {
        ClearWithUndo();
    }
    Merger.Merge2(this, Mode, true);
}

// ---- the relief

void VolumeObject::Barelief(cVec3 Point, cVec3 Normal, float Factor) {
    VoxCellList Keys;
    KeysOf(*this, Keys);
    for (int i = 0; i < Keys.Count(); i++) {
        VolumeCell *Cell = GetCell(int32_t(Keys[i].V1), int32_t(Keys[i].V2), int32_t(Keys[i].V3), false, true, false);
        if (Cell == nullptr || Cell->Attrib == nullptr) {
            continue;
        }
        VolumeCellAttrib &a = *Cell->Attrib;
        bool Front = false;
        for (int v = 0; v < a.Verts.Count() && !Front; v++) {
            // One vertex strictly in front of the plane is enough for the cell to be processed.
            Front = cVec3::Dot(a.Verts[v].Pos - Point, Normal) > 0;
        }
        // The reference copy must be made before any vertex moves, and an existing one is kept.
        // Cells wholly behind the plane get theirs too.
        if (a.RefVerts.Count() == 0) {
            a.Verts.CopyArrayTo(a.RefVerts);
        }
        if (!Front) {
            continue;
        }
        for (int v = 0; v < a.Verts.Count(); v++) {
            MCVertex &m = a.Verts[v];
            const float d = cVec3::Dot(m.Pos - Point, Normal);
            if (d > 0) {
                // Kept is the distance taken away, not what remains. With a unit Normal, d = 10
                // and Factor = 0.3, a vertex whose normal points along Normal ends 0.05 in front
                // of the plane, and any other ends 3 in front.
                const float Kept = cVec3::Dot(Normal, m.Normal) > 0 ? 0.995f * d : (1.0f - Factor) * d;
                m.Pos -= Normal * Kept;
            }
        }
    }
    // Called once, after the vertices of all cells have moved.
    ApplyMeshChange(true);
}
