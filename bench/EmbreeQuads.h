// The ray tracer's copy of a paint mesh for the benches that hold our queries against it: one
// quad geometry of the mesh's positions, a triangle repeating its first corner. Built and
// committed before any timed loop.
#pragma once

#include "app/paintmesh/PolyMesh.h"

#include <embree3/rtcore.h>

#include <vector>

namespace benchembree {

// The position indices of face f's corners in order, without the closing repeat.
inline std::vector<unsigned> FaceCorners(PolyMesh &m, int f) {
    std::vector<unsigned> v;
    hash_context h;
    m.FaceCorners.start_scan(unsigned(f), h);
    while (const unsigned *e = m.FaceCorners.next(h)) {
        v.push_back(m.Corners[int(*e)].PosIndex);
    }
    v.pop_back();
    return v;
}

// A committed scene of the mesh's faces on Device; the caller releases it.
inline RTCScene QuadScene(RTCDevice Device, PolyMesh &m) {
    RTCScene Scene = rtcNewScene(Device);
    RTCGeometry g = rtcNewGeometry(Device, RTC_GEOMETRY_TYPE_QUAD);
    auto *V = static_cast<float *>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                           3 * sizeof(float), size_t(m.Positions.Count())));
    for (int p = 0; p < m.Positions.Count(); p++) {
        V[3 * p] = m.Positions[p].Pos.x;
        V[3 * p + 1] = m.Positions[p].Pos.y;
        V[3 * p + 2] = m.Positions[p].Pos.z;
    }
    auto *I = static_cast<unsigned *>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT4,
                                                              4 * sizeof(unsigned), size_t(m.Faces.Count())));
    for (int f = 0; f < m.Faces.Count(); f++) {
        const std::vector<unsigned> v = FaceCorners(m, f);
        for (size_t k = 0; k < 4; k++) {
            I[4 * f + int(k)] = v[k < v.size() ? k : 0];
        }
    }
    rtcCommitGeometry(g);
    rtcAttachGeometry(Scene, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(Scene);
    return Scene;
}

} // namespace benchembree
