// Reads arbitrary bytes as a dock layout and rebuilds the docks of a fixed tree from it: a
// root, the root dock with two headers and a nested dock, and a floating header, holding
// eight named panels. Afterwards every panel that still lives sits in exactly one dockable
// header, and the only widgets a layout made are docks, headers and empty frames.
#include "app/options/DocksLayout.h"
#include "app/ui/DockSpace.h"
#include "app/ui/UiShellHooks.h"
#include "comms/core/cIO.h"
#include "tests/fuzz/FuzzInputFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <unistd.h>

namespace {

bool g_Alive[8];
const char *const Names[8] = {"Layers", "Materials", "Colors", "Brush", "Presets", "Palette", "Info", "Layers"};

// A panel that reports its deletion.
class Panel : public FrameWidget {
public:
    explicit Panel(int Index) : m_Index(Index) {
        Name.Assign(Names[Index]);
        g_Alive[Index] = true;
    }
    ~Panel() override { g_Alive[m_Index] = false; }
    int m_Index;
};

BaseWidget *g_Root = nullptr;
DockSpace *g_Dock = nullptr;
Panel *g_Panels[8];

DockableHeader *AddHeader(BaseWidget *Parent, int First, int Count) {
    DockableHeader *h = new DockableHeader;
    Parent->AddSubWidget(h);
    for (int i = First; i < First + Count; i++) {
        g_Panels[i] = new Panel(i);
        h->AddSubWidget(g_Panels[i]);
    }
    return h;
}

void Build() {
    Widgets::RemoveAll();
    GlobalProcessWidgets();
    g_Root = new BaseWidget;
    g_Root->Width = 800, g_Root->Height = 600;
    Widgets::AddActiveWidget(g_Root);
    g_Dock = new DockSpace;
    g_Dock->Width = 800, g_Dock->Height = 560, g_Dock->Orientation = 1;
    g_Root->AddSubWidget(g_Dock);
    AddHeader(g_Dock, 0, 2);
    DockSpace *d = new DockSpace;
    g_Dock->AddSubWidget(d);
    AddHeader(d, 2, 1);
    AddHeader(d, 3, 2);
    DockableHeader *f = AddHeader(g_Root, 5, 3); // the second "Layers" too
    f->Name.Assign("Floating");
    f->Flags |= WidgetVisible;
}

// The live widgets under w that are this object: each panel must be met once, under a header.
int Find(BaseWidget *w, BaseWidget *Target, bool &InHeader) {
    int n = 0;
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        BaseWidget *c = w->SubWidgets[i];
        if (!BaseWidget::IsLive(c)) {
            continue;
        }
        if (c == Target) {
            n++;
            InHeader = dynamic_cast<DockableHeader *>(w) != nullptr;
        }
        n += Find(c, Target, InHeader);
    }
    return n;
}

// Under the root dock: docks hold docks and headers; the named children of headers are
// panels or plain frames (their unnamed children are the header's own decorations).
bool OnlyLayoutWidgets(BaseWidget *w) {
    const bool IsHeader = dynamic_cast<DockableHeader *>(w) != nullptr;
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        BaseWidget *c = w->SubWidgets[i];
        if (!BaseWidget::IsLive(c)) {
            continue;
        }
        if (!IsHeader) {
            if (dynamic_cast<DockSpace *>(c) == nullptr && dynamic_cast<DockableHeader *>(c) == nullptr) {
                return false;
            }
            if (!OnlyLayoutWidgets(c)) {
                return false;
            }
        } else if (!c->Name.IsEmpty() && dynamic_cast<Panel *>(c) == nullptr &&
                   (typeid(*c) != typeid(FrameWidget) || c->SubWidgets.Count() != 0)) {
            return false;
        }
    }
    return true;
}

std::string g_Dir;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const bool Ready = [] {
        char Dir[] = "/tmp/pelm_fuzz_docks_XXXXXX";
        if (mkdtemp(Dir) == nullptr) {
            std::abort();
        }
        g_Dir = Dir;
        // The rebuild's statistics go to "Log2.txt" in the write folder.
        comms::cIO::SetDefaultSourceWriteFolder(Dir);
        std::atexit([] {
            unlink((g_Dir + "/Log2.txt").c_str());
            rmdir(g_Dir.c_str());
        });
        UiShellHooks::Root = [] { return g_Root; };
        UiShellHooks::RootDock = [] { return g_Dock; };
        RegisterDockLayoutClasses();
        return true;
    }();
    (void)Ready;
    const char *Path = WriteFuzzInput("docks", "xml", Data, Size);
    if (Path == nullptr) {
        return 0;
    }
    unlink((g_Dir + "/Log2.txt").c_str());
    Build();
    DocksLayout L;
    L.SafeReadFromFile(Path);
    L.RestoreDocks();
    GlobalProcessWidgets();
    for (int i = 0; i < 8; i++) {
        if (!g_Alive[i]) {
            continue;
        }
        bool InHeader = false;
        if (Find(g_Root, g_Panels[i], InHeader) != 1 || !InHeader) {
            std::abort();
        }
    }
    if (!OnlyLayoutWidgets(g_Dock)) {
        std::abort();
    }
    Widgets::RemoveAll();
    GlobalProcessWidgets();
    g_Root = nullptr, g_Dock = nullptr;
    return 0;
}
