/*
 * Turns triangles into crossings of rays along the three axes, then blends the distances read from
 * those rays into the samples of a voxel volume. The Add methods fill one crossing table per axis,
 * while postponed triangles only get there through ApplyPostponed, which therefore has to run
 * before Merge2. Merge2 builds ray arrays from the tables, lists the cells near the surface and
 * merges them in parallel by way of MergeCell. All stages compare the global count of refused
 * allocations with refusedAtStart, so a shortage in an early stage still stops the merge. Merge2
 * does not call Clear itself.
 */
#include "app/MC/voxel/MeshMerger.h"

#include "app/MC/voxel/VolumeBitSet.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/Utils.h"
#include "app/render/RenderSystem.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <exception>
#include <new>

namespace {
// Crossing tables and ray arrays by axis.
constexpr int ZRays = 0, XRays = 1, YRays = 2;

// The swap brings y into the third coordinate, the one RastTri takes as depth. Y rays are
// therefore keyed by (x, z), and MergeCell has to look them up in that order.
comms::cVec3 SwYZ(const comms::cVec3 &v) { return comms::cVec3(v.x, v.z, v.y); }
// Likewise x becomes the depth, so X rays are keyed by (z, y), not (y, z).
comms::cVec3 SwXZ(const comms::cVec3 &v) { return comms::cVec3(v.z, v.y, v.x); }

// One axis pass; the Y and X passes swap the first two corners to keep the handedness.
void RastAxis(VolRastr &R, VRTable &Table, int Axis, const comms::cVec3 &a, const comms::cVec3 &b,
              const comms::cVec3 &c) {
    R.target = &Table;
    if (Axis == ZRays) {
        R.RastTri(a, b, c);
    } else if (Axis == YRays) {
        R.RastTri(SwYZ(b), SwYZ(a), SwYZ(c));
    } else {
        R.RastTri(SwXZ(b), SwXZ(a), SwXZ(c));
    }
}
} // namespace

MeshMerger mr;

// Refusals counted before the merger existed are not its own, so the current count is the baseline
// that Merge2 compares with.
MeshMerger::MeshMerger() : refusedAtStart(ExRefusedAllocations()) {}

// Casts the triangle on all three axes at once. A triangle that VolRastr::Accepts turns down is
// only counted; Merge2 reports the number and sets it back to zero.
void MeshMerger::AddTriangle(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c) {
    if (!VolRastr::Accepts(a, b, c)) {
        droppedTriangles++;
        return;
    }
    // A crossing table that cannot grow loses the triangle; the refusal is counted, and
    // Merge2 then refuses the whole merge.
    try {
        // If memory runs out midway, the earlier axes hold the triangle and the later ones do not.
        // The tables then disagree, which is why Merge2 has to refuse them.
        for (int Axis : {ZRays, YRays, XRays}) {
            RastAxis(rasterizer, rasterizer.Tables[Axis], Axis, a, b, c);
        }
    } catch (const std::bad_alloc &) {
    }
}

// Polys is a stream in which a header entry holds the corner count n in [0] and the object in [2],
// followed by n corner entries with the position index in [0]. A quad at h = 0 fills entries 0 to
// 4, so the next header is at 5. An objectIndex of -1 takes all objects.
void MeshMerger::AddRawMesh(const comms::cMeshConatainer &mesh, int objectIndex) {
    const comms::cList<comms::cVec<int, 3>> &P = mesh.Polys;
    const int NumPos = mesh.Positions.Count();
    for (int h = 0; h < P.Count();) {
        const int n = P[h][0];
        // Comparing n with what remains avoids the overflow that h + n + 1 could run into with a
        // damaged count. Past a bad header the next one cannot be found, so reading stops;
        // triangles already added stay in the tables.
        if (n < 0 || n > P.Count() - h - 1) {
            comms::CoreError("Mesh merge: damaged polygon stream at %d of %d", h, P.Count());
            return;
        }
        if (objectIndex == -1 || P[h][2] == objectIndex) {
            bool Ok = true;
            for (int k = 0; k < n; k++) {
                Ok = Ok && P[h + 1 + k][0] >= 0 && P[h + 1 + k][0] < NumPos;
            }
            if (!Ok) {
                comms::CoreError("Mesh merge: polygon at %d refers to a missing position", h);
            } else {
                auto Pos = [&](int k) { return mesh.Positions[P[h + 1 + k][0]]; };
                for (int k = 2; k < n; k++) {
                    // The fan runs backwards: a quad gives corners (2, 1, 0) and (3, 2, 0), which
                    // reverses the winding of the stream. Polygons of fewer than three corners add
                    // nothing.
                    AddTriangle(Pos(k), Pos(k - 1), Pos(0));
                }
            }
        }
        h += n + 1;
    }
}

