// The pages bar on the real interface (offscreen): tabs per page in registry order, their
// places, the current tab's lack of a click, one build per change; clicking a tab through
// the driver switches the page; the tools background's frame around its band.
#include "app/options/AppOptions.h"
#include "app/options/DocksLayout.h"
#include "app/render/IRenderSystem.h"
#include "app/shell/Hotkeys.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/DockSpace.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/TestUtil.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

class PagedTool : public BasicTool {
public:
    explicit PagedTool(const char *Page) : PageName(Page) {}
    const char *GetPageID() override { return PageName; }
    const char *PageName;
};

std::vector<std::string> TabLog;

class TabsApp : public InterfaceApp {
protected:
    void SetUp() override {
        InterfaceApp::SetUp();
        TabLog.clear();
        KeptPage = BasicTool::CurrentPage;
        KeptChoose = cTool_Services::ChooseGlobalPage;
        KeptHeader = cTool_Services::CreateEmptyDockHeader;
        BasicTool::CurrentPage = 0;
    }
    void TearDown() override {
        // The registry keeps the program's tools; ours go with the test.
        for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
            for (PagedTool &t : Paged) {
                if (BasicTool::Tools[i] == &t) {
                    BasicTool::Tools.Del(i, 1);
                    break;
                }
            }
        }
        for (BasicTool *t : Others) {
            BasicTool::Tools.Add(t);
        }
        InterfaceApp::TearDown();
        BasicTool::CurrentPage = KeptPage;
        cTool_Services::ChooseGlobalPage = KeptChoose;
        cTool_Services::CreateEmptyDockHeader = KeptHeader;
    }
    // The program at Width x Height with the glyph pages loaded, and only our three tools, on
    // the pages "TAB_ONE", "TAB_TWO", "TAB_ONE", in the registry.
    bool Start(int Width, int Height) {
        if (!InterfaceApp::Start(Width, Height)) {
            return false;
        }
        pelmtest::CopyUiData();
        PenInterface::NeedRecreate = true;
        App->Step();
        Hotkeys_InstallHooks();
        // The shipped default docks the list windows and leaves the free area to the view.
        RegisterDockLayoutClasses();
        DocksLayout L;
        if (!L.SafeReadFromFile((pelmtest::SourceDir() + "/data/ToolsPresets/page_0.xml").c_str())) {
            return false;
        }
        L.RestoreDocks();
        App->Step();
        for (int i = 0; i < BasicTool::Tools.Count(); i++) {
            Others.push_back(BasicTool::Tools[i]);
        }
        BasicTool::Tools.Clear();
        for (PagedTool &t : Paged) {
            BasicTool::Tools.Add(&t);
        }
        return DockSpace::EmptyDock != nullptr && PenInterface::WholeScreen != nullptr;
    }
    BaseWidget *Bar() {
        BaseWidget *Found = nullptr;
        for (int i = 0; i < PenInterface::WholeScreen->SubWidgets.Count(); i++) {
            BaseWidget *c = PenInterface::WholeScreen->SubWidgets[i];
            if (BaseWidget::IsLive(c) && std::strcmp(c->Name.cpchar(), "PAGES") == 0) {
                EXPECT_EQ(Found, nullptr) << "one bar";
                Found = c;
            }
        }
        return Found;
    }
    // The bar's tabs (frames with a page's text), in child order.
    std::vector<FrameWidget *> Tabs() {
        std::vector<FrameWidget *> v;
        BaseWidget *b = Bar();
        for (int i = 0; b != nullptr && i < b->SubWidgets.Count(); i++) {
            FrameWidget *f = dynamic_cast<FrameWidget *>(b->SubWidgets[i]);
            if (f != nullptr && std::strncmp(f->Text.cpchar(), "TAB_", 4) == 0) {
                v.push_back(f);
            }
        }
        return v;
    }
    // Whether a left press on the tab chooses page Page.
    static bool Chooses(BaseWidget *w, int Page) {
        return w->HasCallback(WM_LeftDown,
                              new wpcallback<PenInterface>(PenInterface::instance(), &PenInterface::ChooseGlobalPage, Page));
    }

    PagedTool Paged[3] = {PagedTool("TAB_ONE"), PagedTool("TAB_TWO"), PagedTool("TAB_ONE")};
    std::vector<BasicTool *> Others;
    int KeptPage = 0;
    void (*KeptChoose)(int) = nullptr;
    void (*KeptHeader)() = nullptr;
};

} // namespace

