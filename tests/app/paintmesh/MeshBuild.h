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

// A unit sphere of nu columns x nv rows around the z axis, normals outward; the seam column
// u = 1 repeats the positions of u = 0 with its own corners, and the poles are fans of
// triangles. Each corner's tangents follow u and v.
inline void UVSphere(PolyMesh &m, int nu, int nv) {
    constexpr float Pi = 3.14159265f;
    auto Pos = [&](int i, int j) {
        const float th = 2.0f * Pi * float(i % nu) / float(nu), ph = Pi * float(j) / float(nv);
        return comms::cVec3(std::sin(ph) * std::cos(th), std::sin(ph) * std::sin(th), -std::cos(ph));
    };
    std::vector<int> P((size_t)nu * size_t(nv + 1));
    for (int j = 1; j < nv; j++) {
        for (int i = 0; i < nu; i++) {
            P[size_t(j * nu + i)] = m.AddVertexPos(Pos(i, j));
            m.AddVertexN(Pos(i, j));
        }
    }
    const int South = m.AddVertexPos(Pos(0, 0)), North = m.AddVertexPos(Pos(0, nv));
    m.AddVertexN(Pos(0, 0));
    m.AddVertexN(Pos(0, nv));
    auto C = [&](int i, int j) {
        const int p = j == 0 ? South : (j == nv ? North : P[size_t(j * nu + i % nu)]);
        const float u = j == 0 || j == nv ? (float(i) + 0.5f) / float(nu) : float(i) / float(nu);
        const unsigned int c = Corner(m, unsigned(p), u, float(j) / float(nv));
        const float th = 2.0f * Pi * u, ph = Pi * float(j) / float(nv);
        m.Corners[int(c)].TangentA = comms::cVec3(-std::sin(th), std::cos(th), 0.0f);
        m.Corners[int(c)].TangentB =
            comms::cVec3(std::cos(ph) * std::cos(th), std::cos(ph) * std::sin(th), std::sin(ph));
        return c;
    };
    for (int j = 0; j < nv; j++) {
        for (int i = 0; i < nu; i++) {
            if (j == 0) {
                Face(m, {C(i, 0), C(i + 1, 1), C(i, 1)});
            } else if (j == nv - 1) {
                Face(m, {C(i, j), C(i + 1, j), C(i, nv)});
            } else {
                Face(m, {C(i, j), C(i + 1, j), C(i + 1, j + 1), C(i, j + 1)});
            }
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