// Adds the triangles of a cell's own surface mesh, using fixed-point corners for the ray plane and
// the float coordinate for the depth. A triangle with an index outside Verts, or one that Accepts
// turns down, is skipped without being added to droppedTriangles.
void MeshMerger::AddCell(const VolumeCellAttrib *attrib) {
    if (attrib == nullptr) {
        return;
    }
    const DynArray<MCVertex> &V = attrib->Verts;
    const DynArray<uint16_t> &F = attrib->Faces;
    auto Fixed = [](float f) {
        // 14 fractional bits; positions far outside the grid's reach would overflow.
        const double d = std::trunc(double(f) * 16384.0);
        return int(std::clamp(d, -2147483648.0, 2147483647.0));
    };
    // Like AddTriangle, a triangle the tables have no room for is lost and counted.
    try {
        for (int t = 0; t + 2 < F.Count(); t += 3) {
            comms::cVec3 p[3];
            comms::cVec<int, 3> q[3];
            bool Ok = true;
            for (int c = 0; c < 3; c++) {
                const int i = F[t + c];
                Ok = Ok && i < V.Count();
                if (!Ok) {
                    break;
                }
                p[c] = V[i].Pos;
                q[c] = comms::cVec<int, 3>{{Fixed(p[c].x), Fixed(p[c].y), Fixed(p[c].z)}};
            }
            if (!Ok || !VolRastr::Accepts(p[0], p[1], p[2])) {
                continue;
            }
            rasterizer.target = &rasterizer.Tables[ZRays];
            rasterizer.iRastTri(q[0], p[0].z, q[1], p[1].z, q[2], p[2].z);
            rasterizer.target = &rasterizer.Tables[YRays];
            rasterizer.iRastTri(swyz(q[0]), p[0].y, swyz(q[1]), p[1].y, swyz(q[2]), p[2].y);
            rasterizer.target = &rasterizer.Tables[XRays];
            rasterizer.iRastTri(swxz(q[0]), p[0].x, swxz(q[1]), p[1].x, swxz(q[2]), p[2].x);
        }
    } catch (const std::bad_alloc &) {
    }
}

// Reorders nothing: it sets spare to 1 on the crossings, one ray key at a time. A crossing already
// marked means its key has been handled, so a second call on the same table finds nothing to do.
void MeshMerger::Sort(VRTable &table, int, int) {
    hash_context All;
    while (auto *r = table.next_key(All)) {
        if (r->value.spare != 0) {
            continue;
        }
        hash_context One;
        table.start_scan(r->key, One);
        while (VRCell *c = table.next(One)) {
            if (c->spare != 0) {
                break;
            }
            c->spare = 1;
        }
    }
}

void MeshMerger::Sort(int a, int b) {
    const auto Start = std::chrono::steady_clock::now();
    for (int Axis : {ZRays, XRays, YRays}) {
        Sort(rasterizer.Tables[Axis], a, b);
    }
    const std::chrono::duration<double, std::milli> Ms = std::chrono::steady_clock::now() - Start;
    comms::CoreLog("Sort: %f", Ms.count());
}

void MeshMerger::TestRender() {
    if (!cVoxel_Services::KeyDown(81)) {
        return;
    }
    comms::rsRestoreShader();
    // With the depth test off, the outlines show through whatever is in front of them.
    comms::rsEnableZ(false);
    for (int i = 0; i + 2 < debugTriangles.Count(); i += 3) {
        const comms::cVec3 &A = debugTriangles[i], &B = debugTriangles[i + 1], &C = debugTriangles[i + 2];
        ::rsLine(A, B, 0xFF0000FFu);
        ::rsLine(B, C, 0xFF0000FFu);
        ::rsLine(C, A, 0xFF0000FFu);
    }
    comms::rsFlush(true, true, true, true);
}

void MeshMerger::AddPostponedTriangle(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c) {
    postponedCorners.Add(a);
    postponedCorners.Add(b);
    postponedCorners.Add(c);
}

void MeshMerger::AddPostponedTriangle2(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c,
                                       unsigned int kind) {
    // Kinds pair with triangles by index, so only a triangle that was fully stored gets one.
    const int n = postponedCorners.Count();
    // Kinds are matched from index 0, so triangles with a kind have to be postponed before those
    // without one. After one plain triangle, the first kind stored here would go to that plain
    // triangle.
    AddPostponedTriangle(a, b, c);
    if (postponedCorners.Count() == n + 3) {
        postponedKinds.Add(kind);
    }
}

