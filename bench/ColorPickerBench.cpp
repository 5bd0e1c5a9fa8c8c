// The colour picker and the palette on the current OpenGL driver (run with
// SDL_VIDEODRIVER=offscreen), in a 320 x 320 window:
// - one frame of a 300 x 300 bar-kind picker with its swatch and sliders, drawn alone, and
// - one rebuild of the palette window's grid for 1,000 colours,
// against the immediate-mode interface library's colour picker (ColorPicker4 with its inputs)
// in a 300 x 300 window of its own, built and drawn every frame, in the same context.
#include "bench/BenchTemp.h"
#include "app/Main.h"
#include "app/panels/ColorPicker.h"
#include "app/shell/PenInterface.h"
#include "app/shell/TestObj.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/reflection/WBaseCallback.h"
#include "app/render/RenderSystem.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <string>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cstdlib>

namespace {

// Program starts the whole application once, in a temporary home folder, and all three benchmarks
// share it and its window. It builds a picker inside a hidden host widget and an empty frame for
// the palette, and sets Up only when everything has succeeded; otherwise the runs are skipped. The
// picker run draws the host directly, the palette run refills the frame, and the ImGui run sets up
// its own context for its duration.
constexpr int W = 320, H = 320, Side = 300;

// The shipped data seen through links in the bench's temporary folder, where the log goes.
void UseData(comms::cStr *Folder) {
    // Static, so the linked folder is made once however often the path is asked for.
    static const std::string Linked = benchsupport::LinkedDataFolder(PELM_DATA_OUTPUT_DIR);
    *Folder = Linked.c_str();
}
bool AlwaysActive() { return true; }
void BenchSize(int *Width, int *Height) { *Width = W, *Height = H; }

// A full application frame, events included. It serves the start-up only; the timed loops do their
// own drawing.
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
    BaseWidget *Host = nullptr, *Grid = nullptr;
    float Colour[3] = {0.375f, 0.75f, 0.375f};
    ColorPickStruct R;
    Program() {
        // A writable array, because mkdtemp replaces the X's in place.
        char Home[] = "/tmp/pelm_picker_bench_XXXXXX";
        if (mkdtemp(Home) == nullptr) {
            return;
        }
        // The environment has to be set before cMacMain_Startup, so that start-up already sees the
        // temporary folder.
        setenv("HOME", Home, 1);
        setenv("PELM_FILES_PATH", Home, 1);
        comms::cMain_OnInitPath = &UseData;
        // Answers each dialog as closed, so that none waits for a user.
        comms::cLog::AnswerDialog = [](const comms::cLog::Dialog &) { return (int)comms::cLog::DialogClosed; };
        IgnoreSystemPause = true;
        cMain_InstallHooks();
        ShellSteps::CreatePenInterface = PenInterface::CreatePenInterface;
        cMacMain_Services::CreationSize = BenchSize;
        const char *Argv[] = {"pelmora", nullptr};
        if (cMacMain_Startup(1, const_cast<char **>(Argv)) != 0) {
            return;
        }
        SDL_SetWindowSize(cMacMain_rWnd, W, H);
        comms::cInput_Platform::IsWindowActive = AlwaysActive;
        for (int i = 0; i < 3; i++) {
            Frame();
        }
        if (PenInterface::Root == nullptr) {
            return;
        }
        R.Bind4[0] = R.Bind4[1] = nullptr;
        // The picker is bound to this object's own Colour and R, which last because the only
        // Program is static.
        R.Bind3[0] = Colour;
        R.kind = 1;
        Host = new BaseWidget;
        Host->Width = Host->Height = Side;
        Host->Flags |= WidgetVisible;
        PenInterface::Root->AddSubWidget(Host);
        PenInterface::CreateColorPicker(Host, &R, false);
        // Shown only while measured: the host is drawn alone.
        Host->Flags &= ~uint32_t(WidgetVisible);
        Grid = new FrameWidget;
        Grid->Width = 208, Grid->Height = 1100;
        PenInterface::Root->AddSubWidget(Grid);
        GeneralPen::Palette.Clear();
        for (int i = 0; i < 1000; i++) {
            // The factor adds 1, 3 and 7 to the three lower bytes, so i = 1 gives 0xFF010307. From
            // i = 254 the product runs into the top byte, but the OR keeps that at 0xFF. As the
            // factor is odd, the 1,000 colours all differ.
            GeneralPen::Palette.Add(0xFF000000u | uint32_t(i * 0x010307));
        }
        Frame();
        // Set last, so an early return above leaves it false.
        Up = true;
    }
};

