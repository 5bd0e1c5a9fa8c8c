// Dragging one cage point of the sample lattice shape (the tube: 256 vertices under a 3 x 3 x 3
// lattice, refined three times to 16,386 vertices): per frame our placer's SetParams (the
// trilinear lattice, the three recorded weight sets, the refined surface, its preview mesh and
// the box-space coordinates), against another library's stencil tables of the same three
// Catmull-Clark levels (each level over the previous one) evaluated with UpdateValues after
// the same trilinear evaluation of the 256 surface vertices. One thread each. The ratio of the
// two times per frame (ours / theirs) is the figure of interest. Run headless with
// SDL_VIDEODRIVER=offscreen (the preview mesh is a real render mesh).
#include "app/MC/prims/FreeFormPlacer.h"
#include "app/MC/prims/WidgetElements.h"
#include "app/render/Mesh.h"
#include "bench/BenchSupport.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <benchmark/benchmark.h>
#include <opensubdiv/far/stencilTableFactory.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include <cmath>
#include <memory>
#include <vector>

using comms::cVec3;

namespace {

const char *TubePath = PELM_SOURCE_DIR "/data/ToolsPresets/FreeFormPrimitives/Volume/Tube/Surface.obj";
constexpr int Dragged = 26; // the (max, max, max) corner

struct Pt {
    float p[3];
    void Clear(void * = nullptr) { p[0] = p[1] = p[2] = 0; }
    void AddWithWeight(const Pt &s, float w) {
        p[0] += w * s.p[0], p[1] += w * s.p[1], p[2] += w * s.p[2];
    }
};

struct World {
    benchsupport::HeadlessGL GL;
    FreeFormPlacer Placer;
    // The peer: the surface, its stencils and buffers, the lattice in world space.
    std::unique_ptr<comms::cMeshConatainer> Surface;
    std::unique_ptr<OpenSubdiv::Far::TopologyRefiner> Refiner;
    std::unique_ptr<const OpenSubdiv::Far::StencilTableReal<float>> Stencils;
    std::vector<Pt> Control, Refined;
    std::vector<cVec3> Cage;

    World() {
        GL.Start(PELM_SOURCE_DIR "/data");
        comms::cIO::Init();
        Placer.AssignMesh(TubePath);
        Placer.SetParams(cVec3::Zero, cVec3::AxisX, cVec3::AxisY, cVec3::AxisZ, 50, 50, 50);
        Surface.reset(comms::cMeshIO::LoadMesh(TubePath));
        if (Surface == nullptr) {
            return;
        }
        using namespace OpenSubdiv;
        std::vector<int> Counts, Index;
        const auto &P = Surface->Polys;
        for (int h = 0; h < P.Count(); h += P[h][0] + 1) {
            Counts.push_back(P[h][0]);
            for (int k = 1; k <= P[h][0]; k++) {
                Index.push_back(P[h + k][0]);
            }
        }
        Far::TopologyDescriptor d;
        d.numVertices = Surface->Positions.Count();
        d.numFaces = int(Counts.size());
        d.numVertsPerFace = Counts.data();
        d.vertIndicesPerFace = Index.data();
        Sdc::Options o;
        o.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
        using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
        Refiner.reset(Factory::Create(d, Factory::Options(Sdc::SCHEME_CATMARK, o)));
        Refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(3));
        Far::StencilTableFactoryReal<float>::Options so;
        so.generateIntermediateLevels = true;
        so.factorizeIntermediateLevels = false; // each level over the previous one, as ours
        Stencils.reset(Far::StencilTableFactoryReal<float>::Create(*Refiner, so));
        Control.resize(size_t(Surface->Positions.Count()));
        Refined.resize(size_t(Stencils->GetNumStencils()));
        for (int k = 0; k < 27; k++) {
            Cage.push_back(Placer.Handles[k]->Pos);
        }
    }

