// The 30 smoothing passes of a filled curve patch (a 50-point outline, as built before its
// subdivision) against 30 iterations of OpenMesh's Jacobi Laplace smoother on the same
// polygons with the same outline ring locked. Compare Ours/OpenMesh; both start from the same
// positions each iteration (reset outside the timing).
#include "app/MC/prims/SplineBox.h"
#include "app/MC/prims/SplineGeometry.h"
#include "app/MC/voxel/VolumeObject.h"
#include "comms/render/cRender.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/SplineRenderStub.h"

#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Smoother/JacobiLaplaceSmootherT.hh>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using comms::cVec3;

namespace {

using Peer = OpenMesh::PolyMesh_ArrayKernelT<>;

constexpr int Outline = 50, Passes = 30;

// The patch of a wavy 50-point outline and where its fixed outline ring lies.
struct Patch {
    // Declared before Box, so it is constructed first and destroyed last.
    SplineRenderScope Render;
    SplineBox Box;
    std::vector<cVec3> Start;
    // A half-open range of position indices. Entries 0 and 1 lie before the ring, and the range is
    // empty until the constructor sets its end.
    int FixedBegin = 2, FixedEnd = 2;
    Patch() {
        CurVObj = nullptr;
        comms::cRender::s_Viewer = nullptr;
        Box.CoarsePreview = true; // the mesh the passes run on, not subdivided
        Box.AddCurve();
        SplineCurve &c = *Box.Curves[0];
        for (int i = 0; i < Outline; i++) {
            // Five lobes around the circle, radius 170 to 230, while the height makes three waves
            // of 10. Point 0 lands at (200, 0, 10).
            const float a = 6.2831853f * float(i) / float(Outline), r = 200 + 30 * std::sin(5 * a);
            VertAttrib at;
            at.PointIndex = uint16_t(Box.AddPoint(cVec3(r * std::cos(a), r * std::sin(a), 10 * std::cos(3 * a)),
                                                  cVec3(6, 6, 6)));
            c.Attribs.Add(at);
        }
        c.FilledInside = true;
        c.CreateTempStructures(Box);
        // Copied before any smoothing: SmoothPatch changes the mesh in place, so this is the one
        // record of the starting shape.
        Start.assign(c.GenMesh->Positions.begin(), c.GenMesh->Positions.end());
        FixedEnd = 2 + 2 * splinegeom::PatchRingSamples(Outline, 0);
    }
    comms::cMeshConatainer &Mesh() { return *Box.Curves[0]->GenMesh; }
};

// Both benchmarks share this patch, built on first use. The mesh stays smoothed once the first has
// run, so starting positions must come from Start, while Polys can be read from the mesh.
Patch &ThePatch() {
    static Patch *p = new Patch;
    return *p;
}

void BM_OursPatchSmooth(benchmark::State &State) {
    Patch &p = ThePatch();
    comms::cMeshConatainer &m = p.Mesh();
    for (auto _ : State) {
        State.PauseTiming();
        for (int i = 0; i < m.Positions.Count(); i++) m.Positions[i] = p.Start[size_t(i)];
        State.ResumeTiming();
        splinegeom::SmoothPatch(m, p.FixedBegin, p.FixedEnd, Passes);
        benchmark::ClobberMemory();
    }
    State.counters["vertices"] = double(m.Positions.Count());
    State.counters["polygons"] = double(m.GetPolyCount());
}

void BM_OpenMeshPatchSmooth(benchmark::State &State) {
    Patch &p = ThePatch();
    const comms::cMeshConatainer &m = p.Mesh();
    Peer o;
    // Vertex status has to exist before set_locked can write to it below.
    o.request_vertex_status();
    std::vector<Peer::VertexHandle> h;
    for (const cVec3 &v : p.Start) h.push_back(o.add_vertex(Peer::Point(v.x, v.y, v.z)));
    int Faces = 0;
    // Polys is one flat run: a corner count, then that many corners whose first component is a
    // position index. A quad at i = 0 fills entries 0 to 4, so the next polygon starts at 5.
    for (int i = 0; i < m.Polys.Count(); i += m.Polys[i][0] + 1) {
        std::vector<Peer::VertexHandle> f;
        for (int k = 1; k <= m.Polys[i][0]; k++) f.push_back(h[size_t(m.Polys[i + k][0])]);
        // add_face returns an invalid handle for a face that would break the manifold, so a faces
        // counter below the other benchmark's polygons shows that the peer smooths a smaller mesh.
        Faces += o.add_face(f).is_valid() ? 1 : 0;
    }
    for (int i = p.FixedBegin; i < p.FixedEnd; i++) o.status(h[size_t(i)]).set_locked(true);
    // update_normals fills only the normals that were requested, so both requests come first.
    o.request_face_normals();
    o.request_vertex_normals();
    o.update_normals();
    OpenMesh::Smoother::JacobiLaplaceSmootherT<Peer> Smoother(o);
    Smoother.initialize(OpenMesh::Smoother::SmootherT<Peer>::Tangential_and_Normal,
                        OpenMesh::Smoother::SmootherT<Peer>::C0);
    for (auto _ : State) {
        State.PauseTiming();
        for (size_t i = 0; i < h.size(); i++) o.set_point(h[i], Peer::Point(p.Start[i].x, p.Start[i].y, p.Start[i].z));
        State.ResumeTiming();
        Smoother.smooth(Passes);
        benchmark::ClobberMemory();
    }
    State.counters["vertices"] = double(h.size());
    State.counters["faces"] = double(Faces);
}

} // namespace

BENCHMARK(BM_OursPatchSmooth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenMeshPatchSmooth)->Unit(benchmark::kMicrosecond);
