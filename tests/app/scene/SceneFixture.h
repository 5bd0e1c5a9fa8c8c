// A small paint scene for the scene-file tests and the bytes of files: two quads side by side,
// face 0 with a 2 x 2 point grid and blocks of layers 0 and 1, face 1 without a grid; one
// material, object, UV set and texture target; optionally a per-pixel store with one tile.
#pragma once

#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace scenetest {

constexpr unsigned int Tag(const char (&s)[5]) {
    return unsigned(uint8_t(s[0])) << 24 | unsigned(uint8_t(s[1])) << 16 | unsigned(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

inline void AddFace(PolyMesh &m, std::initializer_list<unsigned int> Corners) {
    const unsigned int f = unsigned(m.Faces.Count());
    for (unsigned int c : Corners) {
        m.AddFaceVertex(f, c);
        m.CarcassCorners.add(f, c);
    }
    m.AddFaceVertex(f, *Corners.begin());
    m.CarcassCorners.add(f, *Corners.begin());
    m.FinalizeFace(f);
}

// The store's tile at column 1, row 0: freeze value 100 k at texel k; one block of layer 1
// with depth 0.5 k at odd texels and the colour 0xFF000000 + k.
inline void AddStore(PolyMesh &m, MRenderTarget &t) {
    ModelPointsScope *s = new ModelPointsScope;
    s->SizeX = s->SizeY = 32;
    s->Mesh = &m;
    t.PaintStore = s;
    MapQuadRef Ref;
    s->GetQuadRef(Ref, 16, 0, true, false, false);
    for (int k = 0; k < 256; k++) {
        Ref.Tile->Summ[k].Freeze = uint16_t(100 * k);
    }
    LayerQuad *q = Ref.Tile->AddLayerRef(&m, m.GetLayer(1));
    for (int k = 0; k < 256; k++) {
        q->Points[k].Depth = (k & 1) != 0 ? 0.5f * float(k) : 0.0f;
        q->Points[k].Color = 0xFF000000u + unsigned(k);
    }
}

inline void BuildScene(PolyMesh &m, bool WithStore) {
    m.Clear(&m != &PMS);
    OneMaterial *Mtl = new OneMaterial;
    Mtl->Name.Assign("Mat");
    m.Materials.Add(Mtl);
    OneSubObject *Obj = new OneSubObject;
    Obj->Name.Assign("Obj");
    m.Objects.Add(Obj);
    RTUVSet *Set = new RTUVSet;
    Set->Name.Assign("Mat");
    OneMtlInUVSet *In = new OneMtlInUVSet;
    Set->MtlsList.Add(In);
    m.UVSets.Add(Set);
    MRenderTarget *t = new MRenderTarget;
    t->Name.Assign("T");
    t->rtSizeX = t->rtSizeY = 32;
    m.RenderTargets.Add(t);
    m.AddLayer(true, -1, -1);
    m.AddLayer(false, -1, -1);
    for (int j = 0; j < 2; j++) {
        for (int i = 0; i < 3; i++) {
            const unsigned int p = unsigned(m.AddVertexPos(comms::cVec3(float(i), float(j), 0.25f * float(i))));
            m.AddVertexN(comms::cVec3(0.0f, 0.0f, 1.0f));
            meshbuild::Corner(m, p, float(i) / 2.0f, float(j));
        }
    }
    AddFace(m, {0, 1, 4, 3});
    AddFace(m, {1, 2, 5, 4});
    FaceInfo &F = m.Faces[0];
    F.GridW = F.GridH = 2;
    F.Points = new SurfPoint3D[4]();
    for (int i = 0; i < 4; i++) {
        F.Points[i].Freeze = 0.25f * float(i);
        F.Points[i].N0 = comms::cVec3(0.0f, 0.6f, 0.8f);
    }
    for (int ID = 0; ID < 2; ID++) {
        LayerOnFace b{new OneLayerPoint[4](), ID, m.GetLayer(ID)};
        for (int i = 0; i < 4; i++) {
            b.Points[i].Offset = comms::cVec3(0.1f * float(i), 0.2f * float(i), 0.3f * float(i + ID));
            b.Points[i].Color = 0x80112233u + unsigned(i + 16 * ID);
            b.Points[i].Opacity = 0.5f;
        }
        F.Layers.Add(b);
    }
    m.Faces[1].ProjScalar = 2.5f;
    m.ExportSizeX = m.ExportSizeY = 32;
    m.ModelScale = 512.0f;
    m.ExportOffset = comms::cVec3(1.0f, 2.0f, 3.0f);
    m.CellSize = 0.5f;
    m.SetupUVIds();
    if (WithStore) {
        AddStore(m, *t);
    }
}

// ---- files as chunk lists

struct Chunk {
    unsigned int Tag;
    std::string Payload;
};

inline uint32_t DW(const std::string &b, size_t At) {
    uint32_t v;
    std::memcpy(&v, b.data() + At, 4);
    return v;
}

// The chunks of a file; Exact is whether skipping by the lengths ends at the end of the file.
inline std::vector<Chunk> Chunks(const std::string &File, bool *Exact = nullptr) {
    std::vector<Chunk> Out;
    size_t p = 8;
    while (p + 8 <= File.size()) {
        const uint32_t n = DW(File, p + 4);
        if (p + 8 + n > File.size()) {
            break;
        }
        Out.push_back({DW(File, p), File.substr(p + 8, n)});
        p += 8 + n;
    }
    if (Exact != nullptr) {
        *Exact = File.size() >= 8 && p == File.size();
    }
    return Out;
}

inline std::string Bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }
template <class T> std::string Le(T v) { return Bytes(&v, sizeof v); }

inline std::string Join(uint32_t Version, const std::vector<Chunk> &List) {
    std::string Out = Le(Tag("MESH")) + Le(Version);
    for (const Chunk &c : List) {
        Out += Le(c.Tag) + Le(uint32_t(c.Payload.size())) + c.Payload;
    }
    return Out;
}

inline const Chunk *Find(const std::vector<Chunk> &List, unsigned int T) {
    for (const Chunk &c : List) {
        if (c.Tag == T) {
            return &c;
        }
    }
    return nullptr;
}

inline std::vector<Chunk> Without(std::vector<Chunk> List, unsigned int T) {
    std::vector<Chunk> Out;
    for (Chunk &c : List) {
        if (c.Tag != T) {
            Out.push_back(std::move(c));
        }
    }
    return Out;
}

} // namespace scenetest
