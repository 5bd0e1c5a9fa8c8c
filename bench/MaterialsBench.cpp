// The materials list on the current OpenGL driver (run with SDL_VIDEODRIVER=offscreen):
// - a folder of 300 texture files (100 materials of depth, colour and specular, 256 x 256 PNG)
//   imported as a material folder, each material loaded with its preview made, against
//   oiiotool --stats decoding the same 300 files (the process started once per import), and
// - one rebuild of the list's grid with 300 materials, to hold against a 16.7 ms frame.
#include "app/panels/Materials.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/PenMaterials.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "bench/BenchProgram.h"
#include "comms/main/cMacMain.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int W = 640, H = 480, Materials = 100, ListSize = 300;

void Frame() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        cMacMain_DispatchEvent(e);
    }
    cMacMain_OnRender(nullptr, nullptr);
    glFinish();
}

struct Program {
    bool Up = false;
    std::string Source;                // the 300 files
    std::vector<std::string> Files;    // their paths
    int Copies = 0;                    // folder names used so far
    Program() {
        char Home[] = "/tmp/pelm_mtl_bench_XXXXXX";
        if (!benchsupport::StartProgram(Home, W, H)) {
            return;
        }
        for (int i = 0; i < 3; i++) {
            Frame();
        }
        Source = std::string(Home) + "/src/";
        fs::create_directories(Source);
        // One process writes every file: noise, so each decodes as much as a real texture.
        static const char *Suffix[3] = {"_DISPL", "_COLOR", "_SPEC"};
        std::string Cmd = "oiiotool";
        for (int m = 0; m < Materials; m++) {
            for (int k = 0; k < 3; k++) {
                char Name[64];
                std::snprintf(Name, sizeof Name, "m%03d%s.png", m, Suffix[k]);
                Files.push_back(Source + Name);
                Cmd += " --pattern noise:type=uniform:seed=" + std::to_string(3 * m + k + 1) + " 256x256 3 -o '" +
                       Files.back() + "'";
            }
        }
        if (std::system((Cmd + " >/dev/null 2>&1").c_str()) != 0) {
            return;
        }
        GeneralPen::MFolder.ReadFolderInfo();
        GeneralPen::MFolder.SetCurrentFolder(0);
        Up = true;
    }
    // A fresh folder name over the same files: each import makes a folder of its own.
    std::string NextFolder() {
        const std::string Link = Source.substr(0, Source.size() - 4) + "set" + std::to_string(++Copies);
        std::error_code e;
        fs::create_directory_symlink(fs::path(Source).parent_path(), Link, e);
        return Link + "/";
    }
};

Program &TheProgram() {
    static Program p;
    return p;
}

void BM_MtlFolderImport(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program or oiiotool did not start");
        return;
    }
    int Made = 0;
    for (auto _ : State) {
        State.PauseTiming();
        const std::string Folder = p.NextFolder();
        GeneralPen::MFolder.SetCurrentFolder(0);
        State.ResumeTiming();
        if (!ImportMaterialFolder(2, Folder + "m000_COLOR.png")) {
            State.SkipWithError("the import failed");
            return;
        }
        glFinish();
        Made = GeneralPen::Pens.Count() - 1;
    }
    State.counters["materials"] = Made;
}
BENCHMARK(BM_MtlFolderImport)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OiiotoolStats(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program or oiiotool did not start");
        return;
    }
    std::string Cmd = "oiiotool --stats";
    for (const std::string &f : p.Files) {
        Cmd += " '" + f + "'";
    }
    Cmd += " >/dev/null 2>&1";
    for (auto _ : State) {
        if (std::system(Cmd.c_str()) != 0) {
            State.SkipWithError("oiiotool failed");
            return;
        }
    }
    State.counters["files"] = double(p.Files.size());
}
BENCHMARK(BM_OiiotoolStats)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MtlListRebuild(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program or oiiotool did not start");
        return;
    }
    // 300 materials, each naming its files and showing one of the sources as its preview.
    GeneralPen::Pens.Clear();
    GeneralPen::Pens.Add(new OnePenStyle);
    const int Preview = IRS->GetTextureID(p.Files[1].c_str(), false);
    for (int m = 0; m < ListSize; m++) {
        auto *s = new OnePenStyle;
        for (int k : {0, 1, 3}) {
            s->TextureNames[k].Assign(p.Files[size_t((3 * m + (k == 3 ? 2 : k)) % int(p.Files.size()))].c_str());
        }
        s->PreviewTexture = Preview;
        GeneralPen::Pens.Add(s);
    }
    GeneralPen::CurrentPen = 1;
    GeneralPen::CurrentPenPtr = GeneralPen::Pens[1];
    auto *Host = new BaseWidget;
    Host->Width = 300, Host->Height = 400;
    PenInterface::Root->AddSubWidget(Host);
    for (auto _ : State) {
        PenInterface::MTL_HASH = -1;
        Host->PushCurrentWidget();
        PenInterface::CreateMtlList();
        BaseWidget::PopCurrentWidget();
        Widgets::DestroyDeadWidgets();
    }
    State.counters["builds"] = MtlListBuilds;
    Host->Destroy();
    Widgets::DestroyDeadWidgets();
}
BENCHMARK(BM_MtlListRebuild)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