TEST_F(TabsApp, PagesShareTabsInRegistryOrderAndTheCurrentOneHasNoClick) {
    ASSERT_TRUE(Start(1024, 768));
    EDockHash = -1;
    PenInterface::CreateEmptyDockHeader();
    EXPECT_EQ(Paged[0].Page, 0);
    EXPECT_EQ(Paged[1].Page, 1);
    EXPECT_EQ(Paged[2].Page, 0);
    const std::vector<FrameWidget *> t = Tabs();
    ASSERT_EQ(t.size(), 2u);
    // The current page's tab comes last, over its neighbours.
    EXPECT_STREQ(t[0]->Text.cpchar(), "TAB_TWO");
    EXPECT_STREQ(t[1]->Text.cpchar(), "TAB_ONE");
    EXPECT_TRUE(Chooses(t[0], 1));
    EXPECT_FALSE(Chooses(t[1], 0));
    EXPECT_FALSE(Chooses(t[1], 1));
    EXPECT_EQ(t[1]->Color, AppOptions::ActiveTabColor);
    EXPECT_EQ(t[0]->Color, AppOptions::PassiveTabColor);
    // Every tab is the widest text + 15 wide, the k-th at k x (widest + 16).
    const int f = std::max(GetUStrWidth("TAB_ONE"), GetUStrWidth("TAB_TWO"));
    ASSERT_GT(f, 20) << "texts are measured";
    for (FrameWidget *Tab : t) {
        EXPECT_EQ(Tab->Width, float(f + 15));
        EXPECT_EQ(Tab->Height, 18.0f);
    }
    EXPECT_EQ(t[1]->X, 0.0f);
    EXPECT_EQ(t[0]->X, float(f + 16));
    BaseWidget *b = Bar();
    const DockSpace *E = DockSpace::EmptyDock;
    EXPECT_EQ(b->Width, E->Width);
    EXPECT_EQ(b->Height, 18.0f);
    EXPECT_EQ(b->X, E->ScreenX - PenInterface::WholeScreen->ScreenX);
}

TEST_F(TabsApp, ThePageHasOneToolPanelBelowItsTabs) {
    ASSERT_TRUE(Start(1024, 768));
    EDockHash = -1;
    PenInterface::CreateEmptyDockHeader();
    App->Step();
    EXPECT_EQ(PenInterface::Root->Find("LeftToolsPanel", false), nullptr)
        << "the interface build's panel, with the tools of the page current then, stays under the page's own";
    BaseWidget *b = Bar();
    ASSERT_NE(b, nullptr);
    const std::vector<FrameWidget *> t = Tabs();
    ASSERT_FALSE(t.empty());
    int Checked = 0;
    for (int i = 0; i < b->SubWidgets.Count(); i++) {
        const BaseWidget *Panel = b->SubWidgets[i];
        if (Panel == nullptr || Panel->Y != 16) {
            continue;
        }
        for (int k = 0; k < Panel->SubWidgets.Count(); k++) {
            const BaseWidget *w = Panel->SubWidgets[k];
            if (w == nullptr || !w->IsVisible()) {
                continue;
            }
            Checked++;
            for (const FrameWidget *Tab : t) {
                const float Across = std::min(w->ScreenX + w->Width, Tab->ScreenX + Tab->Width) - std::max(w->ScreenX, Tab->ScreenX);
                const float Down = std::min(w->ScreenY + w->Height, Tab->ScreenY + Tab->Height) - std::max(w->ScreenY, Tab->ScreenY);
                EXPECT_FALSE(Across > 1 && Down > 1) << "a widget of the tool panel over the tab " << Tab->Text.cpchar();
            }
        }
    }
    EXPECT_GT(Checked, 0) << "the tool panel's widgets";
}

