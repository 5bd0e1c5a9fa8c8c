// Conversions between voxel surfaces and the double-precision triangle mesh of the mesh
// booleans (BasicMesh), kept for trying the booleans on voxel objects; nothing in the program
// calls them. They are templates over the mesh type, so that the voxel engine needs nothing of
// the booleans' library. The type must offer:
//   unsigned AddVertex(comms::cVec3 Pos, unsigned Id, unsigned Tag, float u, float v)
//       (Id 0xFFFFFFFF takes the next free slot; the id used is answered)
//   unsigned AddTriangle(unsigned a, unsigned b, unsigned c, unsigned Tag)
//   tables verts (id -> vertex with pos.x, pos.y, pos.z) and tris (id -> triangle with va, vb,
//   vc), uni_hash tables walked in slot order.
// Positions are multiplied by 256 on the way into the booleans' mesh and by 1/256 on the way
// back, which keeps voxel-sized details away from its exactness limits. Main thread only.
#pragma once

#include "app/MC/voxel/VolumeObject.h"
#include "excomms/cMeshConatainer.h"

// Fills an empty mesh with Obj's indexed cell meshes (made first when missing): one vertex per
// object-wide vertex id, placed by M and multiplied by 256 (automatic ids, tag 0xFFFFFFFF), then
// one triangle per cell triangle with tag 0, wound the other way with Reverse.
template <class Mesh> void VO2BM(VolumeObject *Obj, Mesh &Out, const comms::cMat4 &M, bool Reverse) {
    if (Obj == nullptr) {
        return;
    }
    Obj->CreateIndexedStructure();
    const int Ids = Obj->VertexIdCount + 1;
    DynArray<comms::cVec3, 15> Pos;
    DynArray<uint32_t, 15> MeshId;
    if (!Pos.CheckExact(Ids) || !MeshId.CheckExact(Ids)) {
        comms::CoreError("No memory for the %d vertices of a voxel surface", Ids);
        return;
    }
    Pos.Add(comms::cVec3(0, 0, 0), Ids);
    MeshId.Add(0xFFFFFFFFu, Ids);
    DynArray<uint8_t, 15> Used;
    Used.Add(0, Ids);
    hash_context c;
    while (VolumeCell **p = Obj->Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr || a->Links == nullptr) {
            continue;
        }
        for (int i = 0; i < a->Verts.Count() && i < a->Links->GlobalIds.Count(); i++) {
            const uint32_t g = a->Links->GlobalIds[i] & 0x7FFFFFFFu;
            if (g < uint32_t(Ids) && Used[int(g)] == 0) {
                Used[int(g)] = 1;
                Pos[int(g)] = comms::cVec3::TransformCoordinate(a->Verts[i].Pos, M) * 256.0f;
            }
        }
    }
    for (int g = 0; g < Ids; g++) {
        if (Used[g] != 0) {
            MeshId[g] = Out.AddVertex(Pos[g], 0xFFFFFFFFu, 0xFFFFFFFFu, 0.0f, 0.0f);
        }
    }
    c = hash_context();
    while (VolumeCell **p = Obj->Cells.next(c)) {
        const VolumeCellAttrib *a = (*p)->Attrib;
        if (a == nullptr || a->Links == nullptr) {
            continue;
        }
        const int n = std::min(a->Verts.Count(), a->Links->GlobalIds.Count());
        for (int t = 0; t + 2 < a->Faces.Count(); t += 3) {
            uint32_t v[3];
            bool Ok = true;
            for (int k = 0; k < 3 && Ok; k++) {
                const int Local = a->Faces[t + k];
                const uint32_t g = Local < n ? a->Links->GlobalIds[Local] & 0x7FFFFFFFu : 0xFFFFFFFFu;
                Ok = g < uint32_t(Ids) && MeshId[int(g)] != 0xFFFFFFFFu;
                v[k] = Ok ? MeshId[int(g)] : 0;
            }
            if (Ok) {
                Out.AddTriangle(v[0], Reverse ? v[2] : v[1], Reverse ? v[1] : v[2], 0);
            }
        }
    }
}

// Appends the mesh to Out as one object and one surface: its vertices in slot order multiplied
// by 1/256, its triangles as polygons of three corners. Triangles naming a missing vertex are
// left out. Nothing for a null Out.
template <class Mesh> void BM2MC(Mesh &In, comms::cMeshConatainer *Out) {
    if (Out == nullptr) {
        return;
    }
    comms::cSurface Mtl;
    Mtl.Name = "mtl";
    const int Surface = Out->Surfaces.Add(Mtl);
    comms::cObject Obj;
    Obj.Name = "mesh";
    const int Object = Out->Objects.Add(Obj);
    uni_hash<int, unsigned int, 3517, 512> Index;
    hash_context c;
    while (auto *r = In.verts.next_key(c)) {
        const int i = Out->Positions.Add(comms::cVec3(float(r->value.pos.x / 256.0), float(r->value.pos.y / 256.0),
                                                      float(r->value.pos.z / 256.0)));
        Index.add(r->key, i);
    }
    c = hash_context();
    while (auto *r = In.tris.next_key(c)) {
        const int *a = Index.get(r->value.va), *b = Index.get(r->value.vb), *d = Index.get(r->value.vc);
        if (a == nullptr || b == nullptr || d == nullptr) {
            continue;
        }
        Out->Polys.Add(comms::cVec<int, 3>{{3, Surface, Object}});
        for (int k : {*a, *b, *d}) {
            Out->Polys.Add(comms::cVec<int, 3>{{k, -1, -1}});
        }
    }
}
