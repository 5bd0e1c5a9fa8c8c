// Building the shader catalogue of 50 library shaders (and the default one) whose previews are up to date (folder
// listing, file times and the small previews loaded as textures) against reading the same 50
// small previews with the image codec alone. Textures are shared by file name, so each
// catalogue pass frees its textures first and really reads the files again.
#include "bench/BenchSupport.h"

#include "app/MC/ShaderLibrary.h"
#include "app/render/IRenderSystem.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int Shaders = 50;

struct Library {
    benchsupport::HeadlessGL Gl;
    std::string Root;
    std::vector<std::string> Previews;
    bool Ok = false;
    Library() {
        char Folder[] = "/tmp/pelm_shader_library_bench_XXXXXX";
        if (mkdtemp(Folder) == nullptr) {
            return;
        }
        Root = Folder;
        if (!Gl.Start(Root.c_str(), 64, 64)) {
            return;
        }
        comms::RegisterImageCodecs();
        comms::cImage Image;
        Image.Create(comms::cFormat::Rgba8, 64, 64, 1, 1);
        for (int i = 0; i < 64 * 64 * 4; i++) {
            Image.Pixels[i] = (unsigned char)(benchsupport::Mix(uint32_t(i)) & 0xFF);
        }
        // The shipped preview object, depth program and default library shader.
        std::error_code e;
        const std::string Shipped = PELM_DATA_OUTPUT_DIR;
        fs::create_directories(Root + "/ToolsPresets");
        fs::create_directories(Root + "/Shaders/Custom");
        fs::copy_file(Shipped + "/ToolsPresets/PreviewObject.obj", Root + "/ToolsPresets/PreviewObject.obj", e);
        fs::copy_file(Shipped + "/Shaders/mcubes_rt.glsl", Root + "/Shaders/mcubes_rt.glsl", e);
        fs::copy(Shipped + "/Shaders/Custom/Default", Root + "/Shaders/Custom/Default", fs::copy_options::recursive, e);
        const auto Old = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (int i = 0; i < Shaders; i++) {
            const std::string Dir = Root + "/Shaders/Custom/Bench" + std::to_string(i);
            fs::create_directories(Dir);
            FILE *f = fopen((Dir + "/mcubes.glsl").c_str(), "w");
            if (f == nullptr) {
                return;
            }
            fputs("// not compiled: the preview is newer\n", f);
            fclose(f);
            fs::last_write_time(Dir + "/mcubes.glsl", Old);
            Previews.push_back(Dir + "/mcubes_64.tga");
            if (!comms::SaveImage(Previews.back().c_str(), Image)) {
                return;
            }
        }
        Ok = true;
    }
    ~Library() {
        std::error_code e;
        fs::remove_all(Root, e);
    }
};

Library &Lib() {
    static Library L;
    return L;
}

void BM_CatalogueUpToDate(benchmark::State &State) {
    if (!Lib().Ok) {
        State.SkipWithError("no GL context or library folder");
        return;
    }
    for (auto _ : State) {
        for (int i = 0; i < ShPrevList.Count(); i++) {
            IRS->DeleteTexture(ShPrevList[i]->PreviewTexture);
        }
        ReGenerateShadersPreviews();
        if (ShPrevList.Count() != Shaders + 1) {
            State.SkipWithError("catalogue incomplete");
            return;
        }
        benchmark::DoNotOptimize(ShPrevList[0]->PreviewTexture);
    }
}
BENCHMARK(BM_CatalogueUpToDate)->Unit(benchmark::kMillisecond);

void BM_CodecReadsThePreviews(benchmark::State &State) {
    if (!Lib().Ok) {
        State.SkipWithError("no GL context or library folder");
        return;
    }
    for (auto _ : State) {
        for (const std::string &p : Lib().Previews) {
            comms::cImage Image;
            if (!comms::cIO::LoadImage(p.c_str(), &Image)) {
                State.SkipWithError("preview did not load");
                return;
            }
            benchmark::DoNotOptimize(Image.Pixels);
        }
    }
}
BENCHMARK(BM_CodecReadsThePreviews)->Unit(benchmark::kMillisecond);

// One preview rendered again (depth and colour pass at 512 x 512, read back, reduced, both
// images written) with the shipped default library shader.
void BM_RenderOnePreview(benchmark::State &State) {
    if (!Lib().Ok) {
        State.SkipWithError("no GL context or library folder");
        return;
    }
    for (auto _ : State) {
        if (GenerateShaderPreview("Custom/Default/mcubes", true) == nullptr) {
            State.SkipWithError("the preview was not rendered");
            return;
        }
    }
}
BENCHMARK(BM_RenderOnePreview)->Unit(benchmark::kMillisecond);

// The catalogue's share that is texture uploads alone: the same files made textures afresh.
void BM_TexturesOfThePreviews(benchmark::State &State) {
    if (!Lib().Ok) {
        State.SkipWithError("no GL context or library folder");
        return;
    }
    for (auto _ : State) {
        for (const std::string &p : Lib().Previews) {
            const int t = IRS->GetTextureID(p.c_str(), false);
            benchmark::DoNotOptimize(t);
            IRS->DeleteTexture(t);
        }
    }
}
BENCHMARK(BM_TexturesOfThePreviews)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
