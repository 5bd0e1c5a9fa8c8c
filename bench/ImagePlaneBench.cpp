// The image-plane import of a 3000 x 1000 picture (256 x 256 quads of 16 x 16 points, 16.7
// million points, colour and depth from the same picture) against Blender making a grid of the
// same vertex count and applying a Displace modifier driven by that picture, timed inside
// Blender's script. Each side's peak resident memory is a counter (ours the rise of this
// process's peak while the plane is built, Blender's the peak of its process). The Blender row
// is skipped where it is not installed.
#include "bench/BenchRun.h"
#include "app/files/ImagePlaneImport.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/pens/TexturePattern.h"
#include "app/render/RgbaImage.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern char **environ;

namespace {

constexpr int PictureW = 3000, PictureH = 1000;

void Picture(comms::cImage &Image) {
    CreateRgbaImage(Image, PictureW, PictureH);
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int y = 0; y < PictureH; y++) {
        for (int x = 0; x < PictureW; x++) {
            const uint32_t g = uint32_t((x * 7 + y * 3) % 256);
            p[y * PictureW + x] = 0xFF000000u | g * 0x010101u;
        }
    }
}

double PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss);
}

void BM_ImportImagePlane(benchmark::State &State) {
    comms::cImage Image;
    Picture(Image);
    TexturePattern Color, Grey;
    Color.CreateFromImage(Image, false, "picture.png");
    const ImagePlaneSizes Sizes = PlanImagePlane(PictureW, 0, 0);
    const double Before = PeakKb();
    for (auto _ : State) {
        BuildImagePlane(PMS, Sizes, &Color, &Color, &Grey, 1.0f);
        State.PauseTiming();
        PMS.Clear(false);
        State.ResumeTiming();
    }
    State.counters["points"] = double(Sizes.W) * Sizes.W * Sizes.N * Sizes.N;
    State.counters["peak_MB"] = (PeakKb() - Before) / 1024.0;
}
BENCHMARK(BM_ImportImagePlane)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BlenderDisplacedGrid(benchmark::State &State) {
    char Folder[] = "/tmp/pelm_plane_bench_XXXXXX";
    if (mkdtemp(Folder) == nullptr) {
        State.SkipWithError("no temporary folder");
        return;
    }
    const std::string Dir = Folder, Png = Dir + "/picture.png", Report = Dir + "/report.txt";
    comms::cImage Image;
    Picture(Image);
    comms::RegisterImageCodecs();
    if (!SaveRgbaImage(Image, Png.c_str())) {
        State.SkipWithError("the picture could not be written");
        rmdir(Folder);
        return;
    }
    const std::string Script = std::string(PELM_SOURCE_DIR) + "/tests/data/files/displace_plane.py";
    double Vertices = 0, PeakKb = 0;
    for (auto _ : State) {
        if (!benchsupport::RunQuiet({"blender", "--background", "-noaudio", "--factory-startup", "--python-exit-code",
                                     "1", "--python", Script, "--", Png, Report, "4096"})) {
            State.SkipWithError("Blender did not run");
            break;
        }
        double Seconds = 0;
        FILE *f = std::fopen(Report.c_str(), "r");
        if (f == nullptr || std::fscanf(f, "vertices %lf seconds %lf peak_kb %lf", &Vertices, &Seconds, &PeakKb) != 3) {
            if (f != nullptr) std::fclose(f);
            State.SkipWithError("no report from Blender");
            break;
        }
        std::fclose(f);
        State.SetIterationTime(Seconds);
    }
    State.counters["points"] = Vertices;
    State.counters["peak_MB"] = PeakKb / 1024.0;
    std::remove(Png.c_str());
    std::remove(Report.c_str());
    rmdir(Folder);
}
BENCHMARK(BM_BlenderDisplacedGrid)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