    // The same trilinear evaluation as the placer's, into the peer's control points.
    void Trilinear() {
        const int n = 3;
        for (int m = 0; m < Surface->Positions.Count(); m++) {
            const cVec3 s = Surface->Positions[m];
            float f[3];
            int i0[3];
            for (int a = 0; a < 3; a++) {
                const float u = (n - 1) * (s[a] + 1) / 2;
                int i = int(std::floor(u));
                i = i >= n - 1 ? n - 2 : (i < 0 ? 0 : i);
                i0[a] = i, f[a] = u - i;
            }
            auto c = [&](int a, int b, int e) { return Cage[size_t((i0[0] + a) + n * ((i0[1] + b) + n * (i0[2] + e)))]; };
            const cVec3 L0 = c(0, 0, 0) * ((1 - f[0]) * (1 - f[1])) + c(1, 0, 0) * (f[0] * (1 - f[1])) +
                             c(0, 1, 0) * ((1 - f[0]) * f[1]) + c(1, 1, 0) * (f[0] * f[1]);
            const cVec3 L1 = c(0, 0, 1) * ((1 - f[0]) * (1 - f[1])) + c(1, 0, 1) * (f[0] * (1 - f[1])) +
                             c(0, 1, 1) * ((1 - f[0]) * f[1]) + c(1, 1, 1) * (f[0] * f[1]);
            const cVec3 q = L0 * (1 - f[2]) + L1 * f[2];
            Control[size_t(m)] = {{q.x, q.y, q.z}};
        }
    }
};

World &TheWorld() {
    static World *w = new World;
    return *w;
}

// The drag of one frame: a small step out and back, so the shape stays near its rest.
cVec3 Step(int64_t Frame) { return cVec3(0.5f, 0.25f, -0.25f) * (Frame % 2 == 0 ? 1.0f : -1.0f); }

void BM_OursDragFrame(benchmark::State &State) {
    World &w = TheWorld();
    if (w.Placer.Subdivided == nullptr || w.Placer.Handles.Count() != 27) {
        State.SkipWithError("the sample tube did not load");
        return;
    }
    FreeFormPlacer &p = w.Placer;
    BoundSpherePrim *h = p.Handles[Dragged];
    h->Captured = true;
    int64_t Frame = 0;
    for (auto _ : State) {
        h->Pos = h->Pos + Step(Frame++);
        p.SetParams(p.Center, p.Axis[0], p.Axis[1], p.Axis[2], p.Size[0], p.Size[1], p.Size[2]);
    }
    h->Captured = false;
    State.counters["vertices"] = double(p.Subdivided->Positions.Count());
    State.counters["preview vertices"] = p.Preview != nullptr ? double(p.Preview->getNVert()) : 0.0;
}
BENCHMARK(BM_OursDragFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The part of our frame the peer's work stands for: the three weight sets evaluated in a chain
// from the deformed surface (the frame's preview mesh and coordinates left out).
void BM_OursRefineOnly(benchmark::State &State) {
    World &w = TheWorld();
    FreeFormPlacer &p = w.Placer;
    if (p.WorldSurface == nullptr || p.Levels.Count() != 3) {
        State.SkipWithError("the sample tube did not load");
        return;
    }
    for (auto _ : State) {
        p.Levels[0]->CalcNewPositions(p.WorldSurface);
        p.Levels[1]->CalcNewPositions(p.Levels[0]);
        p.Levels[2]->CalcNewPositions(p.Levels[1]);
        benchmark::DoNotOptimize(p.Levels[2]->Positions.ToPtr());
    }
}
BENCHMARK(BM_OursRefineOnly)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PeerStencilsFrame(benchmark::State &State) {
    World &w = TheWorld();
    if (w.Stencils == nullptr) {
        State.SkipWithError("the sample tube did not load");
        return;
    }
    const int Base = int(w.Control.size());
    int64_t Frame = 0;
    for (auto _ : State) {
        w.Cage[Dragged] = w.Cage[Dragged] + Step(Frame++);
        w.Trilinear();
        w.Stencils->UpdateValues(w.Control.data(), Base, w.Refined.data(), w.Refined.data());
        benchmark::DoNotOptimize(w.Refined.data());
    }
    State.counters["vertices"] = double(w.Refiner->GetLevel(3).GetNumVertices());
}
BENCHMARK(BM_PeerStencilsFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
