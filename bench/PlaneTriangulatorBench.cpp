// Triangulating the cut-triangle graphs of the sphere scene (BenchBoolSpheres.h), as the
// boolean's intersection gives them, with our exact triangulator against CGAL's constrained
// Delaunay triangulation with exact predicates, over the whole set.
#include <benchmark/benchmark.h>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <cstdio>
#include <vector>

#include "app/MC/bool/MeshBoolean.h"
#include "bench/BenchBoolSpheres.h"

namespace {

// Ids and Points are parallel arrays: Points[i] is the position of the point Ids[i]. The segments
// name their ends by id, not by index into these arrays.
struct Graph {
    std::vector<unsigned> Ids;
    std::vector<iVector> Points;
    struct Seg {
        unsigned a, b;
        bool OneSided;
    };
    std::vector<Seg> Segs;
};

// The graphs of the triangles that a cut passes through (more than their three corners).
const std::vector<Graph> &Graphs() {
    // Kept between calls, so the boolean runs once for both benchmarks and outside their timed
    // loops. If it fails the set stays empty.
    static std::vector<Graph> All;
    if (!All.empty()) {
        return All;
    }
    BasicMesh A, B;
    benchbool::Scene(A, B);
    bool_struct b;
    b.mesh_a = &A;
    b.mesh_b = &B;
    if (!b.do_boolean()) {
        return All;
    }
    const int n = b.work.tris.elem_count();
    for (int T = 0; T < n; T++) {
        Graph g;
        hash_context c;
        b.tri_segments.start_scan(unsigned(T), c);
        // The scan yields the segments stored under triangle T one at a time; c holds the position
        // between calls.
        while (unsigned *s = b.tri_segments.next(c)) {
            const inters_edge &S = *b.segments.get(*s);
            for (unsigned p : {S.from, S.to}) {
                bool Known = false;
                // Segments share end points, so each id is added only once: segments 1-2, 2-3 and
                // 3-1 leave three points, not six.
                for (unsigned q : g.Ids) {
                    Known = Known || q == p;
                }
                if (!Known) {
                    g.Ids.push_back(p);
                    // The coordinates are computed for triangle T, so each graph holds its own
                    // copy of them.
                    g.Points.push_back(b.points.get(p)->CalcIUV(b, T));
                }
            }
            g.Segs.push_back({S.from, S.to, !S.crossing});
        }
        if (g.Ids.size() > 3) {
            All.push_back(std::move(g));
        }
    }
    std::printf("%zu cut triangles\n", All.size());
    return All;
}

void Ours(benchmark::State &State) {
    const std::vector<Graph> &G = Graphs();
    iPlaneTriangulator t;
    for (auto _ : State) {
        int Tris = 0;
        for (const Graph &g : G) {
            // One triangulator serves all graphs, so the previous graph must be cleared first.
            // Vertices then go in before the edges that refer to them by id.
            t.reset();
            for (size_t i = 0; i < g.Ids.size(); i++) {
                t.AddVertex(g.Points[i].x, g.Points[i].y, g.Ids[i]);
            }
            for (const Graph::Seg &s : g.Segs) {
                t.AddEdge(s.a, s.b, s.OneSided);
            }
            // Holes are filled only when Triangulate returns false, and that work counts in the
            // time.
            if (!t.Triangulate()) {
                t.FillHoles();
            }
            Tris += t.tris.elem_count();
        }
        benchmark::DoNotOptimize(Tris);
    }
}

// The predicates tag lets constraints cross each other; the crossing points are then constructed
// in rounded arithmetic.
void Cgal(benchmark::State &State) {
    using K = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K, CGAL::Default, CGAL::Exact_predicates_tag>;
    const std::vector<Graph> &G = Graphs();
    for (auto _ : State) {
        size_t Tris = 0;
        for (const Graph &g : G) {
            Cdt c;
            std::vector<Cdt::Vertex_handle> H;
            for (const iVector &p : g.Points) {
                // Inserting a point that coincides with an earlier one returns the existing
                // vertex, so two entries of H can be equal.
                H.push_back(c.insert(K::Point_2(p.x, p.y)));
            }
            for (const Graph::Seg &s : g.Segs) {
                size_t ia = 0, ib = 0;
                for (size_t i = 0; i < g.Ids.size(); i++) {
                    // Turns ids into indices of H: with Ids 7, 3, 9 the segment 3-9 gives ia = 1
                    // and ib = 2. Graphs() recorded both ends of every segment, so a match is
                    // found.
                    ia = g.Ids[i] == s.a ? i : ia;
                    ib = g.Ids[i] == s.b ? i : ib;
                }
                // Ends that fell on the same vertex have no edge between them to constrain.
                if (H[ia] != H[ib]) {
                    c.insert_constraint(H[ia], H[ib]);
                }
            }
            Tris += c.number_of_faces();
        }
        benchmark::DoNotOptimize(Tris);
    }
}

} // namespace

BENCHMARK(Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(Cgal)->Unit(benchmark::kMillisecond);
