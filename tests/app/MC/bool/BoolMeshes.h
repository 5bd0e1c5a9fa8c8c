// Small closed and open meshes for the mesh boolean library's tests.
#pragma once

#include "app/MC/bool/BasicMesh.h"

#include <array>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace boolmesh {

inline void Add(BasicMesh &m, const std::vector<std::array<double, 3>> &P, const std::vector<std::array<unsigned, 3>> &T) {
    for (const auto &p : P) {
        m.AddVertex(dVector(p[0], p[1], p[2]), 0xFFFFFFFFu, 0, 0, 0);
    }
    for (const auto &t : T) {
        m.AddTriangle(t[0], t[1], t[2], 0);
    }
}

// Closed, wound outwards.
inline void Tetrahedron(BasicMesh &m) {
    Add(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

// The unit cube [0, s]^3 of twelve triangles, wound outwards.
inline void Cube(BasicMesh &m, double s = 1) {
    std::vector<std::array<double, 3>> P;
    for (int i = 0; i < 8; i++) {
        P.push_back({s * (i & 1), s * ((i >> 1) & 1), s * ((i >> 2) & 1)});
    }
    Add(m, P,
        {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6},
         {1, 3, 5}, {3, 7, 5}});
}

// A double cone of n sides: apex 0 at z = h, ring 1..n at z = 0, apex n + 1 at z = -h.
inline void DoubleCone(BasicMesh &m, int n, double h = 1) {
    std::vector<std::array<double, 3>> P{{0, 0, h}};
    for (int i = 0; i < n; i++) {
        const double a = 2 * M_PI * i / n;
        P.push_back({std::cos(a), std::sin(a), 0});
    }
    P.push_back({0, 0, -h});
    std::vector<std::array<unsigned, 3>> T;
    for (int i = 0; i < n; i++) {
        const unsigned a = 1 + unsigned(i), b = 1 + unsigned((i + 1) % n);
        T.push_back({0, a, b});
        T.push_back({unsigned(n) + 1, b, a});
    }
    Add(m, P, T);
}

// Every undirected edge used by exactly two triangles in opposite directions.
inline bool Closed(BasicMesh &m) {
    if (!m.CheckMesh()) {
        return false;
    }
    std::set<std::pair<unsigned, unsigned>> Sides;
    hash_context c;
    while (BasicTriangle *t = m.tris.next(c)) {
        Sides.insert({t->va, t->vb});
        Sides.insert({t->vb, t->vc});
        Sides.insert({t->vc, t->va});
    }
    for (const auto &s : Sides) {
        if (Sides.count({s.second, s.first}) == 0) {
            return false;
        }
    }
    return true;
}

} // namespace boolmesh
