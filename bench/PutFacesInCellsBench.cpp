// Sorting a 2,000,000-triangle mesh into the paint mesh's spatial cells, against a ray-tracing
// BVH build of the same triangles on the same number of threads. The ratio of the two times is
// what matters; the spatial cells should take at most four times as long.
#include "app/paintmesh/PolyMesh.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <vector>

namespace {

constexpr int Rings = 1000, Segments = 1000; // 2 x Rings x Segments triangles

struct Sphere {
    std::vector<float> Xyz; // three floats per position
    std::vector<unsigned int> Tris;
    Sphere() {
        for (int r = 0; r <= Rings; r++) {
            for (int s = 0; s < Segments; s++) {
                const double Theta = M_PI * r / Rings, Phi = 2.0 * M_PI * s / Segments;
                Xyz.push_back(float(std::sin(Theta) * std::cos(Phi)));
                Xyz.push_back(float(std::cos(Theta)));
                Xyz.push_back(float(std::sin(Theta) * std::sin(Phi)));
            }
        }
        auto At = [](int r, int s) { return unsigned(r * Segments + s % Segments); };
        for (int r = 0; r < Rings; r++) {
            for (int s = 0; s < Segments; s++) {
                Tris.insert(Tris.end(), {At(r, s), At(r + 1, s), At(r + 1, s + 1)});
                Tris.insert(Tris.end(), {At(r, s), At(r + 1, s + 1), At(r, s + 1)});
            }
        }
    }
};

const Sphere &TheSphere() {
    static const Sphere s;
    return s;
}

void BM_PutFacesInCells(benchmark::State &State) {
    const Sphere &s = TheSphere();
    static PolyMesh m;
    if (m.Faces.Count() == 0) {
        for (size_t i = 0; i < s.Xyz.size(); i += 3) {
            const unsigned int p = unsigned(m.AddVertexPos(comms::cVec3(s.Xyz[i], s.Xyz[i + 1], s.Xyz[i + 2])));
            VertexUV c{};
            c.PosIndex = c.NormalIndex = p;
            m.AddVertexUV(&c);
        }
        for (size_t t = 0; t < s.Tris.size(); t += 3) {
            const unsigned int f = unsigned(t / 3);
            for (unsigned int k : {0, 1, 2, 0}) {
                m.AddFaceVertex(f, s.Tris[t + k]);
            }
        }
    }
    for (auto _ : State) {
        m.CellSize = m.GetBestCellSize(m.Bounds);
        m.PutFacesInCells();
        benchmark::DoNotOptimize(m.CellFaces.elem_count());
    }
    State.counters["faces"] = m.Faces.Count();
}

void BM_EmbreeCommitScene(benchmark::State &State) {
    const Sphere &s = TheSphere();
    // One thread, as the cells are sorted on one.
    RTCDevice Device = rtcNewDevice("threads=1");
    for (auto _ : State) {
        State.PauseTiming();
        RTCScene Scene = rtcNewScene(Device);
        RTCGeometry Geo = rtcNewGeometry(Device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(Geo, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, s.Xyz.data(), 0,
                                   3 * sizeof(float), s.Xyz.size() / 3);
        rtcSetSharedGeometryBuffer(Geo, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, s.Tris.data(), 0,
                                   3 * sizeof(unsigned int), s.Tris.size() / 3);
        rtcCommitGeometry(Geo);
        rtcAttachGeometry(Scene, Geo);
        rtcReleaseGeometry(Geo);
        State.ResumeTiming();
        rtcCommitScene(Scene);
        State.PauseTiming();
        rtcReleaseScene(Scene);
        State.ResumeTiming();
    }
    rtcReleaseDevice(Device);
}

} // namespace

BENCHMARK(BM_PutFacesInCells)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_EmbreeCommitScene)->Unit(benchmark::kMillisecond)->Iterations(5);
