// Dock layouts on a widget tree like the main window's: a root with the root dock and floating
// headers. The stored form (golden "page_0.xml"), the rebuild by name with the edge cases as
// a table, the page files and the key combinations.
#include "app/options/DocksLayout.h"

#include "app/render/PlatformShims.h"
#include "app/tools/BasicTool.h"
#include "app/ui/DockSpace.h"
#include "app/ui/KeyState.h"
#include "app/ui/UiShellHooks.h"
#include "comms/core/cIO.h"
#include "comms/platform/cInput.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Both are assigned by Build() and nulled by TearDown(). They sit at file scope because the hooks
// installed in SetUp() are plain function pointers: their lambdas cannot capture the fixture, so
// they read these at call time and follow each rebuild.
BaseWidget *g_Root = nullptr;
DockSpace *g_Dock = nullptr;
// Virtual key codes currently pressed, read by the IsPlatformKeyDown hook. A global outlives a
// single test, so SetUp() clears it.
std::vector<int> g_Held;

// Replaces the whole set of held keys instead of adding to it, so Hold({}) releases everything.
// The set has to be in place before Acquire() samples the key state through the hook.
void Hold(std::vector<int> Keys) {
    g_Held = std::move(Keys);
    comms::cInput::Acquire();
    // The key events the state change queued are not read here.
    while (comms::cInput::Event *e = comms::cInput::GetEvent()) {
        // GetEvent() hands over the event, so it is freed here; the loop ends at the first null.
        delete e;
    }
}

FrameWidget *Panel(BaseWidget *Parent, const char *Name) {
    FrameWidget *f = new FrameWidget;
    f->Name.Assign(Name);
    Parent->AddSubWidget(f);
    return f;
}
// Gives a fixed 200x150 size that callers adjust through the returned pointer. Active is stored as
// given, without a check that it is among Panels, and an empty list gives a header with no panels.
DockableHeader *Header(BaseWidget *Parent, std::initializer_list<const char *> Panels, const char *Active) {
    DockableHeader *h = new DockableHeader;
    h->Width = 200, h->Height = 150;
    Parent->AddSubWidget(h);
    for (const char *p : Panels) {
        Panel(h, p);
    }
    h->ActiveTab.Assign(Active);
    return h;
}

// One line per live dock or header of the tree under w: the kind, the ordering, the size
// and the panels with the shown one marked.
void Describe(BaseWidget *w, std::string &Out, int Depth) {
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        BaseWidget *c = w->SubWidgets[i];
        // A removed child can still be in SubWidgets, so it is skipped together with its subtree.
        if (!BaseWidget::IsLive(c)) {
            continue;
        }
        // Only docks are descended into; a header ends the branch with its panel list. Children of
        // other kinds leave no line in the text.
        if (auto *d = dynamic_cast<DockSpace *>(c)) {
            Out += std::string(Depth, ' ') + "dock " + std::to_string(d->Orientation) + " " +
                   std::to_string(int(d->Width)) + "x" + std::to_string(int(d->Height)) + "\n";
            Describe(d, Out, Depth + 1);
        } else if (auto *h = dynamic_cast<DockableHeader *>(c)) {
            Out += std::string(Depth, ' ') + "header " + std::to_string(int(h->Width)) + "x" +
                   std::to_string(int(h->Height)) + ":";
            for (int k = 0; k < h->SubWidgets.Count(); k++) {
                BaseWidget *p = h->SubWidgets[k];
                // Unnamed children are left out, so the text does not show them.
                if (BaseWidget::IsLive(p) && !p->Name.IsEmpty()) {
                    Out += std::string(" ") + p->Name.cpchar();
                }
            }
            // The active tab is printed even when it is not one of the listed panels; an empty one
            // gives "[]".
            Out += std::string(" [") + h->ActiveTab.cpchar() + "]\n";
        }
    }
}
std::string Tree() {
    // Describe() writes only the children of the widget it gets, so the root dock's own line is
    // made here. The walk starts at g_Dock, which keeps floating headers under g_Root out of the
    // text; tests look for those with Holders() or Count().
    std::string Out = "dock " + std::to_string(g_Dock->Orientation) + " " + std::to_string(int(g_Dock->Width)) + "x" +
                      std::to_string(int(g_Dock->Height)) + "\n";
    Describe(g_Dock, Out, 1);
    return Out;
}
// The live headers holding a panel named Name, and whether each is shown.
std::vector<bool> Holders(const char *Name) {
    std::vector<bool> v;
    // Starting at the root covers docked and floating headers alike. The stack does not keep tree
    // order, so a result is best compared when one holder is expected: {false} means exactly one
    // holder, and it is hidden.
    std::vector<BaseWidget *> Stack{g_Root};
    while (!Stack.empty()) {
        BaseWidget *w = Stack.back();
        Stack.pop_back();
        for (int i = 0; i < w->SubWidgets.Count(); i++) {
            BaseWidget *c = w->SubWidgets[i];
            if (!BaseWidget::IsLive(c)) {
                continue;
            }
            // The name counts only when the direct parent w is a header, and the flag recorded is
            // that parent's visibility, not the panel's.
            if (std::strcmp(c->Name.cpchar(), Name) == 0 && dynamic_cast<DockableHeader *>(w) != nullptr) {
                v.push_back(w->IsVisible());
            }
            Stack.push_back(c);
        }
    }
    return v;
}

