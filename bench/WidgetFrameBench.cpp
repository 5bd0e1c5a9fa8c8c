// One interface frame of 5,000 visible widgets: the tree laid out and drawn into the batcher,
// and 50 pointer messages routed (each builds both pointer passes over the tree), on a render
// backend that only records the calls (as small records, not text); against the immediate-mode library building and
// rendering 5,000 buttons (to its draw lists) after 50 input events. Neither side touches a
// GPU. The ratio of the two times is the figure of interest (ours / theirs).
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/WidgetRouting.h"
#include "comms/render/cRender.h"

#include "bench/BenchGlyphPages.h"
#include "tests/comms/render/RecordingStub.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace {

// Records the calls a frame makes most often as small records instead of formatted text: the
// peer leaves its draw lists as plain data, so text formatting would only time the recorder.
class CompactRecorder : public RecordingStub {
public:
    struct Call {
        int Op, A, B, C;
    };
    std::vector<Call> Compact;
    void SetTexture(int s, int t) override { Compact.push_back({0, s, t, 0}); }
    void SetShader(int id) override { Compact.push_back({1, id, 0, 0}); }
    void DrawArrays(comms::cTopology::Enum t, int First, int Count) override {
        Compact.push_back({2, int(t), First, Count});
    }
    void DrawArrays(comms::cTopology::Enum t, const void *, int Count) override { Compact.push_back({3, int(t), Count, 0}); }
};

constexpr int Columns = 100, Rows = 50, CellW = 19, CellH = 21, Messages = 50;

// The pointer of message k: a walk across the grid, pressing and releasing on the way.
int PointerX(int k) { return (k * 373) % (Columns * CellW); }
int PointerY(int k) { return (k * 211) % (Rows * CellH); }
int MessageOf(int k) { return k % 10 == 3 ? WM_LeftDown : k % 10 == 4 ? WM_LeftUp : WM_Move; }

int g_Message = 0;
void BenchPointer(int &x, int &y) { x = PointerX(g_Message), y = PointerY(g_Message); }

bool BuildTree() {
    static const bool Built = [] {
        comms::cRender::SetInstance(new CompactRecorder);
        if (!comms::cRender::Init(nullptr, 0) || !BenchGlyphPages(PELM_DATA_OUTPUT_DIR)) {
            return false;
        }
        WidgetRoutingHooks::PointerPos = BenchPointer;
        BaseWidget *Root = new BaseWidget;
        Root->Width = Columns * CellW, Root->Height = Rows * CellH;
        Widgets::AddActiveWidget(Root);
        for (int i = 0; i < Columns * Rows; i++) {
            FrameWidget *b = new FrameWidget;
            b->X = float((i % Columns) * CellW), b->Y = float((i / Columns) * CellH);
            b->Width = CellW - 1, b->Height = CellH - 1;
            b->Text.Assign("Ok");
            Root->AddSubWidget(b);
        }
        return true;
    }();
    return Built;
}

void BM_WidgetTreeFrame(benchmark::State &State) {
    if (!BuildTree()) {
        State.SkipWithError("no recording backend or glyph pages (build pelm_unicode)");
        return;
    }
    // Argument: 0 the whole frame, 1 only the messages, 2 only the layout and drawing.
    const int Part = int(State.range(0));
    CompactRecorder *Stub = static_cast<CompactRecorder *>(comms::cRender::GetInstance());
    for (auto _ : State) {
        for (int k = 0; k < Messages && Part != 2; k++) {
            g_Message = k;
            tagMSG m;
            m.message = MessageOf(k);
            benchmark::DoNotOptimize(Widgets::ProcessWindowsMessages(m));
        }
        if (Part != 1) {
            Widgets::DrawWidgets();
            rsFlush();
        }
        Stub->Calls.clear();
        Stub->Compact.clear();
    }
}
BENCHMARK(BM_WidgetTreeFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ImGuiButtonsFrame(benchmark::State &State) {
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1920, 1080);
    io.IniFilename = nullptr;
    unsigned char *Pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&Pixels, &w, &h);
    int Clicks = 0;
    for (auto _ : State) {
        // This version reads one input state per frame: the events leave their last state.
        for (int k = 0; k < Messages; k++) {
            io.MousePos = ImVec2(float(PointerX(k)), float(PointerY(k)));
            if (MessageOf(k) != WM_Move) {
                io.MouseDown[0] = MessageOf(k) == WM_LeftDown;
            }
        }
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(Columns * CellW, Rows * CellH));
        ImGui::Begin("Widgets", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        for (int i = 0; i < Columns * Rows; i++) {
            ImGui::SetCursorPos(ImVec2(float((i % Columns) * CellW), float((i / Columns) * CellH)));
            ImGui::PushID(i);
            Clicks += ImGui::Button("Ok", ImVec2(CellW - 1, CellH - 1)) ? 1 : 0;
            ImGui::PopID();
        }
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    State.counters["clicks"] = Clicks;
    ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiButtonsFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
