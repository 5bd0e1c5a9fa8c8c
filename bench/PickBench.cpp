// Picking, projection and closest points on a 2,000,000-triangle mesh against a ray tracer's
// single-ray query and a geometry library's AABB tree on the same triangles. Index builds
// happen before the timed loops. The ratios matter: at most 3x the peer's time per ray or query.
#include "app/paintmesh/CellRays.h"
#include "app/paintmesh/PickServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/app/paintmesh/TracerScene.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using comms::cVec2;
using comms::cVec3;

namespace {

using K = CGAL::Simple_cartesian<double>;
using Tri = K::Triangle_3;
using Prim = CGAL::AABB_triangle_primitive<K, std::vector<Tri>::iterator>;
using Tree = CGAL::AABB_tree<CGAL::AABB_traits<K, Prim>>;

cVec2 Cursor;

// The bumpy 1000 x 1000 quad grid, its cells, scan grid and triangle tree, the ray tracer's
// scene and the camera, all built once.
struct World {
    PolyMesh Mesh;
    std::vector<cVec3> T; // fan triangles, three points each
    meshbuild::TracerScene *Scene = nullptr;
    comms::cViewer Viewer;
    std::vector<cVec2> Cursors;
    std::vector<Tri> Tris;
    Tree *Ref = nullptr;

    World() {
        meshbuild::HeightGrid(Mesh, 1000, 1000, 10, 0.3f);
        Mesh.PutFacesInCells();
        Mesh.CreateOcScan();
        T = meshbuild::FanTriangles(Mesh);
        Scene = new meshbuild::TracerScene(T);

        Viewer.SetLookAtViewProjection(cVec3(5, -6, 8), cVec3(5, 5, 0), 60, comms::cRect(0, 0, 800, 600), 0.1f, 1000);
        comms::cRender::SetViewer(&Viewer);
        InitVP = Rct{0, 0, 800, 600};
        cPick_Services::Cursor = [] { return Cursor; };
        PolyMesh::GeoChanged = true;
        Mesh.Pick(); // refreshes the cell boxes once
        Mesh.Pick(); // the same geometry asked again: builds the triangle tree
        std::mt19937 Rng(11);
        std::uniform_int_distribution<int> X(0, 799), Y(0, 599);
        for (int k = 0; k < 1000; k++) {
            Cursors.emplace_back(float(X(Rng)), float(Y(Rng)));
        }

        auto P3 = [](const cVec3 &v) { return K::Point_3(v.x, v.y, v.z); };
        for (size_t i = 0; i < T.size(); i += 3) {
            Tris.emplace_back(P3(T[i]), P3(T[i + 1]), P3(T[i + 2]));
        }
        Ref = new Tree(Tris.begin(), Tris.end());
        Ref->accelerate_distance_queries();
        cVec3 Warm(1, 1, 1);
        Mesh.FindClosestPointOnMesh(Warm); // builds the triangle tree
    }
};

World &TheWorld() {
    static World *w = new World; // kept to the end of the run
    return *w;
}

void BM_FramePick(benchmark::State &State) {
    World &w = TheWorld();
    for (auto _ : State) {
        for (const cVec2 &c : w.Cursors) {
            Cursor = c;
            benchmark::DoNotOptimize(w.Mesh.Pick());
        }
    }
    State.SetItemsProcessed(State.iterations() * int64_t(w.Cursors.size()));
}

// The cursors whose ray meets the mesh (Hits) or misses it, as the ray tracer answers, with
// their rays: about a quarter of the frame's cursors meet it, and the two kinds cost very
// differently. Picked apart, a hit never follows a miss, so the second ray a pick makes when it
// enters the surface is not in these times.
struct CursorSplit {
    std::vector<cVec2> Cursors;
    std::vector<std::pair<cVec3, cVec3>> Rays;
};

const CursorSplit &SplitOf(bool Hits) {
    static const CursorSplit *Split = [] {
        World &w = TheWorld();
        auto *s = new CursorSplit[2]; // kept to the end of the run
        for (const cVec2 &c : w.Cursors) {
            cVec3 O, D;
            cPick_Services::GetPickRay(c, O, D);
            CursorSplit &To = s[w.Scene->Trace(O, D).hit.geomID != RTC_INVALID_GEOMETRY_ID ? 1 : 0];
            To.Cursors.push_back(c);
            To.Rays.emplace_back(O, D);
        }
        return s;
    }();
    return Split[Hits ? 1 : 0];
}

void FramePickSplit(benchmark::State &State, bool Hits) {
    World &w = TheWorld();
    const CursorSplit &s = SplitOf(Hits);
    for (auto _ : State) {
        for (const cVec2 &c : s.Cursors) {
            Cursor = c;
            benchmark::DoNotOptimize(w.Mesh.Pick());
        }
    }
    State.SetItemsProcessed(State.iterations() * int64_t(s.Cursors.size()));
}

void FramePickSplitRayTracer(benchmark::State &State, bool Hits) {
    World &w = TheWorld();
    const CursorSplit &s = SplitOf(Hits);
    for (auto _ : State) {
        for (const auto &r : s.Rays) {
            benchmark::DoNotOptimize(w.Scene->Trace(r.first, r.second).ray.tfar);
        }
    }
    State.SetItemsProcessed(State.iterations() * int64_t(s.Rays.size()));
}

void BM_FramePickHits(benchmark::State &State) { FramePickSplit(State, true); }
void BM_FramePickHitsRayTracer(benchmark::State &State) { FramePickSplitRayTracer(State, true); }
void BM_FramePickMisses(benchmark::State &State) { FramePickSplit(State, false); }
void BM_FramePickMissesRayTracer(benchmark::State &State) { FramePickSplitRayTracer(State, false); }

void BM_FramePickNarrowBoxes(benchmark::State &State) {
    World &w = TheWorld();
    AllowWidePickBoxes(false);
    for (auto _ : State) {
        for (const cVec2 &c : w.Cursors) {
            Cursor = c;
            benchmark::DoNotOptimize(w.Mesh.Pick());
        }
    }
    AllowWidePickBoxes(true);
    State.SetItemsProcessed(State.iterations() * int64_t(w.Cursors.size()));
}

void BM_FramePickRayTracer(benchmark::State &State) {
    World &w = TheWorld();
    std::vector<std::pair<cVec3, cVec3>> Rays;
    for (const cVec2 &c : w.Cursors) {
        cVec3 O, D;
        cPick_Services::GetPickRay(c, O, D);
        Rays.emplace_back(O, D);
    }
    for (auto _ : State) {
        for (const auto &r : Rays) {
            benchmark::DoNotOptimize(w.Scene->Trace(r.first, r.second).ray.tfar);
        }
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Rays.size()));
}

