/*
 * Folds moved surface vertices back into the voxel samples of a volume. ApplyMeshChange locks
 * every cell, unlocks those around vertices that left their RefVerts position, and queues the
 * surface triangles of the unlocked cells in the object's merger mr. CapSquare then closes the
 * border towards locked or absent cells with triangles cut from the current samples, and Merge2
 * writes the result. The Locked flag carries the selection from step to step, so the order
 * matters: triangles are collected after unlocking, caps are sampled before the merge, and the
 * flags are cleared after it.
 */
#include "app/MC/voxel/SurfaceFoldBack.h"

#include "app/MC/voxel/MCTables.h"
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VolumeBitSet.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <bit>
#include <cmath>

using comms::cVec3;

const int cdx[6] = {-1, 1, 0, 0, 0, 0};
const int cdy[6] = {0, 0, -1, 1, 0, 0};
const int cdz[6] = {0, 0, 0, 0, -1, 1};
// For each face U x V points into the cell: face 0 (-x) has y x z = +x, face 1 (+x) has z x y =
// -x. Cap triangles take their winding from this, so swapping two axes here would turn a cap
// around.
const int cuf[6][3] = {{0, 1, 2}, {1, 2, 1}, {0, 2, 0}, {3, 0, 2}, {0, 0, 1}, {4, 1, 0}};
const unsigned cufKind[6] = {256, 255, 256, 255, 256, 255};

// The triangles of each case wind from U towards V. Cases 6 and 9, with two diagonal corners
// inside, cut off each corner on its own instead of joining them. A case needs three triangles at
// most, so nine entries and the closing -1 fill a row.
const int8_t tritbl[16][10] = {
    {-1},
    {0, 4, 5, -1},
    {4, 1, 6, -1},
    {0, 1, 5, 1, 6, 5, -1},
    {5, 7, 2, -1},
    {0, 4, 2, 2, 4, 7, -1},
    {4, 1, 6, 5, 7, 2, -1},
    {0, 1, 6, 0, 6, 7, 0, 7, 2, -1},
    {6, 3, 7, -1},
    {0, 4, 5, 6, 3, 7, -1},
    {4, 1, 3, 4, 3, 7, -1},
    {0, 1, 5, 5, 1, 7, 7, 1, 3, -1},
    {5, 6, 2, 2, 6, 3, -1},
    {0, 4, 2, 2, 4, 6, 2, 6, 3, -1},
    {2, 5, 3, 3, 5, 4, 4, 1, 3, -1},
    {0, 1, 2, 2, 1, 3, -1},
};

namespace {

// Samples are integers, so the level 32767.5 used by EdgePoint falls between 32767 (outside) and
// 32768 (inside) and no sample lies on it.
constexpr int Inside = 32768;

// The point where the linearly interpolated samples reach 32767.5. With wa = 32768 and wb = 32766
// the weights are 0.75 and 0.25, a quarter of the way from Ca to Cb. CapSquare also calls this for
// edges without a crossing; equal samples would divide by zero there, hence the midpoint, and
// tritbl does not use those points.
cVec3 EdgePoint(const cVec3 &Ca, const cVec3 &Cb, float wa, float wb) {
    if (wb == wa) {
        return (Ca + Cb) * 0.5f;
    }
    return Ca * ((wb - 32767.5f) / (wb - wa)) + Cb * ((32767.5f - wa) / (wb - wa));
}

// A cell has samples as an array or as one Uniform value. No array and Uniform 0 counts as empty,
// the state step 11 of ApplyMeshChange puts cells into.
bool HoldsVoxels(const VolumeCell *Cell) { return Cell->Vox != nullptr || Cell->Uniform != 0; }

} // namespace