// Rasterises the postponed triangles with one task per axis. Each task has its own VolRastr and
// writes only its own table, while the corner and kind lists are just read, so no lock is needed.
// The lists are freed even when a task throws.
void MeshMerger::ApplyPostponed() {
    int Dropped = 0;
    auto Run = [&](int Axis) {
        VolRastr R;
        // A fresh VolRastr knows nothing of the merger's settings, so they are copied before the
        // first triangle.
        R.fixedKind = rasterizer.fixedKind;
        R.kind = rasterizer.kind;
        R.invertOrientation = rasterizer.invertOrientation;
        const int n = postponedCorners.Count() / 3;
        for (int i = 0; i < n; i++) {
            if (i < postponedKinds.Count()) {
                // The kind stays in force for later triangles that have none of their own: with
                // one kind and three triangles, all three use it.
                R.kind = postponedKinds[i];
            }
            RastAxis(R, rasterizer.Tables[Axis], Axis, postponedCorners[3 * i], postponedCorners[3 * i + 1],
                     postponedCorners[3 * i + 2]);
        }
        // Every triangle passes through all three tasks, so adding up their counts would count it
        // three times. Taking the Z count alone also leaves Dropped with a single writer.
        if (Axis == ZRays) {
            Dropped = R.droppedTriangles;
        }
    };
    try {
        tbb::parallel_invoke([&] { Run(ZRays); }, [&] { Run(YRays); }, [&] { Run(XRays); });
    } catch (const std::exception &e) {
        comms::CoreError("Rasterising postponed triangles failed: %s", e.what());
    }
    droppedTriangles += Dropped;
    postponedCorners.Free();
    postponedKinds.Free();
}

// Drops all collected geometry but leaves the rasterizer's kind and orientation settings as they
// are.
void MeshMerger::Clear() {
    for (int i = 0; i < 3; i++) {
        rasterizer.Tables[i].reset();
        rasterizer.Arrays[i].Clear();
    }
    postponedCorners.Free();
    postponedKinds.Free();
    debugTriangles.Free();
    rasterizer.droppedTriangles = 0;
    droppedTriangles = 0;
    // Takes a new baseline, so that a shortage during an earlier filling does not refuse the next
    // merge.
    refusedAtStart = ExRefusedAllocations();
}

namespace {
// Bit c (corner x + 2y + 4z of the cell, 1 on the plus side) is set when a locked cell among
// the 26 neighbours touches that corner.
template <class IsLocked> uint8_t LockedCorners(int i, int j, int k, IsLocked isLocked) {
    uint8_t Corners = 0;
    for (int dz = -1; dz <= 1; dz++) {
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                if ((dx == 0 && dy == 0 && dz == 0) || !isLocked(i + dx, j + dy, k + dz)) {
                    continue;
                }
                const int d[3] = {dx, dy, dz};
                for (int c = 0; c < 8; c++) {
                    bool Touches = true;
                    for (int ax = 0; ax < 3; ax++) {
                        const bool Plus = ((c >> ax) & 1) != 0;
                        // An axis with offset 0 touches both sides, otherwise only the side the
                        // neighbour lies on. Offset (1, 0, 0) touches corners 1, 3, 5 and 7, mask
                        // 0xAA; offset (1, 1, 1) touches corner 7 alone, mask 0x80.
                        Touches = Touches && (Plus ? d[ax] >= 0 : d[ax] <= 0);
                    }
                    if (Touches) {
                        Corners |= uint8_t(1u << c);
                    }
                }
            }
        }
    }
    return Corners;
}

// The cells the Z rays pass through with surface, by column.
void CellsOfZRays(VRArray &Z, VolumeBitSet &Set) {
    uni_hash<comms::cVec<int, 2>, bi_DWORD, 3517, 512> Columns;
    hash_context c;
    while (auto *r = Z.rays.next_key(c)) {
        const VRPair &P = r->value;
        if (P.count <= 0) {
            continue;
        }
        // The shift rounds down for negative coordinates as well: ray x = -1 falls in cell -1, and
        // ray x = 8 in cell 1.
        const int cx = int(r->key.V1) >> 3, cy = int(r->key.V2) >> 3;
        // Taking the first and last crossing as the extremes relies on the ray's cells being in
        // order of depth.
        const int z0 = int(P.cells[0].depth) >> 3, z1 = int(P.cells[P.count - 1].depth) >> 3;
        comms::cVec<int, 2> *Range = Columns.get(VRKey(cx, cy));
        if (Range == nullptr) {
            Columns.add(VRKey(cx, cy), comms::cVec<int, 2>{{z0, z1}});
        } else {
            (*Range)[0] = std::min((*Range)[0], z0);
            (*Range)[1] = std::max((*Range)[1], z1);
        }
    }
    hash_context cc;
    while (auto *r = Columns.next_key(cc)) {
        for (int z = r->value[0]; z <= r->value[1]; z++) {
            Set.set({int(r->key.V1), int(r->key.V2), z}, true);
        }
    }
}

