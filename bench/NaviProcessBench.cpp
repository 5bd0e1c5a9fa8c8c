// The navigation scheme's step for one mouse move with 100 bindings while a right-button
// orbit runs, against the frame it must fit in: the goal is at most 0.005 of a 16.7 ms frame
// (83.5 us). The counter FrameShare is the step's time over 16.7 ms.
#include "app/options/AppOptions.h"
#include "app/options/NaviSystem.h"
#include "app/render/IRenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/DockSpace.h"
#include "app/ui/KeyState.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

std::set<int> Held;
POINT Cursor{400, 300};

void BM_ProcessWith100Events(benchmark::State &State) {
    InitWinCodes();
    NaviButtons::KeyDown = [](int c) { return Held.count(c) != 0; };
    NaviButtons::CursorPos = [](POINT *p) {
        *p = Cursor;
        return 1;
    };
    DockSpace View;
    View.ScreenX = View.ScreenY = 0;
    View.Width = 800;
    View.Height = 628;
    DockSpace::EmptyDock = &View;
    comms::cFreeViewer Viewer;
    comms::cRender::s_Viewer = &Viewer;
    NaviSystem Scheme;
    const char *Keys[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
    const char *Mods[] = {"", "CTRL+", "SHIFT+", "ALT+", "CTRL+SHIFT+", "CTRL+ALT+", "SHIFT+ALT+", "LMB+", "MMB+", "RMB+"};
    for (int i = 0; i < 99; i++) {
        NaviEvent *e = new NaviEvent;
        e->Sequence.Assign((std::string(Mods[i / 10]) + Keys[i % 10]).c_str());
        e->ActionType = i % 25;
        Scheme.Events.Add(e);
    }
    NaviEvent *Orbit = new NaviEvent;
    Orbit->Sequence.Assign("RMB");
    Orbit->ActionType = 5;
    Scheme.Events.Add(Orbit);
    Held = {};
    Scheme.Process(0);
    Held = {2};
    Widgets::rPressed = true;
    Scheme.Process(2);
    int Step = 0;
    for (auto _ : State) {
        Cursor.x = 400 + (Step & 1);
        Step++;
        benchmark::DoNotOptimize(Scheme.Process(0));
    }
    if (!Scheme.IsNavi()) {
        State.SkipWithError("the orbit did not run");
    }
    State.counters["FrameShare"] =
        benchmark::Counter(double(State.iterations()) * 16.7e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    DockSpace::EmptyDock = nullptr;
    comms::cRender::s_Viewer = nullptr;
    Widgets::rPressed = false;
}
BENCHMARK(BM_ProcessWith100Events);

} // namespace