// The live widgets named Name anywhere under the root.
int Count(BaseWidget *w, const char *Name) {
    int n = 0;
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        BaseWidget *c = w->SubWidgets[i];
        if (BaseWidget::IsLive(c)) {
            // A matching widget is searched as well, so nested widgets of the same name add up.
            n += (std::strcmp(c->Name.cpchar(), Name) == 0 ? 1 : 0) + Count(c, Name);
        }
    }
    return n;
}

class DocksLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With a null buffer getcwd() allocates the string; TearDown() changes back to it and then
        // frees it.
        OldDir = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(Dir.Path().c_str()), 0);
        comms::cIO::SetDefaultSourceWriteFolder(Dir.Path().c_str());
        SavedRoot = UiShellHooks::Root;
        SavedDock = UiShellHooks::RootDock;
        UiShellHooks::Root = [] { return g_Root; };
        UiShellHooks::RootDock = [] { return g_Dock; };
        InitWinCodes();
        SavedKeyDown = comms::cInput_Platform::IsPlatformKeyDown;
        SavedActive = comms::cInput_Platform::IsWindowActive;
        // Reports the window as active whatever has the focus, so the key test does not depend on
        // the desktop it runs on.
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        comms::cInput_Platform::IsPlatformKeyDown = [](int Code) {
            for (int vk : g_Held) {
                // The hook is asked with a platform code while g_Held has virtual keys, so each
                // held key is converted before the comparison.
                if (comms::cInput::ToPlatformCode(GetCodeByVK(vk)) == Code) {
                    return true;
                }
            }
            return false;
        };
        g_Held.clear();
        AppOptions::WPos.DeleteAll();
        BasicTool::CurrentPage = 0;
        Build();
    }
    void TearDown() override {
        // Has to run while the key hooks are still installed, so that Acquire() sees the keys
        // released and no press carries over into the next test.
        Hold({});
        Widgets::RemoveAll();
        GlobalProcessWidgets();
        // A rebuild can leave this static pointing at a dock of the tree just removed; clearing it
        // keeps a stale pointer out of the next test.
        DockSpace::EmptyDock = nullptr;
        g_Root = nullptr, g_Dock = nullptr;
        UiShellHooks::Root = SavedRoot;
        UiShellHooks::RootDock = SavedDock;
        comms::cInput_Platform::IsPlatformKeyDown = SavedKeyDown;
        comms::cInput_Platform::IsWindowActive = SavedActive;
        AppOptions::WPos.DeleteAll();
        comms::cIO::SetDefaultSourceWriteFolder(nullptr);
        // Dir is a member and is destroyed after TearDown(), so the process leaves its folder
        // first.
        EXPECT_EQ(chdir(OldDir), 0);
        free(OldDir);
    }
    // The arranged interface: the root dock side by side with a header and a nested dock of two
    // headers, and a floating header of the palette.
    void Build() {
        // Dropping the old tree first lets a test call Build() again midway. Widget pointers taken
        // before that call must not be used afterwards.
        Widgets::RemoveAll();
        GlobalProcessWidgets();
        g_Root = new BaseWidget;
        g_Root->Width = 1000, g_Root->Height = 700;
        Widgets::AddActiveWidget(g_Root);
        g_Dock = new DockSpace;
        // The dock starts at 40 and is 660 high, which fills the root's 700.
        g_Dock->Y = 40, g_Dock->Width = 1000, g_Dock->Height = 660, g_Dock->Orientation = 1;
        g_Root->AddSubWidget(g_Dock);
        Header(g_Dock, {"Layers", "Materials"}, "Materials")->Width = 250;
        DockSpace *d = new DockSpace;
        d->Width = 300, d->Height = 660, d->Orientation = 0;
        g_Dock->AddSubWidget(d);
        Header(d, {"Colors"}, "Colors");
        Header(d, {"Brush", "Presets"}, "Brush")->Height = 400;
        // Parented to the root instead of the dock, which is what makes this header floating. It
        // starts visible, so a later hidden result shows that the restore changed it.
        DockableHeader *f = Header(g_Root, {"Palette"}, "Palette");
        f->Name.Assign("PaletteWnd");
        f->Flags |= WidgetVisible;
    }
    // Writes a layout file of the given text and restores the docks from it.
    void RestoreFrom(const std::string &Xml) {
        const std::string Path = Dir.File("layout.xml");
        pelmtest::WriteFile(Path, Xml);
        // This helper goes around RestoreLayout() and drives DocksLayout directly, so it registers
        // the classes itself before reading.
        RegisterDockLayoutClasses();
        DocksLayout L;
        L.SafeReadFromFile(Path.c_str());
        L.RestoreDocks();
        // Lets the widget changes of the rebuild take effect before the caller inspects the tree.
        GlobalProcessWidgets();
    }

    pelmtest::TempDir Dir;
    char *OldDir = nullptr;
    BaseWidget *(*SavedRoot)() = nullptr;
    DockSpace *(*SavedDock)() = nullptr;
    bool (*SavedKeyDown)(int) = nullptr;
    bool (*SavedActive)() = nullptr;
};

