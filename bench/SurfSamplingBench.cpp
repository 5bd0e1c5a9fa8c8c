// 10,000,000 samples of every field of the paint mesh's surface (GetInterpSurfPointAll) over
// 64,000 faces of 16 x 16 points, on 1 and 8 threads, against OpenCV's bilinear remap of a
// four-channel float image holding the same number of points: the same grids laid side by side
// (position and coverage), sampled at the same places. Two orders of places: random faces, and
// runs of about 156 random places a face taken face after face, as the map rasterisers walk
// them. Before timing, positions inside the faces are checked against the remap.
#include "app/paintmesh/FaceArrays.h"
#include "app/paintmesh/PolyMesh.h"
#include "bench/BenchSupport.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

using comms::cVec3;

namespace {

constexpr int FacesX = 320, FacesY = 200, Grid = 16;
// The image is 5120 x 3200 pixels, one for each grid point of the 64,000 faces.
constexpr int ImageW = FacesX * Grid, ImageH = FacesY * Grid;
constexpr int MapW = 4000, MapH = 2500, Samples = MapW * MapH;

// Entry i of Face, U and V names the same place as row i / MapW, column i % MapW of the two maps,
// which hold it in image pixels.
struct Places {
    std::vector<int> Face;
    std::vector<float> U, V;
    cv::Mat MapX, MapY;
};

struct Scene {
    FaceArrayCarver Arrays; // the grids come from large blocks, as a scene build cuts them
    PolyMesh Mesh;
    cv::Mat Image;
    Places At[2]; // random faces, runs a face
};

Scene &TheScene() {
    static Scene *s = [] {
        Scene *q = new Scene;
        PolyMesh &m = q->Mesh;
        CPMS = &m;
        meshbuild::QuadGrid(m, FacesX, FacesY);
        // Tops the normals up to one for each position, whatever number the grid builder has
        // already added.
        while (m.Normals.Count() < m.Positions.Count()) {
            m.AddVertexN(cVec3(0, 0, 1));
        }
        // The check also compares places near shared face edges, where the remap blends pixels of
        // two faces, so the sampler has to find the face next door.
        meshbuild::GridNeighbours(m, FacesX, FacesY);
        q->Image.create(ImageH, ImageW, CV_32FC4);
        for (int f = 0; f < m.Faces.Count(); f++) {
            FaceInfo &F = m.Faces[f];
            F.GridW = F.GridH = Grid;
            F.Points = q->Arrays.Take<SurfPoint3D>(size_t(Grid * Grid));
            if (F.Points == nullptr) {
                std::fprintf(stderr, "no grids for %d faces\n", FacesX * FacesY);
                std::exit(1);
            }
            for (int y = 0; y < Grid; y++) {
                for (int x = 0; x < Grid; x++) {
                    // Faces are laid out row by row, 320 to a row. Point (3, 2) of face 321, which
                    // is column 1 of row 1, becomes pixel (19, 18).
                    const int X = (f % FacesX) * Grid + x, Y = (f / FacesX) * Grid + y;
                    // The values depend only on the pixel's index, so every run samples the same
                    // data.
                    const uint32_t h = benchsupport::Mix(uint32_t(Y * ImageW + X));
                    SurfPoint3D &P = m.Faces[f].Points[y * Grid + x];
                    // x and y rise by 1/16 a pixel across face borders, while z is noise in 0 to
                    // 1, so a wrong neighbour or weight shows up in the comparison.
                    P.Pos = cVec3(float(X) / Grid, float(Y) / Grid, float(h & 0xFFFu) / 4096.0f);
                    P.Normal = cVec3(float(h >> 24) / 255.0f - 0.5f, 0.25f, 1.0f);
                    P.N0 = cVec3(0.0f, float((h >> 16) & 0xFFu) / 255.0f - 0.5f, 1.0f);
                    P.Color = h;
                    P.Opacity = float((h >> 8) & 0xFFu) / 255.0f;
                    P.Freeze = float(h >> 28) / 15.0f;
                    // Channel order matters: Agrees compares these four with the sampled x, y, z
                    // and coverage.
                    q->Image.at<cv::Vec4f>(Y, X) = cv::Vec4f(P.Pos.x, P.Pos.y, P.Pos.z, P.Opacity);
                }
            }
        }
        for (int Order = 0; Order < 2; Order++) {
            Places &p = q->At[Order];
            p.MapX.create(MapH, MapW, CV_32FC1);
            p.MapY.create(MapH, MapW, CV_32FC1);
            p.Face.resize(Samples);
            p.U.resize(Samples);
            p.V.resize(Samples);
            for (int i = 0; i < Samples; i++) {
                // Three seeds of its own for each sample. Both orders use the same u and v for a
                // given i and differ only in the face.
                const uint32_t a = benchsupport::Mix(uint32_t(3 * i + 1)), b = benchsupport::Mix(uint32_t(3 * i + 2)),
                               c = benchsupport::Mix(uint32_t(3 * i + 3));
                // The second order advances one face every 156.25 samples: i = 156 still gives
                // face 0, i = 157 gives face 1. The product reaches about 6.4e11, hence the 64-bit
                // step.
                const int f = Order == 0 ? int(a % uint32_t(FacesX * FacesY))
                                         : int(int64_t(i) * (FacesX * FacesY) / Samples);
                // 24 bits fit a float exactly, so u and v can be 0 but never reach 1 and stay
                // inside the face.
                const float u = float(b >> 8) / 16777216.0f, v = float(c >> 8) / 16777216.0f;
                p.Face[size_t(i)] = f;
                p.U[size_t(i)] = u;
                p.V[size_t(i)] = v;
                // Pixel centres at + 0.5 for the samplers, at the integers for OpenCV.
                p.MapX.at<float>(i / MapW, i % MapW) = (float(f % FacesX) + u) * Grid - 0.5f;
                // For face 321 and v = 0.5 this is 23.5, midway between rows 7 and 8 of that
                // face's grid.
                p.MapY.at<float>(i / MapW, i % MapW) = (float(f / FacesX) + v) * Grid - 0.5f;
            }
        }
        return q;
    }();
    return *s;
}

// Positions and coverage inside the patch agree with the remap within its 1/32 weight steps.
bool Agrees(const Places &s) {
    Scene &sc = TheScene();
    cv::setNumThreads(1);
    cv::Mat Out;
    cv::remap(sc.Image, Out, s.MapX, s.MapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    int Checked = 0;
    // Every 97th sample is tested, about 103,000 before the border places are skipped.
    for (int i = 0; i < Samples; i += 97) {
        const float X = s.MapX.at<float>(i / MapW, i % MapW), Y = s.MapY.at<float>(i / MapW, i % MapW);
        if (X < 0.0f || Y < 0.0f || X > float(ImageW - 1) || Y > float(ImageH - 1)) {
            continue; // half a cell from the open edges the samplers hold the border points
        }
        cVec3 P;
        float Cover = 0.0f;
        sc.Mesh.GetInterpSurfPointAll(s.Face[size_t(i)], s.U[size_t(i)], s.V[size_t(i)], &P, nullptr, nullptr,
                                     &Cover, nullptr, nullptr);
        const cv::Vec4f r = Out.at<cv::Vec4f>(i / MapW, i % MapW);
        const float Got[4] = {P.x, P.y, P.z, Cover};
        for (int c = 0; c < 4; c++) {
            // Rounding a weight to 1/32 steps is off by up to 1/64 on each axis, together about
            // 0.031 for the z and coverage noise, which spans 0 to 1. The limit sits just above
            // that.
            if (std::fabs(Got[c] - r[c]) > 0.04f) {
                std::fprintf(stderr, "sample %d channel %d: ours %g, OpenCV %g\n", i, c, Got[c], r[c]);
                return false;
            }
        }
        Checked++;
    }
    std::fprintf(stderr, "%d samples agree with the remap\n", Checked);
    // A pass in which every sample was skipped counts as a failure.
    return Checked > 0;
}

void Run(const Places &sc, PolyMesh &m, int Lo, int Hi, float &Sum) {
    float s = 0.0f;
    for (int i = Lo; i < Hi; i++) {
        cVec3 P, N, N0;
        unsigned int C;
        float Cover, Freeze;
        m.GetInterpSurfPointAll(sc.Face[size_t(i)], sc.U[size_t(i)], sc.V[size_t(i)], &P, &N, &C, &Cover, &N0,
                                &Freeze);
        // Takes something from each of the six outputs, so that the compiler cannot drop the
        // sampling as unused.
        s += P.z + N.x + N0.y + float(C & 0xFFu) + Cover + Freeze;
    }
    Sum += s;
}

void Ours(benchmark::State &State) {
    Scene &sc = TheScene();
    const Places &s = sc.At[State.range(1)];
    const int Threads = int(State.range(0));
    // The arena caps the number of threads working on the loop, the calling thread included.
    tbb::task_arena Arena(Threads);
    for (auto _ : State) {
        std::vector<float> Sums(size_t(Samples / 65536 + 1), 0.0f);
        Arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<int>(0, Samples, 65536), [&](const tbb::blocked_range<int> &r) {
                Run(s, sc.Mesh, r.begin(), r.end(), Sums[size_t(r.begin() / 65536)]);
            });
        });
        benchmark::DoNotOptimize(Sums.data());
    }
    State.SetItemsProcessed(State.iterations() * Samples);
}

