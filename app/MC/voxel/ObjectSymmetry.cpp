// Operations on a voxel object as a whole: mirror symmetry, the flip, mirrored copies and the
// merges that re-voxelise surfaces into an object.
#include "app/MC/voxel/LayerCache.h"
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/MC/voxel/WholeVolumeOps.h"
#include "app/tools/GeneralPen.h"

#include <cmath>
#include <utility>

using comms::cMat4;
using comms::cVec3;

namespace object_symm {

// Neighbouring cells share the samples on their common face: sample Last of cell x and sample 0 of
// cell x + 1 both lie at grid position (x + 1) * Last.
constexpr int Last = VolumeCell::SideN - 1;

// Axis truncates toward zero, so 10.6 gives 10 and -10.6 gives -10, while AxisF keeps the
// fraction.
int Axis(const cVec3 &v, int a) { return a == 0 ? int(v.x) : a == 1 ? int(v.y) : int(v.z); }
float AxisF(const cVec3 &v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

// Cell coordinates complemented (-c - 1) on the axes of Mask (bit 0 x).
tri_DWORD Complemented(const tri_DWORD &k, int Mask) {
    // Together with MirrorSamples this negates a grid position exactly: sample 3 of cell 2 lies at
    // 2 * 8 + 3 = 19 and becomes sample 5 of cell -3, at -24 + 5 = -19. Two different keys never
    // complement to the same one, so giving cells new keys cannot make them collide.
    return {(Mask & 1) != 0 ? ~k.V1 : k.V1, (Mask & 2) != 0 ? ~k.V2 : k.V2, (Mask & 4) != 0 ? ~k.V3 : k.V3};
}

// The sample array mirrored on the axes of Mask (index i becomes 8 - i) from Src into Dst.
void MirrorSamples(const uint16_t *Src, uint16_t *Dst, int Mask) {
    // Src and Dst must be different arrays: in place, the second half of a row would read samples
    // the first half had already overwritten.
    for (int k = 0; k <= Last; k++) {
        const int mk = (Mask & 4) != 0 ? Last - k : k;
        for (int j = 0; j <= Last; j++) {
            const int mj = (Mask & 2) != 0 ? Last - j : j;
            for (int i = 0; i <= Last; i++) {
                const int mi = (Mask & 1) != 0 ? Last - i : i;
                Dst[VolumeCell::Index(mi, mj, mk)] = Src[VolumeCell::Index(i, j, k)];
            }
        }
    }
}

void Negate(cVec3 &v, int Mask) {
    if ((Mask & 1) != 0) {
        v.x = -v.x;
    }
    if ((Mask & 2) != 0) {
        v.y = -v.y;
    }
    if ((Mask & 4) != 0) {
        v.z = -v.z;
    }
}

// The grid edge a vertex lies on, named again from the mirrored cell: on a mirrored axis a
// sample index i becomes 8 - i, and an edge along it from i to i + 1 starts at 7 - i.
uint16_t MirrorEdgeCode(uint16_t Code, int Mask) {
    // A code packs the start sample as x + 9 * y + 81 * z and adds 729 times the axis the edge
    // runs along.
    const int Along = Code / 729, s = Code % 729;
    if (Code == 0xFFFF || Along > 2) {
        return Code;
    }
    int p[3] = {s % 9, s / 9 % 9, s / 81};
    for (int a = 0; a < 3; a++) {
        if ((Mask & (1 << a)) != 0) {
            // Mirrored on x, code 5 is the x edge from sample 5 to 6, which becomes the edge from
            // 2 to 3, so its start is 7 - 5 = 2. Code 729 + 5 runs along y, so its x sample
            // becomes 8 - 5 = 3.
            p[a] = (a == Along ? Last - 1 : Last) - p[a];
        }
    }
    return uint16_t(p[0] + 9 * (p[1] + 9 * p[2]) + 729 * Along);
}

// Positions and normals are negated alike because the mirror planes pass through the origin of the
// voxel space. The winding of the faces is left to the caller, which reverses it when OddMask is
// true.
void NegateVerts(DynArray<MCVertex> &Verts, int Mask) {
    for (int v = 0; v < Verts.Count(); v++) {
        Negate(Verts[v].Pos, Mask);
        Negate(Verts[v].Normal, Mask);
        Verts[v].EdgeCode = MirrorEdgeCode(Verts[v].EdgeCode, Mask);
    }
}

// An odd number of mirrored axes turns a surface inside out, while an even number is a rotation.
// Mask 3 is a half turn about z and needs no change of winding; masks 1 and 7 do.
bool OddMask(int Mask) { return (((Mask & 1) + ((Mask >> 1) & 1) + ((Mask >> 2) & 1)) & 1) != 0; }

// Symmetry about one axis plane through C: the side of Pick is kept, the other overwritten.
void MirrorAxis(VolumeObject &o, int a, const cVec3 &C, const cVec3 &Pick) {
    // A pick exactly on the plane counts as the lower side.
    const bool Side = AxisF(Pick, a) - AxisF(C, a) > 0;
    const float cs = float(o.CellSize), c = AxisF(C, a);
    // The cells to write are gathered before any is touched, because creating cells while walking
    // o.Cells would change the table under its cursor.
    uni_hash<uint8_t, tri_DWORD, 3517, 512> Set;
    Set.hash_size = o.Cells.elem_count() + 500;
    hash_context w;
    while (auto *r = o.Cells.next_key(w)) {
        int p[3] = {int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3)};
        const float Centre = (float(p[a]) + 0.5f) * cs;
        if ((Centre - c > 0) != Side) {
            Set.add_once_i(r->key, 1);
            continue;
        }
        // With cells of 8 and the plane at 20, cell 4 has its centre at 36, which mirrors to 4 and
        // so to cell 0. A mirrored cell rarely falls exactly on one cell of the grid, so its 26
        // neighbours are listed too; they also cover the cells the plane cuts through.
        p[a] = int(std::floor((2.0f * c - Centre) / cs));
        for (int d = 0; d < 27; d++) {
            Set.add_once_i(VolumeObject::Key(p[0] + d % 3 - 1, p[1] + d / 3 % 3 - 1, p[2] + d / 9 - 1), 1);
        }
    }
    // The plane is snapped to a whole sample here, so that the mirror image of a sample is again a
    // sample.
    const int Ci = Axis(C, a);
    VOCellCash Cache;
    hash_context s;
    while (auto *r = Set.next_key(s)) {
        const int x = int32_t(r->key.V1), y = int32_t(r->key.V2), z = int32_t(r->key.V3);
        VolumeCell *Cell = o.GetCell(x, y, z, true, true, false);
        if (Cell == nullptr) {
            continue;
        }
        // Single samples can only be written into a cell's own array; a cell that still has none
        // after this call is skipped.
        Cell->Explicit(3, false);
        if (Cell->Vox == nullptr) {
            continue;
        }
        for (int k = 0; k <= Last; k++) {
            for (int j = 0; j <= Last; j++) {
                for (int i = 0; i <= Last; i++) {
                    int g[3] = {x * Last + i, y * Last + j, z * Last + k};
                    // Samples on the kept side are not written, so they stay a valid source
                    // whatever order the cells come in. With Ci at 20 and the upper side kept,
                    // sample 14 reads 2 * 20 - 14 = 26, and sample 20 reads itself.
                    if ((g[a] - Ci > 0) == Side) {
                        continue;
                    }
                    g[a] = 2 * Ci - g[a];
                    Cell->Vox[VolumeCell::Index(i, j, k)] = uint16_t(o.GetPreciseValue(g[0], g[1], g[2], Cache, false));
                }
            }
        }
        Cell->Compact(true, false);
        o.MarkDirtyCell(x, y, z, false);
    }
}

// The merger's triangles of every cell surface, through M; reversed when Swap is set.
void AddSurface(MeshMerger &Merger, VolumeObject &o, const cMat4 &M, bool Swap) {
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr) {
            continue;
        }
        const int nv = a->Verts.Count();
        for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
            const int i0 = a->Faces[f], i1 = a->Faces[f + 1], i2 = a->Faces[f + 2];
            // A triangle naming a vertex past the end of the list is dropped instead of being read
            // out of range.
            if (i0 >= nv || i1 >= nv || i2 >= nv) {
                continue;
            }
            cVec3 P1 = cVec3::TransformCoordinate(a->Verts[i0].Pos, M);
            cVec3 P2 = cVec3::TransformCoordinate(a->Verts[i1].Pos, M);
            const cVec3 P3 = cVec3::TransformCoordinate(a->Verts[i2].Pos, M);
            if (Swap) {
                std::swap(P1, P2);
            }
            Merger.AddTriangle(P1, P2, P3);
        }
    }
}