// Members of a set ordered by z, then y, then x.
void SortedMembers(VolumeBitSet &Set, DynArray<tri_DWORD> &Out) {
    hash_context c;
    while (auto *r = Set.Words.next_key(c)) {
        // Bits &= Bits - 1 clears the lowest set bit, so each turn yields one member. A word with
        // key.x = -1 and bits 0 and 2 set gives x = -32 and x = -30.
        for (unsigned int Bits = r->value; Bits != 0; Bits &= Bits - 1) {
            const int x = r->key.x * 32 + std::countr_zero(Bits);
            Out.Add(tri_DWORD{uint32_t(x), uint32_t(r->key.y), uint32_t(r->key.z)});
        }
    }
    // Hash order says nothing about position, so sorting gives the cells a fixed order. The
    // coordinates are stored unsigned and compared as int, which puts negative cells before cell
    // 0.
    std::sort(Out.ToPtr(), Out.ToPtr() + Out.Count(), [](const tri_DWORD &a, const tri_DWORD &b) {
        if (a.V3 != b.V3) {
            return int(a.V3) < int(b.V3);
        }
        if (a.V2 != b.V2) {
            return int(a.V2) < int(b.V2);
        }
        return int(a.V1) < int(b.V1);
    });
}
} // namespace

// Fills cells, cellsChanged, cornerMasks and Before so that index i means the same cell in all
// four. Merge2 compares their counts afterwards, because a list that failed to grow would break
// that pairing.
void MeshMerger::ListCells(VolumeBitSet &Grown, bool backup, DynArray<CellBefore> &Before,
                           DynArray<tri_DWORD> &Outside) {
    DynArray<tri_DWORD> Members;
    SortedMembers(Grown, Members);
    for (int i = 0; i < Members.Count(); i++) {
        const tri_DWORD &p = Members[i];
        // Creating cells changes the volume's hash, so it is done here on one thread. This is also
        // where the backup flag is passed on for the cells to be merged.
        if (volume->GetCell(int(p.V1), int(p.V2), int(p.V3), true, backup, false) != nullptr) {
            cells.Add(p);
            cellsChanged.Add(0);
        }
    }

    // The union blend reads which neighbours are locked. The merge threads rewrite the flags of
    // the cells they compact, so the locked corners are found here, before they start.
    if (mode == Union) {
        VolumeBitSet Locked;
        int NumLocked = 0;
        hash_context lc;
        while (auto *r = volume->Cells.next_key(lc)) {
            if (r->value != nullptr && (r->value->Flags & VolumeCell::Locked) != 0) {
                Locked.set({int(r->key.V1), int(r->key.V2), int(r->key.V3)}, true);
                NumLocked++;
            }
        }
        for (int i = 0; i < cells.Count(); i++) {
            const tri_DWORD &p = cells[i];
            // Without any locked cell the mask is zero anyway, which saves 26 lookups per cell.
            cornerMasks.Add(NumLocked == 0 ? uint8_t(0)
                                           : LockedCorners(int(p.V1), int(p.V2), int(p.V3), [&](int x, int y, int z) {
                                                 return Locked.get({x, y, z});
                                             }));
        }
    } else {
        // The other modes ignore the mask, but the list still needs one entry per cell to pass
        // Merge2's count check.
        for (int i = 0; i < cells.Count(); i++) {
            cornerMasks.Add(0);
        }
    }
    if (cells.Count() > 0) {
        // All entries are made up front, so each merge thread can write its own without growing
        // the array.
        Before.Add(CellBefore{}, cells.Count());
    }
    // No new surface reaches the cells outside the grown set, so an intersection leaves nothing in
    // them. They are only noted here, and emptied once the merge is known to hold.
    if (mode == Intersect) {
        hash_context c;
        while (auto *r = volume->Cells.next_key(c)) {
            if (!Grown.get({int(r->key.V1), int(r->key.V2), int(r->key.V3)})) {
                Outside.Add(r->key);
            }
        }
    }
}

// Turns each listed cell into a uniform one of value 0, the empty end of the sample range. Cells
// that no longer exist are skipped, not created.
void MeshMerger::EmptyOutside(const DynArray<tri_DWORD> &Outside, bool backup) {
    for (int i = 0; i < Outside.Count(); i++) {
        const int x = int(Outside[i].V1), y = int(Outside[i].V2), z = int(Outside[i].V3);
        VolumeCell *Cell = volume->GetCell(x, y, z, false, backup, false);
        if (Cell == nullptr) {
            continue;
        }
        Cell->FreeAttributes();
        if (Cell->Vox != nullptr) {
            volume->FreeVox(Cell->Vox);
            // FreeVox takes the array back, so the pointer has to go before anything reads the
            // cell; Uniform then speaks for all samples.
            Cell->Vox = nullptr;
        }
        Cell->Uniform = 0;
        Cell->Flags &= uint8_t(~(VolumeCell::MadeExplicit | VolumeCell::UniformKept));
        Cell->Flags |= VolumeCell::HasOutside | VolumeCell::HasInside | VolumeCell::Dirty;
        volume->MarkDirtyCell(x, y, z, false);
    }
}

