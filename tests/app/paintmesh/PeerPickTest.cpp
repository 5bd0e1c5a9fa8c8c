// The frame pick and the closest-point query against independent ray-tracing and geometry
// libraries on larger meshes, with the real camera: a viewer's pick rays under scripted cursors.
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RayQueries.h"
#include "app/render/IRenderSystem.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/paintmesh/TracerScene.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

// Whether the ray meets the triangle within the tolerance band of one of its edges.
bool NearAnEdge(const cVec3 &O, const cVec3 &D, const cVec3 *T) {
    float u = 0, v = 0;
    if (RayTri(O, D, T[0], T[1], T[2], u, v) == 3.4028235e38f) {
        return false;
    }
    return std::fmin(std::fmin(u, v), 1 - u - v) < 0.001f;
}

cVec2 Cursor;

struct PeerPick : ::testing::Test {
    void SetUp() override {
        cPick_Services::ResetAll();
        cPick_Services::Cursor = [] { return Cursor; };
        Viewer.SetLookAtViewProjection(cVec3(5, -1, 7), cVec3(5, 5, 0), 50, comms::cRect(0, 0, 800, 600), 0.1f,
                                       1000);
        comms::cRender::SetViewer(&Viewer);
        SavedVP = InitVP;
        InitVP = Rct{0, 0, 800, 600};
        PolyMesh::GeoChanged = true;
    }
    void TearDown() override {
        comms::cRender::s_Viewer = nullptr;
        InitVP = SavedVP;
        cPick_Services::ResetAll();
        PolyMesh::GeoChanged = false;
    }
    comms::cViewer Viewer;
    Rct SavedVP{};
};

} // namespace

// 1,000 camera rays on 2,000,000 triangles: the cell walk finds the face the ray tracer finds,
// at the same distance; where only one of them hits (or they pick neighbours), the ray passes
// within the tolerance band of an edge.
TEST_F(PeerPick, FramePickMatchesTheRayTracer) {
    PolyMesh m;
    meshbuild::HeightGrid(m, 1000, 1000, 10, 0.3f);
    m.PutFacesInCells();
    const std::vector<cVec3> T = meshbuild::FanTriangles(m);
    ASSERT_EQ(T.size(), 3u * 2000000u);

    const meshbuild::TracerScene Scene(T);

    std::mt19937 Rng(11);
    std::uniform_int_distribution<int> X(0, 799), Y(0, 599);
    int Both = 0, Edges = 0, Neither = 0;
    for (int k = 0; k < 1000; k++) {
        Cursor = cVec2(float(X(Rng)), float(Y(Rng)));
        const SurfacePick p = m.Pick();
        cVec3 O, D;
        cPick_Services::GetPickRay(Cursor, O, D);

        const RTCRayHit r = Scene.Trace(O, D);
        const bool Theirs = r.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        const int TheirFace = Theirs ? int(r.hit.primID / 2) : -1;
        SCOPED_TRACE(::testing::Message() << "cursor " << Cursor.x << ", " << Cursor.y);

        if (p.Hit && Theirs && p.Face == TheirFace) {
            Both++;
            const float t = cVec3::Dot(p.Point - O, D);
            EXPECT_NEAR(t, r.ray.tfar, 1e-4f * r.ray.tfar);
            continue;
        }
        if (!p.Hit && !Theirs) {
            Neither++;
            continue;
        }
        Edges++;
        if (p.Hit) {
            const cVec3 *Mine = &T[6 * size_t(p.Face)];
            EXPECT_TRUE(NearAnEdge(O, D, Mine) || NearAnEdge(O, D, Mine + 3)) << "our face " << p.Face;
        }
        if (Theirs) {
            EXPECT_LT(std::fmin(std::fmin(r.hit.u, r.hit.v), 1 - r.hit.u - r.hit.v), 0.001f) << "their face " << TheirFace;
        }
    }
    EXPECT_GT(Both, 700) << "most rays meet the mesh away from edges; " << Edges << " near edges, " << Neither
                         << " past the mesh";
    EXPECT_LT(Edges, 20);
}

// 1,000 query points around a bumpy mesh: the indexed closest point is the linear scan's,
// bit for bit, and within 1e-5 of an independent tree's.
TEST_F(PeerPick, ClosestPointMatchesTheGeometryLibrary) {
    using K = CGAL::Simple_cartesian<double>;
    using Tri = K::Triangle_3;
    using Prim = CGAL::AABB_triangle_primitive<K, std::vector<Tri>::iterator>;
    using Tree = CGAL::AABB_tree<CGAL::AABB_traits<K, Prim>>;

    PolyMesh m;
    meshbuild::HeightGrid(m, 100, 100, 10, 1.5f);
    m.ModelScale = 1.7f;
    const std::vector<cVec3> T = meshbuild::FanTriangles(m);
    std::vector<Tri> Tris;
    auto P3 = [](const cVec3 &v) { return K::Point_3(v.x, v.y, v.z); };
    for (size_t i = 0; i < T.size(); i += 3) {
        Tris.emplace_back(P3(T[i]), P3(T[i + 1]), P3(T[i + 2]));
    }
    Tree Ref(Tris.begin(), Tris.end());
    Ref.accelerate_distance_queries();

    std::mt19937 Rng(5);
    std::uniform_real_distribution<float> U(-5, 22);
    for (int k = 0; k < 1000; k++) {
        cVec3 p(U(Rng), U(Rng), U(Rng) - 8.5f), q = p;
        const K::Point_3 Query = P3(p);
        const double Want = std::sqrt(CGAL::squared_distance(Query, Ref.closest_point(Query)));
        const float d = m.FindClosestPointOnMesh(p);
        ASSERT_EQ(d, m.FindClosestPointOnMeshLinear(q)) << k;
        ASSERT_EQ(p, q) << k;
        EXPECT_NEAR(d, Want, 1e-5) << k;
    }
}
