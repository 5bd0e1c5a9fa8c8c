// A 10-layer 4096 x 4096 8-bit RLE PSD document written and read back, against ImageMagick's
// Magick++ doing the same through a memory-backed folder; and 5 passes of edge padding alone.
#include "BenchIslands.h"
#include "app/psd/PSD.h"

#include <Magick++.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int Size = 4096;
const int LayerCount = 10;

const std::vector<std::vector<unsigned int>> &Layers() {
    static const std::vector<std::vector<unsigned int>> All = [] {
        std::vector<std::vector<unsigned int>> v;
        for (int i = 0; i < LayerCount; i++) {
            v.push_back(BenchIslands(Size, 60, unsigned(i + 1)));
        }
        return v;
    }();
    return All;
}

std::string ScratchFile(const char *Name) {
    const std::string Dir = "/dev/shm/pelm-psd-" + std::to_string(getpid());
    std::system(("mkdir -p '" + Dir + "'").c_str());
    return Dir + "/" + Name;
}

void MakeDocument(psd_io &d) {
    d.Width = Size;
    d.Height = Size;
    for (int i = 0; i < LayerCount; i++) {
        d.AddRGBMASK(Layers()[size_t(i)].data(), ("Layer " + std::to_string(i)).c_str());
    }
}

void BM_PsdWriteRead(benchmark::State &State) {
    const std::string Path = ScratchFile("ours.psd");
    Layers();
    for (auto _ : State) {
        psd_io d;
        MakeDocument(d);
        if (!d.Write(Path.c_str())) {
            State.SkipWithError("write failed");
            break;
        }
        psd_io Back;
        if (!Back.Read(Path.c_str()) || Back.Layers.Count() != LayerCount) {
            State.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(Back.Layers[LayerCount - 1]->Data[0]);
    }
    std::remove(Path.c_str());
}
BENCHMARK(BM_PsdWriteRead)->Unit(benchmark::kMillisecond);

void BM_MagickWriteRead(benchmark::State &State) {
    // The system policy caps ImageMagick's pixel memory far below eleven 4096 x 4096 images
    // and sends the rest to disk; a policy of its own lets it work in memory like ours.
    const std::string Policy = ScratchFile("policy.xml");
    FILE *f = std::fopen(Policy.c_str(), "w");
    if (f != nullptr) {
        std::fputs("<policymap>\n<policy domain=\"resource\" name=\"memory\" value=\"16GiB\"/>\n"
                   "<policy domain=\"resource\" name=\"map\" value=\"16GiB\"/>\n</policymap>\n",
                   f);
        std::fclose(f);
    }
    setenv("MAGICK_CONFIGURE_PATH", Policy.substr(0, Policy.rfind('/')).c_str(), 1);
    Magick::InitializeMagick(nullptr);
    const std::string Path = ScratchFile("magick.psd");
    Layers();
    for (auto _ : State) {
        {
        // The merged image first, then the layers; 0xAARRGGBB is B, G, R, A in memory.
        std::vector<Magick::Image> Images;
        Images.emplace_back(Magick::Geometry(Size, Size), Magick::Color("white"));
        for (int i = 0; i < LayerCount; i++) {
            Images.emplace_back(Size, Size, "BGRA", Magick::CharPixel, Layers()[size_t(i)].data());
            Images.back().label("Layer " + std::to_string(i));
        }
        for (Magick::Image &Image : Images) {
            Image.depth(8);
            Image.compressType(Magick::RLECompression);
        }
        Magick::writeImages(Images.begin(), Images.end(), "psd:" + Path);
        }
        std::vector<Magick::Image> Back;
        Magick::readImages(&Back, Path);
        if (Back.size() != size_t(LayerCount + 1)) {
            State.SkipWithError("ImageMagick read back another layer count");
            break;
        }
        benchmark::DoNotOptimize(Back.back().columns());
    }
    std::remove(Path.c_str());
}
BENCHMARK(BM_MagickWriteRead)->Unit(benchmark::kMillisecond);

void BM_PsdPadding5(benchmark::State &State) {
    Layers();
    for (auto _ : State) {
        State.PauseTiming();
        auto d = std::make_unique<psd_io>();
        MakeDocument(*d);
        State.ResumeTiming();
        d->CreateCommonPadding(5);
        State.PauseTiming();
        benchmark::DoNotOptimize(d->Layers[0]->Data[0]);
        d.reset(); // building and freeing the document stay outside the timing
        State.ResumeTiming();
    }
}
BENCHMARK(BM_PsdPadding5)->Unit(benchmark::kMillisecond);

} // namespace
