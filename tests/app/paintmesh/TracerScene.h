// A mesh's fan triangles in a ray tracer's scene, for comparing picks with an independent
// ray query (tests and benchmarks only).
#pragma once

#include "app/paintmesh/PolyMesh.h"

#include <embree3/rtcore.h>

#include <cmath>
#include <vector>

namespace meshbuild {

// The fan triangles (c0, c(k-1), ck) of every face in order, world units, three points each.
inline std::vector<comms::cVec3> FanTriangles(PolyMesh &m) {
    std::vector<comms::cVec3> Out;
    for (int f = 0; f < m.Faces.Count(); f++) {
        std::vector<comms::cVec3> c;
        unsigned int First = 0;
        hash_context h;
        m.FaceCorners.start_scan(unsigned(f), h);
        while (const unsigned int *e = m.FaceCorners.next(h)) {
            if (!c.empty() && *e == First) {
                continue; // the closing entry
            }
            if (c.empty()) {
                First = *e;
            }
            c.push_back(m.Positions[int(m.Corners[int(*e)].PosIndex)].Pos * m.ModelScale);
        }
        for (size_t k = 2; k < c.size(); k++) {
            Out.insert(Out.end(), {c[0], c[k - 1], c[k]});
        }
    }
    return Out;
}

class TracerScene {
public:
    explicit TracerScene(const std::vector<comms::cVec3> &T) {
        Dev = rtcNewDevice(nullptr);
        Scene = rtcNewScene(Dev);
        RTCGeometry G = rtcNewGeometry(Dev, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto *V = static_cast<float *>(
            rtcSetNewGeometryBuffer(G, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), T.size()));
        auto *I = static_cast<unsigned *>(rtcSetNewGeometryBuffer(G, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                   3 * sizeof(unsigned), T.size() / 3));
        for (size_t i = 0; i < T.size(); i++) {
            V[3 * i] = T[i].x;
            V[3 * i + 1] = T[i].y;
            V[3 * i + 2] = T[i].z;
            I[i] = unsigned(i);
        }
        rtcCommitGeometry(G);
        rtcAttachGeometry(Scene, G);
        rtcReleaseGeometry(G);
        rtcCommitScene(Scene);
    }
    ~TracerScene() {
        rtcReleaseScene(Scene);
        rtcReleaseDevice(Dev);
    }
    TracerScene(const TracerScene &) = delete;
    TracerScene &operator=(const TracerScene &) = delete;

    // The nearest hit between Near and Far along the ray; hit.geomID is RTC_INVALID_GEOMETRY_ID
    // on a miss, ray.tfar the distance otherwise.
    RTCRayHit Trace(const comms::cVec3 &O, const comms::cVec3 &D, float Near = 0, float Far = INFINITY) const {
        RTCIntersectContext Ctx;
        rtcInitIntersectContext(&Ctx);
        RTCRayHit r{};
        r.ray.org_x = O.x;
        r.ray.org_y = O.y;
        r.ray.org_z = O.z;
        r.ray.dir_x = D.x;
        r.ray.dir_y = D.y;
        r.ray.dir_z = D.z;
        r.ray.tnear = Near;
        r.ray.tfar = Far;
        r.ray.mask = ~0u;
        r.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(Scene, &Ctx, &r);
        return r;
    }

private:
    RTCDevice Dev;
    RTCScene Scene;
};

} // namespace meshbuild