// With w = {40000, 0, 0, 0} only bit 0 is set, so case 1 gives the triangle C0, E01, E02 and the
// answer 1; E01 lies about 18% of the way from C0 to C1. Pts is ordered to match the point numbers
// in tritbl.
int CapSquare(const cVec3 &p, const cVec3 &U, const cVec3 &V, const int w[4], cVec3 *Out) {
    const cVec3 C[4] = {p, p + U, p + V, p + U + V};
    int Case = 0;
    for (int k = 0; k < 4; k++) {
        Case |= w[k] >= Inside ? 1 << k : 0;
    }
    const cVec3 Pts[8] = {C[0],
                          C[1],
                          C[2],
                          C[3],
                          EdgePoint(C[0], C[1], float(w[0]), float(w[1])),
                          EdgePoint(C[0], C[2], float(w[0]), float(w[2])),
                          EdgePoint(C[1], C[3], float(w[1]), float(w[3])),
                          EdgePoint(C[2], C[3], float(w[2]), float(w[3]))};
    int n = 0;
    for (int i = 0; tritbl[Case][i] >= 0; i++) {
        Out[n++] = Pts[tritbl[Case][i]];
    }
    return n / 3;
}

// Starts with Hi below Lo, so Has rejects every point when the object has no cells. For a single
// cell at key 0 and a CellSize of 8, Ext is 8 and Margin 8 + 32 = 40, which gives a box from -40
// to 48 on each axis. The margin uses the longest axis, so a flat object gets the same room in all
// directions.
VertexBounds::VertexBounds(VolumeObject &Obj) : Lo(0, 0, 0), Hi(-1, -1, -1) {
    float Min[3] = {0, 0, 0}, Max[3] = {0, 0, 0};
    bool Any = false;
    hash_context c;
    while (auto *r = Obj.Cells.next_key(c)) {
        const float k[3] = {float(int32_t(r->key.V1)), float(int32_t(r->key.V2)), float(int32_t(r->key.V3))};
        for (int a = 0; a < 3; a++) {
            Min[a] = Any ? std::min(Min[a], k[a]) : k[a];
            Max[a] = Any ? std::max(Max[a], k[a]) : k[a];
        }
        Any = true;
    }
    if (!Any) {
        return;
    }
    const float Cs = float(Obj.CellSize);
    const float Ext = Cs * (std::max({Max[0] - Min[0], Max[1] - Min[1], Max[2] - Min[2]}) + 1);
    const float Margin = Ext + 4 * Cs;
    Lo = cVec3(Min[0], Min[1], Min[2]) * Cs - cVec3(Margin, Margin, Margin);
    Hi = (cVec3(Max[0], Max[1], Max[2]) + cVec3(1, 1, 1)) * Cs + cVec3(Margin, Margin, Margin);
}

MeshInVCell::~MeshInVCell() {
    Adj.Free();
    GlobalIds.Free();
    CellLinks.Free();
}

