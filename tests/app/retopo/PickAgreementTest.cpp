// The pick's face stage against an independent ray tracer (Embree) on the same fan triangles:
// random rays over a sphere, a quad torus and a lumpy blob of a million faces. Rays that end
// within RayTri's band of an edge are counted apart: there two triangles claim them.
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/RayQueries.h"
#include "app/retopo/ClusteredMesh.h"
#include "tests/app/paintmesh/TracerScene.h"
#include "tests/app/retopo/PickFixture.h"
#include "tests/app/retopo/Shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using comms::cVec3;
using namespace retopotest;

namespace {

cVec3 RayOrigin, RayDir;

class PickAgreement : public PickView {
protected:
    void SetUp() override {
        PickView::SetUp();
        cPick_Services::GetPickRay = [](const comms::cVec2 &, cVec3 &O, cVec3 &D) {
            O = RayOrigin;
            D = RayDir;
        };
    }
    ClusteredMesh m;
};

// The fan triangles in face order, and the face of each.
std::vector<cVec3> Fans(const Shape &S, std::vector<int> &FaceOf) {
    std::vector<cVec3> T;
    for (size_t f = 0; f < S.F.size(); f++) {
        const auto &l = S.F[f];
        for (size_t k = 2; k < l.size(); k++) {
            T.insert(T.end(), {S.P[l[0]], S.P[l[k - 1]], S.P[l[k]]});
            FaceOf.push_back(int(f));
        }
    }
    return T;
}

// Whether the nearest of Face's fan triangles along the ray is met at T, outside the triangle
// but within RayTri's band.
bool HitInBandOnly(const Shape &S, int Face, float T) {
    const auto &l = S.F[size_t(Face)];
    float Best = 3.4e38f, Inside = 1;
    for (size_t k = 2; k < l.size(); k++) {
        float u, v;
        const float t = RayTri(RayOrigin, RayDir, S.P[l[0]], S.P[l[k - 1]], S.P[l[k]], u, v);
        if (t > 0 && t < Best) {
            Best = t;
            Inside = std::min({u, v, 1 - u - v});
        }
    }
    return std::fabs(Best - T) < 1e-5f && Inside < 0 && Inside >= -0.0011f;
}

TEST_F(PickAgreement, FaceStageMatchesARayTracer) {
    struct Row {
        const char *Name;
        Shape S;
    };
    Row Rows[] = {{"sphere", Sphere(64, 32)}, {"torus", Torus(96, 48)}, {"blob", Blob(409, 0.02f, 7)}};
    std::mt19937 R(219);
    std::uniform_real_distribution<float> U(-1.0f, 1.0f);
    for (Row &r : Rows) {
        Load(m, r.S);
        std::vector<int> FaceOf;
        const std::vector<cVec3> T = Fans(r.S, FaceOf);
        const meshbuild::TracerScene Tracer(T);
        // Built once; as after a frame's draw, nothing marks the mesh changed while it is picked.
        m.Pick(0, 0, false, false, true, false, ~0u);
        m.MeshChanged = false;
        int Hits = 0, Misses = 0, NearEdge = 0, InBand = 0;
        const int Rays = 100000 / 3 + 1;
        for (int k = 0; k < Rays; k++) {
            // From a sphere of radius 3 towards a point of the box [-1.2, 1.2]^3.
            cVec3 From(U(R), U(R), U(R)), To(U(R), U(R), U(R));
            From.Normalize();
            RayOrigin = From * 3.0f;
            RayDir = cVec3::Normalize(To * 1.2f - RayOrigin);
            const RTCRayHit h = Tracer.Trace(RayOrigin, RayDir);
            const PickResult p = m.Pick(0, 0, false, false, true, false, ~0u);
            // RayTri also takes hits up to 0.001 beyond a triangle's edges: a triangle in front
            // whose band the ray crosses wins, as in a scan of every face. Every disagreement
            // must be such a win, met outside the triangle itself.
            const float Ours = cVec3::Dot(p.Point - RayOrigin, RayDir);
            if (h.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
                Misses++;
                if (p.Face != -1) {
                    EXPECT_TRUE(HitInBandOnly(r.S, p.Face, Ours)) << r.Name << " ray " << k;
                    InBand++;
                }
                continue;
            }
            Hits++;
            ASSERT_NE(p.Face, -1) << r.Name << " ray " << k;
            const float w = 1.0f - h.hit.u - h.hit.v;
            const cVec3 *t = &T[3 * size_t(h.hit.primID)];
            // A ray grazing its triangle (within 3 degrees) gets barycentrics of less precision
            // from RayTri, and its point a wider tolerance.
            const float Cos = std::fabs(cVec3::Dot(cVec3::Normalize(cVec3::Cross(t[1] - t[0], t[2] - t[0])), RayDir));
            const float Tol = 1e-5f * std::max(1.0f, 0.05f / Cos);
            // Never behind the nearest hit: no triangle in front was passed over.
            EXPECT_LE(Ours, h.ray.tfar + Tol) << r.Name << " ray " << k;
            const float Edge =
                std::min({(t[1] - t[0]).Length(), (t[2] - t[1]).Length(), (t[0] - t[2]).Length()});
            if (std::min({h.hit.u, h.hit.v, w}) * Edge < 1e-6f) {
                NearEdge++;
                continue;
            }
            const cVec3 At = RayOrigin + RayDir * h.ray.tfar;
            if (p.Face != FaceOf[h.hit.primID] || !((p.Point - At).Length() < Tol)) {
                EXPECT_TRUE(HitInBandOnly(r.S, p.Face, Ours)) << r.Name << " ray " << k;
                InBand++;
            }
        }
        std::printf("%s: %d faces, %d hits, %d misses, %d within 1e-6 of an edge, %d won in a band\n", r.Name,
                    int(r.S.F.size()), Hits, Misses, NearEdge, InBand);
        EXPECT_GT(Hits, Rays / 2) << r.Name;
        EXPECT_LT(NearEdge + InBand, Hits / 100) << r.Name;
    }
}

} // namespace