TEST_F(TabsApp, TheBarIsBuiltOncePerChange) {
    ASSERT_TRUE(Start(640, 480));
    EDockHash = -1;
    PenInterface::CreateEmptyDockHeader();
    BaseWidget *First = Bar();
    const int Hash = EDockHash;
    ASSERT_NE(First, nullptr);
    PenInterface::CreateEmptyDockHeader();
    EXPECT_EQ(Bar(), First);
    EXPECT_EQ(EDockHash, Hash);
    // A page switch changes the signature: a new bar.
    BasicTool::CurrentPage = 1;
    PenInterface::CreateEmptyDockHeader();
    EXPECT_NE(Bar(), First);
    EXPECT_EQ(EDockHash, Hash + 1);
    // So do the others' nudges of the signature.
    BaseWidget *Second = Bar();
    EDockHash--;
    PenInterface::CreateEmptyDockHeader();
    EXPECT_NE(Bar(), Second);
}

TEST_F(TabsApp, ClickingATabSwitchesThePageAndMovesTheCurrentTab) {
    ASSERT_TRUE(Start(1024, 768));
    EDockHash = -1;
    PenInterface::CreateEmptyDockHeader();
    App->Step();
    std::vector<FrameWidget *> t = Tabs();
    ASSERT_EQ(t.size(), 2u);
    // A pixel near each tab's top right corner, clear of its text and the tool palette.
    const int y = int(t[0]->ScreenY) + 4;
    const int x0 = int(t[1]->ScreenX + t[1]->Width) - 10, x1 = int(t[0]->ScreenX + t[0]->Width) - 10;
    ASSERT_TRUE(App->Shoot());
    const uint32_t Active = App->Pixel(x0, y), Passive = App->Pixel(x1, y);
    ASSERT_TRUE(pelmtest::PixelsDiffer(Active, Passive)) << "the tabs look apart";
    App->Click(int(t[0]->ScreenX + t[0]->Width / 2), int(t[0]->ScreenY + 9));
    App->Step();
    EXPECT_EQ(BasicTool::CurrentPage, 1);
    PenInterface::CreateEmptyDockHeader(); // the statistics step's per-frame call
    App->Step();
    ASSERT_TRUE(App->Shoot());
    App->ExpectPixel(x1, y, Active, 8, "the current tab at the clicked place");
    App->ExpectPixel(x0, y, Passive, 8, "the first tab now passive");
}

TEST_F(TabsApp, TheToolsBackgroundFramesItsBandInTheInterfaceColour) {
    ASSERT_TRUE(Start(1024, 768));
    // A band 200 wide across the lower viewport, from x 300.
    BaseWidget *Band = new BaseWidget;
    Band->X = 300 - PenInterface::Root->ScreenX, Band->Y = 400 - PenInterface::Root->ScreenY;
    Band->Width = 200, Band->Height = 100;
    Band->Color = 0;
    Band->Flags |= WidgetVisible;
    Band->AddFirstCallback(WM_Draw, new wpcallback<PenInterface>(PenInterface::instance(), &PenInterface::DrawInvFrameRect),
                           false);
    PenInterface::Root->AddSubWidget(Band);
    PenInterface::Color = 0xFF3050A0u;
    App->Step();
    ASSERT_EQ(Band->ScreenX, 300.0f);
    ASSERT_EQ(Band->ScreenY, 400.0f);
    ASSERT_TRUE(App->Shoot());
    const Rct vp = IRS->GetViewPort();
    const int W = int(vp.w), H = int(vp.h);
    const uint32_t c = PenInterface::Color; // ARGB; the shot's pixels are ABGR
    const uint32_t Expected = (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
    App->ExpectPixel(150, H / 2, Expected, 0, "left of the band");
    App->ExpectPixel(300 + (W - 300) / 2, 200, Expected, 0, "above the band");
    App->ExpectPixel(300 + (W - 300) / 2, 500 + (H - 500) / 2, Expected, 0, "below the band");
    EXPECT_TRUE(pelmtest::PixelsDiffer(App->Pixel(400, 450), Expected)) << "the band itself";
}