// Merges the collected crossings into target and returns whether the result was kept. False means
// a null target or a failure, after which the old samples are back in place. Apart from the
// parallel ray building and cell merging, the steps run in turn, and nothing is emptied or freed
// for good until success is certain.
bool MeshMerger::Merge2(VolumeObject *target, int mode_, bool backup) {
    volume = target;
    mode = mode_;
    if (droppedTriangles > 0) {
        comms::CoreWarning("Mesh merge: %d triangles with a non-finite or too distant corner dropped",
                           droppedTriangles);
    }
    droppedTriangles = 0;
    if (target == nullptr) {
        return false;
    }
    // Whether memory ran out anywhere since the merger began filling: a lost crossing, ray,
    // cell or list entry leaves a merge that must not be kept.
    const auto Short = [this] { return ExRefusedAllocations() != refusedAtStart; };
    const auto Abandon = [this](const char *What) {
        comms::CoreError("Mesh merge: out of memory %s; the volume is left as it was", What);
        cells.Clear();
        cellsChanged.Clear();
        cornerMasks.Clear();
        // This shortage has been reported, so it must not count against the next merge.
        refusedAtStart = ExRefusedAllocations();
        return false;
    };
    if (Short()) {
        return Abandon("while rasterising");
    }

    VolumeBitSet Touched, Grown;
    try {
        // The axes share no data and can be built side by side. The cell sets need the finished Z
        // array, so they are made in the same task right after it.
        tbb::parallel_invoke(
            [&] {
                rasterizer.CreateVRArray(rasterizer.Arrays[ZRays], rasterizer.Tables[ZRays]);
                CellsOfZRays(rasterizer.Arrays[ZRays], Touched);
                Touched.expand(Grown);
            },
            [&] { rasterizer.CreateVRArray(rasterizer.Arrays[XRays], rasterizer.Tables[XRays]); },
            [&] { rasterizer.CreateVRArray(rasterizer.Arrays[YRays], rasterizer.Tables[YRays]); });
    } catch (const std::exception &e) {
        comms::CoreError("Mesh merge: sorting rays failed: %s", e.what());
        return Abandon("sorting rays");
    }

    // Every cell of the grown set exists before the parallel pass, which then only looks up.
    cells.Clear();
    cellsChanged.Clear();
    cornerMasks.Clear();
    // What the cells held before, and the cells an intersection empties, known before any
    // sample changes.
    DynArray<CellBefore> Before;
    DynArray<tri_DWORD> Outside;
    try {
        ListCells(Grown, backup, Before, Outside);
    } catch (const std::bad_alloc &) {
        return Abandon("listing cells");
    }
    // Refusals while the ray arrays were built are caught here as well, since Short covers
    // everything from the baseline on.
    if (cellsChanged.Count() != cells.Count() || cornerMasks.Count() != cells.Count() ||
        Before.Count() != cells.Count() || Short()) {
        return Abandon("listing cells");
    }

    const int N = std::max(1, cVoxel_Services::NumProcessors());
    bool Failed = false;
    std::atomic<bool> NoArray{false};
    try {
        tbb::task_arena Arena(N);
        Arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<int>(0, cells.Count()), [&](const tbb::blocked_range<int> &r) {
                for (int i = r.begin(); i < r.end(); i++) {
                    const tri_DWORD &p = cells[i];
                    // The lookup must not create cells, because other threads are reading the same
                    // hash. Each index names a different cell and writes only its own list
                    // entries, so the loop needs no lock.
                    VolumeCell *Cell = target->GetCell(int(p.V1), int(p.V2), int(p.V3), false, false, false);
                    if (Cell != nullptr) {
                        bool Lost = false;
                        cellsChanged[i] = MergeCell(Cell, p, cornerMasks[i], &Before[i], &Lost) ? 1 : 0;
                        if (Lost) {
                            NoArray.store(true, std::memory_order_relaxed);
                        }
                    }
                }
            });
        });
    } catch (const std::exception &e) {
        comms::CoreError("Mesh merge: merging cells failed: %s", e.what());
        // Some cells may already hold new samples, so the failure is only noted here and the loop
        // over Before undoes them.
        Failed = true;
    }
    // The changed cells are marked for remeshing before the merge is known to hold: a mark
    // of a cell put back only remeshes it as it was.
    try {
        for (int i = 0; i < cells.Count() && !Failed; i++) {
            if (cellsChanged[i] != 0) {
                target->MarkDirtyCell(int(cells[i].V1), int(cells[i].V2), int(cells[i].V3), false);
            }
        }
    } catch (const std::bad_alloc &) {
        Failed = true;
    }
    // Either every changed cell keeps its new samples, or every one takes back its old ones;
    // neither way allocates.
    Failed = Failed || NoArray.load() || Short();
    // A changed cell has two arrays at this point, the new one in the cell and the old one in its
    // CellBefore. Exactly one of them is freed. An old Vox can be null, in which case the restored
    // Uniform carries the samples.
    for (int i = 0; i < Before.Count(); i++) {
        CellBefore &b = Before[i];
        if (b.Changed == 0) {
            continue;
        }
        if (!Failed) {
            if (b.Vox != nullptr) {
                target->FreeVox(b.Vox);
            }
            continue;
        }
        if (b.Cell->Vox != nullptr) {
            target->FreeVox(b.Cell->Vox);
        }
        b.Cell->Vox = b.Vox;
        b.Cell->Uniform = b.Uniform;
        b.Cell->Flags = b.Flags;
    }
    if (Failed) {
        return Abandon("merging cells");
    }

    // Runs only after the merge is settled, because Before holds no copy of these cells to put
    // back.
    try {
        EmptyOutside(Outside, backup);
    } catch (const std::bad_alloc &) {
        // The samples are merged; an undo copy or mark that found no memory is lost.
        comms::CoreError("Mesh merge: out of memory emptying the cells outside the intersection");
    }

    if (cells.Count() > 10000) {
        cells.Free();
        cellsChanged.Free();
        cornerMasks.Free();
    } else {
        cells.Clear();
        cellsChanged.Clear();
        cornerMasks.Clear();
    }
    refusedAtStart = ExRefusedAllocations();
    return true;
}

