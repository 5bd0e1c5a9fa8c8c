// One smoothing step (SmoothModificator::Apply, colour channel) of a segment whose pen covers
// about 65,000 texels of a flat UV-mapped plane with a 512 x 512 per-texel store, on 8
// threads, against OpenCV's filter2D with the eight-neighbour mean kernel (centre 0) over a
// 256 x 256 four-channel image, the same texel area, on 8 threads (goal: at most 4x its time).
// Every step smooths the values the previous one left, as a pen standing still does.
#include "app/layers/ModelPointsScope.h"
#include "app/layers/PointFunctions.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/StrokeModificators.h"
#include "tests/app/tools/CollectMesh.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/global_control.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <random>

using comms::cVec3;
using SM = SurfaceModificator;

namespace {

constexpr int Size = 512;          // texels across the store
constexpr float Side = 32.0f;      // world units across the plane
constexpr float Radius = 144.0f / (float(Size) / Side); // pi r^2 of about 65,000 texels
constexpr int Peer = 256;          // the OpenCV image's side

struct World {
    ModelPointsScope *Store = nullptr;
    World() {
        SurfaceModificator_InstallHooks();
        InitPLFN();
        PMS.Clear(true);
        CPMS = &PMS;
        PMS.AddLayer(true, -1, 0);
        collectmesh::Plane(PMS, 16, 16, Side / 16.0f);
        bool Built = false;
        Store = collectmesh::StoreOnFirstTarget(PMS, Size, Built);
        std::mt19937 Rng(1);
        Store->ForEachTile([&](MapQuad *T) {
            for (int k = 0; k < T->Layers.Count(); k++) {
                for (OneLayerPoint2D &p : T->Layers[k]->Points) {
                    p.Color = 0xFF000000u | (Rng() & 0xFFFFFFu);
                }
            }
        });
        GeneralPen::EnableChannel[0] = false;
        GeneralPen::EnableChannel[1] = true;
        GeneralPen::EnableChannel[3] = false;
        GeneralPen::SmoothDegree = 1;
        GeneralPen::SelectionMode = 0;
        GeneralPen::PenPressureType = 0;
        GeneralPen::PenRadius = Radius;
        SM::ViewDir = cVec3(0, 0, -1);
        SM::UpDir = cVec3(0, 1, 0);
        SM::LastNormal = cVec3(0, 0, 1);
        SM::IgnoreBackFaces = true;
    }
    void Step() {
        const cVec3 c(Side / 2, Side / 2, 0);
        PMS.LastPick = SurfacePick{};
        PMS.LastPick.Hit = true;
        PMS.LastPick.Point = c;
        PMS.LastPick.Face = 8 * 16 + 8;
        SM::M = &PMS;
        SM::Pick = &PMS.LastPick;
        SM::PrevPrevPos = SM::PrevPos = c - cVec3(0.01f, 0, 0);
        SM::CurrPos = c;
        SM::Radius = SM::PrevR = Radius;
        SM::PrepareCubic();
        SmoothMod.Apply();
    }
};

World &TheWorld() {
    static World *w = new World; // kept to the end: the scene mesh owns what it built
    return *w;
}

void BM_SmoothStep(benchmark::State &State) {
    World &w = TheWorld();
    tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, 8);
    for (auto _ : State) {
        w.Step();
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Peer) * Peer);
}

void BM_OpenCVFilter2D(benchmark::State &State) {
    cv::setNumThreads(8);
    cv::Mat In(Peer, Peer, CV_8UC4), Out;
    cv::randu(In, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::Mat Kernel(3, 3, CV_32F, cv::Scalar(1.0f / 8.0f));
    Kernel.at<float>(1, 1) = 0;
    for (auto _ : State) {
        cv::filter2D(In, Out, -1, Kernel);
        benchmark::DoNotOptimize(Out.data);
        std::swap(In, Out);
    }
    State.SetItemsProcessed(State.iterations() * int64_t(Peer) * Peer);
}

BENCHMARK(BM_SmoothStep)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OpenCVFilter2D)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
