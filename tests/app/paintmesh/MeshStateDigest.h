// A digest of what an import leaves in a paint mesh: the arrays field by field, every face's
// record, grid and layer points, and the corner, edge and cell tables down to record indices,
// chain order and the order of their free records. Two builds that must not differ in results
// compare it.
#pragma once

#include "app/paintmesh/MeshInCell.h"
#include "app/paintmesh/PolyMesh.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace meshdigest {

struct Fnv {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void *p, size_t n) {
        const unsigned char *b = static_cast<const unsigned char *>(p);
        for (size_t i = 0; i < n; i++) {
            h = (h ^ b[i]) * 1099511628211ull;
        }
    }
    template <class T> void Val(const T &v) { Bytes(&v, sizeof v); }
};

// A table record's key or value field by field: padding bytes hold whatever the copy that made
// the record left there.
template <class T> void Record(Fnv &d, const T &v) {
    static_assert(std::has_unique_object_representations_v<T>, "a record with padding is hashed by its fields");
    d.Val(v);
}
inline void Record(Fnv &d, const ValidAABB &b) {
    d.Val(b.Box.Min);
    d.Val(b.Box.Max);
    d.Val(b.Valid);
}

// Record indices by bucket and chain, every record's index, key and value, and the free stack.
template <class Table> void HashTable(Fnv &d, Table &t) {
    d.Val(t.hash_size);
    d.Val(t.elem_count());
    d.Val(t.blocks.Count());
    if (t.table != nullptr) {
        for (int b = 0; b < t.hash_size; b++) {
            for (auto *r = t.table[b]; r != nullptr; r = r->link) {
                d.Val(b);
                d.Val(r->idx);
            }
        }
    }
    hash_context c;
    while (auto *r = t.next_key(c)) {
        d.Val(r->idx);
        Record(d, r->key);
        Record(d, r->value);
    }
    for (int i = 0; i < t.free_recs.Count(); i++) {
        d.Val(t.free_recs[i]->idx);
    }
}

inline uint64_t Of(PolyMesh &m) {
    Fnv d;
    d.Val(m.Positions.Count());
    for (int i = 0; i < m.Positions.Count(); i++) {
        const VertexPos &p = m.Positions[i];
        d.Val(p.Pos);
        d.Val(p.Weight);
        d.Val(p.Mark);
        d.Val(p.SubdLevel);
        d.Val(p.Dirty);
    }
    d.Val(m.Normals.Count());
    d.Bytes(m.Normals.ToPtr(), sizeof(m.Normals[0]) * size_t(m.Normals.Count()));
    d.Val(m.Corners.Count());
    for (int i = 0; i < m.Corners.Count(); i++) {
        const VertexUV &c = m.Corners[i];
        d.Val(c.PosIndex);
        d.Val(c.NormalIndex);
        d.Val(c.UV);
        d.Val(c.TangentA);
        d.Val(c.TangentB);
        d.Val(c.UV0);
        d.Val(c.PadDir);
    }
    d.Val(m.OrigPositions.Count());
    d.Bytes(m.OrigPositions.ToPtr(), sizeof(m.OrigPositions[0]) * size_t(m.OrigPositions.Count()));
    d.Val(m.SubdWeightList.Count());
    for (int i = 0; i < m.SubdWeightList.Count(); i++) {
        d.Val(m.SubdWeightList[i].Corner);
        d.Val(m.SubdWeightList[i].Source);
        d.Val(m.SubdWeightList[i].Weight);
    }
    d.Val(m.PList.Count());
    d.Bytes(m.PList.ToPtr(), sizeof(m.PList[0]) * size_t(m.PList.Count()));
    d.Val(m.InvPList.Count());
    d.Bytes(m.InvPList.ToPtr(), sizeof(m.InvPList[0]) * size_t(m.InvPList.Count()));
    d.Val(m.Faces.Count());
    for (int f = 0; f < m.Faces.Count(); f++) {
        const FaceInfo &F = m.Faces[f];
        d.Val(F.ResLevel);
        d.Val(F.UVSeamMask);
        d.Val(F.Freeze);
        d.Bytes(F.Neighbours, sizeof F.Neighbours);
        d.Val(F.MtlIndex);
        d.Val(F.ObjIndex);
        d.Val(F.TempMark);
        d.Val(F.RTIndex);
        d.Val(F.UVSetIndex);
        d.Val(F.GridW);
        d.Val(F.GridH);
        d.Val(F.ProjScalar);
        d.Val(F.Visible);
        d.Val(F.Editable);
        d.Val(F.CellFlag);
        d.Val(F.MarkX);
        d.Val(F.MarkY);
        d.Bytes(F.Cell, sizeof F.Cell);
        const size_t n = F.Points != nullptr && F.GridW > 0 && F.GridH > 0 ? size_t(F.GridW) * size_t(F.GridH) : 0;
        d.Val(n);
        for (size_t k = 0; k < n; k++) {
            const SurfPoint3D &p = F.Points[k];
            d.Val(p.Pos);
            d.Val(p.Normal);
            d.Val(p.Color);
            d.Val(p.Freeze);
            d.Val(p.Opacity);
            d.Val(p.N0);
        }
        d.Val(F.Layers.Count());
        for (int l = 0; l < F.Layers.Count(); l++) {
            const LayerOnFace &L = F.Layers.Items[l];
            d.Val(L.LayerID);
            for (size_t k = 0; L.Points != nullptr && k < n; k++) {
                d.Val(L.Points[k].Offset);
                d.Val(L.Points[k].Color);
                d.Val(L.Points[k].Opacity);
                d.Val(L.Points[k].Emboss);
            }
        }
    }
    HashTable(d, m.FaceCorners);
    HashTable(d, m.CarcassCorners);
    HashTable(d, m.EdgeFaces);
    HashTable(d, m.UVEdges);
    HashTable(d, m.CellFaces);
    HashTable(d, m.CoarseCellFaces);
    HashTable(d, m.UVGrid);
    // The cell meshes in record order: what each vertex comes from and its bytes.
    hash_context c;
    while (auto *r = m.CellMeshes.next_key(c)) {
        d.Val(r->idx);
        d.Bytes(&r->key, sizeof r->key);
        const MeshInCell *Mesh = r->value;
        if (Mesh == nullptr) {
            continue;
        }
        d.Val(Mesh->Refined);
        d.Val(Mesh->Stale);
        d.Val(Mesh->ShaderKind);
        d.Val(Mesh->Target);
        d.Val(Mesh->getNVert());
        d.Val(Mesh->getNInd());
        d.Val(Mesh->getNPri());
        d.Val(Mesh->Sources.Count());
        d.Bytes(Mesh->Sources.ToPtr(), sizeof(unsigned int) * size_t(Mesh->Sources.Count()));
        d.Val(Mesh->VertexCopy.Count());
        d.Bytes(Mesh->VertexCopy.ToPtr(), size_t(Mesh->VertexCopy.Count()));
    }
    d.Val(m.CellSize);
    d.Val(m.ExportOffset);
    return d.h;
}

} // namespace meshdigest
