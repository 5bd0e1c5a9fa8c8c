// The trajectory's paint weight for every texel of a 256 x 256 patch under a 200-dab stroke
// (spacing a quarter radius, the smooth round shape, opacity 0.5), against libmypaint drawing the
// same dabs onto a fixed tiled surface of the same size. One thread each. The weights point by
// point, and dab by dab over blocks of texels; both sums must agree.
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/TrajectoryMaster.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" {
#include <mypaint-fixed-tiled-surface.h>
}

using comms::cVec3;
using comms::cVec4;

namespace {

constexpr int Size = 256;
constexpr int Dabs = 200;
constexpr float Radius = 16.0f;
constexpr float Opacity = 0.5f;

// The surface's dab loop runs on OpenMP threads unless told otherwise.
const bool OneThread = [] { return setenv("OMP_NUM_THREADS", "1", 1) == 0; }();

// Dab centres a quarter radius apart along a wave across the patch.
std::vector<cVec3> Centres() {
    std::vector<cVec3> r;
    auto At = [](double s) {
        return cVec3(float(24.0 + 208.0 * s), float(128.0 + 80.0 * std::sin(s * 3.0 * 3.14159265358979)), 0.0f);
    };
    cVec3 Prev = At(0);
    r.push_back(Prev);
    double Walked = 0;
    for (int k = 1; k <= 200000 && int(r.size()) < Dabs; k++) {
        const cVec3 p = At(double(k) / 200000.0 * 2.5);
        Walked += double((p - Prev).Length());
        Prev = p;
        if (Walked >= 0.25 * Radius) {
            r.push_back(p);
            Walked = 0;
        }
    }
    return r;
}

SimplePen Round;

void BuildTrajectory() {
    Round.Init();
    GeneralPen::CurrentShapePtr = &Round;
    GeneralPen::CurrentShape = 0;
    GeneralPen::CurrentStrip = 0;
    GeneralPen::Falloff = 0;
    TMaster.Clear();
    TMaster.SegmentMode = 0;
    TMaster.SelectionActive = 0;
    const std::vector<cVec3> c = Centres();
    for (size_t i = 0; i < c.size(); i++) {
        TrElement E{};
        E.Pos = c[i];
        E.Radius = Radius;
        E.RadiusSq = Radius * Radius;
        E.Pressure = 1;
        E.Order = float(i) / 10000.0f;
        E.DepthFactor = 1;
        E.OpacityFactor = Opacity;
        E.Color = cVec4(0.2f, 0.4f, 0.8f, 1);
        E.Normal = cVec3(0, 0, 1);
        E.Tangent = cVec3(1, 0, 0);
        E.Binormal = cVec3(0, 1, 0);
        const cVec3 d = c[i + 1 < c.size() ? i + 1 : i] - c[i > 0 && i + 1 == c.size() ? i - 1 : i];
        E.Dir = cVec3::Normalize(d);
        E.Side = cVec3::Cross(E.Dir, E.Normal);
        E.Shape = &Round;
        TMaster.QueryElements.Add(E);
    }
    TMaster.QueryElements.Sort(CompareTE);
    TMaster.Reindex();
}

void TrajectoryGet(benchmark::State &State) {
    BuildTrajectory();
    double Check = 0;
    for (auto _ : State) {
        float Sum = 0;
        for (int y = 0; y < Size; y++) {
            for (int x = 0; x < Size; x++) {
                cVec4 Paint(0, 0, 0, 0), Channels(0, 0, 0, 0);
                TMaster.Get(cVec3(float(x) + 0.5f, float(y) + 0.5f, 0), Paint, Channels);
                Sum += Paint.w;
            }
        }
        benchmark::DoNotOptimize(Sum);
        Check = Sum;
    }
    State.counters["dabs"] = float(TMaster.QueryElements.Count());
    State.counters["sum"] = Check;
    TMaster.Clear();
}
BENCHMARK(TrajectoryGet)->Unit(benchmark::kMillisecond);

// The same weights asked dab by dab for 16 x 16 blocks of texels, as the texel workers ask.
void TrajectoryGetRun(benchmark::State &State) {
    BuildTrajectory();
    constexpr int B = 16;
    cVec3 P[B * B];
    cVec4 Paint[B * B], Channels[B * B];
    double Check = 0;
    for (auto _ : State) {
        float Sum = 0;
        for (int by = 0; by < Size; by += B) {
            for (int bx = 0; bx < Size; bx += B) {
                for (int i = 0; i < B * B; i++) {
                    P[i] = cVec3(float(bx + i % B) + 0.5f, float(by + i / B) + 0.5f, 0);
                    Paint[i] = Channels[i] = cVec4(0, 0, 0, 0);
                }
                TMaster.GetRun(P, B * B, Paint, Channels);
                for (int i = 0; i < B * B; i++) {
                    Sum += Paint[i].w;
                }
            }
        }
        benchmark::DoNotOptimize(Sum);
        Check = Sum;
    }
    State.counters["dabs"] = float(TMaster.QueryElements.Count());
    State.counters["sum"] = Check;
    TMaster.Clear();
}
BENCHMARK(TrajectoryGetRun)->Unit(benchmark::kMillisecond);

void MyPaintDabs(benchmark::State &State) {
    benchmark::DoNotOptimize(OneThread);
    const std::vector<cVec3> c = Centres();
    MyPaintFixedTiledSurface *Surface = mypaint_fixed_tiled_surface_new(Size, Size);
    MyPaintSurface *s = mypaint_fixed_tiled_surface_interface(Surface);
    for (auto _ : State) {
        mypaint_surface_begin_atomic(s);
        for (const cVec3 &p : c) {
            // Hardness 0.5 is near the smooth round profile (1 - r²)².
            mypaint_surface_draw_dab(s, p.x, p.y, Radius, 0.2f, 0.4f, 0.8f, Opacity, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        }
        MyPaintRectangle Roi;
        mypaint_surface_end_atomic(s, &Roi);
        benchmark::DoNotOptimize(Roi);
    }
    mypaint_surface_unref(s);
    State.counters["dabs"] = float(c.size());
}
BENCHMARK(MyPaintDabs)->Unit(benchmark::kMillisecond);

} // namespace
