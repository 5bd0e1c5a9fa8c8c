// Interpolated reads of a rendered 1920 x 1080 screen pixel buffer (PixStorage::GetPixF) from
// 8 threads, against another image library's bilinear pixel read (ImageBuf::interppixel) of a
// 1920 x 1080 float image with the same 7 values per pixel, from 8 threads. Both read the same
// sequence of fractional positions; compare the items per second of the two.
#include "app/layers/PixStorage.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "tests/app/paintmesh/MeshBuild.h"

#include <OpenImageIO/imagebuf.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Face divides both sides of the screen, giving 32 x 18 faces with no strip left bare. Samples is
// a multiple of the 8 threads, so each thread gets exactly 8192 positions.
constexpr int W = 1920, H = 1080, Face = 60, Points = 16, Samples = 1 << 16;

// Painted faces of 60 x 60 pixels tiling the screen, each with a 16 x 16 point grid; the view
// puts world (x, y) on pixel (4x, 4y).
struct Scene {
    PixStorage Buffer;
    std::vector<float> X, Y;
    Scene() {
        InitVP = Rct{0.0f, 0.0f, float(W), float(H)};
        PMS.AddLayer(false, -1, 0);
        PMS.AddLayer(true, -1, 1);
        // With these numbers Side is 15 world units and Step is 1, so neighbouring grid points
        // land 4 pixels apart.
        const float Side = float(Face) / 4.0f, Step = Side / float(Points - 1);
        for (int j = 0; j < H / Face; j++) {
            for (int i = 0; i < W / Face; i++) {
                const float x0 = Side * float(i), y0 = Side * float(j);
                unsigned int c[4];
                for (int k = 0; k < 4; k++) {
                    // Corners go round the face: k = 0 to 3 gives (0,0), (1,0), (1,1), (0,1) in
                    // units of Side. Every face adds its own four positions, even where neighbours
                    // touch.
                    const float x = x0 + Side * float(k == 1 || k == 2), y = y0 + Side * float(k >= 2);
                    const unsigned int p = unsigned(PMS.AddVertexPos(comms::cVec3(x, y, 0.0f)));
                    PMS.AddVertexN(comms::cVec3(0, 0, 1));
                    // The screen spans 480 x 270 world units, so these divisions map it onto
                    // texture coordinates 0 to 1.
                    c[k] = meshbuild::Corner(PMS, p, x / 480.0f, y / 270.0f);
                }
                const int f = int(meshbuild::Face(PMS, {c[0], c[1], c[2], c[3]}));
                meshbuild::GiveGrid(PMS, unsigned(f), Points, Points);
                LayerOnFace *b = PMS.GetSomeLayer(f, 1, true);
                // Points run row by row: q = 17 is column 1 of row 1.
                for (int q = 0; q < Points * Points; q++) {
                    PMS.Faces[f].Points[q].Pos =
                        comms::cVec3(x0 + Step * float(q % Points), y0 + Step * float(q / Points), 0.0f);
                    PMS.Faces[f].Points[q].N0 = comms::cVec3(0, 0, 1);
                    // The face indices and the point index both enter the colour, so it changes
                    // from point to point and between adjacent faces.
                    const uint32_t Col = uint32_t((i * 7 + q) & 255) << 16 | uint32_t((j * 5 + q) & 255) << 8 | 0x30;
                    b->Points[q] = OneLayerPoint{comms::cVec3(0, 0, 0.01f * float(q % 13)), Col,
                                                 0.5f + 0.5f * float(q % 2), 0.0f};
                }
            }
        }
        // The translation sits in row 3. World x = 0 gives -1 and x = 480 gives 480 * 8 / 1920 - 1
        // = 1; y is negated, so y = 0 is the top edge at +1. w stays 1, so there is no
        // perspective.
        comms::cMat4 m = comms::cMat4::Zero;
        m.m[0][0] = 8.0f / W;
        m.m[3][0] = -1.0f;
        m.m[1][1] = -8.0f / H;
        m.m[3][1] = 1.0f;
        m.m[2][2] = -1.0f;
        m.m[3][2] = 10.0f;
        m.m[3][3] = 1.0f;
        Buffer.Create(m, 0.0f);
        Buffer.UpdateValidation(true);
        Buffer.Validate(Rct{0.0f, 0.0f, float(W), float(H)});
        // A fixed seed makes every run read the same positions.
        uint32_t s = 12345;
        for (int k = 0; k < Samples; k++) {
            s = s * 1664525u + 1013904223u;
            // Twenty bits above the weak low byte give a fraction below 1, so x stays below 1919
            // and the pixel to its right is still inside the image.
            X.push_back(float(s >> 8 & 0xFFFFF) / float(0x100000) * float(W - 1));
            s = s * 1664525u + 1013904223u;
            Y.push_back(float(s >> 8 & 0xFFFFF) / float(0x100000) * float(H - 1));
        }
    }
};