Program &TheProgram() {
    static Program p;
    return p;
}

void BM_PickerFrame(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    p.Host->Flags |= WidgetVisible;
    // The loop calls _draw without going through the application's frame, so the positions are set
    // up here first.
    p.Host->SetPositions();
    p.Host->_setup_positions();
    for (auto _ : State) {
        glClearColor(0.63f, 0.63f, 0.63f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        p.Host->_draw();
        rsFlush();
        SDL_GL_SwapWindow(cMacMain_rWnd);
        glFinish();
    }
    // Hidden again, as the constructor left it.
    p.Host->Flags &= ~uint32_t(WidgetVisible);
    State.counters["widgets"] = p.Host->SubWidgets.Count();
}
BENCHMARK(BM_PickerFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_PaletteRebuild(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    for (auto _ : State) {
        // Put back before each SetupPalette, so every pass starts from the same value whatever the
        // last one left there.
        PenInterface::PALH = -1;
        // Makes the frame the current widget, so the palette is built inside it; the pop below
        // must match this push.
        p.Grid->PushCurrentWidget();
        PenInterface::SetupPalette();
        BaseWidget::PopCurrentWidget();
        // Inside the loop, so the cost of removing the old cells is counted and dead widgets don't
        // pile up.
        Widgets::DestroyDeadWidgets();
    }
    BaseWidget *Content = p.Grid->Find("PALGRID", false);
    State.counters["cells"] = Content != nullptr ? Content->SubWidgets.Count() : 0;
}
BENCHMARK(BM_PaletteRebuild)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The library's picker with its hue bar, saturation-value square and inputs at the same size.
void BM_ImGuiPickerFrame(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    // Lets go of the application's shader before the library draws in the same context;
    // ResetStates at the end brings the renderer back in step.
    comms::cRender::SetShader(-1);
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(W, H);
    // Keeps the library from reading or writing a settings file.
    io.IniFilename = nullptr;
    if (!ImGui_ImplOpenGL3_Init("#version 130")) {
        State.SkipWithError("the OpenGL 3 backend did not start");
        ImGui::DestroyContext();
        return;
    }
    float Colour[4] = {0.375f, 0.75f, 0.375f, 1};
    for (auto _ : State) {
        SDL_Event e;
        // Events are taken off the queue and dropped, so it can't fill up during the run.
        while (SDL_PollEvent(&e)) {
        }
        glClearColor(0.63f, 0.63f, 0.63f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ImGui_ImplOpenGL3_NewFrame();
        // There is no platform backend here, so the time step and the display size are given by
        // hand.
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(Side, Side));
        ImGui::Begin("picker", nullptr, ImGuiWindowFlags_NoDecoration);
        // Leaves 8 pixels on either side, the library's default window padding, which gives a
        // width of 284.
        ImGui::SetNextItemWidth(Side - 16);
        ImGui::ColorPicker4("colour", Colour, ImGuiColorEditFlags_PickerHueBar);
        ImGui::End();
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(cMacMain_rWnd);
        glFinish();
    }
    // The backend keeps its data in the context, so it is shut down before the context is
    // destroyed.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    comms::cRender::ResetStates();
}
BENCHMARK(BM_ImGuiPickerFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
