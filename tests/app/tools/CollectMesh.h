// Meshes for the point collection tests: quad-grid planes and lat-long spheres, built in the
// order PolyMesh.h asks for, with normals, face neighbours and spatial cells; optionally point
// grids (which put the faces in the texture-space grid) and a render target.
#pragma once

#include "app/layers/ModelPointsScope.h"
#include "app/paintmesh/PolyMesh.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <cmath>
#include <algorithm>
#include <vector>

namespace collectmesh {

// Fills every face's neighbours from the faces sharing its edges in the mesh's edge table
// (edge k of the corner list into slot 0, 3, 1, 2 for k = 0 to 3); an edge with another number
// of faces has none.
inline void Neighbours(PolyMesh &m) {
    const int Slot[4] = {0, 3, 1, 2};
    for (int f = 0; f < m.Faces.Count(); f++) {
        for (int &n : m.Faces[f].Neighbours) {
            n = -1;
        }
        std::vector<unsigned> c;
        hash_context h;
        m.FaceCorners.start_scan(unsigned(f), h);
        while (const unsigned *e = m.FaceCorners.next(h)) {
            c.push_back(m.Corners[int(*e)].PosIndex);
        }
        for (size_t k = 0; k + 1 < c.size() && k < 4; k++) {
            const DWORDS2 Key{std::min(c[k], c[k + 1]), std::max(c[k], c[k + 1])};
            std::vector<int> Users;
            hash_context u;
            m.EdgeFaces.start_scan(Key, u);
            while (const unsigned *g = m.EdgeFaces.next(u)) {
                Users.push_back(int(*g));
            }
            if (Users.size() == 2) {
                m.Faces[f].Neighbours[Slot[k]] = Users[0] == f ? Users[1] : Users[0];
            }
        }
    }
}

// Normals, neighbours and cells of a mesh whose faces are in; with Grids every face gets a
// point grid and render target 0 of Size x Size texels exists.
inline void Prepare(PolyMesh &m, bool Grids, int Size = 256) {
    for (int f = 0; f < m.Faces.Count(); f++) {
        m.Faces[f].UVSetIndex = 0;
        if (Grids) {
            meshbuild::GiveGrid(m, unsigned(f));
        }
    }
    if (Grids) {
        MRenderTarget *t = new MRenderTarget;
        t->rtSizeX = t->rtSizeY = Size;
        m.RenderTargets.Add(t);
    }
    Neighbours(m);
    m.CellSize = m.GetBestCellSize(m.Bounds);
    m.PutFacesInCells();
}

// An nx x ny quad grid in z = 0 (QuadGrid) with normals +z.
inline void Plane(PolyMesh &m, int nx, int ny, float Step, bool Grids = false) {
    meshbuild::QuadGrid(m, nx, ny, Step);
    for (int p = 0; p < m.Positions.Count(); p++) {
        m.AddVertexN(comms::cVec3(0.0f, 0.0f, 1.0f));
    }
    Prepare(m, Grids);
}

// A sphere of radius Rad around the origin: Rings rings of Segs quads, triangles at the poles;
// normals outward, one corner per position.
inline void Sphere(PolyMesh &m, int Segs, int Rings, float Rad) {
    const float Pi = 3.14159265f;
    auto Add = [&](const comms::cVec3 &n, float u, float v) {
        const unsigned p = unsigned(m.AddVertexPos(n * Rad));
        m.AddVertexN(n);
        return meshbuild::Corner(m, p, u, v);
    };
    const unsigned South = Add(comms::cVec3(0, 0, -1), 0.5f, 0.0f);
    std::vector<unsigned> Ring;
    for (int j = 1; j < Rings; j++) {
        const float th = Pi * float(j) / float(Rings) - Pi / 2;
        for (int i = 0; i < Segs; i++) {
            const float ph = 2 * Pi * float(i) / float(Segs);
            Ring.push_back(Add(comms::cVec3(std::cos(th) * std::cos(ph), std::cos(th) * std::sin(ph), std::sin(th)),
                               float(i) / float(Segs), float(j) / float(Rings)));
        }
    }
    const unsigned North = Add(comms::cVec3(0, 0, 1), 0.5f, 1.0f);
    auto At = [&](int i, int j) { return Ring[size_t((j - 1) * Segs + (i % Segs))]; };
    for (int i = 0; i < Segs; i++) {
        meshbuild::Face(m, {South, At(i + 1, 1), At(i, 1)});
    }
    for (int j = 1; j + 1 < Rings; j++) {
        for (int i = 0; i < Segs; i++) {
            meshbuild::Face(m, {At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1)});
        }
    }
    for (int i = 0; i < Segs; i++) {
        meshbuild::Face(m, {At(i, Rings - 1), At(i + 1, Rings - 1), North});
    }
    Prepare(m, false);
}

// Gives face f of a quad mesh a W x H point grid over its quad, points bilinear between its
// four corners in corner order, facing +Z, and layer 0 at each point: its position, Colour and
// Opacity.
inline void BilinearGrid(PolyMesh &m, int f, int W, int H, uint32_t Colour, float Opacity) {
    std::vector<comms::cVec3> c;
    hash_context h;
    m.FaceCorners.start_scan(unsigned(f), h);
    while (const unsigned *e = m.FaceCorners.next(h)) {
        c.push_back(m.Positions[int(m.Corners[int(*e)].PosIndex)].Pos);
    }
    FaceInfo &F = m.Faces[f];
    delete[] F.Points;
    meshbuild::GiveGrid(m, unsigned(f), W, H);
    LayerOnFace *B = m.GetSomeLayer(f, 0, true);
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const float u = (float(x) + 0.5f) / float(W), v = (float(y) + 0.5f) / float(H);
            SurfPoint3D &P = F.Points[y * W + x];
            P.Pos = c[0] * ((1 - u) * (1 - v)) + c[1] * (u * (1 - v)) + c[2] * (u * v) + c[3] * ((1 - u) * v);
            P.N0 = P.Normal = comms::cVec3(0, 0, 1);
            B->Points[y * W + x] = OneLayerPoint{P.Pos, Colour, Opacity, 0};
        }
    }
}

// A per-texel store of Size x Size texels over the mesh's UVs on render target 0 (made when
// the mesh has none). Built tells whether the store could be built from the mesh.
inline ModelPointsScope *StoreOnFirstTarget(PolyMesh &m, int Size, bool &Built) {
    MRenderTarget *t = m.RenderTargets.Count() > 0 ? m.RenderTargets[0] : nullptr;
    if (t == nullptr) {
        t = new MRenderTarget;
        m.RenderTargets.Add(t);
    }
    t->rtSizeX = t->rtSizeY = Size;
    ModelPointsScope *s = new ModelPointsScope;
    t->PaintStore = s;
    s->SizeX = s->SizeY = Size;
    s->Mesh = &m;
    Built = s->CreateFromMesh(&m, 0, true);
    return s;
}

} // namespace collectmesh