Scene &TheScene() {
    // Built on the first call and never deleted, so it stays valid until the process ends.
    static Scene *s = new Scene;
    return *s;
}

// The buffer's pixels as a 7-channel float image (the PixCell fields in order).
OIIO::ImageBuf &TheImage() {
    static OIIO::ImageBuf *Img = [] {
        Scene &s = TheScene();
        auto *b = new OIIO::ImageBuf(OIIO::ImageSpec(W, H, 7, OIIO::TypeDesc::FLOAT));
        float *Dst = static_cast<float *>(b->localpixels());
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                const PixCell *p = s.Buffer.GetPix(unsigned(x), unsigned(y), true);
                // The copy needs PixCell to be exactly seven packed floats, 28 bytes; a larger
                // cell would run past the end of the image on the last pixel.
                std::memcpy(Dst + (size_t(y) * W + x) * 7, p, sizeof(PixCell));
            }
        }
        return b;
    }();
    return *Img;
}

void BM_PixBufferGetPixF(benchmark::State &State) {
    Scene &s = TheScene();
    float Sum = 0.0f;
    for (auto _ : State) {
        // Thread t reads samples t, t + 8, t + 16 and so on, so the threads share out the list
        // without overlap.
        for (int k = int(State.thread_index()); k < Samples; k += int(State.threads())) {
            PixCell Out;
            Sum += s.Buffer.GetPixF(s.X[size_t(k)], s.Y[size_t(k)], Out).x + Out.Depth;
        }
    }
    benchmark::DoNotOptimize(Sum);
    // Each thread reports its own share, and the library adds the shares up.
    State.SetItemsProcessed(int64_t(State.iterations()) * (Samples / State.threads()));
}

void BM_OiioInterppixel(benchmark::State &State) {
    const Scene &s = TheScene();
    const OIIO::ImageBuf &Img = TheImage();
    float Sum = 0.0f;
    for (auto _ : State) {
        for (int k = int(State.thread_index()); k < Samples; k += int(State.threads())) {
            // One float per channel is written here, so the size must follow the channel count of
            // TheImage.
            float Out[7];
            // Pixel centres sit at half coordinates there.
            Img.interppixel(s.X[size_t(k)] + 0.5f, s.Y[size_t(k)] + 0.5f, Out);
            Sum += Out[2] + Out[0];
        }
    }
    benchmark::DoNotOptimize(Sum);
    State.SetItemsProcessed(int64_t(State.iterations()) * (Samples / State.threads()));
}

// Runs before the threads start, which keeps the building of the scene and the image out of the
// measured time.
void Setup(const benchmark::State &) {
    TheScene();
    TheImage();
}

} // namespace

// The rate is taken over wall time, which is what counts when 8 threads work at once.
BENCHMARK(BM_PixBufferGetPixF)->Threads(8)->UseRealTime()->Setup(Setup)->MinTime(1.0);
BENCHMARK(BM_OiioInterppixel)->Threads(8)->UseRealTime()->Setup(Setup)->MinTime(1.0);
