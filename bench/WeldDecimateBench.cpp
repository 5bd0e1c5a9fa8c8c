// The welded surface of voxel objects and its decimation against the peers, in one run:
// - welding the cell meshes of a sphere of about 5,000,000 triangles (VolumeObject::
//   PerformGlobalTriangulation) against OpenVDB's volumeToMesh (adaptivity 0) of the same grid;
// - decimating a welded sphere of about 2,000,000 triangles to 200,000 (CreateFromTC and
//   CollapsePercent) against meshoptimizer's meshopt_simplify to the same count, and against
//   volumeToMesh with the adaptivity that yields about 200,000 polygons;
// - the quality of both decimations as counters: the two-sided Hausdorff distance to the input
//   (CGAL, sampled) and the open edges left.
// - the triangulation context's own reducer on the same sphere (CollapsePercent2, sampling on
//   every hardware thread, and CollapsePercent through the half-edge mesh) to 200,000, against
//   the same two peers, with its quality as counters: the two-sided Hausdorff distance against
//   meshoptimizer's at the same count, and the farthest kept vertex from volumeToMesh's surface.
// The weld reports a digest of the whole context (ContextDigest) to compare builds.
// Compare Ours/Vdb and Ours/Meshopt times of each group. The weld and decimation pairs also
// report the CPU time of all threads: on a busy machine it is steadier than the wall time.
#include "app/MC/voxel/HalfEdgeMesh.h"
#include "app/MC/voxel/TriangulationContext.h"
#include "app/MC/voxel/VolumeObject.h"
#include "bench/VoxelSphere.h"
#include "tests/app/MC/ContextDigest.h"
#include "tests/app/MC/CgalSurface.h"
#include "tests/app/MC/MeshDistance.h"
#include "tests/support/vdb/VdbGrid.h"