void OpenCV(benchmark::State &State) {
    Scene &sc = TheScene();
    const Places &s = sc.At[State.range(1)];
    cv::setNumThreads(int(State.range(0)));
    // The first remap allocates Out; later iterations find it with the right size and type and
    // write into the same memory.
    cv::Mat Out;
    for (auto _ : State) {
        cv::remap(sc.Image, Out, s.MapX, s.MapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(Out.data);
    }
    State.SetItemsProcessed(State.iterations() * Samples);
}

} // namespace

int main(int argc, char **argv) {
    // Builds the scene and checks both orders first. A mismatch ends the program with status 1
    // before any timing, since times of differing results would not be comparable.
    if (!Agrees(TheScene().At[0]) || !Agrees(TheScene().At[1])) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    // Pairs of thread count and order (0 random faces, 1 runs), read back as range(0) and
    // range(1). Registering both samplers in each pass puts the two times to compare next to each
    // other in the output.
    for (const auto &[t, Order] : {std::pair{1, 0}, std::pair{8, 0}, std::pair{1, 1}, std::pair{8, 1}}) {
        benchmark::RegisterBenchmark("SurfSampling/GetInterpSurfPointAll", Ours)
            ->Args({t, Order})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(4);
        benchmark::RegisterBenchmark("SurfSampling/OpenCVRemap", OpenCV)
            ->Args({t, Order})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(4);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
