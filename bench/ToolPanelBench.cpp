// The tool options bar of a tool with twelve sliders at 1024 x 768 on the current OpenGL driver
// (run with SDL_VIDEODRIVER=offscreen):
// - one rebuild of the tool panel and the bar (what a slider's flipper does), and
// - one steady frame of the whole program showing that bar, and one of the program drawing the
//   bar alone on a cleared window (the scene the other library draws),
// against the immediate-mode interface library's OpenGL 3 backend drawing twelve sliders with
// their labels every frame, in the same program and context.
#include "app/MainServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/UniText.h"
#include "bench/BenchProgram.h"
#include "comms/main/cMacMain.h"
#include "comms/render/cRender.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <string>

namespace {

constexpr int W = 1024, H = 768;

// A tool whose options bar is twelve collapsible sliders.
class SliderTool : public BasicTool {
public:
    bool IsActive() override { return Active; }
    void Activate() override { Active = true; }
    void DeActivate() override { Active = false; }
    void CreateToolset() override {
        for (int k = 0; k < 12; k++) {
            PenInterface::AddToolsetFlipper(Names[k].c_str());
            PenInterface::AddToolsetSlider(Names[k].c_str(), "", 60, &Values[k], 0, 1);
        }
    }
    bool Active = false;
    std::string Names[12];
    float Values[12] = {};
};

// Fragments Draw writes, counted by an occlusion query: clears are not counted.
template <class F> double FragmentsOf(F Draw) {
    GLuint q = 0;
    glGenQueries(1, &q);
    glBeginQuery(GL_SAMPLES_PASSED, q);
    Draw();
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint64 n = 0;
    glGetQueryObjectui64v(q, GL_QUERY_RESULT, &n);
    glDeleteQueries(1, &q);
    return double(n);
}

void PushMove(int i) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(cMacMain_rWnd);
    e.motion.x = W / 2 + (i & 1) * 7;
    e.motion.y = H / 2 + (i & 1) * 5;
    SDL_PushEvent(&e);
}

void Frame(int i) {
    PushMove(i);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        cMacMain_DispatchEvent(e);
    }
    cMacMain_OnRender(nullptr, nullptr);
    glFinish();
}

struct Program {
    bool Up = false;
    SliderTool Tool;
    Program() {
        char Home[] = "/tmp/pelm_panel_bench_XXXXXX";
        if (!benchsupport::StartProgram(Home, W, H)) {
            return;
        }
        for (int k = 0; k < 12; k++) {
            Tool.Names[k] = "BENCH_SLIDER" + std::to_string(k);
        }
        BasicTool::InstallTool(&Tool, "BenchTool");
        // The interface is built by the first frame, which sets the pen's tool up again: the
        // bench's tool is activated once the bar exists.
        for (int i = 0; i < 3; i++) {
            Frame(i);
        }
        BasicTool::ActivateTool("BenchTool");
        for (int i = 3; i < 6; i++) {
            Frame(i);
        }
        Up = PenInterface::Root != nullptr && Tool.Active;
    }
};

Program &TheProgram() {
    static Program p;
    return p;
}

void BM_ToolBarRebuild(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    for (auto _ : State) {
        PenInterface::ToggleSlider(intptr_t("BENCH_SLIDER_NONE"));
        Widgets::DestroyDeadWidgets();
    }
    State.counters["bar"] = PenInterface::Toolset != nullptr ? PenInterface::Toolset->SubWidgets.Count() : 0;
}
BENCHMARK(BM_ToolBarRebuild)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ToolBarFrame(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    int i = 0;
    for (auto _ : State) {
        Frame(i++);
    }
    State.counters["fill"] = FragmentsOf([&] { Frame(i++); });
}
BENCHMARK(BM_ToolBarFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The program's frame with its input, widget processing and per-frame routine, where the
// viewport's background is a plain clear and the interface layer draws the bar alone: laid out
// and drawn as the whole tree draws it.
void BM_ToolBarAloneFrame(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up || PenInterface::Toolset == nullptr) {
        State.SkipWithError("the program did not start");
        return;
    }
    static void (*Background)() = nullptr;
    static void (*Layer)(int) = nullptr;
    Background = cMain_Services::RenderBackground;
    Layer = cMain_Services::RenderWidgets;
    cMain_Services::RenderBackground = [] {
        comms::cRender::Clear(true, false, comms::cColor(0.63f, 0.63f, 0.63f, 1.0f), 1.0f);
    };
    cMain_Services::RenderWidgets = [](int l) {
        if (l != 4) {
            Layer(l);
            return;
        }
        BaseWidget *Bar = PenInterface::Toolset;
        if (Bar != nullptr && Bar->IsVisible()) {
            Bar->_setup_positions();
            Bar->_draw();
            Bar->_drawTopmost();
        }
        FlushUText();
    };
    int i = 0;
    for (auto _ : State) {
        Frame(i++);
    }
    State.counters["fill"] = FragmentsOf([&] { Frame(i++); });
    cMain_Services::RenderBackground = Background;
    cMain_Services::RenderWidgets = Layer;
}
BENCHMARK(BM_ToolBarAloneFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Twelve sliders with their labels in a bar-shaped window, built and drawn every frame.
void BM_ImGuiToolBarFrame(benchmark::State &State) {
    Program &p = TheProgram();
    if (!p.Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    comms::cRender::SetShader(-1);
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(W, H);
    io.IniFilename = nullptr;
    if (!ImGui_ImplOpenGL3_Init("#version 130")) {
        State.SkipWithError("the OpenGL 3 backend did not start");
        ImGui::DestroyContext();
        return;
    }
    float Values[12] = {};
    int i = 0;
    auto Draw = [&] {
        PushMove(i++);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        glClearColor(0.63f, 0.63f, 0.63f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ImGui_ImplOpenGL3_NewFrame();
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 24));
        ImGui::SetNextWindowSize(ImVec2(W, 24));
        ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
        for (int k = 0; k < 12; k++) {
            if (k > 0) {
                ImGui::SameLine();
            }
            ImGui::PushID(k);
            ImGui::SetNextItemWidth(70);
            ImGui::SliderFloat("S", &Values[k], 0, 1);
            ImGui::PopID();
        }
        ImGui::End();
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(cMacMain_rWnd);
        glFinish();
    };
    for (auto _ : State) {
        Draw();
    }
    State.counters["fill"] = FragmentsOf(Draw);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    comms::cRender::ResetStates();
}
BENCHMARK(BM_ImGuiToolBarFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
