// One hotkey dispatch and one unchanged pages-bar call over a 20,000-widget tree, against a
// plain pre-order walk of the same widgets reading one field each: the least any dispatch that
// looks at every widget costs. The bar's call must not walk the tree at all.
#include "app/options/AppOptions.h"
#include "app/shell/Hotkeys.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/DockSpace.h"
#include "app/ui/KeyState.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

bool Pressed() { return true; }

// A tree of 20,000 widgets, five levels of fanout 7 then leaves, two of them bound to F.
BaseWidget *Tree() {
    static BaseWidget *Root = [] {
        BaseWidget *r = new BaseWidget;
        int Made = 1;
        DynArray<BaseWidget *> Level;
        Level.Add(r);
        while (Made < 20000) {
            DynArray<BaseWidget *> Next;
            for (int i = 0; i < Level.Count() && Made < 20000; i++) {
                for (int k = 0; k < 7 && Made < 20000; k++) {
                    BaseWidget *w = new BaseWidget;
                    w->Flags |= WidgetVisible;
                    Level[i]->AddSubWidget(w);
                    Next.Add(w);
                    Made++;
                }
            }
            Level.Clear();
            for (int i = 0; i < Next.Count(); i++) {
                Level.Add(Next[i]);
            }
        }
        for (int i : {Level.Count() / 3, Level.Count() - 1}) {
            Level[i]->HotKey = 'F';
            Level[i]->AddCallback(WM_LeftDown, new wpcallback<PenInterface>(PenInterface::instance(), &Pressed), false);
        }
        return r;
    }();
    return Root;
}

int Walk(const BaseWidget *w) {
    int s = w->HotKey;
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        s += Walk(w->SubWidgets[i]);
    }
    return s;
}

void PlainWalk(benchmark::State &State) {
    const BaseWidget *t = Tree();
    for (auto _ : State) {
        benchmark::DoNotOptimize(Walk(t));
    }
}
BENCHMARK(PlainWalk);

void HotkeyDispatch(benchmark::State &State) {
    BaseWidget *t = Tree();
    int c = 0;
    for (auto _ : State) {
        benchmark::DoNotOptimize(DoHotkeyAction(t, 'F', false, false, false, true, c));
    }
}
BENCHMARK(HotkeyDispatch);

void UnchangedPagesBar(benchmark::State &State) {
    BaseWidget *t = Tree();
    PenInterface::WholeScreen = t;
    static DockSpace Empty;
    Empty.Width = 700, Empty.Height = 500, Empty.ScreenX = 80, Empty.ScreenY = 48;
    DockSpace::EmptyDock = &Empty;
    EDockHash = -1;
    PenInterface::CreateEmptyDockHeader();
    const int Built = EDockHash;
    for (auto _ : State) {
        PenInterface::CreateEmptyDockHeader();
    }
    if (EDockHash != Built || Built == -1) {
        State.SkipWithError("the bar was rebuilt");
    }
}
BENCHMARK(UnchangedPagesBar);

} // namespace
