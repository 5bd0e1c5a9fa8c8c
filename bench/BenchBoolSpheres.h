// The sphere scene of the mesh boolean benches: two UV spheres of radius 1 with 19,880
// triangles each (142 segments, 71 bands), the second centred at (0.7, 0.3, 0.2), scaled to
// 2^18 grid units, wound counter-clockwise seen from outside.
#pragma once

#include "app/MC/bool/BasicMesh.h"

#include <cmath>

namespace benchbool {

constexpr double Grid = 1 << 18;

// Vertices go in as the top pole, 70 rings of 142, then the bottom pole. The two caps give 2 * 142
// triangles and the 69 bands between rings 2 * 142 each, 19,880 in all.
inline void UVSphere(BasicMesh &m, dVector C) {
    const int Segments = 142, Rings = 71;
    const unsigned Top = m.AddVertex((C + dVector(0, 0, 1)) * Grid, 0xFFFFFFFFu, 0, 0, 0);
    for (int j = 1; j < Rings; j++) {
        const double th = M_PI * j / Rings;
        for (int i = 0; i < Segments; i++) {
            const double ph = 2 * M_PI * i / Segments;
            m.AddVertex((C + dVector(std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th))) * Grid,
                        0xFFFFFFFFu, 0, 0, 0);
        }
    }
    const unsigned Bottom = m.AddVertex((C + dVector(0, 0, -1)) * Grid, 0xFFFFFFFFu, 0, 0, 0);
    // Relies on AddVertex returning consecutive indices. The modulo closes the seam: V(1, 142) is
    // V(1, 0), the first vertex after Top.
    const auto V = [&](int j, int i) { return Top + 1 + unsigned((j - 1) * Segments + (i % Segments)); };
    for (int i = 0; i < Segments; i++) {
        m.AddTriangle(Top, V(1, i), V(1, i + 1), 0);
        for (int j = 1; j + 1 < Rings; j++) {
            m.AddTriangle(V(j, i), V(j + 1, i), V(j + 1, i + 1), 0);
            m.AddTriangle(V(j, i), V(j + 1, i + 1), V(j, i + 1), 0);
        }
        // The ring corners are swapped compared with the top cap, so that this cap also faces
        // outward.
        m.AddTriangle(Bottom, V(Rings - 1, i + 1), V(Rings - 1, i), 0);
    }
}

inline void Scene(BasicMesh &A, BasicMesh &B) {
    UVSphere(A, dVector(0, 0, 0));
    UVSphere(B, dVector(0.7, 0.3, 0.2));
}

// Sums the signed volumes of the tetrahedra between the origin and each triangle, so the mesh must
// be closed and wound outward for a positive result. Dividing by Grid cubed returns to unit scale:
// one sphere gives slightly less than 4.19.
inline double Volume(BasicMesh &m) {
    double v = 0;
    hash_context c;
    while (BasicTriangle *t = m.tris.next(c)) {
        v += m.verts.get(t->va)->pos.dot(m.verts.get(t->vb)->pos.cross(m.verts.get(t->vc)->pos));
    }
    return v / 6 / (Grid * Grid * Grid);
}

} // namespace benchbool
