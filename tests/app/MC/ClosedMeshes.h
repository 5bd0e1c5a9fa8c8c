// Closed triangle meshes for merging into voxels: a latitude-longitude surface around a centre
// with a radius depending on the direction (spheres and noisy blobs), and a torus.
#pragma once

#include "tests/support/vdb/VdbGrid.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

// Radius(theta, phi), theta from the +z pole (0..pi), phi around z (0..2 pi). Rings x Segments
// quads between the poles: 2 x Segments x (Rings - 1) triangles, wound outwards.
inline VdbMesh RadialMesh(const std::array<float, 3> &C, int Rings, int Segments,
                          const std::function<float(float, float)> &Radius) {
    const float Pi = 3.14159265358979f;
    VdbMesh m;
    auto At = [&](float t, float p) {
        const float r = Radius(t, p);
        m.Points.push_back({C[0] + r * std::sin(t) * std::cos(p), C[1] + r * std::sin(t) * std::sin(p),
                            C[2] + r * std::cos(t)});
    };
    At(0, 0);
    for (int i = 1; i < Rings; i++) {
        for (int j = 0; j < Segments; j++) {
            At(Pi * float(i) / float(Rings), 2 * Pi * float(j) / float(Segments));
        }
    }
    At(Pi, 0);
    const uint32_t South = uint32_t(m.Points.size() - 1);
    auto V = [&](int i, int j) { return uint32_t(1 + (i - 1) * Segments + (j % Segments)); };
    for (int j = 0; j < Segments; j++) {
        m.Triangles.push_back({0, V(1, j), V(1, j + 1)});
        m.Triangles.push_back({South, V(Rings - 1, j + 1), V(Rings - 1, j)});
    }
    for (int i = 1; i + 1 < Rings; i++) {
        for (int j = 0; j < Segments; j++) {
            m.Triangles.push_back({V(i, j), V(i + 1, j), V(i + 1, j + 1)});
            m.Triangles.push_back({V(i, j), V(i + 1, j + 1), V(i, j + 1)});
        }
    }
    return m;
}

inline VdbMesh SphereMesh(const std::array<float, 3> &C, float R, int Rings = 48, int Segments = 96) {
    return RadialMesh(C, Rings, Segments, [R](float, float) { return R; });
}

// A sphere of mean radius R with smooth bumps of about an eighth of it; the bumps fade out at
// the poles, where they would crease the surface.
inline VdbMesh BlobMesh(const std::array<float, 3> &C, float R, int Rings, int Segments) {
    return RadialMesh(C, Rings, Segments, [R](float t, float p) {
        const float Bumps = 0.08f * std::sin(3 * t) * std::cos(4 * p) + 0.05f * std::sin(5 * t + 1.3f) * std::sin(3 * p);
        return R * (1.0f + std::sin(t) * Bumps);
    });
}

// Tube radius r around a circle of radius R in the z = C.z plane.
inline VdbMesh TorusMesh(const std::array<float, 3> &C, float R, float r, int Around = 96, int Tube = 48) {
    const float Pi = 3.14159265358979f;
    VdbMesh m;
    for (int i = 0; i < Around; i++) {
        const float u = 2 * Pi * float(i) / float(Around);
        for (int j = 0; j < Tube; j++) {
            const float v = 2 * Pi * float(j) / float(Tube);
            const float d = R + r * std::cos(v);
            m.Points.push_back({C[0] + d * std::cos(u), C[1] + d * std::sin(u), C[2] + r * std::sin(v)});
        }
    }
    auto V = [&](int i, int j) { return uint32_t((i % Around) * Tube + (j % Tube)); };
    for (int i = 0; i < Around; i++) {
        for (int j = 0; j < Tube; j++) {
            m.Triangles.push_back({V(i, j), V(i + 1, j), V(i + 1, j + 1)});
            m.Triangles.push_back({V(i, j), V(i + 1, j + 1), V(i, j + 1)});
        }
    }
    return m;
}

inline VdbMesh Inverted(VdbMesh m) {
    for (auto &t : m.Triangles) {
        std::swap(t[1], t[2]);
    }
    return m;
}