cMat4 Inverse(const cMat4 &M) {
    cMat4 R = M;
    cMat4::Invert(M, &R);
    return R;
}

} // namespace object_symm

using namespace object_symm;

void FlipVolumeCells(VolumeObject *Obj, bool fx, bool fy, bool fz) {
    const int Mask = (fx ? 1 : 0) | (fy ? 2 : 0) | (fz ? 4 : 0);
    if (Obj == nullptr || Mask == 0) {
        return;
    }
    VolumeObject &o = *Obj;
    struct Moved {
        VolumeCell *Cell;
        tri_DWORD Key;
    };
    // Cells wait here with their new keys, since the table cannot be given new keys while it is
    // being walked.
    DynArray<Moved, 15> List;
    uint16_t Scratch[VolumeCell::NumSamples];
    // The minimum lies above the maximum, so this box holds no point; it stands for a cell without
    // a surface.
    const AABoundBox Empty = {cVec3(100000, 100000, 100000), cVec3(-100000, -100000, -100000)};
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        VolumeCell *Cell = r->value;
        // 1.
        if (Cell->Vox != nullptr) {
            Cell->Explicit(0, false);
            std::copy(Cell->Vox, Cell->Vox + VolumeCell::NumSamples, Scratch);
            MirrorSamples(Scratch, Cell->Vox, Mask);
        }
        // A pending undo copy moves with its cell, so it is mirrored with it.
        if (Cell->Backup != nullptr && Cell->Backup->Vox != nullptr) {
            std::copy(Cell->Backup->Vox, Cell->Backup->Vox + VolumeCell::NumSamples, Scratch);
            MirrorSamples(Scratch, Cell->Backup->Vox, Mask);
        }
        // 2.
        if (VolumeCellAttrib *a = Cell->Attrib) {
            NegateVerts(a->Verts, Mask);
            NegateVerts(a->RefVerts, Mask);
            // For an even mask the loop ends before its first step and the winding stays.
            for (int f = 0; f + 2 < a->Faces.Count() && OddMask(Mask); f += 3) {
                std::swap(a->Faces[f], a->Faces[f + 1]);
            }
            // The edge adjacency numbers edges by corners, which the exchange renamed.
            delete a->Links;
            a->Links = nullptr;
        }
        // 3. and 4.
        o.MarkDirty(Cell, int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), true);
        const tri_DWORD New = Complemented(r->key, Mask);
        if (Cell->Attrib != nullptr) {
            // The box is recomputed from the vertices negated above, so the tree receives the
            // mirrored extent under the new key.
            Cell->CalcAB(Cell->Attrib->Verts);
            o.BoxTree.AddDirtyCell(0, New, Cell->Attrib->Box);
        } else {
            o.BoxTree.AddDirtyCell(0, New, Empty);
        }
        List.Add({Cell, New});
    }
    // Old and new keys overlap: in a flip on x, cells 0 and -1 trade places. The table is
    // therefore emptied completely before the first cell is put back.
    o.Cells.reset();
    for (int i = 0; i < List.Count(); i++) {
        o.Cells.add(List[i].Key, List[i].Cell);
        o.MarkDirtyCell(int32_t(List[i].Key.V1), int32_t(List[i].Key.V2), int32_t(List[i].Key.V3), true);
    }
    // The bounds and the list of backed-up cells follow the cells to their new keys.
    for (int a = 0; a < 3; a++) {
        // A range of 2 to 5 becomes -6 to -3, the old maximum giving the new minimum, which is why
        // the old minimum is saved first. An empty range, with its minimum above its maximum,
        // stays as it is.
        if ((Mask & (1 << a)) != 0 && o.CellMin[a] <= o.CellMax[a]) {
            const int Lo = o.CellMin[a];
            o.CellMin[a] = -o.CellMax[a] - 1;
            o.CellMax[a] = -Lo - 1;
        }
    }
    for (int i = 0; i < o.BackupList.Count(); i++) {
        o.BackupList[i] = Complemented(o.BackupList[i], Mask);
    }
    o.VertexIdCount = 0;
}

