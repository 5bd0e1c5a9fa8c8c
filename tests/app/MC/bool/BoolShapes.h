// Closed test solids for the boolean, wound counter-clockwise seen from outside, and their
// volumes.
#pragma once

#include "app/MC/bool/BasicMesh.h"

#include <array>
#include <cmath>

namespace boolshape {

// A UV sphere of Segments around and Rings bands (Segments * 2 * (Rings - 1) triangles),
// radius R about C, every position multiplied by Scale.
inline void UVSphere(BasicMesh &m, int Segments, int Rings, double R, dVector C, double Scale) {
    const unsigned Top = m.AddVertex((C + dVector(0, 0, R)) * Scale, 0xFFFFFFFFu, 0, 0, 0);
    unsigned First = 0;
    for (int j = 1; j < Rings; j++) {
        const double th = M_PI * j / Rings;
        for (int i = 0; i < Segments; i++) {
            const double ph = 2 * M_PI * i / Segments;
            const unsigned v = m.AddVertex(
                (C + dVector(R * std::sin(th) * std::cos(ph), R * std::sin(th) * std::sin(ph), R * std::cos(th))) * Scale,
                0xFFFFFFFFu, 0, 0, 0);
            if (j == 1 && i == 0) {
                First = v;
            }
        }
    }
    const unsigned Bottom = m.AddVertex((C + dVector(0, 0, -R)) * Scale, 0xFFFFFFFFu, 0, 0, 0);
    const auto V = [&](int j, int i) { return First + unsigned((j - 1) * Segments + (i % Segments)); };
    for (int i = 0; i < Segments; i++) {
        m.AddTriangle(Top, V(1, i), V(1, i + 1), 0);
        for (int j = 1; j + 1 < Rings; j++) {
            m.AddTriangle(V(j, i), V(j + 1, i), V(j + 1, i + 1), 0);
            m.AddTriangle(V(j, i), V(j + 1, i + 1), V(j, i + 1), 0);
        }
        m.AddTriangle(Bottom, V(Rings - 1, i + 1), V(Rings - 1, i), 0);
    }
}

// A box of half sizes H about C, turned by the rotation matrix Rot (rows), times Scale.
using Matrix = std::array<std::array<double, 3>, 3>;
constexpr Matrix Identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

inline void Box(BasicMesh &m, dVector C, dVector H, const Matrix &Rot, double Scale) {
    unsigned Id[8];
    for (int i = 0; i < 8; i++) {
        const double p[3] = {(i & 1 ? 1 : -1) * H.x, (i & 2 ? 1 : -1) * H.y, (i & 4 ? 1 : -1) * H.z};
        const dVector q(Rot[0][0] * p[0] + Rot[0][1] * p[1] + Rot[0][2] * p[2],
                        Rot[1][0] * p[0] + Rot[1][1] * p[1] + Rot[1][2] * p[2],
                        Rot[2][0] * p[0] + Rot[2][1] * p[1] + Rot[2][2] * p[2]);
        Id[i] = m.AddVertex((C + q) * Scale, 0xFFFFFFFFu, 0, 0, 0);
    }
    const int T[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                          {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto &t : T) {
        m.AddTriangle(Id[t[0]], Id[t[1]], Id[t[2]], 0);
    }
}

// A torus of radii R and r about C (axis z), N by n quads, times Scale.
inline void Torus(BasicMesh &m, dVector C, double R, double r, int N, int n, double Scale) {
    const unsigned First = unsigned(m.verts.elem_count());
    for (int i = 0; i < N; i++) {
        for (int j = 0; j < n; j++) {
            const double u = 2 * M_PI * i / N, v = 2 * M_PI * j / n;
            m.AddVertex((C + dVector((R + r * std::cos(v)) * std::cos(u), (R + r * std::cos(v)) * std::sin(u), r * std::sin(v))) *
                            Scale,
                        0xFFFFFFFFu, 0, 0, 0);
        }
    }
    const auto V = [&](int i, int j) { return First + unsigned((i % N) * n + (j % n)); };
    for (int i = 0; i < N; i++) {
        for (int j = 0; j < n; j++) {
            m.AddTriangle(V(i, j), V(i + 1, j), V(i + 1, j + 1), 0);
            m.AddTriangle(V(i, j), V(i + 1, j + 1), V(i, j + 1), 0);
        }
    }
}

inline double Volume(BasicMesh &m) {
    double v = 0;
    hash_context c;
    while (BasicTriangle *t = m.tris.next(c)) {
        const dVector &a = m.verts.get(t->va)->pos, &b = m.verts.get(t->vb)->pos, &d = m.verts.get(t->vc)->pos;
        v += a.dot(b.cross(d));
    }
    return v / 6;
}

// A rotation by Angle about the unit axis (x, y, z).
inline Matrix Rotation(double x, double y, double z, double Angle) {
    const double l = std::sqrt(x * x + y * y + z * z);
    x /= l, y /= l, z /= l;
    const double c = std::cos(Angle), s = std::sin(Angle), k = 1 - c;
    return {{{c + x * x * k, x * y * k - z * s, x * z * k + y * s},
             {y * x * k + z * s, c + y * y * k, y * z * k - x * s},
             {z * x * k - y * s, z * y * k + x * s, c + z * z * k}}};
}

} // namespace boolshape
