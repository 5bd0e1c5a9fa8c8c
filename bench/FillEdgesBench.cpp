// Edge filling of a 4096 x 4096 map of UV islands with 64 passes, against another program's
// hole filling of the same picture read from and written to a memory-backed folder.
#include "BenchIslands.h"
#include "app/core/FillEdges.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Times FillEdges in memory against the oiiotool command on the same island picture. Both
// benchmarks get their pixels from Islands before the timed loop. Our side refills a buffer and
// fills it in place, while the other side saves the picture once and then runs the command on that
// file in each pass.
const int Size = 4096;

std::vector<unsigned int> Islands() { return BenchIslands(Size, 120, 3); }

void BM_FillEdges_4096_64(benchmark::State &State) {
    FillEdgesOptions::FillBordersMode = [] { return 1; };
    FillEdgesOptions::BorderEdgesWidth = [] { return 64; };
    const auto Source = Islands();
    std::vector<unsigned int> Img;
    for (auto _ : State) {
        // The fill changes the buffer, so each pass starts again from the unfilled picture. This
        // copy of 64 MiB is part of the measured time.
        Img = Source;
        FillEdges(Img.data(), Size, Size, Size * 4, 0, 64, 0);
        benchmark::DoNotOptimize(Img.data());
    }
}
BENCHMARK(BM_FillEdges_4096_64)->Unit(benchmark::kMillisecond);

void BM_OiiotoolFillHoles_4096(benchmark::State &State) {
    if (std::system("command -v oiiotool >/dev/null") != 0) {
        State.SkipWithError("oiiotool is not installed");
        return;
    }
    comms::RegisterImageCodecs();
    // The process id keeps the folders of simultaneous runs apart.
    const std::string Dir = "/dev/shm/pelm-fill-" + std::to_string(getpid());
    const std::string In = Dir + "/islands.tif", Out = Dir + "/filled.tif";
    std::system(("mkdir -p '" + Dir + "'").c_str());
    const auto Packed = Islands();
    comms::cImage Image(comms::cFormat::Rgba8, Size, Size, 1, 1);
    for (size_t i = 0; i < Packed.size(); i++) {
        const unsigned int c = Packed[i];
        unsigned char *p = Image.Pixels + 4 * i;
        // Packed pixels hold alpha in the top byte, then red, green and blue, while the image
        // wants the bytes in RGBA order: 0x80112233 becomes 11, 22, 33, 80 in hex.
        p[0] = (c >> 16) & 0xFF;
        p[1] = (c >> 8) & 0xFF;
        p[2] = c & 0xFF;
        p[3] = c >> 24;
    }
    if (!comms::SaveImage(In.c_str(), Image)) {
        State.SkipWithError("cannot write the picture");
        return;
    }
    const std::string Command = "oiiotool '" + In + "' --fillholes -o '" + Out + "'";
    for (auto _ : State) {
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("oiiotool failed");
            break;
        }
    }
    // A failed command leaves the loop by break, not return, so the folder is removed in that case
    // too.
    std::system(("rm -rf '" + Dir + "'").c_str());
}
BENCHMARK(BM_OiiotoolFillHoles_4096)->Unit(benchmark::kMillisecond);

} // namespace