// With force a cell counts as changed without the distance test, but one lacking Verts or RefVerts
// is still passed over. A cached object returns before anything is touched, its pending flag
// included.
void VolumeObject::ApplyMeshChange(bool force) {
    // 1.
    if (IsCached) {
        return;
    }
    // 2.
    EnsureFinishedPVB();
    SurfaceChangesPending = false;
    mr.Clear();
    mr.rasterizer.fixedKind = false;
    mr.rasterizer.invertOrientation = false;

    // 3.
    bool AnyVoxels = false;
    {
        hash_context c;
        while (VolumeCell **p = Cells.next(c)) {
            VolumeCell *Cell = *p;
            Cell->Flags = uint8_t((Cell->Flags | VolumeCell::Locked) & ~VolumeCell::Dirty);
            AnyVoxels = AnyVoxels || HoldsVoxels(Cell);
            if (Cell->Attrib != nullptr) {
                delete Cell->Attrib->Links;
                Cell->Attrib->Links = nullptr;
            }
        }
        VertexIdCount = 0;
        // With no samples there is nothing to preserve, so all cells are unlocked at once, the
        // whole surface goes to the merger and step 10 rebuilds the object without caps.
        if (!AnyVoxels) {
            c = hash_context();
            while (VolumeCell **p = Cells.next(c)) {
                (*p)->Flags &= uint8_t(~VolumeCell::Locked);
            }
        }
    }

    // 4.
    VolumeBitSet Changed;
    DynArray<tri_int> AttribList;
    double BandSum = 0;
    int BandCount = 0;
    int Counter = 0;
    const VertexBounds Bounds(*this);
    int Skipped = 0;
    {
        hash_context c;
        while (auto *r = Cells.next_key(c)) {
            VolumeCellAttrib *a = r->value->Attrib;
            if (a == nullptr) {
                continue;
            }
            const tri_int Pos = {int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3)};
            AttribList.Add(Pos);
            if (a->RefVerts.Count() > 0) {
                MarkDirtyCell(Pos.x, Pos.y, Pos.z, false);
            }
            const int n = std::min(a->Verts.Count(), a->RefVerts.Count());
            if (n <= 0) {
                continue;
            }
            bool IsChanged = force;
            for (int k = 0; k < n && !IsChanged; k++) {
                // The threshold is on the squared length, so 0.1 means a move of about 0.32 units.
                // One such vertex is enough for the cell; a vertex outside Bounds cannot trigger
                // it.
                IsChanged = Bounds.Has(a->RefVerts[k].Pos) && Bounds.Has(a->Verts[k].Pos) &&
                            (a->RefVerts[k].Pos - a->Verts[k].Pos).LengthSq() > 0.1f;
            }
            if (!IsChanged) {
                continue;
            }
            Changed.set(Pos, true);
            for (int k = 0; k < n; k++) {
                const MCVertex &Ref = a->RefVerts[k];
                if (!Bounds.Has(Ref.Pos) || !Bounds.Has(a->Verts[k].Pos)) {
                    Skipped++;
                    continue;
                }
                // Measures how steep the samples are at one vertex in 128, counted across cells
                // (31, 159, 287 and so on). The test on v keeps only reference points still near
                // the surface level, where the difference along the normal is meaningful.
                if (Counter++ % 128 == 31) {
                    const float v = GetInterpValue(Ref.Pos, false);
                    if (v > 28000 && v < 34000) {
                        BandSum += std::fabs(GetInterpValue(Ref.Pos - Ref.Normal, false) -
                                             GetInterpValue(Ref.Pos + Ref.Normal, false));
                        BandCount++;
                    }
                }
                const cVec3 Cur = a->Verts[k].Pos;
                const cVec3 d = Ref.Pos - Cur;
                // Both ends lie inside Bounds, so the path is a few object extents at most.
                const float Len = d.Length();
                // Walks from the current to the reference position in steps shorter than 12 units,
                // both ends included: a length of 30 gives s = 3 and steps of 10. The + 1 keeps s
                // above zero for a vertex that did not move.
                const int s = int(Len) / 12 + 1;
                for (int j = 0; j <= s; j++) {
                    const cVec3 q = Cur + d * (float(j) / float(s));
                    // Floor instead of truncation puts x = -0.5 into cell -1, not cell 0.
                    Changed.set({int32_t(std::floor(q.x / float(CellSize))), int32_t(std::floor(q.y / float(CellSize))),
                                 int32_t(std::floor(q.z / float(CellSize)))},
                                true);
                }
            }
        }
    }

    // 5.
    float B = 6;
    // g is the mean difference across two normals as a fraction of 32768. A value of 1 keeps B at
    // 6 and the band factor of step 13 at 1; 0.5 gives 12 and a factor of 2; 0.1 or less gives 60,
    // which is clamped to 4. With five measurements or fewer the default 6 stands.
    if (BandCount > 5) {
        const double g = BandSum / (double(BandCount) * 32768.0);
        B = g <= 0.1 ? 60.0f : float(6.0 / g);
    }

    // 6.
    VolumeBitSet Grown;
    Changed.expand(Grown);
    ForEachMember(Grown, [&](int x, int y, int z) {
        if (VolumeCell *Cell = GetCell(x, y, z, true, true, false)) {
            Cell->Flags &= uint8_t(~VolumeCell::Locked);
        }
    });

    // 7. Keyed by full voxel coordinates: 16-bit keys would alias edges 65,536 voxels apart.
    {
        int VertSum = 0;
        hash_context c;
        while (VolumeCell **p = Cells.next(c)) {
            if (((*p)->Flags & VolumeCell::Locked) == 0 && (*p)->Attrib != nullptr) {
                VertSum += (*p)->Attrib->Verts.Count();
            }
        }
        uni_hash<cVec3, quad_DWORD, 3517, 512> Weld;
        Weld.hash_size = 1 + VertSum / 8;
        float MaxDist = 0;
        c = hash_context();
        while (auto *r = Cells.next_key(c)) {
            VolumeCell *Cell = r->value;
            if ((Cell->Flags & VolumeCell::Locked) != 0 || Cell->Attrib == nullptr) {
                continue;
            }
            const int64_t cx = int32_t(r->key.V1), cy = int32_t(r->key.V2), cz = int32_t(r->key.V3);
            DynArray<MCVertex> &Verts = Cell->Attrib->Verts;
            MeshStamp++;
            for (int i = 0; i < Verts.Count(); i++) {
                const unsigned Code = Verts[i].EdgeCode;
                if (Code == 0xFFFF || !Bounds.Has(Verts[i].Pos)) {
                    continue;
                }
                // Neighbouring cells hold their own copies of border vertices, and the key makes
                // them meet: x offset 8 in cell 0 and x offset 0 in cell 1 both give 8. The last
                // part, Code / 729, keeps edges apart that start at the same voxel.
                const quad_DWORD Key = {uint32_t(8 * cx + Code % 9), uint32_t(8 * cy + (Code / 9) % 9),
                                        uint32_t(8 * cz + (Code / 81) % 9), Code / 729};
                if (cVec3 *Stored = Weld.get(Key)) {
                    MaxDist = std::max(MaxDist, (*Stored - Verts[i].Pos).Length());
                    // The first copy visited wins and later ones snap to it; otherwise copies that
                    // drifted apart would leave gaps between the triangles of adjacent cells.
                    Verts[i].Pos = *Stored;
                } else {
                    Weld.add(Key, Verts[i].Pos);
                }
            }
        }
        if (MaxDist > 0) {
            comms::CoreLog("maxDist=%f", double(MaxDist));
        }
    }

    // 8.
    DynArray<tri_int> ChangedList;
    {
        hash_context c;
        while (auto *r = Cells.next_key(c)) {
            VolumeCell *Cell = r->value;
            if ((Cell->Flags & VolumeCell::Locked) == 0) {
                if (VolumeCellAttrib *a = Cell->Attrib; a != nullptr && a->Verts.Count() > 0) {
                    const int nv = a->Verts.Count();
                    for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
                        const int i0 = a->Faces[f], i1 = a->Faces[f + 1], i2 = a->Faces[f + 2];
                        if (i0 >= nv || i1 >= nv || i2 >= nv) {
                            continue;
                        }
                        if (!Bounds.Has(a->Verts[i0].Pos) || !Bounds.Has(a->Verts[i1].Pos) ||
                            !Bounds.Has(a->Verts[i2].Pos)) {
                            Skipped++;
                            continue;
                        }
                        // The last two corners are swapped, so the merger receives the triangle
                        // with the opposite winding to Faces.
                        mr.AddPostponedTriangle(a->Verts[i0].Pos, a->Verts[i2].Pos, a->Verts[i1].Pos);
                    }
                }
                // Unlocked cells without a surface are listed too, since steps 11 and 12 work on
                // the whole unlocked region.
                ChangedList.Add({int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3)});
            }
            Cell->Flags &= uint8_t(~VolumeCell::Dirty);
        }
    }

    if (Skipped > 0) {
        comms::CoreLog("Surface fold-back: %d vertices or triangles out of range were left out", Skipped);
    }

    // 9.
    for (VRTable &Table : mr.rasterizer.Tables) {
        // Only tables not yet allocated get a new size; 10 changed cells give 900. The 100 keeps
        // it above zero for an empty list.
        if (Table.table == nullptr) {
            Table.hash_size = 80 * ChangedList.Count() + 100;
        }
    }
    // Flushes the surface triangles while fixedKind is still false; the caps queued in step 12 are
    // flushed separately with it set.
    mr.ApplyPostponed();

    // 10.
    if (!AnyVoxels) {
        mr.Merge2(this, MeshMerger::Union, true);
        mr.Clear();
        return;
    }

    auto LockedAt = [&](int x, int y, int z) {
        VolumeCell *Cell = GetCell(x, y, z, false, false, false);
        return Cell != nullptr && (Cell->Flags & VolumeCell::Locked) != 0;
    };

    // 11.
    for (int i = 0; i < ChangedList.Count(); i++) {
        const tri_int p = ChangedList[i];
        VolumeCell *Cell = GetCell(p.x, p.y, p.z, true, true, false);
        if (Cell == nullptr || !HoldsVoxels(Cell)) {
            continue;
        }
        bool NearLocked = false;
        for (int dz = -1; dz <= 1 && !NearLocked; dz++) {
            for (int dy = -1; dy <= 1 && !NearLocked; dy++) {
                for (int dx = -1; dx <= 1 && !NearLocked; dx++) {
                    NearLocked = LockedAt(p.x + dx, p.y + dy, p.z + dz);
                }
            }
        }
        // A cell with no locked cell among its 26 neighbours is emptied, so its samples come from
        // the merge alone. One that touches a locked cell keeps its samples, because step 12 reads
        // them on the shared border.
        if (!NearLocked) {
            Cell->Uniform = 0;
            FreeVox(Cell->Vox);
            Cell->Vox = nullptr;
        }
    }

    // 12.
    mr.rasterizer.fixedKind = true;
    for (int i = 0; i < ChangedList.Count(); i++) {
        const tri_int p = ChangedList[i];
        for (int f = 0; f < 6; f++) {
            VolumeCell *Next = GetCell(p.x + cdx[f], p.y + cdy[f], p.z + cdz[f], false, false, false);
            // A face between two unlocked cells lies inside the region and stays open. An absent
            // neighbour counts as a border here, unlike in LockedAt.
            if (Next != nullptr && (Next->Flags & VolumeCell::Locked) == 0) {
                continue;
            }
            mr.rasterizer.kind = cufKind[f];
            const int *Corner = a2fVertexOffset[cuf[f][0]];
            const cVec3 Origin(float(CellSize * (p.x + Corner[0])), float(CellSize * (p.y + Corner[1])),
                               float(CellSize * (p.z + Corner[2])));
            const cVec3 U = AxisVec(cuf[f][1]), V = AxisVec(cuf[f][2]);
            VOCellCash Cache;
            for (int m = 0; m < CellSize; m++) {
                for (int n = 0; n < CellSize; n++) {
                    const cVec3 q = Origin + U * float(n) + V * float(m);
                    const cVec3 Cs[4] = {q, q + U, q + V, q + U + V};
                    int w[4];
                    for (int k = 0; k < 4; k++) {
                        w[k] = GetPreciseValue(int(Cs[k].x), int(Cs[k].y), int(Cs[k].z), Cache, false);
                    }
                    cVec3 Tris[9];
                    const int nt = CapSquare(q, U, V, w, Tris);
                    for (int t = 0; t < nt; t++) {
                        mr.AddPostponedTriangle2(Tris[3 * t], Tris[3 * t + 1], Tris[3 * t + 2], cufKind[f]);
                    }
                }
            }
        }
    }
    mr.ApplyPostponed();

    // 13.
    mr.bandFactor = std::clamp(B / 6.0f, 0.9f, 4.0f);

    // 14.
    mr.Merge2(this, MeshMerger::Union, false);

    // 15.
    {
        hash_context c;
        while (VolumeCell **p = Cells.next(c)) {
            (*p)->Flags &= uint8_t(~VolumeCell::Locked);
        }
    }
    Volume_Undo::Drop(nullptr, nullptr);

    // 16.
    for (int i = 0; i < AttribList.Count(); i++) {
        const tri_int p = AttribList[i];
        VolumeCell *Cell = GetCell(p.x, p.y, p.z, false, false, false);
        if (Cell == nullptr || Cell->Attrib == nullptr) {
            continue;
        }
        // Without RefVerts the cell has nothing to compare against, so the next call skips it
        // until new references are stored. The cell is looked up again because the merge ran since
        // the list was made.
        Cell->Attrib->RefVerts.Free();
        Cell->TryToFreeAttributes();
    }

    // 17.
    mr.Clear();
}

// The caller keeps f + 2 below Faces.Count(). On false, i may be only partly filled and must not
// be used.
bool FaceCorners(const VolumeCellAttrib &a, int f, int i[3]) {
    for (int k = 0; k < 3; k++) {
        i[k] = a.Faces[f + k];
        if (i[k] >= a.Verts.Count()) {
            return false;
        }
    }
    return true;
}