// The three flags are all the undo record is given, and they are enough: the same flip applied
// twice restores every key and sample. CurVObj is changed only for the call and then put back.
void VolumeObject::Flip(bool fx, bool fy, bool fz) {
    FlipVolumeCells(this, fx, fy, fz);
    // The record names the current object.
    VolumeObject *Cur = CurVObj;
    CurVObj = this;
    VoxFlipUndo::Drop(fx, fy, fz);
    CurVObj = Cur;
}

// With mask 3 the x pass mirrors the picked half, then the y pass mirrors that result, so the
// picked quadrant ends up filling all four. Without a masked axis nothing happens.
void VolumeObject::Symmetry() {
    const int Mask = GeneralPen::SymmetryMask & 7;
    if (Mask == 0) {
        return;
    }
    AllowProgress = true;
    const cVec3 C = GeneralPen::SymmCenter;
    // The pick position is brought into the object's space, where MirrorAxis compares it with the
    // centre.
    const cVec3 Pick = TransformPtInv(LastPickPos);
    // One plane at a time, each keeping the picked side: mirror-symmetric in every masked plane.
    for (int a = 0; a < 3; a++) {
        if ((Mask & (1 << a)) != 0) {
            MirrorAxis(*this, a, C, Pick);
        }
    }
    AllowProgress = false;
}

