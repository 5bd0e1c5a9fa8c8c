// Welded triangle meshes made directly in a triangulation context, for the half-edge tests.
#pragma once

#include "app/MC/voxel/TriangulationContext.h"
#include "excomms/cMeshConatainer.h"

#include <cmath>
#include <initializer_list>

inline void AddTris(TriangulationContext &tc, std::initializer_list<int> Corners) {
    for (int c : Corners) {
        tc.Tris.Add(c);
    }
}

// A closed torus of Around x Tube quads (2 x Around x Tube triangles), wound outwards, with a
// small ripple so that costs differ.
inline void TorusTC(TriangulationContext &tc, int Around, int Tube, float R = 100, float r = 30) {
    const float Pi = 3.14159265358979f;
    for (int i = 0; i < Around; i++) {
        for (int j = 0; j < Tube; j++) {
            const float u = 2 * Pi * float(i) / float(Around), v = 2 * Pi * float(j) / float(Tube);
            const float rr = r * (1 + 0.05f * std::sin(7 * u) * std::sin(5 * v));
            tc.Points.Add(comms::cVec3((R + rr * std::cos(v)) * std::cos(u), (R + rr * std::cos(v)) * std::sin(u),
                                       rr * std::sin(v)));
        }
    }
    auto V = [&](int i, int j) { return (i % Around) * Tube + (j % Tube); };
    for (int i = 0; i < Around; i++) {
        for (int j = 0; j < Tube; j++) {
            AddTris(tc, {V(i, j), V(i + 1, j), V(i + 1, j + 1), V(i, j), V(i + 1, j + 1), V(i, j + 1)});
        }
    }
}

// An open N x N grid of quads in the z = 0 plane, wound towards +z.
inline void GridTC(TriangulationContext &tc, int N) {
    for (int j = 0; j <= N; j++) {
        for (int i = 0; i <= N; i++) {
            tc.Points.Add(comms::cVec3(float(i), float(j), 0));
        }
    }
    auto V = [&](int i, int j) { return j * (N + 1) + i; };
    for (int j = 0; j < N; j++) {
        for (int i = 0; i < N; i++) {
            AddTris(tc, {V(i, j), V(i + 1, j), V(i + 1, j + 1), V(i, j), V(i + 1, j + 1), V(i, j + 1)});
        }
    }
}

// A closed double cone: a ring of points around vertex 0 (in the z = 0 plane, wound towards
// +z), closed below by a fan around vertex 1 at z = -1. Ring point k is vertex 2 + k.
inline void PillowTC(TriangulationContext &tc, const comms::cVec3 *Ring, int n) {
    tc.Points.Add(comms::cVec3(0, 0, 0));
    tc.Points.Add(comms::cVec3(0, 0, -1));
    for (int k = 0; k < n; k++) {
        tc.Points.Add(Ring[k]);
    }
    for (int k = 0; k < n; k++) {
        AddTris(tc, {0, 2 + k, 2 + (k + 1) % n, 1, 2 + (k + 1) % n, 2 + k});
    }
}

// Every polygon of Out is a triangle whose corners name existing positions and no texture
// coordinate or normal.
inline bool TrianglesValid(const comms::cMeshConatainer &Out) {
    for (int h = 0; h < Out.Polys.Count(); h += 4) {
        if (Out.Polys[h][0] != 3 || h + 3 >= Out.Polys.Count()) {
            return false;
        }
        for (int k = 1; k <= 3; k++) {
            const auto &c = Out.Polys[h + k];
            if (c[0] < 0 || c[0] >= Out.Positions.Count() || c[1] != -1 || c[2] != -1) {
                return false;
            }
        }
    }
    return true;
}
