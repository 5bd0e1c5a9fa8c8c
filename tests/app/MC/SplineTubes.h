// Curve sets whose tubes the voxel tests and benches merge, and the tube meshes as the
// triangle lists OpenVDB's mesh conversion takes.
#pragma once

#include "app/MC/prims/SplineBox.h"
#include "excomms/cMeshConatainer.h"
#include "tests/support/vdb/VdbGrid.h"

#include <array>
#include <cstdint>
#include <vector>

// A curve through Pts in Box, each point of radius r; the curve's index.
inline int AddTubeCurve(SplineBox &Box, const std::vector<comms::cVec3> &Pts, float r, bool Closed = false) {
    const int i = Box.AddCurve();
    SplineCurve &c = *Box.Curves[i];
    for (const comms::cVec3 &p : Pts) {
        VertAttrib a;
        a.PointIndex = uint16_t(Box.AddPoint(p, comms::cVec3(r, r, r)));
        c.Attribs.Add(a);
    }
    c.Closed = Closed;
    return i;
}

// The polygons of m fanned into triangles.
inline VdbMesh TubeTriangles(const comms::cMeshConatainer &m) {
    VdbMesh v;
    for (int i = 0; i < m.Positions.Count(); i++) {
        v.Points.push_back({m.Positions[i].x, m.Positions[i].y, m.Positions[i].z});
    }
    for (int i = 0; i < m.Polys.Count();) {
        const int n = m.Polys[i][0];
        for (int k = 2; k < n; k++) {
            v.Triangles.push_back({uint32_t(m.Polys[i + 1][0]), uint32_t(m.Polys[i + k][0]),
                                   uint32_t(m.Polys[i + k + 1][0])});
        }
        i += n + 1;
    }
    return v;
}
