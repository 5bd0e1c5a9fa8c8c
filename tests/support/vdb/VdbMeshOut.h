// volumeToMesh output as a VdbMesh (quads split in two); for the support sources only, which
// include OpenVDB's headers.
#pragma once

#include "tests/support/vdb/VdbGrid.h"

#include <openvdb/openvdb.h>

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