// 1,000,000 points just above the surface, projected straight down.
std::vector<cVec3> &Drops() {
    static std::vector<cVec3> P = [] {
        std::vector<cVec3> v;
        std::mt19937 Rng(7);
        std::uniform_real_distribution<float> U(0.01f, 9.99f);
        for (int i = 0; i < 1000000; i++) {
            const float x = U(Rng), y = U(Rng);
            v.emplace_back(x, y, 0.3f * std::sin(1.3f * x) * std::cos(0.9f * y) + 0.05f);
        }
        return v;
    }();
    return P;
}

void BM_PutPointOnSurface(benchmark::State &State) {
    World &w = TheWorld();
    const std::vector<cVec3> &P = Drops();
    for (auto _ : State) {
        for (const cVec3 &p : P) {
            unsigned int f = 0;
            benchmark::DoNotOptimize(w.Mesh.PutPointOnSurface(p, cVec3(0, 0, -1), f, nullptr, false, false, false));
        }
    }
    State.SetItemsProcessed(State.iterations() * int64_t(P.size()));
}

// The same segment the projection scans: 20 units either side of the point.
void BM_PutPointOnSurfaceRayTracer(benchmark::State &State) {
    World &w = TheWorld();
    const std::vector<cVec3> &P = Drops();
    for (auto _ : State) {
        for (const cVec3 &p : P) {
            benchmark::DoNotOptimize(w.Scene->Trace(p + cVec3(0, 0, 20), cVec3(0, 0, -1), 0, 40).ray.tfar);
        }
    }
    State.SetItemsProcessed(State.iterations() * int64_t(P.size()));
}

std::vector<cVec3> &Queries() {
    static std::vector<cVec3> Q = [] {
        std::vector<cVec3> v;
        std::mt19937 Rng(5);
        std::uniform_real_distribution<float> U(-1, 11);
        for (int i = 0; i < 10000; i++) {
            v.emplace_back(U(Rng), U(Rng), U(Rng) * 0.2f - 1);
        }
        return v;
    }();
    return Q;
}

void BM_ClosestPoint(benchmark::State &State) {
    World &w = TheWorld();
    for (auto _ : State) {
        for (const cVec3 &q : Queries()) {
            cVec3 p = q;
            benchmark::DoNotOptimize(w.Mesh.FindClosestPointOnMesh(p));
        }
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Queries().size()));
}

void BM_ClosestPointGeometryLibrary(benchmark::State &State) {
    World &w = TheWorld();
    for (auto _ : State) {
        for (const cVec3 &q : Queries()) {
            benchmark::DoNotOptimize(w.Ref->closest_point(K::Point_3(q.x, q.y, q.z)));
        }
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Queries().size()));
}

// The pick tree's rebuild after a geometry change: the walk answers the first query of the new
// geometry and the second builds the tree.
void BM_PickTreeBuild(benchmark::State &State) {
    World &w = TheWorld();
    for (auto _ : State) {
        PolyMesh::GeoStamp++;
        benchmark::DoNotOptimize(NearestCellHit(w.Mesh, cVec3(5, 5, 20), cVec3(0, 0, -1), false));
        benchmark::DoNotOptimize(NearestCellHit(w.Mesh, cVec3(5, 5, 20), cVec3(0, 0, -1), false));
    }
}

} // namespace

BENCHMARK(BM_FramePick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePickNarrowBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePickRayTracer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramePickHits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePickHitsRayTracer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePickMisses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePickMissesRayTracer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PutPointOnSurface)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PutPointOnSurfaceRayTracer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClosestPoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosestPointGeometryLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickTreeBuild)->Unit(benchmark::kMillisecond)->Iterations(5);
