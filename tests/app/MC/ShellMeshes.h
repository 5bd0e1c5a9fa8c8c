// Open sheets and closed meshes for the shell-merge tests and benchmark: height-field grids of
// quads facing +z, triangle meshes as interchange containers, and counts of inside samples.
#pragma once

#include "app/MC/voxel/VolumeObject.h"
#include "excomms/cMeshConatainer.h"
#include "tests/support/vdb/VdbGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

// Appends a grid of Nx x Ny quads from (x0, y0) with spacing Step at height z(x, y) as object
// Name (none for a null name: the polygons then name object 0 of an empty list). Quads run
// counter-clockwise seen from +z. Returns the index of the first new position.
inline int AddSheet(comms::cMeshConatainer &m, const char *Name, float x0, float y0, int Nx, int Ny, float Step,
                    const std::function<float(float, float)> &z) {
    const int Base = m.Positions.Count();
    for (int j = 0; j <= Ny; j++) {
        for (int i = 0; i <= Nx; i++) {
            const float x = x0 + Step * float(i), y = y0 + Step * float(j);
            m.Positions.Add(comms::cVec3(x, y, z(x, y)));
        }
    }
    int Object = 0;
    if (Name != nullptr) {
        comms::cObject o;
        o.Name = Name;
        Object = m.Objects.Count();
        m.Objects.Add(o);
    }
    auto V = [&](int i, int j) { return Base + j * (Nx + 1) + i; };
    for (int j = 0; j < Ny; j++) {
        for (int i = 0; i < Nx; i++) {
            m.Polys.Add(comms::cVec<int, 3>{{4, 0, Object}});
            for (int c : {V(i, j), V(i + 1, j), V(i + 1, j + 1), V(i, j + 1)}) {
                m.Polys.Add(comms::cVec<int, 3>{{c, -1, -1}});
            }
        }
    }
    return Base;
}

// A flat square [lo, hi]^2 at height z as one quad.
inline int AddSquare(comms::cMeshConatainer &m, const char *Name, float lo, float hi, float z) {
    return AddSheet(m, Name, lo, lo, 1, 1, hi - lo, [z](float, float) { return z; });
}

// Triangles as one unnamed object.
inline void ToContainer(const VdbMesh &In, comms::cMeshConatainer &Out) {
    for (const auto &p : In.Points) {
        Out.Positions.Add(comms::cVec3(p[0], p[1], p[2]));
    }
    for (const auto &t : In.Triangles) {
        Out.Polys.Add(comms::cVec<int, 3>{{3, 0, 0}});
        for (uint32_t c : t) {
            Out.Polys.Add(comms::cVec<int, 3>{{int(c), -1, -1}});
        }
    }
}

// A wavy height field of N x N quads (2 N^2 triangles) with unit spacing from (x0, y0).
inline VdbMesh WavySheet(float x0, float y0, int N, float z0) {
    VdbMesh m;
    for (int j = 0; j <= N; j++) {
        for (int i = 0; i <= N; i++) {
            const float x = x0 + float(i), y = y0 + float(j);
            m.Points.push_back({x, y, z0 + 3.0f * std::sin(x / 9.0f) * std::cos(y / 11.0f)});
        }
    }
    auto V = [N](int i, int j) { return uint32_t(j * (N + 1) + i); };
    for (int j = 0; j < N; j++) {
        for (int i = 0; i < N; i++) {
            m.Triangles.push_back({V(i, j), V(i + 1, j), V(i + 1, j + 1)});
            m.Triangles.push_back({V(i, j), V(i + 1, j + 1), V(i, j + 1)});
        }
    }
    return m;
}

// The inside samples (above half density) of a box of voxels, with their bounds.
struct InsideCount {
    int Count = 0;
    std::array<int, 3> Lo = {1 << 20, 1 << 20, 1 << 20}, Hi = {-(1 << 20), -(1 << 20), -(1 << 20)};
};

inline InsideCount CountInside(VolumeObject &o, const std::array<int, 3> &Lo, const std::array<int, 3> &Hi) {
    InsideCount r;
    VOCellCash Cache;
    for (int z = Lo[2]; z <= Hi[2]; z++) {
        for (int y = Lo[1]; y <= Hi[1]; y++) {
            for (int x = Lo[0]; x <= Hi[0]; x++) {
                if (o.GetPreciseValue(x, y, z, Cache, false) > 32767) {
                    r.Count++;
                    const int p[3] = {x, y, z};
                    for (int a = 0; a < 3; a++) {
                        r.Lo[a] = std::min(r.Lo[a], p[a]);
                        r.Hi[a] = std::max(r.Hi[a], p[a]);
                    }
                }
            }
        }
    }
    return r;
}

inline int SampleAt(VolumeObject &o, int x, int y, int z) {
    VOCellCash Cache;
    return o.GetPreciseValue(x, y, z, Cache, false);
}