// Mirrors through the origin of the voxel space, not through SymmCenter. Cells of Dest whose keys
// are not the image of a source cell are left alone, as Dest is not cleared first.
void VolumeObject::CopyWithSymmetryTo(VolumeObject *Dest, bool Backup) {
    const int Mask = GeneralPen::SymmetryMask & 7;
    if (Mask == 0 || Dest == nullptr) {
        return;
    }
    hash_context c;
    while (auto *r = Cells.next_key(c)) {
        const VolumeCell *Src = r->value;
        const tri_DWORD k = Complemented(r->key, Mask);
        VolumeCell *d = Dest->GetCell(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3), true, Backup, false);
        if (d == nullptr) {
            continue;
        }
        constexpr uint8_t Sides = VolumeCell::HasOutside | VolumeCell::HasInside;
        d->Flags = uint8_t((d->Flags & ~Sides) | (Src->Flags & Sides));
        d->Uniform = Src->Uniform;
        Dest->FreeVox(d->Vox);
        d->Vox = nullptr;
        d->Flags &= uint8_t(~(VolumeCell::FillPending | VolumeCell::UniformKept));
        // The source and the new array are separate, so the samples can be mirrored directly. If
        // no array can be had, the cell keeps just the side flags and Uniform copied above.
        if (Src->Vox != nullptr && (d->Vox = Dest->AllocVox(false)) != nullptr) {
            MirrorSamples(Src->Vox, d->Vox, Mask);
        }
        if (Src->Attrib != nullptr && d->AllocAttributes()) {
            Src->Attrib->Verts.CopyArrayTo(d->Attrib->Verts);
            NegateVerts(d->Attrib->Verts, Mask);
            Src->Attrib->Faces.CopyArrayTo(d->Attrib->Faces);
            for (int f = 0; f + 2 < d->Attrib->Faces.Count() && OddMask(Mask); f += 3) {
                // Corners 0, 1, 2 become 0, 2, 1, which reverses the winding.
                std::swap(d->Attrib->Faces[f + 1], d->Attrib->Faces[f + 2]);
            }
        }
        Dest->MarkDirtyCell(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3), true);
    }
    // Dest gets the same placement, so the copy appears mirrored in the object's own axes.
    Dest->SetTransform(Transform);
    Shader.CopyTo(Dest->Shader);
}

