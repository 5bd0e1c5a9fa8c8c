// One CreateTopMenu of a painted scene with every menu (it runs on every page change), against
// adding the same headers, lines, separators, submenus and callbacks straight through the
// TextMenu calls: the floor any menu bar made of these widgets costs. The floor replays what
// the real bar built, recorded once from it.
#include "app/paintmesh/PolyMesh.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Measures how long the program's top menu takes to build, next to a bare replay of the same
// widgets. Scene installs an idle tool, builds the real bar once and has Record flatten its menus
// into a list of items per header. BM_CreateTopMenu then repeats the real build, while
// BM_TextMenuFloor rebuilds the bar from that list. Both work on the one bar held by the shared
// Scene, so each iteration replaces what the one before it left there.
class IdleTool : public BasicTool {
public:
    bool IsActive() override { return Active; }
    void Activate() override { Active = true; }
    void DeActivate() override { Active = false; }
    bool Active = false;
};

// The replay attaches this in place of the real callbacks, so it needs their number but not their
// work.
bool Nothing() { return false; }

// What the bar held: per header its text and the lines of its menu, each a line, a separator
// or the start and end of a submenu.
struct Item {
    enum Kind { Line, Separator, Open, Close } What;
    std::string Text, Hint;
    // How many callbacks the replay must add to the line itself, beyond the one AddLine brings.
    int Callbacks = 0;
};
struct HeaderScript {
    std::string Text;
    std::vector<Item> Items;
};

// Walks the menu's frame in child order and appends to Out, calling itself for submenus, so a
// whole tree becomes one flat list. A null menu, as a failed dynamic_cast gives, or one without a
// frame adds nothing.
void Record(TextMenu *m, std::vector<Item> &Out) {
    for (int i = 0; m != nullptr && m->Frame != nullptr && i < m->Frame->SubWidgets.Count(); i++) {
        BaseWidget *c = m->Frame->SubWidgets[i];
        TextWidget *t = dynamic_cast<TextWidget *>(c);
        // A menu line is a text widget whose name starts with '$'. Among the other children only a
        // frame of height 2 is kept, as a separator; the rest are skipped.
        if (t == nullptr || t->Name.cpchar()[0] != '$') {
            if (dynamic_cast<FrameWidget *>(c) != nullptr && c->Height == 2) {
                Out.push_back({Item::Separator, "", "", 0});
            }
            continue;
        }
        // The line's own drawing callback comes with AddLine.
        Out.push_back({Item::Line, t->Name.cpchar() + 1, std::string("#") + t->Hint.cpchar(), t->Callbacks.Count() - 1});
        // Submenus are children of the line's widget. Their items go between an Open and a Close,
        // which the replay uses to find its way back to the parent menu.
        for (int k = 0; k < t->SubWidgets.Count(); k++) {
            if (TextMenu *s = dynamic_cast<TextMenu *>(t->SubWidgets[k])) {
                Out.push_back({Item::Open, "", "", 0});
                Record(s, Out);
                Out.push_back({Item::Close, "", "", 0});
            }
        }
    }
}

struct Scene {
    IdleTool Tool;
    BaseWidget *Bar = nullptr;
    std::vector<HeaderScript> Script;
    int Lines = 0;
    Scene() {
        TextManager::Init();
        PMS.Faces.Add(FaceInfo{});
        BasicTool::InstallTool(&Tool, "BenchTool");
        BasicTool::ActivateTool("BenchTool");
        Bar = new BaseWidget;
        Widgets::AddActiveWidget(Bar);
        // The panel has to be set before CreateTopMenu runs, because the script is read from this
        // bar's children afterwards.
        PenInterface::TopMenuPanel = Bar;
        PenInterface::CreateTopMenu();
        for (int i = 0; i < Bar->SubWidgets.Count(); i++) {
            TextWidget *h = dynamic_cast<TextWidget *>(Bar->SubWidgets[i]);
            if (h == nullptr) {
                continue;
            }
            HeaderScript s{h->Text.cpchar(), {}};
            for (int k = 0; k < h->SubWidgets.Count(); k++) {
                Record(dynamic_cast<TextMenu *>(h->SubWidgets[k]), s.Items);
            }
            for (const Item &it : s.Items) {
                // The list is flat, so lines inside submenus are counted too.
                Lines += it.What == Item::Line ? 1 : 0;
            }
            Script.push_back(std::move(s));
        }
    }
};

Scene &TheScene() {
    static Scene s;
    return s;
}

void BM_CreateTopMenu(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        PenInterface::CreateTopMenu();
        // Both benchmarks do this inside the timed loop, so the cleanup counts on both sides.
        Widgets::DestroyDeadWidgets();
    }
    State.counters["headers"] = double(s.Script.size());
    State.counters["lines"] = s.Lines;
}
BENCHMARK(BM_CreateTopMenu)->Unit(benchmark::kMicrosecond);

void BM_TextMenuFloor(benchmark::State &State) {
    Scene &s = TheScene();
    PenInterface *Target = PenInterface::instance();
    for (auto _ : State) {
        s.Bar->DestroySubWidgets();
        float x = 0;
        for (const HeaderScript &h : s.Script) {
            TextWidget *Header = new TextWidget;
            Header->Text.Assign(h.Text.c_str());
            Header->X = x;
            Header->Height = 24;
            // The text must be set before its width is asked for. A real width of 40 gives a
            // header 48 wide, and the next one starts 52 further right.
            Header->Width = float(Header->GetRealWidth() + 8);
            x += Header->Width + 4;
            s.Bar->AddSubWidget(Header);
            Header->AddFirstCallback(WM_Draw, new wpcallback<PenInterface>(Target, &Nothing), true);
            TextMenu *Menu = new TextMenu(3, 0, nullptr);
            Menu->IsTopMenu = true;
            Header->AddSubWidget(Menu);
            // A stack of the menus being filled, the innermost last. For Line A, Open, Line B,
            // Close, Line C, it puts A and C in Menu and B in the submenu.
            std::vector<TextMenu *> Open{Menu};
            TextWidget *Last = nullptr;
            for (const Item &it : h.Items) {
                TextMenu *m = Open.back();
                switch (it.What) {
                case Item::Line:
                    Last = m->AddLine(it.Text.c_str(), it.Hint.c_str(), nullptr);
                    for (int c = 0; c < it.Callbacks; c++) {
                        Last->AddCallback(WM_LeftDown, new wpcallback<PenInterface>(Target, &Nothing), false);
                    }
                    break;
                case Item::Separator: m->AddSeparator(); break;
                case Item::Open: {
                    TextMenu *Sub = m->AddSubmenu(Last, nullptr);
                    // When no submenu comes back the parent is pushed again, so the matching Close
                    // still has an entry to pop.
                    Open.push_back(Sub != nullptr ? Sub : m);
                    break;
                }
                case Item::Close: Open.pop_back(); break;
                }
            }
        }
        Widgets::DestroyDeadWidgets();
    }
    State.counters["headers"] = double(s.Script.size());
    State.counters["lines"] = s.Lines;
}
BENCHMARK(BM_TextMenuFloor)->Unit(benchmark::kMicrosecond);

} // namespace
