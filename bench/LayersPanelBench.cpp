// The layers panel with 200 paint layers on the current OpenGL driver (run with
// SDL_VIDEODRIVER=offscreen), in a 640 x 480 window:
// - one steady frame of the "Layers" and "Blending" windows (the per-frame update that finds
//   nothing changed, then both windows drawn alone), and
// - one rebuild of both windows (what a new layer or a resize brings),
// against the immediate-mode interface library's OpenGL 3 backend drawing the same 200 rows
// (a check box, the name and a blend combo box) in a window of the same size, built and drawn
// every frame, in the same context.
#include "app/files/LayersPanel.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/RenderSystem.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BaseWidget.h"
#include "bench/BenchProgram.h"
#include "comms/main/cMacMain.h"
#include "comms/render/cRender.h"
#include "tests/app/scene/SceneFixture.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <string>
#include <vector>

namespace {

using PI = PenInterface;

// Three benchmarks share one Program, which starts the application once, fills it with layers and
// places the two menus. The steady frame and the rebuild drive PenInterface directly, while the
// third draws equivalent rows through Dear ImGui in the same window and context. Each of them
// checks Up first and skips with an error if the setup stopped early. The drawing benchmarks end
// every iteration with a swap and glFinish, so the driver's outstanding work is counted in the
// frame that caused it.
constexpr int W = 640, H = 480, Layers = 200;
constexpr float ListW = 260, ListH = 460, BlendW = 260, BlendH = 300;

// Runs one whole application frame: queued events are dispatched first, then the window is
// rendered, and glFinish holds the return until the GL commands are complete. It serves the setup
// only; the timed loops draw their windows themselves.
void Frame() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        cMacMain_DispatchEvent(e);
    }
    cMacMain_OnRender(nullptr, nullptr);
    glFinish();
}

// Up stays false on every early return and becomes true only at the end of the constructor, so it
// vouches for the menus being non-null and the layer count being exact.
struct Program {
    bool Up = false;
    Program() {
        char Home[] = "/tmp/pelm_layers_bench_XXXXXX";
        if (!benchsupport::StartProgram(Home, W, H)) {
            return;
        }
        for (int i = 0; i < 3; i++) {
            Frame();
        }
        scenetest::BuildScene(PMS, true);
        // Tops up whatever layers the scene already has. If it brought more than 200, the loop
        // adds nothing and the equality test at the end leaves Up false.
        while (PMS.LayerList.Count() < Layers) {
            PMS.AddLayer(false, -1, -1);
        }
        // Selection goes by LayerID, not by list index, so the middle entry is looked up first.
        layerspanel::SelectCurrentLayer(PMS.LayerList[Layers / 2]->LayerID);
        PI::CreateLayersInterface();
        if (PI::LayersMenu == nullptr || PI::LayersOptionsMenu == nullptr) {
            return;
        }
        Place(PI::LayersMenu, 0, 10, ListW, ListH);
        Place(PI::LayersOptionsMenu, ListW + 10, 10, BlendW, BlendH);
        // Builds and draws once at the final sizes, so that this first pass stays out of the
        // timings.
        PI::DrawLayersInterface();
        Frame();
        Up = PMS.LayerList.Count() == Layers;
    }
    static void Place(BaseWidget *w, float x, float y, float ww, float h) {
        w->Flags |= WidgetVisible;
        w->X = x, w->Y = y, w->Width = ww, w->Height = h;
    }
    // Lays out both menus before the steady loop, which calls _draw on them directly instead of
    // going through Frame.
    static void Positions() {
        for (BaseWidget *w : {PI::LayersMenu, PI::LayersOptionsMenu}) {
            w->SetPositions();
            w->_setup_positions();
        }
    }
    // Counts the widget itself and everything below it: a menu with two childless children gives
    // 3.
    static int Count(BaseWidget *w) {
        int n = 1;
        for (int i = 0; i < w->SubWidgets.Count(); i++) {
            n += Count(w->SubWidgets[i]);
        }
        return n;
    }
};

Program &TheProgram() {
    static Program p;
    return p;
}

void BM_LayersSteadyFrame(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    Program::Positions();
    for (auto _ : State) {
        glClearColor(0.63f, 0.63f, 0.63f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        PI::DrawLayersInterface();
        PI::LayersMenu->_draw();
        PI::LayersOptionsMenu->_draw();
        rsFlush();
        SDL_GL_SwapWindow(cMacMain_rWnd);
        glFinish();
    }
    State.counters["widgets"] = Program::Count(PI::LayersMenu) + Program::Count(PI::LayersOptionsMenu);
}
BENCHMARK(BM_LayersSteadyFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_LayersRebuild(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    for (auto _ : State) {
        // Clearing the remembered hashes makes the next call see a change and rebuild; otherwise
        // it would take the steady path.
        PI::prevHASH = PI::prevLOHASH = 0;
        PI::DrawLayersInterface();
        // Replaced widgets are destroyed inside the loop, so their disposal is part of the
        // rebuild's cost and they don't pile up between iterations.
        Widgets::DestroyDeadWidgets();
    }
    State.counters["widgets"] = Program::Count(PI::LayersMenu) + Program::Count(PI::LayersOptionsMenu);
}
BENCHMARK(BM_LayersRebuild)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The library's window with the same rows: visibility check box, name, blend combo box.
void BM_ImGuiLayersFrame(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    comms::cRender::SetShader(-1);
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(W, H);
    // Keeps the library from loading or saving window settings on disk.
    io.IniFilename = nullptr;
    if (!ImGui_ImplOpenGL3_Init("#version 130")) {
        State.SkipWithError("the OpenGL 3 backend did not start");
        ImGui::DestroyContext();
        return;
    }
    const char *Ops[] = {"Normal", "Multiply", "Screen", "Overlay", "Add", "Subtract"};
    std::vector<bool> Visible(Layers, true);
    std::vector<int> Op(Layers, 0);
    std::vector<std::string> Names;
    for (int i = 0; i < Layers; i++) {
        Names.push_back("Layer " + std::to_string(i));
    }
    for (auto _ : State) {
        SDL_Event e;
        // Events are drained but not handed to the library, so no input changes the rows during
        // the run.
        while (SDL_PollEvent(&e)) {
        }
        glClearColor(0.63f, 0.63f, 0.63f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ImGui_ImplOpenGL3_NewFrame();
        // There is no platform backend to supply the time step, so a fixed one is set before
        // NewFrame.
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 10));
        ImGui::SetNextWindowSize(ImVec2(ListW, ListH));
        ImGui::Begin("layers", nullptr, ImGuiWindowFlags_NoDecoration);
        for (int i = Layers - 1; i >= 0; i--) {
            // The labels repeat on every row; the pushed index keeps their widget IDs distinct.
            ImGui::PushID(i);
            // std::vector<bool> has no addressable bool elements, so the check box edits a copy
            // that is written back on change.
            bool v = Visible[size_t(i)];
            if (ImGui::Checkbox("##eye", &v)) {
                Visible[size_t(i)] = v;
            }
            ImGui::SameLine();
            ImGui::TextUnformatted(Names[size_t(i)].c_str());
            ImGui::SameLine(150);
            ImGui::SetNextItemWidth(90);
            ImGui::Combo("##op", &Op[size_t(i)], Ops, int(std::size(Ops)));
            ImGui::PopID();
        }
        ImGui::End();
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(cMacMain_rWnd);
        glFinish();
    }
    // The backend must shut down while its context still exists. ResetStates then restores the
    // application renderer's states after the library's use of the shared GL context.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    comms::cRender::ResetStates();
}
BENCHMARK(BM_ImGuiLayersFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