// M maps this object's voxel space onto itself. The triangles are collected before the object is
// cleared, because the cells they are read from do not outlive that step.
void VolumeObject::MergeToThisVO(cMat4 M, bool, bool NoUndo) {
    MeshMerger Merger;
    // The surface stays in this object's voxel space: only M can turn it inside out.
    AddSurface(Merger, *this, M, CheckInv(M));
    if (NoUndo) {
        Clear();
    } else {
        ClearWithUndo();
    }
    Merger.Merge2(this, MeshMerger::Union, !NoUndo);
    AssignVO(this);
    VertexIdCount = 0;
}

// Replaces an uneven scale, and any rotation or shift, by a plain uniform scale and moves the
// difference into the voxels. Taking the shortest axis keeps the finest resolution: scales 1, 1
// and 2 give L = 1, and the surface then spans twice as many voxels along z.
void VolumeObject::MakeUniform() {
    const cMat4 T = Transform;
    const float L = std::min({cVec3::TransformNormal(cVec3(1, 0, 0), T).Length(),
                              cVec3::TransformNormal(cVec3(0, 1, 0), T).Length(),
                              cVec3::TransformNormal(cVec3(0, 0, 1), T).Length()});
    const cMat4 S = cMat4::Scaling(L);
    SetTransform(S);
    // A point goes through the old placement T into the world and back through the new one, so the
    // surface stays where it was. T was copied earlier because SetTransform replaces Transform.
    MergeToThisVO(T * Inverse(S), true, false);
}

void VolumeObject::MergeVOSset(DynArray<VORenderQueue, 15> &Set, bool ClearFirst, bool NoUndo) {
    const bool InvThis = CheckInv(Transform);
    MeshMerger Merger;
    for (int i = 0; i < Set.Count(); i++) {
        const VORenderQueue &e = Set[i];
        if (e.VObj == nullptr) {
            continue;
        }
        const bool Flip = e.Branch != nullptr && e.Branch->Inverted;
        // Each surface goes through the world into this object's space. An inverted branch and a
        // mirrored target each reverse the winding, so the corners are exchanged when exactly one
        // of them applies.
        AddSurface(Merger, *e.VObj, e.Transform * InvTransform, Flip != InvThis);
    }
    // Clearing waits until every surface is in the merger, so an entry that names this object is
    // still read whole.
    if (ClearFirst) {
        if (NoUndo) {
            Clear();
        } else {
            ClearWithUndo();
        }
    }
    Merger.Merge2(this, MeshMerger::Union, true);
    AssignVO(this);
}

// This object is only read; Mode chooses how its surface is combined with Dest.
void VolumeObject::MergeToOtherVO(VolumeObject *Dest, int Mode) {
    if (Dest == nullptr) {
        return;
    }
    MeshMerger Merger;
    AddSurface(Merger, *this, Transform * Dest->InvTransform, CheckInv(Transform) != CheckInv(Dest->Transform));
    Merger.Merge2(Dest, Mode, true);
    AssignVO(Dest);
}

// Every triangle enters the merger twice, once shifted by Inner against the vertex normals and
// once by Outer along them, with opposite windings.
void VolumeObject::MergeHullToOtherVO(VolumeObject *Dest, float Outer, float Inner, bool) {
    if (Dest == nullptr) {
        return;
    }
    const cMat4 M = Transform * Dest->InvTransform;
    MeshMerger Merger;
    hash_context c;
    while (VolumeCell **p = Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr) {
            continue;
        }
        const int nv = a->Verts.Count();
        for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
            const int i[3] = {a->Faces[f], a->Faces[f + 1], a->Faces[f + 2]};
            if (i[0] >= nv || i[1] >= nv || i[2] >= nv) {
                continue;
            }
            auto At = [&](int n, float d) {
                // The shift is made before M is applied, so Outer and Inner count in this object's
                // voxels: an Outer of 2 under an M that doubles sizes moves the layer by 4 voxels
                // of Dest.
                return cVec3::TransformCoordinate(a->Verts[i[n]].Pos + a->Verts[i[n]].Normal * d, M);
            };
            Merger.AddTriangle(At(0, -Inner), At(1, -Inner), At(2, -Inner));
            Merger.AddTriangle(At(0, Outer), At(2, Outer), At(1, Outer));
        }
    }
    Merger.Merge2(Dest, MeshMerger::Union, true);
    AssignVO(Dest);
}