namespace {
// A cell spans 8 voxels but has 9 samples per axis, since its last sample is the first of the next
// cell. Cell 2 covers 16 to 24. Sample (x, y, z) has index x + 9y + 81z.
constexpr int Side = 9, NumSamples = Side * Side * Side;
// Lies far below the -10 limit in Combine, which leaves such an axis out.
constexpr float Absent = -1000000000.0f;

// The axial distances of the 9 samples p0..p0 + 8 of one ray, in units of s voxels.
void RayDistances(const VRPair *Ray, int p0, float s, float Out[Side]) {
    // Walks the samples and the crossings together, so the crossings have to be in ascending
    // depth. Each sample is measured against the crossing before it and the one after it, and the
    // nearer surface decides.
    if (Ray == nullptr || Ray->count <= 0) {
        std::fill(Out, Out + Side, Absent);
        return;
    }
    const VRCell *c = Ray->cells;
    const int n = Ray->count;
    // Far, steep stand-ins beyond the ends never win against a real crossing.
    const VRCell Before{float(p0 - 128), uint16_t((c[0].kind & 1) != 0 ? 2 : 3), 0};
    const VRCell After{float(p0 + 128), uint16_t((c[n - 1].kind & 1) != 0 ? 2 : 3), 0};
    int j = 0; // first crossing deeper than p
    for (int t = 0; t < Side; t++) {
        const float p = float(p0 + t);
        // A crossing exactly at the sample counts as passed. With p0 = 8 and crossings at 10.5 and
        // 13, samples 8 to 10 lie before both, 11 and 12 between them, and 13 already has the
        // second as Prev.
        while (j < n && c[j].depth <= p) {
            j++;
        }
        const VRCell &Prev = j > 0 ? c[j - 1] : Before;
        const VRCell &Next = j < n ? c[j] : After;
        const float d1 = getdd(p - Prev.depth, Prev.kind) / s;
        const float d2 = getdd(p - Next.depth, Next.kind) / s;
        // The low bit of the last crossing passed tells which side the sample is on. After an odd
        // kind the smaller distance is the nearer surface, after an even kind the larger one is.
        Out[t] = (Prev.kind & 1) != 0 ? std::min(d1, d2) : std::max(d1, d2);
    }
}

// The sample value from the three axial distances.
uint16_t Combine(float a, float b, float c) {
    float e[3];
    int m = 0;
    for (float d : {a, b, c}) {
        // Leaves out the axes whose ray has no crossing. Otherwise the huge negative value would
        // sort first and decide the sign.
        if (d > -10.0f) {
            e[m++] = d;
        }
    }
    // Largest magnitude first; equal magnitudes keep their order (the products below round
    // by order).
    for (int i = 1; i < m; ++i) {
        const float v = e[i];
        int j = i;
        for (; j > 0 && std::fabs(v) > std::fabs(e[j - 1]); --j) {
            e[j] = e[j - 1];
        }
        e[j] = v;
    }
    float r;
    if (m == 3) {
        // This is the perpendicular distance to a plane that cuts the axes at the three given
        // distances: 1, 1, 1 gives about 0.577. Two axes work the same way in the plane, so 0.3
        // and 0.4 give 0.12 / 0.5 = 0.24.
        const float q = std::sqrt(e[0] * e[0] * e[1] * e[1] + e[1] * e[1] * e[2] * e[2] + e[2] * e[2] * e[0] * e[0]);
        // q is zero when at least two distances are zero, meaning the sample lies on the surface;
        // the test avoids dividing by zero.
        r = q == 0.0f ? 0.0f : e[0] * e[1] * e[2] / q;
    } else if (m == 2) {
        const float q = std::sqrt(e[0] * e[0] + e[1] * e[1]);
        r = q == 0.0f ? 0.0f : e[0] * e[1] / q;
    } else if (m == 1) {
        r = e[0];
    } else {
        // No axis has a crossing, so the sample counts as fully outside.
        return 0;
    }
    // The product's own sign is of no use, as two negative distances multiply to a positive one.
    // The largest distance decides instead: -0.4 and -0.3 give -0.24.
    r = e[0] >= 0.0f ? std::fabs(r) : -std::fabs(r);
    // Distance 0 maps to the middle of the range, and half a unit either way reaches its ends.
    // 0.24 gives 0.74 * 65535, stored as 48495.
    const double v = (double(r) + 0.5) * 65535.0;
    // Written as a negation so that NaN also ends up as 0 and never reaches the conversion.
    if (!(v >= 0.0)) {
        return 0;
    }
    return v > 65535.0 ? 65535 : uint16_t(v);
}
// The merged value of one sample at local (x, y, z) from its old and new values; W holds the
// blend weights of the cell's corners towards locked neighbours (union only), null for none.
int BlendSample(int m, const int *W, int x, int y, int z, int Old, int New) {
    if (m == MeshMerger::Union) {
        if (W == nullptr) {
            return std::max(Old, New);
        }
        // Samples 0 and 1 both give 0, and 7 and 8 both give 6, so the weight is flat next to each
        // face and runs in sixths between.
        const int qa = std::min(std::max(x - 1, 0), 6);
        const int qb = std::min(std::max(y - 1, 0), 6);
        const int qc = std::min(std::max(z - 1, 0), 6);
        const int f0 = W[0] + ((W[1] - W[0]) * qa + (W[2] - W[0]) * qb + ((W[3] - W[2] - W[1] + W[0]) * qa * qb) / 6) / 6;
        const int f1 = W[4] + ((W[5] - W[4]) * qa + (W[6] - W[4]) * qb + ((W[7] - W[6] - W[5] + W[4]) * qa * qb) / 6) / 6;
        const int t = f0 + ((f1 - f0) * qc) / 6;
        // At weight 16384 the old value comes back exactly, so samples shared with a locked cell
        // keep matching it. With only the corners on the plus x side locked, x = 4 gives qa = 3
        // and weight 8192, the mean of Old and New.
        return int((int64_t(16384 - t) * New + int64_t(t) * Old) / 16384);
    }
    if (m == MeshMerger::Intersect) {
        return std::min(Old, New);
    }
    if (m == MeshMerger::Accumulate) {
        return std::min(Old + 2 * New, 65535);
    }
    // The complement of the new value acts as the limit: New = 65535 clears the sample, New = 0
    // leaves it alone.
    return std::min(Old, 65535 - New);
}
} // namespace

