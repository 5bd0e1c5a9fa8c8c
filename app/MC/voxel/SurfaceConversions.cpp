// Cheaper alternatives to ApplyMeshChange: an open slab per moved triangle, a rebuild from the
// surface meshes alone, and a one-voxel density shift along each triangle's sweep.
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/Rasterizator3D.h"
#include "app/MC/voxel/SurfaceFoldBack.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/scene/UndoMaster.h"

#include <cmath>

using comms::cVec3;

namespace {

// Keys of the cells with attributes, taken before any write can add cells to the hash.
void AttribCells(VolumeObject &o, DynArray<tri_DWORD> &Out) {
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        if (r->value->Attrib != nullptr) {
            Out.Add(r->key);
        }
    }
}

VolumeCellAttrib *AttribAt(VolumeObject &o, const tri_DWORD &k) {
    VolumeCell *Cell = o.GetCell(int32_t(k.V1), int32_t(k.V2), int32_t(k.V3), false, false, false);
    return Cell != nullptr ? Cell->Attrib : nullptr;
}

} // namespace

void VolumeObject::ApplySimplifiedMeshChange(int mode) {
    // 1.
    EnsureFinishedPVB();
    SurfaceChangesPending = false;
    mr.Clear();
    mr.rasterizer.fixedKind = false;
    mr.rasterizer.invertOrientation = false;
    // 2.
    DynArray<tri_DWORD> List;
    AttribCells(*this, List);
    for (int c = 0; c < List.Count(); c++) {
        VolumeCellAttrib *a = AttribAt(*this, List[c]);
        if (a == nullptr) {
            continue;
        }
        if (a->Verts.Count() > 0 && a->Verts.Count() == a->RefVerts.Count()) {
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
                cVec3 Inner[3], Outer[3];
                for (int k = 0; k < 3; k++) {
                    const cVec3 C = a->Verts[i[k]].Pos, R = a->RefVerts[i[k]].Pos, N = a->RefVerts[i[k]].Normal;
                    cVec3 D = R - C;
                    if (cVec3::Dot(N, D) < 0) {
                        D = cVec3(0, 0, 0);
                    }
                    const float L = D.Length();
                    const float w = L <= 0.2f ? 0.75f * std::exp(-50.0f * L) : 0.0f;
                    Inner[k] = C + N * (5.0f * w);
                    Outer[k] = C + D + N * 5.0f;
                }
                mr.AddTriangle(Inner[0], Inner[2], Inner[1]);
                mr.AddTriangle(Outer[2], Outer[0], Outer[1]);
            }
        }
        a->RefVerts.Free();
    }
    // 3.-5. The merger keeps its rays; its next user clears it.
    mr.Merge2(this, mode, true);
    UpdateMesh(false);
    Volume_Undo::Drop(nullptr, nullptr);
}

void VolumeObject::ApplyMeshChangeSimple() {
    // A job still running would later copy cells of the old object over the rebuilt one.
    EnsureFinishedPVB();
    // 1.
    SurfaceChangesPending = false;
    MeshMerger m;
    m.rasterizer.invertOrientation = false;
    // 2.
    {
        hash_context c;
        while (VolumeCell **p = Cells.next(c)) {
            const VolumeCellAttrib *a = (*p)->Attrib;
            if (a == nullptr || a->Verts.Count() == 0) {
                continue;
            }
            for (int f = 0; f + 2 < a->Faces.Count(); f += 3) {
                int i[3];
                if (FaceCorners(*a, f, i)) {
                    m.AddTriangle(a->Verts[i[0]].Pos, a->Verts[i[2]].Pos, a->Verts[i[1]].Pos);
                }
            }
        }
    }
    // 3.-6.
    Clear();
    m.Merge2(this, MeshMerger::Union, true);
    Volume_Undo::Drop(nullptr, nullptr);
    UndoMaster::RemoveAllFromDisk();
    BoxTreeStale = true;
}

void VolumeObject::ApplyMeshChangeRough() {
    // A job still running would later copy its older cells over the shifted ones.
    EnsureFinishedPVB();
    // 1.
    VRast3D r;
    r.Volume = this;
    // 2. The sweeps create cells, so the cells to visit are listed first.
    DynArray<tri_DWORD> List;
    AttribCells(*this, List);
    for (int c = 0; c < List.Count(); c++) {
        VolumeCellAttrib *a = AttribAt(*this, List[c]);
        if (a == nullptr) {
            continue;
        }
        const int n = a->Verts.Count();
        if (n > 0 && n == a->RefVerts.Count()) {
            bool Moved = false;
            for (int k = 0; k < n && !Moved; k++) {
                Moved = (a->Verts[k].Pos - a->RefVerts[k].Pos).LengthSq() > 0.01f;
            }
            for (int f = 0; Moved && f + 2 < a->Faces.Count(); f += 3) {
                int i[3];
                if (!FaceCorners(*a, f, i)) {
                    continue;
                }
                cVec3 d[3];
                for (int k = 0; k < 3; k++) {
                    const cVec3 C = a->Verts[i[k]].Pos, R = a->RefVerts[i[k]].Pos;
                    d[k] = C - R;
                    FastNormalize(d[k]);
                    r.From[k] = R - d[k] * 4.0f;
                    r.To[k] = C + d[k] * 4.0f;
                }
                r.BaseDir = d[0];
                r.DirU = d[1] - d[0];
                r.DirV = d[2] - d[0];
                r.Rasterize(r.From[0], r.From[1], r.From[2], r.To[0], r.To[1], r.To[2]);
            }
        }
        // Looked up again: the sweep may have grown the cell hash.
        if (VolumeCellAttrib *b = AttribAt(*this, List[c])) {
            b->RefVerts.Free();
        }
    }
    // 3.
    hash_context c;
    while (VolumeCell **p = Cells.next(c)) {
        if (((*p)->Flags & VolumeCell::MadeExplicit) != 0) {
            (*p)->Compact(true, false);
        }
    }
}