// Tree() text for what Build() makes. The first header's 250 is set in Build() and its 150 comes
// from Header(); the palette is missing because it floats. Change this together with Build().
const char *const Arranged = "dock 1 1000x660\n"
                             " header 250x150: Layers Materials [Materials]\n"
                             " dock 0 300x660\n"
                             "  header 200x150: Colors [Colors]\n"
                             "  header 200x400: Brush Presets [Brush]\n";

// Stored (golden) and restored: the same names, order, sizes and shown panels.
TEST_F(DocksLayoutTest, StoredAndRestoredToTheSameTree) {
    ASSERT_EQ(Tree(), Arranged);
    ASSERT_TRUE(StoreLayout());
    const std::string Stored = pelmtest::ReadFile(GetSafeFolder("Temp/page_0.xml"));
    const std::string Golden = pelmtest::SourceDir() + "/tests/app/options/golden/page_0.xml";
    // With the variable set, the stored text replaces the golden file and the test is skipped, so
    // the restore half below does not run.
    if (std::getenv("PELM_WRITE_GOLDEN") != nullptr) {
        pelmtest::WriteFile(Golden, Stored);
        GTEST_SKIP() << "golden file written";
    }
    EXPECT_EQ(Stored, pelmtest::ReadFile(Golden));
    EXPECT_NE(Stored.find("<Pops>\n  <_str>Palette</_str>"), std::string::npos) << "the floating panel";

    // Taken before the restore so that the later comparison tells the moved widget from a new one
    // with the same name.
    BaseWidget *Layers = g_Root->Find("Layers", true);
    RestoreLayout();
    GlobalProcessWidgets();
    EXPECT_EQ(Tree(), Arranged);
    EXPECT_EQ(g_Root->Find("Layers", true), Layers) << "the panel widget itself moved back";
    EXPECT_EQ(pelmtest::ReadFile(GetSafeFolder("Temp/Prev/page_0.xml")), Stored) << "the copy of the file read";
    // A count of one rules out both a lost panel and a leftover duplicate.
    for (const char *n : {"Layers", "Materials", "Colors", "Brush", "Presets"}) {
        EXPECT_EQ(Count(g_Root, n), 1) << n;
    }
    EXPECT_EQ(Holders("Palette"), std::vector<bool>{false}) << "a floating panel the record does not place is hidden";
}

