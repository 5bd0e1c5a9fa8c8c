// Mirror-symmetric quad meshes for the topological symmetry tests: the surface of an nx x ny x nz
// lattice box, optionally warped or pushed onto the unit sphere, mirrored by x -> -x with the
// seam along lattice edges (nx even). Faces are loaded into a paint mesh in a shuffled order,
// each loop started at a random corner, with a 2 x 2 point grid per face.
#pragma once

#include "app/paintmesh/PointGrid.h"
#include "app/painttools/TopoSymm.h"
#include "app/tools/SurfaceModificator.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cVec3.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <tuple>
#include <vector>

namespace symmmesh {

struct Soup {
    std::vector<comms::cVec3> P;
    std::vector<std::array<unsigned int, 4>> Q; // outward, counter-clockwise
    std::vector<unsigned int> Mirror;           // the vertex at x -> -x
};

enum class Shape { Box, Sphere, Figure };

// The lattice point (i, j, k) of the box placed by the shape.
inline comms::cVec3 Place(Shape S, int i, int j, int k, int nx, int ny, int nz) {
    const float x = 2.0f * float(i) / float(nx) - 1.0f, y = 2.0f * float(j) / float(ny) - 1.0f,
                z = 2.0f * float(k) / float(nz) - 1.0f;
    switch (S) {
    case Shape::Sphere: return comms::cVec3::Normalize(comms::cVec3(x, y, z));
    case Shape::Figure:
        // Broad shoulders, a narrow waist, a bent back: odd in x, every other coordinate even.
        return comms::cVec3(x * (0.6f + 0.5f * y * y) * (1.0f + 0.2f * z), 2.0f * y + 0.3f * z * z + 0.2f * x * x,
                            z * (0.5f + 0.2f * std::cos(3.0f * y)) + 0.1f * x * x);
    default: return comms::cVec3(x, y, z);
    }
}

inline Soup Build(Shape S, int nx, int ny, int nz) {
    Soup s;
    std::map<std::tuple<int, int, int>, unsigned int> Index;
    const int n[3] = {nx, ny, nz};
    auto Vertex = [&](int i, int j, int k) {
        const auto key = std::make_tuple(i, j, k);
        auto it = Index.find(key);
        if (it != Index.end()) {
            return it->second;
        }
        const unsigned int v = unsigned(s.P.size());
        s.P.push_back(Place(S, i, j, k, nx, ny, nz));
        Index.emplace(key, v);
        return v;
    };
    for (int a = 0; a < 3; a++) {
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        for (int side = 0; side < 2; side++) {
            for (int u = 0; u < n[b]; u++) {
                for (int v = 0; v < n[c]; v++) {
                    unsigned int q[4];
                    const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
                    for (int t = 0; t < 4; t++) {
                        int l[3];
                        l[a] = side == 0 ? 0 : n[a];
                        l[b] = u + du[t];
                        l[c] = v + dv[t];
                        q[t] = Vertex(l[0], l[1], l[2]);
                    }
                    // e_b x e_c = e_a: counter-clockwise seen from +a.
                    if (side == 1) {
                        s.Q.push_back({q[0], q[1], q[2], q[3]});
                    } else {
                        s.Q.push_back({q[0], q[3], q[2], q[1]});
                    }
                }
            }
        }
    }
    s.Mirror.resize(s.P.size());
    for (const auto &e : Index) {
        const auto [i, j, k] = e.first;
        s.Mirror[e.second] = Index.at(std::make_tuple(nx - i, j, k));
    }
    return s;
}

// Loads the soup into Mesh (empty, the grid builder's target CPMS) in a shuffled face order with
// shuffled loop starts. Each face gets its own corners with a unit UV square scaled by 0.25 and a
// 2 x 2 grid on layer 0.
inline void Load(PolyMesh &Mesh, Soup s, unsigned Seed) {
    std::mt19937 Rng(Seed);
    std::shuffle(s.Q.begin(), s.Q.end(), Rng);
    for (const comms::cVec3 &p : s.P) {
        Mesh.AddVertexPos(p);
        Mesh.AddVertexN(comms::cVec3::Normalize(p));
    }
    const float uv[4][2] = {{0, 0}, {0.25f, 0}, {0.25f, 0.25f}, {0, 0.25f}};
    for (auto &q : s.Q) {
        std::rotate(q.begin(), q.begin() + Rng() % 4, q.end());
        const unsigned int f = unsigned(Mesh.Faces.Count());
        unsigned int c[4];
        for (int t = 0; t < 4; t++) {
            VertexUV v{};
            v.PosIndex = q[size_t(t)];
            v.NormalIndex = q[size_t(t)];
            v.UV = comms::cVec2(uv[t][0], uv[t][1]);
            v.UV0 = v.UV;
            c[t] = unsigned(Mesh.AddVertexUV(&v));
        }
        for (int t = 0; t <= 4; t++) {
            Mesh.AddFaceVertex(f, c[t % 4]);
        }
        Mesh.FinalizeFace(f);
    }
    mp_GM = 0;
    mp_divf = 0.125f;
    mp_Smooth = 0;
    for (int f = 0; f < Mesh.Faces.Count(); f++) {
        CreateOneSubSurf(f);
    }
}

// The position vertices of a face's corners in loop order.
inline std::vector<unsigned int> FaceVertices(PolyMesh &Mesh, int Face) {
    std::vector<unsigned int> v;
    hash_context c;
    Mesh.FaceCorners.start_scan(unsigned(Face), c);
    while (const unsigned int *e = Mesh.FaceCorners.next(c)) {
        v.push_back(Mesh.Corners[int(*e)].PosIndex);
    }
    if (!v.empty()) {
        v.pop_back();
    }
    return v;
}

inline comms::cVec3 Centroid(PolyMesh &Mesh, int Face) {
    comms::cVec3 s(0, 0, 0);
    const std::vector<unsigned int> v = FaceVertices(Mesh, Face);
    for (unsigned int p : v) {
        s += Mesh.Positions[int(p)].Pos;
    }
    return v.empty() ? s : s / float(v.size());
}

// Empties every list of the symmetry, the transfer matrices and the stroke's vertex backup.
inline void ResetSymm() {
    TopoSymmTool::Picks.Free();
    TopoSymmTool::SymmMap.reset();
    TopoSymmTool::Order1.Free();
    TopoSymmTool::Order2.Free();
    TopoSymmTool::Dual.reset();
    TopoSymmTool::ParentFace.Free();
    CopyFaceToFace::Clear();
    SurfaceModificator::Backup.reset();
}

// Corner i of a face matches corner (s - 1 - i) mod m of its partner.
inline int Partner(int i, int s, int m = 4) { return ((s - 1 - i) % m + m) % m; }

} // namespace symmmesh
