// Reading a one-million-triangle ASCII PLY file of the mesh booleans into BasicMesh with all its
// relation maps, against CGAL reading the same file into a Surface_mesh, in one run.
#include <benchmark/benchmark.h>

#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/IO/PLY.h>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>

#include "app/MC/bool/BasicMesh.h"

namespace {

constexpr int Side = 500; // a torus of Side x 1000 quads: 1,000,000 triangles

// Written once per run by our writer.
const std::string &TestFile() {
    // The path and the file are made on the first call and shared by both benchmarks, so the
    // writing stays outside their timed loops. If the write fails, the path goes back to empty and
    // the next call builds the mesh again.
    static std::string Path;
    if (Path.empty()) {
        Path = "/tmp/pelm-bench-bool-" + std::to_string(::getpid()) + ".ply";
        BasicMesh m;
        const int Ring = 2 * Side;
        for (int j = 0; j < Side; j++) {
            for (int i = 0; i < Ring; i++) {
                const double u = 2 * M_PI * i / Ring, v = 2 * M_PI * j / Side;
                m.AddVertex(dVector((3 + std::cos(v)) * std::cos(u), (3 + std::cos(v)) * std::sin(u), std::sin(v)),
                            0xFFFFFFFFu, 0, 0, 0);
            }
        }
        for (int j = 0; j < Side; j++) {
            for (int i = 0; i < Ring; i++) {
                // Both indices wrap, which closes the torus without duplicate vertices. At j =
                // 499, i = 999 the corners are a = 499999, b = 499000, c = 0 and d = 999. The two
                // triangles share the diagonal a-c.
                const unsigned a = unsigned(j * Ring + i), b = unsigned(j * Ring + (i + 1) % Ring);
                const unsigned c = unsigned(((j + 1) % Side) * Ring + (i + 1) % Ring), d = unsigned(((j + 1) % Side) * Ring + i);
                m.AddTriangle(a, b, c, 0);
                m.AddTriangle(a, c, d, 0);
            }
        }
        if (!m.WriteToPly(Path.c_str())) {
            Path.clear();
        }
        // Built after Path, so destroyed before it at exit: the destructor still reads a live
        // string when it deletes the file.
        static struct Remover {
            ~Remover() { ::unlink(Path.c_str()); }
        } Remove;
    }
    return Path;
}

void Ours(benchmark::State &State) {
    const std::string &Path = TestFile();
    for (auto _ : State) {
        BasicMesh m;
        // The product is 2 * 500 * 2 * 500 = 1,000,000, two triangles for each of the 500 x 1000
        // quads.
        if (!m.ReadFromPly(Path.c_str()) || m.tris.elem_count() != 2 * Side * 2 * Side) {
            State.SkipWithError("wrong mesh");
        }
        benchmark::DoNotOptimize(m.edges.elem_count());
    }
}

void Cgal(benchmark::State &State) {
    const std::string &Path = TestFile();
    using Mesh = CGAL::Surface_mesh<CGAL::Simple_cartesian<double>::Point_3>;
    for (auto _ : State) {
        Mesh m;
        // Opened anew in each iteration, so opening the file is timed here just as it is inside
        // ReadFromPly.
        std::ifstream In(Path);
        if (!CGAL::IO::read_PLY(In, m) || m.number_of_faces() != 2 * Side * 2 * Side) {
            State.SkipWithError("wrong mesh");
        }
        benchmark::DoNotOptimize(m.number_of_edges());
    }
}

} // namespace

BENCHMARK(Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Cgal)->Unit(benchmark::kMillisecond)->Iterations(3);