// The edge cases of a rebuild, each from its own record.
TEST_F(DocksLayoutTest, RebuildEdgeCases) {
    // Docks is pasted inside the SubDocks of a root element with ordering 3, hence "dock 3" in the
    // expected trees. An element with ordering -2 becomes a header, while 5 becomes a dock of
    // orientation 5. A size missing from a sub-element gives 0x0, but the root dock keeps its
    // 1000x660. Why is also compared below to pick extra checks, so rewording it would silently
    // turn them off.
    struct Row {
        const char *Docks; // the root's sub-docks
        const char *Tree;
        const char *Why;
    } Rows[] = {
        {"<DockLayoutElement><Ordering>-2</Ordering><Width>90</Width><Height>80</Height>"
         "<WindowsNames><_str>Ghost</_str><_str>Brush</_str></WindowsNames></DockLayoutElement>",
         "dock 3 1000x660\n header 90x80: Ghost Brush []\n", "an absent panel gets an empty frame"},
        {"<DockLayoutElement><Ordering>-2</Ordering><WindowsNames><_str>Colors</_str></WindowsNames>"
         "</DockLayoutElement><DockLayoutElement><Ordering>-2</Ordering><WindowsNames><_str>Colors</_str>"
         "</WindowsNames></DockLayoutElement>",
         "dock 3 1000x660\n header 0x0: Colors []\n header 0x0: Colors []\n",
         "a name under two headers: the panel in the first, a frame in the second"},
        {"<DockLayoutElement><Ordering>5</Ordering></DockLayoutElement>", "dock 3 1000x660\n dock 5 0x0\n",
         "the empty element"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Each row starts from the full arrangement, so no row depends on what the previous one
        // left behind.
        Build();
        BaseWidget *Colors = g_Root->Find("Colors", true);
        RestoreFrom(std::string("<DockLayoutElement><Ordering>3</Ordering><SubDocks>") + r.Docks +
                    "</SubDocks></DockLayoutElement>");
        EXPECT_EQ(Tree(), r.Tree);
        // Panels the record does not name stay, each in one hidden floating header.
        for (const char *n : {"Layers", "Materials", "Presets", "Palette"}) {
            // None of the rows names these four panels, so one list serves them all.
            EXPECT_EQ(Holders(n), std::vector<bool>{false}) << n;
        }
        if (std::string(r.Why).find("two headers") != std::string::npos) {
            // The two new headers are the last children, so counting from the end finds the first
            // of them whatever precedes it. The tree text shows Colors in both; only the pointer
            // tells the real panel from the frame.
            DockableHeader *First = static_cast<DockableHeader *>(g_Dock->SubWidgets[g_Dock->SubWidgets.Count() - 2]);
            EXPECT_EQ(First->SubWidgets[First->SubWidgets.Count() - 1], Colors);
        }
        if (std::string(r.Why) == "the empty element") {
            // An element with neither panels nor sub-docks becomes the dock that EmptyDock points
            // to.
            EXPECT_EQ(DockSpace::EmptyDock, g_Dock->SubWidgets[g_Dock->SubWidgets.Count() - 1]);
        }
    }
}

// Floating headers: hidden unless a stored placement names them or they are modal; emptied
// ones go.
TEST_F(DocksLayoutTest, FloatingHeadersAfterARebuild) {
    // The record below docks Question and Info, so both this header and InfoWnd lose their panel.
    // Neither goes the way of EmptyWnd: this one is modal, the other has a stored placement.
    DockableHeader *Modal = Header(g_Root, {"Question"}, "Question");
    Modal->Name.Assign("Ask");
    Modal->Flags |= WidgetVisible;
    Modal->Flags2 |= WidgetModal;
    DockableHeader *Shown = Header(g_Root, {"Info"}, "Info");
    Shown->Name.Assign("InfoWnd");
    Shown->Flags |= WidgetVisible;
    DockableHeader *Empty = Header(g_Root, {}, "");
    Empty->Name.Assign("EmptyWnd");
    // An unnamed frame does not count as content, so the header is still treated as empty.
    Empty->AddSubWidget(new FrameWidget);
    // An entry for the same window already exists before the restore. The checks through Own show
    // that it is updated in place with the record's values. WPos keeps the object, and TearDown()
    // deletes it.
    WindowPos *Own = new WindowPos;
    Own->WndName.Assign("InfoWnd");
    AppOptions::WPos.Add(Own);
    RestoreFrom("<DockLayoutElement><SubDocks><DockLayoutElement><Ordering>-2</Ordering><WindowsNames>"
                "<_str>Info</_str><_str>Question</_str><_str>Brush</_str></WindowsNames></DockLayoutElement>"
                "</SubDocks><wps><WindowPos><WndName>InfoWnd</WndName><EnableTopmost>true</EnableTopmost>"
                "<tpX>7</tpX><tpY>9</tpY><Width>120</Width><Height>90</Height></WindowPos></wps>"
                "</DockLayoutElement>");
    EXPECT_TRUE(Modal->IsVisible()) << "a modal header stays";
    EXPECT_TRUE(Shown->IsVisible()) << "a placement shows it";
    EXPECT_EQ(Shown->PopupMode, 1);
    EXPECT_EQ(Shown->PopupX, 7);
    EXPECT_EQ(Shown->Width, 120);
    EXPECT_TRUE(Own->EnableTopmost);
    EXPECT_EQ(Own->tpX, 7);
    EXPECT_EQ(Holders("Palette"), std::vector<bool>{false}) << "no placement names it";
    EXPECT_EQ(Count(g_Root, "EmptyWnd"), 0) << "an empty floating header goes";
    // Info and Question come from floating headers and Brush from a docked one; each must end up
    // in a single visible header.
    for (const char *n : {"Info", "Question", "Brush"}) {
        EXPECT_EQ(Holders(n), std::vector<bool>{true}) << n << " is docked";
    }
}

// Without a record holding docks the arrangement stays; the default page file is read only
// when the user's page file has no docks.
TEST_F(DocksLayoutTest, DefaultFileOnlyWithoutDocks) {
    RestoreLayout(); // no files at all
    GlobalProcessWidgets();
    EXPECT_EQ(Tree(), Arranged);
    // The palette floats and so is not part of Tree(); it needs a check of its own.
    EXPECT_EQ(Count(g_Root, "Palette"), 1);

    const std::string Default = "<DockLayoutElement><SubDocks><DockLayoutElement><Ordering>-2</Ordering>"
                                "<WindowsNames><_str>Layers</_str></WindowsNames></DockLayoutElement></SubDocks>"
                                "</DockLayoutElement>";
    std::filesystem::create_directories(Dir.File("ToolsPresets"));
    pelmtest::WriteFile(Dir.File("ToolsPresets/page_0.xml"), Default);
    pelmtest::WriteFile(GetSafeFolder("Temp/page_0.xml"), "<DockLayoutElement></DockLayoutElement>");
    RestoreLayout();
    GlobalProcessWidgets();
    // The default record gives no ordering, size or active tab for these elements, which shows as
    // -1, 0x0 and "[]"; the root dock's size is left alone.
    EXPECT_EQ(Tree(), "dock -1 1000x660\n header 0x0: Layers []\n");
    // The Prev copy matches the default text, which proves which of the two files was used.
    EXPECT_EQ(pelmtest::ReadFile(GetSafeFolder("Temp/Prev/page_0.xml")), Default);

    // The previous restore left only Layers docked, so the arrangement is rebuilt before storing.
    // The default file is still there, which makes the user's file win over a real alternative.
    Build();
    ASSERT_TRUE(StoreLayout());
    RestoreLayout();
    GlobalProcessWidgets();
    EXPECT_EQ(Tree(), Arranged) << "the user's page file with docks wins";
}

// Ctrl+Alt+Shift+S stores the layout, Ctrl+Alt+Shift+L restores it; nothing without all three.
TEST_F(DocksLayoutTest, KeyCombinationsRoundTrip) {
    // 17 and 18 are Ctrl and Alt; Shift, 16, is left out, so nothing may be stored. The empty read
    // stands for a file that was not written.
    Hold({17, 18, 'S'});
    TestLayoutStoring();
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("ToolsPresets/dockinfo.xml")), "");
    Hold({16, 17, 18, 'S'});
    TestLayoutStoring();
    const std::string Stored = pelmtest::ReadFile(Dir.File("ToolsPresets/dockinfo.xml"));
    ASSERT_NE(Stored, "");
    Build();
    DockSpace *Old = g_Dock;
    // Spoils the first header's width, 250 after Build(), so that the final comparison passes only
    // if the layout was really loaded.
    g_Dock->SubWidgets[0]->Width = 10;
    Hold({16, 17, 18, 'L'});
    TestLayoutStoring();
    GlobalProcessWidgets();
    EXPECT_EQ(g_Dock, Old);
    EXPECT_EQ(Tree(), Arranged);
}

} // namespace