// Merges a single cell in place, with no copy to go back to. It reads the neighbours' Locked flags
// at the time of the call, so it must not run while other threads rewrite flags.
bool MeshMerger::HandleCell(VolumeCell *cell, tri_DWORD pos) {
    if (cell == nullptr || volume == nullptr) {
        return false;
    }
    uint8_t Corners = 0;
    if (mode == Union) {
        VolumeObject *V = volume;
        Corners = LockedCorners(int(pos.V1), int(pos.V2), int(pos.V3), [V](int x, int y, int z) {
            const VolumeCell *Nb = V->GetCell(x, y, z, false, false, false);
            return Nb != nullptr && (Nb->Flags & VolumeCell::Locked) != 0;
        });
    }
    return MergeCell(cell, pos, Corners);
}

// Samples the rays at the cell's 729 points, combines the three axes and blends by mode, returning
// whether the cell changed. With Before the old array is kept for Merge2 to restore, and Short
// must then be given too; without it the cell is written in place. Locked cells are left alone.
bool MeshMerger::MergeCell(VolumeCell *cell, tri_DWORD pos, uint8_t lockedCorners, CellBefore *Before, bool *Short) {
    if (cell == nullptr || (cell->Flags & VolumeCell::Locked) != 0) {
        return false;
    }
    const int i = int(pos.V1), j = int(pos.V2), k = int(pos.V3);
    // The unit is a whole number of voxels: bandFactor 1.3 gives 5. A bandFactor under 0.25 would
    // make it 0, and RayDistances divides by it.
    const float s = float(std::trunc(4.0f * bandFactor));
    float D[3][NumSamples];
    uint16_t S[NumSamples];

    float Ray[Side];
    for (int a = 0; a < Side; a++) {
        for (int b = 0; b < Side; b++) {
            // Find takes the keys in the order each axis was rasterised: (x, y) for Z rays, (x, z)
            // for Y rays and (z, y) for X rays. The loop variables a, b and t therefore stand for
            // different coordinates in each block, yet all three store by the same x + 9y + 81z.
            RayDistances(rasterizer.Arrays[ZRays].Find(8 * i + a, 8 * j + b), 8 * k, s, Ray);
            for (int t = 0; t < Side; t++) {
                D[0][a + Side * b + Side * Side * t] = Ray[t];
            }
            RayDistances(rasterizer.Arrays[YRays].Find(8 * i + a, 8 * k + b), 8 * j, s, Ray);
            for (int t = 0; t < Side; t++) {
                D[1][a + Side * t + Side * Side * b] = Ray[t];
            }
            RayDistances(rasterizer.Arrays[XRays].Find(8 * k + a, 8 * j + b), 8 * i, s, Ray);
            for (int t = 0; t < Side; t++) {
                D[2][t + Side * b + Side * Side * a] = Ray[t];
            }
        }
    }

    int MaxNew = 0;
    for (int n = 0; n < NumSamples; n++) {
        S[n] = Combine(D[0][n], D[1][n], D[2][n]);
        MaxNew = std::max(MaxNew, int(S[n]));
    }

    const int m = mode;
    if (MaxNew == 0) {
        // All new samples are zero, which only an intersection acts on, and it has nothing to
        // clear in a cell that is already empty.
        if (m != Intersect || (cell->Vox == nullptr && cell->Uniform == 0)) {
            return false;
        }
        if (Before != nullptr) {
            return MergeCellAside(cell, S, m, nullptr, *Before, *Short);
        }
        cell->Explicit(3, true);
        if (cell->Vox == nullptr) {
            return false;
        }
        std::fill(cell->Vox, cell->Vox + NumSamples, uint16_t(0));
        cell->Compact(true, true);
        return true;
    }

    int W[8];
    for (int c = 0; c < 8; c++) {
        W[c] = ((lockedCorners >> c) & 1) != 0 ? 16384 : 0;
    }
    const bool Weighted = m == Union && lockedCorners != 0;
    if (Before != nullptr) {
        return MergeCellAside(cell, S, m, Weighted ? W : nullptr, *Before, *Short);
    }

    cell->Explicit(3, true);
    // Vox is read only after Explicit, which is what gives a uniform cell its array; null means
    // there was none to be had.
    uint16_t *O = cell->Vox;
    if (O == nullptr) {
        return false;
    }
    bool Changed = false;
    for (int z = 0; z < Side; z++) {
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                const int n = x + Side * y + Side * Side * z;
                const int Old = O[n];
                const int v = BlendSample(m, Weighted ? W : nullptr, x, y, z, Old, S[n]);
                if (v != Old) {
                    O[n] = uint16_t(v);
                    Changed = true;
                }
            }
        }
    }
    cell->Compact(true, true);
    return Changed;
}

