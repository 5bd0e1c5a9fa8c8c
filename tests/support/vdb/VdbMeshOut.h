// Conversions between our test meshes and OpenVDB's types; for the support sources only, which
// include OpenVDB's headers.
#pragma once

#include "tests/support/vdb/VdbGrid.h"

#include <openvdb/openvdb.h>

#include <array>
#include <cstdint>
#include <vector>

inline VdbMesh ToVdbMesh(const std::vector<openvdb::Vec3s> &Points, const std::vector<openvdb::Vec3I> &Tris,
                         const std::vector<openvdb::Vec4I> &Quads) {
    VdbMesh m;
    m.Quads = Quads.size();
    for (const openvdb::Vec3s &p : Points) {
        m.Points.push_back({p.x(), p.y(), p.z()});
    }
    for (const openvdb::Vec3I &t : Tris) {
        m.Triangles.push_back({t.x(), t.y(), t.z()});
    }
    for (const openvdb::Vec4I &q : Quads) {
        m.Triangles.push_back({q.x(), q.y(), q.z()});
        m.Triangles.push_back({q.x(), q.z(), q.w()});
    }
    return m;
}

// A point/triangle soup in OpenVDB's vector types, for meshToVolume and its relatives.
inline void ToVdbSoup(const std::vector<std::array<float, 3>> &Points, const std::vector<std::array<uint32_t, 3>> &Tris,
                      std::vector<openvdb::Vec3s> &P, std::vector<openvdb::Vec3I> &T) {
    P.clear();
    P.reserve(Points.size());
    for (const auto &p : Points) {
        P.emplace_back(p[0], p[1], p[2]);
    }
    T.clear();
    T.reserve(Tris.size());
    for (const auto &t : Tris) {
        T.emplace_back(t[0], t[1], t[2]);
    }
}
