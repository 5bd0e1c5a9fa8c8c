// Baking's shaded colour sampling against OpenVDB: a 4096 x 4096 grid of texel points on the
// plane through three voxel balls, sampled with VolumeObject::GetInterpColorThrough on 1 to 8
// threads, and tools::GridSampler with BoxSampler reading the same three densities per point
// on one thread. Compare Ours/1 with Vdb per point, and Ours/8 with Ours/1.
#include "app/MC/voxel/CubeStepper.h"
#include "app/MC/voxel/ShaderEstimator.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "comms/image/cImage.h"
#include "tests/support/vdb/VdbGrid.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int Side = 4096;
constexpr float Span = 300.0f; // the plane's square, centred on the origin
constexpr float Radius = 60.0f;
const comms::cVec3 Centres[3] = {{-70, -40, 0}, {70, -40, 0}, {0, 70, 0}};

comms::cVec3 Texel(int x, int y) {
    return {(float(x) + 0.5f) / Side * Span - Span / 2, (float(y) + 0.5f) / Side * Span - Span / 2, 0.0f};
}

void WriteBall(VolumeObject &o, float R) {
    VOCellCash c;
    const int n = int(R) + 4;
    for (int z = -n; z <= n; z++) {
        for (int y = -n; y <= n; y++) {
            for (int x = -n; x <= n; x++) {
                const float d = std::sqrt(float(x * x + y * y + z * z));
                const float t = std::fmin(std::fmax(0.5f + (R - d) / 4.0f, 0.0f), 1.0f);
                if (t > 0) {
                    o.SetPreciseValue(x, y, z, uint16_t(t * 65535.0f), c);
                }
            }
        }
    }
}

// A matcap, a cube-texture and a flat object, as a baked scene mixes them.
ShaderEstimator *Estimator(int Method) {
    auto *e = new ShaderEstimator;
    e->Method = Method;
    e->ModulationColor = 0xFFC08040u;
    e->Specularity = 60;
    comms::cImage Image(comms::cFormat::Rgba8, 256, 256, 1, 1);
    auto *Px = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int i = 0; i < 256 * 256; i++) {
        Px[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    }
    e->Textures[0].CreateFromImage(Image, false, "bench.png");
    return e;
}

struct Scene {
    VolumeObject *Objects[3];
    std::unique_ptr<VdbGrid> Grids[3];
    Scene() {
        SetupRandPoss();
        CheckRmat();
        for (int i = 0; i < 3; i++) {
            const comms::cMat4 M = comms::cMat4::Translation(Centres[i]);
            VoxTreeBranch *b = RootVTree.Add(nullptr, false, &M);
            Objects[i] = b->Vob;
            Objects[i]->Shader.ExParams.DeleteAll();
            Objects[i]->Color = 0xFF8090A0u;
            WriteBall(*Objects[i], Radius);
            Grids[i] = std::make_unique<VdbGrid>();
            Grids[i]->FromVolume(*Objects[i]);
            Grids[i]->PrepareSampling();
        }
        VolumeObject::EstimateAllObjectsColor();
        const int Methods[3] = {2, 6, 0};
        for (int i = 0; i < 3; i++) {
            delete Objects[i]->Estimator;
            Objects[i]->Estimator = Methods[i] != 0 ? Estimator(Methods[i]) : nullptr;
        }
    }
};

Scene &TheScene() {
    static Scene *s = new Scene;
    return *s;
}

void BM_Shaded_Ours(benchmark::State &s) {
    (void)TheScene();
    const int Threads = int(s.range(0));
    for (auto _ : s) {
        std::atomic<uint64_t> Sum{0};
        std::atomic<int> Next{0};
        std::vector<std::thread> Workers;
        for (int t = 0; t < Threads; t++) {
            Workers.emplace_back([&] {
                uint64_t Local = 0;
                // Rows taken in turn, as the bake's workers take faces: a loaded core holds
                // back no share of the objects' rows.
                for (int y0; (y0 = Next.fetch_add(1)) < Side;) {
                    for (int y = y0; y < y0 + 1; y++) {
                        for (int x = 0; x < Side; x++) {
                            int Spec = 0;
                            comms::cVec3 n(0, 0, 1);
                            Local += VolumeObject::GetInterpColorThrough(Texel(x, y), &Spec, &n) + uint64_t(Spec);
                        }
                    }
                }
                Sum += Local;
            });
        }
        for (std::thread &w : Workers) {
            w.join();
        }
        benchmark::DoNotOptimize(Sum.load());
    }
    s.counters["s/point"] = benchmark::Counter(double(Side) * Side, benchmark::Counter::kIsIterationInvariantRate |
                                                                        benchmark::Counter::kInvert);
}

void BM_Shaded_Vdb(benchmark::State &s) {
    Scene &Sc = TheScene();
    std::vector<float> Row(3 * Side);
    for (auto _ : s) {
        double Sum = 0;
        for (int y = 0; y < Side; y++) {
            for (int i = 0; i < 3; i++) {
                // The row in the object's index space, as ours takes each point there.
                for (int x = 0; x < Side; x++) {
                    const comms::cVec3 p = Texel(x, y) - Centres[i];
                    Row[3 * x] = p.x, Row[3 * x + 1] = p.y, Row[3 * x + 2] = p.z;
                }
                Sum += Sc.Grids[i]->GridSamplerSum(Row.data(), Side);
            }
        }
        benchmark::DoNotOptimize(Sum);
    }
    s.counters["s/point"] = benchmark::Counter(double(Side) * Side, benchmark::Counter::kIsIterationInvariantRate |
                                                                        benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_Shaded_Ours)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Shaded_Vdb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