// Blends into a local array first, so a cell that stays the same never needs new memory. A changed
// cell gets a fresh array while the old one moves to Before untouched, which lets Merge2 undo the
// cell without allocating.
bool MeshMerger::MergeCellAside(VolumeCell *cell, const uint16_t *S, int m, const int *W, CellBefore &Before,
                                bool &Short) {
    // An array waiting for its fill stands for Uniform.
    const bool Pending = (cell->Flags & VolumeCell::FillPending) != 0;
    const uint16_t *O = cell->Vox != nullptr && !Pending ? cell->Vox : nullptr;
    uint16_t V[NumSamples];
    bool Changed = false;
    for (int z = 0; z < Side; z++) {
        for (int y = 0; y < Side; y++) {
            for (int x = 0; x < Side; x++) {
                const int n = x + Side * y + Side * Side * z;
                // Without a usable array, Uniform is the old value of all 729 samples.
                const int Old = O != nullptr ? O[n] : cell->Uniform;
                V[n] = uint16_t(BlendSample(m, W, x, y, z, Old, S[n]));
                Changed = Changed || V[n] != Old;
            }
        }
    }
    if (!Changed) {
        // Settled as writing it in place would settle it, without taking an array.
        if (cell->Vox != nullptr) {
            cell->Explicit(3, true);
        } else {
            cell->Flags &= uint8_t(~(VolumeCell::HasOutside | VolumeCell::HasInside));
            // The top bit splits the range at the surface: 32768 and above is inside, 32767 and
            // below outside.
            cell->Flags |= (cell->Uniform & 0x8000) != 0 ? VolumeCell::HasInside : VolumeCell::HasOutside;
        }
        cell->Compact(true, true);
        return false;
    }
    // Before now owns the old array. The cell has to let go of it next, or Explicit would find an
    // array already there and the new samples would overwrite the old ones.
    Before = CellBefore{cell, cell->Vox, cell->Uniform, cell->Flags, 1};
    cell->Vox = nullptr;
    cell->Flags &= uint8_t(~VolumeCell::FillPending);
    cell->Explicit(1, true);
    if (cell->Vox == nullptr) {
        cell->Vox = Before.Vox;
        cell->Flags = Before.Flags;
        // The cell has its old array back, so Merge2 must pass over this entry, or it would free
        // that array. Short then makes it undo the other cells.
        Before.Changed = 0;
        Short = true;
        return false;
    }
    std::copy(V, V + NumSamples, cell->Vox);
    // The array now holds real samples; with the flag still set, they would be ignored in favour
    // of Uniform.
    cell->Flags &= uint8_t(~VolumeCell::FillPending);
    cell->Compact(true, true);
    return true;
}