#include <CGAL/Polygon_mesh_processing/distance.h>
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {
constexpr float WeldRadius = 364.3f;
constexpr float DecimateRadius = 230.3f;
constexpr size_t TargetTris = 200000;

struct Scene {
    VolumeObject Obj;
    VdbGrid Grid;
    VoxCellList Surface;
    TriangulationContext Welded;
    double Adaptivity = 0;  // of volumeToMesh for about TargetTris polygons
};

Scene *Make(float R, bool FindAdaptivity) {
    Scene *s = new Scene;
    BuildVoxelSphere(R, s->Obj, s->Grid, s->Surface);
    s->Obj.Perform_MT_Operation(s->Surface, &VolumeObject::RemeshCell);
    s->Obj.PerformGlobalTriangulation(s->Welded);
    s->Grid.PrepareMeshing();
    if (FindAdaptivity) {
        double Lo = 0, Hi = 1;
        for (int i = 0; i < 20; i++) {
            const double Mid = (Lo + Hi) / 2;
            (s->Grid.MeshPreparedAdaptive(Mid) > TargetTris ? Lo : Hi) = Mid;
        }
        s->Adaptivity = (Lo + Hi) / 2;
    }
    return s;
}

Scene &WeldScene() {
    static Scene *s = Make(WeldRadius, false);
    return *s;
}

Scene &DecimateScene() {
    static Scene *s = Make(DecimateRadius, true);
    return *s;
}

float Fraction(const TriangulationContext &tc) { return 1.0f - float(TargetTris) / float(tc.TriCount()); }

void BM_WeldOurs(benchmark::State &State) {
    Scene &s = WeldScene();
    TriangulationContext tc;
    for (auto _ : State) {
        s.Obj.PerformGlobalTriangulation(tc);
    }
    State.counters["triangles"] = tc.TriCount();
    State.counters["vertices"] = tc.Points.Count();
    // Cut to 48 bits (exact in a counter): equal hashes mean the same numbering and storage.
    State.counters["context_hash"] = double(ContextDigest(tc) & ((uint64_t(1) << 48) - 1));
}

void BM_WeldVdb(benchmark::State &State) {
    Scene &s = WeldScene();
    size_t Tris = 0;
    for (auto _ : State) {
        Tris = s.Grid.MeshPrepared(false);
        benchmark::DoNotOptimize(Tris);
    }
    State.counters["triangles"] = double(Tris);
}

// FNV-1a of every surviving triangle's number and corners, cut to 48 bits (exact in a counter):
// equal hashes mean the same collapses.
double CornerHash(HalfEdgeMesh &m) {
    uint64_t h = 14695981039346656037ull;
    auto Mix = [&](int x) {
        h ^= uint32_t(x);
        h *= 1099511628211ull;
    };
    for (int t = 0; t < m.Faces.Count(); t++) {
        if (const heEdge *e = m.Faces[t].first) {
            Mix(t);
            Mix(e->origin->index);
            Mix(e->next->origin->index);
            Mix(e->next->next->origin->index);
        }
    }
    return double(h & ((uint64_t(1) << 48) - 1));
}

void BM_DecimateOurs(benchmark::State &State) {
    Scene &s = DecimateScene();
    int Left = 0;
    double Hash = 0;
    for (auto _ : State) {
        HalfEdgeMesh m;
        m.CreateFromTC(s.Welded);
        float Reduction = Fraction(s.Welded);
        m.CollapsePercent(Reduction, false);
        State.PauseTiming();
        Left = m.AliveTriangles();
        Hash = CornerHash(m);
        State.ResumeTiming();
    }
    State.counters["from"] = s.Welded.TriCount();
    State.counters["triangles"] = Left;
    State.counters["corner_hash"] = Hash;
}

std::vector<unsigned> MeshoptSimplify(const TriangulationContext &tc) {
    std::vector<unsigned> Out(size_t(tc.Tris.Count()));
    Out.resize(meshopt_simplify(Out.data(), reinterpret_cast<const unsigned *>(tc.Tris.ToPtr()), size_t(tc.Tris.Count()),
                                &tc.Points[0].x, size_t(tc.Points.Count()), sizeof(comms::cVec3), TargetTris * 3,
                                1.0f));
    return Out;
}

void BM_DecimateMeshopt(benchmark::State &State) {
    Scene &s = DecimateScene();
    size_t Left = 0;
    for (auto _ : State) {
        Left = MeshoptSimplify(s.Welded).size() / 3;
    }
    State.counters["from"] = s.Welded.TriCount();
    State.counters["triangles"] = double(Left);
}

void BM_DecimateVdbAdaptive(benchmark::State &State) {
    Scene &s = DecimateScene();
    size_t Polys = 0;
    for (auto _ : State) {
        Polys = s.Grid.MeshPreparedAdaptive(s.Adaptivity);
        benchmark::DoNotOptimize(Polys);
    }
    State.counters["adaptivity"] = s.Adaptivity;
    State.counters["polygons"] = double(Polys);
}

SurfaceMesh ToSurfaceMesh(const TriangulationContext &tc, const int *Tris, size_t Count, int &Refused) {
    return ::ToSurfaceMesh([&](size_t i) -> const comms::cVec3 & { return tc.Points[int(i)]; }, size_t(tc.Points.Count()),
                           Tris, Count, Refused);
}

// One pass: both decimations of the 2,000,000-triangle sphere measured against the input.
void BM_DecimationQuality(benchmark::State &State) {
    Scene &s = DecimateScene();
    for (auto _ : State) {
        HalfEdgeMesh m;
        m.CreateFromTC(s.Welded);
        float Reduction = Fraction(s.Welded);
        m.CollapsePercent(Reduction, false);
        // Alive triangles keep their original corner numbers.
        std::vector<int> Ours;
        for (int t = 0; t < m.Faces.Count(); t++) {
            if (const heEdge *e = m.Faces[t].first) {
                Ours.insert(Ours.end(), {e->origin->index, e->next->origin->index, e->next->next->origin->index});
            }
        }
        const std::vector<unsigned> Theirs = MeshoptSimplify(s.Welded);
        int RefusedIn = 0, RefusedOurs = 0, RefusedTheirs = 0;
        const SurfaceMesh In = ToSurfaceMesh(s.Welded, s.Welded.Tris.ToPtr(), size_t(s.Welded.Tris.Count()), RefusedIn);
        const SurfaceMesh A = ToSurfaceMesh(s.Welded, Ours.data(), Ours.size(), RefusedOurs);
        const SurfaceMesh B =
            ToSurfaceMesh(s.Welded, reinterpret_cast<const int *>(Theirs.data()), Theirs.size(), RefusedTheirs);
        namespace PMP = CGAL::Polygon_mesh_processing;
        const auto Np = CGAL::parameters::number_of_points_on_faces(2000000).random_seed(7);
        const double HOurs = PMP::approximate_symmetric_Hausdorff_distance<CGAL::Parallel_if_available_tag>(A, In, Np, Np);
        const double HTheirs =
            PMP::approximate_symmetric_Hausdorff_distance<CGAL::Parallel_if_available_tag>(B, In, Np, Np);
        State.counters["ours_triangles"] = double(Ours.size() / 3);
        State.counters["meshopt_triangles"] = double(Theirs.size() / 3);
        State.counters["ours_hausdorff"] = HOurs;
        State.counters["meshopt_hausdorff"] = HTheirs;
        State.counters["hausdorff_ratio"] = HOurs / HTheirs;
        State.counters["ours_border"] = BorderHalfedges(A);
        State.counters["ours_refused"] = RefusedOurs;
    }
}
// A fresh context holding the welded sphere's points and triangles.
void CopyWelded(const TriangulationContext &From, TriangulationContext &To) {
    To.Points.AddValues(From.Points.ToPtr(), From.Points.Count());
    To.Tris.AddValues(From.Tris.ToPtr(), From.Tris.Count());
}

// The percentage that takes the context's reducers from the sphere's count to TargetTris: each
// collapse removes two triangles.
float Percent(const TriangulationContext &tc) { return 100.0f * Fraction(tc); }

void BM_ReduceContext(benchmark::State &State, float (TriangulationContext::*Reduce)(float, bool)) {
    Scene &s = DecimateScene();
    int Left = 0;
    uint64_t Digest = 0;
    for (auto _ : State) {
        State.PauseTiming();
        TriangulationContext tc;
        CopyWelded(s.Welded, tc);
        State.ResumeTiming();
        (tc.*Reduce)(Percent(s.Welded), false);
        State.PauseTiming();
        Left = tc.TriCount();
        Digest = ContextDigest(tc);
        State.ResumeTiming();
    }
    State.counters["from"] = s.Welded.TriCount();
    State.counters["triangles"] = Left;
    // Cut to 48 bits (exact in a counter): equal hashes mean the same reduced mesh.
    State.counters["context_hash"] = double(Digest & ((uint64_t(1) << 48) - 1));
}

std::vector<P3> PointsOf(const TriangulationContext &tc) {
    std::vector<P3> Out;
    for (int i = 0; i < tc.Points.Count(); i++) {
        Out.push_back({tc.Points[i].x, tc.Points[i].y, tc.Points[i].z});
    }
    return Out;
}

// One pass: CollapsePercent2 of the 2,000,000-triangle sphere against meshoptimizer's result at
// the same count, both measured against the input, and the kept vertices against OpenVDB's
// surface of the source grid.
void BM_ReduceContextQuality(benchmark::State &State) {
    Scene &s = DecimateScene();
    for (auto _ : State) {
        TriangulationContext tc;
        CopyWelded(s.Welded, tc);
        tc.CollapsePercent2(Percent(s.Welded), false);
        const std::vector<unsigned> Theirs = MeshoptSimplify(s.Welded);
        int RefusedIn = 0, RefusedOurs = 0, RefusedTheirs = 0;
        const SurfaceMesh In = ToSurfaceMesh(s.Welded, s.Welded.Tris.ToPtr(), size_t(s.Welded.Tris.Count()), RefusedIn);
        const SurfaceMesh A = ToSurfaceMesh(tc, tc.Tris.ToPtr(), size_t(tc.Tris.Count()), RefusedOurs);
        SurfaceMesh B = ToSurfaceMesh(s.Welded, reinterpret_cast<const int *>(Theirs.data()), Theirs.size(), RefusedTheirs);
        B.collect_garbage();
        namespace PMP = CGAL::Polygon_mesh_processing;
        const auto Np = CGAL::parameters::number_of_points_on_faces(2000000).random_seed(7);
        const double HOurs = PMP::approximate_symmetric_Hausdorff_distance<CGAL::Parallel_if_available_tag>(A, In, Np, Np);
        const double HTheirs =
            PMP::approximate_symmetric_Hausdorff_distance<CGAL::Parallel_if_available_tag>(B, In, Np, Np);
        const VdbMesh Vdb = s.Grid.ToMesh();
        State.counters["ours_triangles"] = tc.TriCount();
        State.counters["meshopt_triangles"] = double(Theirs.size() / 3);
        State.counters["ours_hausdorff"] = HOurs;
        State.counters["meshopt_hausdorff"] = HTheirs;
        State.counters["hausdorff_ratio"] = HOurs / HTheirs;
        State.counters["farthest_from_vdb"] = FarthestFromSurface(PointsOf(tc), Vdb.Points, Vdb.Triangles);
        State.counters["ours_border"] = BorderHalfedges(A);
        State.counters["ours_refused"] = RefusedOurs;
    }
}
} // namespace

BENCHMARK(BM_WeldOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_WeldVdb)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_DecimateOurs)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);
BENCHMARK(BM_DecimateMeshopt)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1);
BENCHMARK(BM_DecimateVdbAdaptive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecimationQuality)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ReduceContext, CollapsePercent2, &TriangulationContext::CollapsePercent2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ReduceContext, CollapsePercent, &TriangulationContext::CollapsePercent)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_ReduceContextQuality)->Unit(benchmark::kMillisecond)->Iterations(1);
