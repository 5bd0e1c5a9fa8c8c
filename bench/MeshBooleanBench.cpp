// The boolean of the sphere scene (BenchBoolSpheres.h), intersection and union, ours against
// CGAL's corefinement on a Surface_mesh with exact predicates, each on one thread; both
// results are checked (closed, volumes within 1e-4 of each other) before anything is timed.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>

#include <cmath>
#include <cstdio>

#include "app/MC/bool/BasicMesh.h"
#include "bench/BenchBoolSpheres.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// Triangle corners are passed to CGAL unchanged as vertex indices. Surface_mesh numbers added
// vertices 0, 1, 2 and so on, so this works only while Dense yields its vertices in index order
// without gaps, hence the copy without dead vertices. Coordinates are divided by benchbool::Grid.
Mesh ToCgal(BasicMesh &m) {
    BasicMesh Dense;
    m.RemoveDeadVerts(Dense);
    Mesh sm;
    hash_context c;
    while (BasicVertex *v = Dense.verts.next(c)) {
        sm.add_vertex(K::Point_3(v->pos.x / benchbool::Grid, v->pos.y / benchbool::Grid, v->pos.z / benchbool::Grid));
    }
    // The first loop has run the context to its end, so the triangle walk needs a fresh one.
    c = hash_context();
    while (BasicTriangle *t = Dense.tris.next(c)) {
        sm.add_face(Mesh::Vertex_index(t->va), Mesh::Vertex_index(t->vb), Mesh::Vertex_index(t->vc));
    }
    return sm;
}

// A union is built from the intersection by De Morgan's rule: turn both inputs inside out,
// intersect them, then turn the result back.
bool Ours(BasicMesh &A, BasicMesh &B, bool Union, BasicMesh &Out) {
    if (!Union) {
        return Out.boolean(A, B, false);
    }
    A.invertNormals();
    B.invertNormals();
    const bool Ok = Out.boolean(A, B, false);
    // Undone even when the boolean failed, because OursBench passes the same A and B again on the
    // next iteration.
    A.invertNormals();
    B.invertNormals();
    Out.invertNormals();
    return Ok;
}

// Corefinement also cuts its input meshes along the intersection, so it works on copies and the
// caller's meshes can be reused. The copying counts in the measured time.
bool Theirs(const Mesh &a, const Mesh &b, bool Union, Mesh &Out) {
    Mesh ca = a, cb = b;
    return Union ? PMP::corefine_and_compute_union(ca, cb, Out) : PMP::corefine_and_compute_intersection(ca, cb, Out);
}

// Both results closed, with volumes within 1e-4 of each other.
bool Checked(bool Union) {
    BasicMesh A, B, R;
    benchbool::Scene(A, B);
    Mesh a = ToCgal(A), b = ToCgal(B), c;
    if (!Ours(A, B, Union, R) || !R.CheckMesh() || !Theirs(a, b, Union, c)) {
        return false;
    }
    const Mesh r = ToCgal(R);
    const double V = benchbool::Volume(R), W = PMP::volume(c);
    std::printf("%s: ours %.6f (%d triangles), CGAL %.6f\n", Union ? "union" : "intersection", V, R.tris.elem_count(), W);
    // A ratio of 1.00005 passes and 1.0002 fails. If W is zero the quotient is infinite or NaN,
    // and the comparison is false for both.
    return CGAL::is_closed(r) && CGAL::is_closed(c) && std::fabs(V / W - 1) < 1e-4;
}

// Checked builds its own scene, so A and B reach the loop untouched. For a union the timing
// includes the normal flips in Ours.
void OursBench(benchmark::State &State, bool Union) {
    BasicMesh A, B;
    benchbool::Scene(A, B);
    if (!Checked(Union)) {
        State.SkipWithError("results differ");
        return;
    }
    for (auto _ : State) {
        BasicMesh R;
        benchmark::DoNotOptimize(Ours(A, B, Union, R));
    }
}

// Conversion to CGAL meshes is done before the loop and stays out of the timing.
void CgalBench(benchmark::State &State, bool Union) {
    BasicMesh A, B;
    benchbool::Scene(A, B);
    const Mesh a = ToCgal(A), b = ToCgal(B);
    for (auto _ : State) {
        Mesh c;
        benchmark::DoNotOptimize(Theirs(a, b, Union, c));
    }
}

} // namespace

BENCHMARK_CAPTURE(OursBench, intersection, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(CgalBench, intersection, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(OursBench, union, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(CgalBench, union, true)->Unit(benchmark::kMillisecond)->Iterations(5);
