// The options form and the conditions preview, at 1024 x 768 on the current OpenGL driver (run
// with SDL_VIDEODRIVER=offscreen):
// - building the options form's panel with the property-panel builder (what the options box
//   does each time it is shown), against the immediate-mode interface library's OpenGL 3
//   backend drawing as many labelled rows in one frame, in the same program and context;
// - recolouring a 200 x 200 conditions patch through the pen's pressure dependence, as a share
//   of a 60 Hz frame (counter "of_frame").
#include "app/layers/FillThumbnail.h"
#include "app/options/OptForm.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/panels/PresetsPanel.h"
#include "app/panels/ToolPanels.h"
#include "app/shell/PenInterface.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/MessageBoxes.h"
#include "bench/BenchProgram.h"
#include "comms/main/cMacMain.h"
#include "comms/render/cRender.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <string>
#include <vector>

namespace {

constexpr int W = 1024, H = 768;
constexpr int PanelWidth = 420;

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
    Program() {
        char Home[] = "/tmp/pelm_optform_bench_XXXXXX";
        if (!benchsupport::StartProgram(Home, W, H)) {
            return;
        }
        for (int i = 0; i < 3; i++) {
            Frame();
        }
        Up = PenInterface::Root != nullptr;
    }
};

Program &TheProgram() {
    static Program p;
    return p;
}

void BM_OptionsFormBuild(benchmark::State &State) {
    if (!TheProgram().Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    OptForm Form;
    Form.RegisterMembers();
    int Controls = 0;
    for (auto _ : State) {
        BaseWidget *Panel = new BaseWidget;
        PenInterface::Root->AddSubWidget(Panel);
        MessageBoxHooks::CreateObjectControls(Panel, &Form, PanelWidth);
        Controls = Panel->SubWidgets.Count();
        Panel->Destroy();
        Widgets::DestroyDeadWidgets();
    }
    State.counters["members"] = Form.GetAmountOfElements();
    State.counters["controls"] = Controls;
}
BENCHMARK(BM_OptionsFormBuild)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// As many rows as the form has members, each a label and a slider, built and drawn in one frame.
void BM_ImGuiOptionsRows(benchmark::State &State) {
    if (!TheProgram().Up) {
        State.SkipWithError("the program did not start");
        return;
    }
    OptForm Form;
    Form.RegisterMembers();
    const int Rows = Form.GetAmountOfElements();
    std::vector<std::string> Labels;
    for (int k = 0; k < Rows; k++) {
        Labels.push_back("AppOptions::Member" + std::to_string(k));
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
    std::vector<float> Values(size_t(Rows), 0.5f);
    for (auto _ : State) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        glClearColor(0.63f, 0.63f, 0.63f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ImGui_ImplOpenGL3_NewFrame();
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(100, 20));
        ImGui::SetNextWindowSize(ImVec2(PanelWidth, H - 40));
        ImGui::Begin("OPTIONS", nullptr, ImGuiWindowFlags_NoCollapse);
        for (int k = 0; k < Rows; k++) {
            ImGui::PushID(k);
            ImGui::SetNextItemWidth(PanelWidth / 2);
            ImGui::SliderFloat(Labels[size_t(k)].c_str(), &Values[size_t(k)], 0, 1);
            ImGui::PopID();
        }
        ImGui::End();
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        SDL_GL_SwapWindow(cMacMain_rWnd);
        glFinish();
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    comms::cRender::ResetStates();
    State.counters["rows"] = Rows;
}
BENCHMARK(BM_ImGuiOptionsRows)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// 25 x 25 faces of 8 x 8 grid points, one sample per point: a 200 x 200 patch, recoloured for a
// changed colour distance on every pass (mode 9, the costliest of the colour modes).
void BM_RecolourConditionsPatch(benchmark::State &State) {
    constexpr int Side = 8, PerRow = 25;
    const int First = PMS.Faces.Count();
    for (int f = 0; f < PerRow * PerRow; f++) {
        FaceInfo F = NewFaceInfo();
        F.GridW = F.GridH = Side;
        F.Points = new SurfPoint3D[Side * Side]{};
        for (int i = 0; i < Side * Side; i++) {
            F.Points[i].Color = 0xFF000000u | uint32_t(f * 2654435761u + uint32_t(i) * 40503u) >> 8;
        }
        PMS.Faces.Add(F);
    }
    static int Faces = 0, Base = 0;
    Faces = PerRow * PerRow, Base = First;
    cFillThumbnail_Services::CreateFromViewport = [](FillThumbnail *t, const int *) {
        t->Samples.Free();
        for (int f = 0; f < Faces; f++) {
            for (int i = 0; i < Side * Side; i++) {
                ThumbSample s{};
                s.Face = Base + f;
                s.X = i % Side;
                s.Y = i / Side;
                s.Color = 0x80204060u;
                t->Samples.Add(s);
            }
        }
    };
    static int Clock = 0;
    cPanel_Hooks::NowMs = [] { return Clock; };
    ResetCondPreview();
    CondPreview.DrawL = false;
    BaseWidget Window;
    Window.Width = Window.Height = 201;
    BaseWidget::CurrentWidget = &Window;
    PenInterface::DrawConditionsPreview();
    Clock += 1000;
    GeneralPen::DepthOnColorDependence = 9;
    for (auto _ : State) {
        GeneralPen::ColorDistance = GeneralPen::ColorDistance == 10 ? 11 : 10;
        PenInterface::DrawConditionsPreview();
    }
    BaseWidget::CurrentWidget = nullptr;
    State.counters["samples"] = PenInterface::CPreview.Samples.Count();
    State.counters["recolours"] = CondPreview.Recolours;
    ResetCondPreview();
    cFillThumbnail_Services::ResetAll();
    cPanel_Hooks::ResetAll();
    for (int f = PMS.Faces.Count() - 1; f >= First; f--) {
        delete[] PMS.Faces[f].Points;
    }
    PMS.Faces.Del(First, PMS.Faces.Count() - First);
}
BENCHMARK(BM_RecolourConditionsPatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
