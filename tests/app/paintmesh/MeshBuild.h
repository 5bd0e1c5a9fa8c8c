// Small builders of paint meshes for the tests, following the builder order of PolyMesh.h.
#pragma once

#include "app/paintmesh/PolyMesh.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace meshbuild {

// A corner on position p with the texture coordinates (u, v).
inline unsigned int Corner(PolyMesh &m, unsigned int p, float u, float v) {
    VertexUV c{};
    c.PosIndex = p;
    c.NormalIndex = p;
    c.UV = comms::cVec2(u, v);
    c.UV0 = c.UV;
    return unsigned(m.AddVertexUV(&c));
}

// The next face from these corners, closed, with its edges entered; its index.
inline unsigned int Face(PolyMesh &m, std::initializer_list<unsigned int> Corners) {
    const unsigned int f = unsigned(m.Faces.Count());
    for (unsigned int c : Corners) {
        m.AddFaceVertex(f, c);
    }
    m.AddFaceVertex(f, *Corners.begin());
    m.FinalizeFace(f);
    return f;
}

// Another face on the corners of face f, its corner list started Shift corners later: other
// fan triangles over the same surface. Its index.
inline unsigned int CopyFace(PolyMesh &m, unsigned int f, size_t Shift) {
    std::vector<unsigned int> c;
    hash_context h;
    m.FaceCorners.start_scan(f, h);
    while (const unsigned int *e = m.FaceCorners.next(h)) {
        c.push_back(*e);
    }
    c.pop_back(); // the closing entry
    const unsigned int g = unsigned(m.Faces.Count());
    for (size_t k = 0; k < c.size(); k++) {
        m.AddFaceVertex(g, c[(k + Shift) % c.size()]);
    }
    m.AddFaceVertex(g, c[Shift % c.size()]);
    m.FinalizeFace(g);
    return g;
}

// A grid of nx x ny quads in the plane z = 0 with one corner per position and UVs over the
// unit square; positions and corners have the same indices.
inline void QuadGrid(PolyMesh &m, int nx, int ny, float Step = 1.0f) {
    const unsigned int Base = unsigned(m.Positions.Count());
    for (int j = 0; j <= ny; j++) {
        for (int i = 0; i <= nx; i++) {
            const unsigned int p = unsigned(m.AddVertexPos(comms::cVec3(float(i) * Step, float(j) * Step, 0.0f)));
            Corner(m, p, float(i) / float(nx), float(j) / float(ny));
        }
    }
    auto At = [&](int i, int j) { return Base + unsigned(j * (nx + 1) + i); };
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            Face(m, {At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1)});
        }
    }
}

// A bumpy nx x ny quad grid over [0, Size] x [0, Size] with z = Amp sin(1.3 x) cos(0.9 y): its
// fan triangles are 2k and 2k + 1 of quad k = j nx + i.
inline void HeightGrid(PolyMesh &m, int nx, int ny, float Size, float Amp) {
    const unsigned int Base = unsigned(m.Positions.Count());
    for (int j = 0; j <= ny; j++) {
        for (int i = 0; i <= nx; i++) {
            const float x = Size * float(i) / float(nx), y = Size * float(j) / float(ny);
            const float z = Amp * std::sin(1.3f * x) * std::cos(0.9f * y);
            Corner(m, unsigned(m.AddVertexPos(comms::cVec3(x, y, z))), x / Size, y / Size);
        }
    }
    auto At = [&](int i, int j) { return Base + unsigned(j * (nx + 1) + i); };
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            Face(m, {At(i, j), At(i + 1, j), At(i + 1, j + 1), At(i, j + 1)});
        }
    }
}

// The neighbours of the faces of a QuadGrid of nx x ny quads (its first faces), -1 at the border.
inline void GridNeighbours(PolyMesh &m, int nx, int ny) {
    for (int f = 0; f < nx * ny; f++) {
        const int i = f % nx, j = f / nx;
        int32_t *n = m.Faces[f].Neighbours;
        n[0] = j > 0 ? f - nx : -1;
        n[1] = j + 1 < ny ? f + nx : -1;
        n[2] = i > 0 ? f - 1 : -1;
        n[3] = i + 1 < nx ? f + 1 : -1;
    }
}

// Divides every face present now, as one subdivision level does; Kinds is refilled.
inline void DivideLevel(PolyMesh &m, comms::cList<unsigned char> &Kinds) {
    Kinds.Free();
    for (int i = 0; i < m.Positions.Count(); i++) {
        Kinds.Add(0);
    }
    const int F = m.Faces.Count();
    for (int f = 0; f < F; f++) {
        m.DivideFace(unsigned(f), false, Kinds, false);
    }
}

// Gives the face a zeroed point grid of w x h points.
inline void GiveGrid(PolyMesh &m, unsigned int f, int w = 2, int h = 2) {
    FaceInfo &F = m.Faces[int(f)];
    F.GridW = int16_t(w);
    F.GridH = int16_t(h);
    F.Points = new SurfPoint3D[size_t(w * h)]();
}

} // namespace meshbuild
