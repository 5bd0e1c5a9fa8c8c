// The pen picker over a folder of 1,000 pictures (128 x 128 PNG) on the OpenGL driver (run with
// SDL_VIDEODRIVER=offscreen). The first build: the folder read, the picker's widgets and every
// icon's preview with no preview cached yet (three a frame, as the icons' draws ask for them;
// each pen picture becomes its pen file on the way), against vipsthumbnail making a 64 x 64
// thumbnail of each of the same files in one run. The rebuild: a key change with the previews
// in memory, against the 16.7 ms of a 60 Hz frame. Goals: at most 2x and at most 0.5.
#include "app/panels/PenPickers.h"

#include "app/shell/PenInterface.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "comms/core/cIO.h"
#include "comms/image/cImageCodecs.h"

#include "bench/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int Pictures = 1000;

struct Library {
    benchsupport::HeadlessGL Gl;
    fs::path Dir, Sources;
    BaseWidget *Window = nullptr;
    bool Up = false;

    Library() {
        if (!Gl.Start(PELM_DATA_OUTPUT_DIR, 320, 240)) {
            return;
        }
        InitTWPool();
        InitFWPool();
        // Without the codecs no picture decodes and every pen previews blank.
        comms::RegisterImageCodecs();
        Dir = fs::temp_directory_path() / ("pen_picker_bench_" + std::to_string(getpid()));
        Sources = Dir / "sources";
        fs::create_directories(Sources);
        const std::string First = (Sources / "p0000.png").string();
        if (std::system(("convert -size 128x128 radial-gradient:white-black -depth 8 'PNG24:" + First + "'").c_str()) != 0) {
            return;
        }
        for (int i = 1; i < Pictures; i++) {
            char Name[32];
            std::snprintf(Name, sizeof Name, "p%04d.png", i);
            fs::copy_file(First, Sources / Name);
        }
        comms::cIO::SetDefaultSourceWriteFolder((Dir / "library").string().c_str());
        Window = new BaseWidget;
        Window->Width = 200;
        Window->Height = 340;
        Window->Flags |= WidgetVisible;
        // A root of the tree, so that the dead widgets of each rebuild are freed.
        Widgets::AddActiveWidget(Window);
        Up = true;
    }
    ~Library() {
        std::error_code e;
        fs::remove_all(Dir, e);
    }
    // The pictures as a fresh pen folder, no preview cached.
    void Fresh() {
        std::error_code e;
        fs::remove_all(Dir / "library", e);
        fs::create_directories(Dir / "library/textures/patterns");
        for (const auto &f : fs::directory_iterator(Sources)) {
            fs::copy_file(f.path(), Dir / "library/textures/patterns" / f.path().filename());
        }
    }
    void Draw() {
        Window->PushCurrentWidget();
        PenInterface::DrawPenSubmenu();
        BaseWidget::PopCurrentWidget();
        Widgets::DestroyDeadWidgets();
    }
};

Library &Lib() {
    static Library l;
    return l;
}

void BM_PickerFirstBuild(benchmark::State &State) {
    Library &l = Lib();
    if (!l.Up) {
        State.SkipWithError("no GL context or no ImageMagick");
        return;
    }
    int Frames = 0;
    for (auto _ : State) {
        State.PauseTiming();
        l.Fresh();
        State.ResumeTiming();
        GeneralPen::PFolder.ReadFolderInfo();
        GeneralPen::PFolder.SetCurrentFolder(0);
        InvalidateSet(0);
        ntot = 0;
        l.Draw();
        for (bool Missing = true; Missing; Frames++) {
            ntot = 0;
            Missing = false;
            for (int i = 0; i < GeneralPen::RadialShapes.Count(); i++) {
                Missing = GeneralPen::RadialShapes[i]->GetPreviewTextureBW() == -1 || Missing;
            }
        }
    }
    State.counters["pens"] = GeneralPen::RadialShapes.Count() - 6;
    State.counters["frames"] = double(Frames) / double(State.iterations());
}

void BM_VipsThumbnails(benchmark::State &State) {
    Library &l = Lib();
    if (!l.Up || std::system("command -v vipsthumbnail >/dev/null") != 0) {
        State.SkipWithError("no vipsthumbnail");
        return;
    }
    const fs::path Out = l.Dir / "vips";
    const std::string Command = "cd '" + l.Sources.string() + "' && vipsthumbnail -s 64x64 -o '" + Out.string() +
                                "/%s_64.png' *.png";
    for (auto _ : State) {
        State.PauseTiming();
        std::error_code e;
        fs::remove_all(Out, e);
        fs::create_directories(Out);
        State.ResumeTiming();
        if (std::system(Command.c_str()) != 0) {
            State.SkipWithError("vipsthumbnail failed");
            return;
        }
    }
}

void BM_PickerRebuild(benchmark::State &State) {
    Library &l = Lib();
    if (!l.Up || GeneralPen::RadialShapes.Count() < Pictures) {
        State.SkipWithError("run after the first build");
        return;
    }
    for (auto _ : State) {
        InvalidateSet(0);
        l.Draw();
    }
}

} // namespace

BENCHMARK(BM_PickerFirstBuild)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_VipsThumbnails)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PickerRebuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);

