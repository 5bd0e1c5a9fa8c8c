// The quick panel of tool pages after the first in the running program (offscreen): its
// buttons from the active tool's lists, the pin a heading gives, its closing when the page
// changes and its rebuild in place when the tool list changes.
#include "app/reflection/Enumerator.h"
#include "app/shell/PenInterface.h"
#include "app/shell/QuickMenu.h"
#include "app/shell/QuickMenuServices.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BasicWidgets.h"

#include "tests/app/shell/InterfaceFixture.h"

#include <string>
#include <vector>

using namespace shelltest;

namespace {

// A tool of page 1 with a sub-mode list and a command list.
class ListTool : public BasicTool {
public:
    ListTool() { Page = 1; }
    bool IsActive() override { return Active; }
    void Activate() override { Active = true; }
    void DeActivate() override { Active = false; }
    Enumerator *GetSubModesEnum() override { return &Modes; }
    Enumerator *GetExtraCommandsEnum() override { return &Commands; }
    int GetToolsListHash() override { return Hash; }
    int GetQuickPanelWidth() override { return 2; }
    bool Active = false;
    int Hash = 1;
    Enumerator Modes, Commands;
};

std::vector<int> Codes;

struct QuickPanel : InterfaceApp {
    void SetUp() override {
        InterfaceApp::SetUp();
        Codes.clear();
    }
    void TearDown() override {
        for (int i = BasicTool::Tools.Count() - 1; i >= 0; i--) {
            if (BasicTool::Tools[i] == &Tool1) {
                BasicTool::Tools.Del(i, 1);
            }
        }
        BasicTool::CurrentPage = 0;
        LastOpenRM = -1;
        cQuickMenu_Services::ResetAll();
        InterfaceApp::TearDown();
    }
    // After the start, whose hooks install the tool panels' own.
    BaseWidget *Open(bool Heading) {
        cQuickMenu_Services::ActivateEnumMode = [](int Code) {
            Codes.push_back(Code);
            return true;
        };
        if (Heading) {
            Tool1.Modes.Add("*MODES", 0);
        }
        Tool1.Modes.Add("A", 1); // one character: no button, no ordinal
        Tool1.Modes.Add("MODE_ONE", 2);
        Tool1.Modes.Add("MODE_TWO", 3);
        Tool1.Commands.Add("CMD_ONE", 0);
        BasicTool::InstallTool(&Tool1, "QuickPanelTestTool");
        BasicTool::ActivateTool("QuickPanelTestTool");
        BasicTool::CurrentPage = 1;
        Widgets::MouseX = 300, Widgets::MouseY = 200;
        LastOpenRM = -1;
        return PenInterface::ShowSpaceMenuEx();
    }
    static std::vector<FrameWidget *> Buttons(BaseWidget *P) {
        std::vector<FrameWidget *> Out;
        for (int i = 0; i < P->SubWidgets.Count(); i++) {
            if (FrameWidget *f = dynamic_cast<FrameWidget *>(P->SubWidgets[i])) {
                Out.push_back(f);
            }
        }
        return Out;
    }
    // Runs P's draw callbacks with the cursor at (x, y).
    static void Draw(BaseWidget *P, int x, int y) {
        Widgets::MouseX = x, Widgets::MouseY = y;
        P->CallCallbacks(WM_Draw);
    }
    ListTool Tool1;
};

TEST_F(QuickPanel, ButtonsCarryTheirListsOrdinals) {
    ASSERT_TRUE(Start(1024, 768));
    BaseWidget *P = Open(false);
    ASSERT_NE(P, nullptr);
    const std::vector<FrameWidget *> b = Buttons(P);
    ASSERT_EQ(b.size(), 3u) << "MODE_ONE, MODE_TWO, CMD_ONE";
    for (FrameWidget *f : b) {
        f->CallCallbacks(WM_LeftDown);
    }
    EXPECT_EQ(Codes, (std::vector<int>{0, 1, 1024}));
    EXPECT_EQ(P->Width, float(2 * PenInterface::LeftToolsetWidth + 6));
    EXPECT_EQ(b[1]->X, b[0]->X + b[0]->Width) << "two columns";
    EXPECT_EQ(b[2]->Y, b[0]->Y + 16);
    // Without a heading the panel has no pin and closes when the cursor leaves.
    Draw(P, 900, 700);
    EXPECT_TRUE(P->IsDead());
}

TEST_F(QuickPanel, AHeadingFirstMakesItPinnable) {
    ASSERT_TRUE(Start(1024, 768));
    BaseWidget *P = Open(true);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(Buttons(P).size(), 3u);
    Draw(P, 300, 200);
    EXPECT_FALSE(P->IsDead()) << "under the cursor";
    P->Flags2 |= WidgetPinned; // the pin clicked
    Draw(P, 900, 700);
    EXPECT_FALSE(P->IsDead()) << "pinned, it stays when the cursor leaves";
    BasicTool::CurrentPage = 2;
    Draw(P, 300, 200);
    EXPECT_TRUE(P->IsDead()) << "a page switch unpins and closes it";
    EXPECT_EQ(P->Flags2 & WidgetPinned, 0u);
}

TEST_F(QuickPanel, AChangedToolListRebuildsItWithItsPin) {
    ASSERT_TRUE(Start(1024, 768));
    BaseWidget *P = Open(true);
    ASSERT_NE(P, nullptr);
    P->Flags2 |= WidgetPinned;
    const float x = P->ScreenX, y = P->ScreenY;
    Tool1.Commands.Add("CMD_TWO", 1);
    Tool1.Hash = 2;
    const int Before = PenInterface::Root->SubWidgets.Count();
    Draw(P, 900, 700);
    EXPECT_TRUE(P->IsDead());
    ASSERT_EQ(PenInterface::Root->SubWidgets.Count(), Before + 1);
    BaseWidget *N = PenInterface::Root->SubWidgets[Before];
    EXPECT_NE(N->Flags2 & WidgetPinned, 0u) << "the pin carries over";
    EXPECT_EQ(Buttons(N).size(), 4u);
    EXPECT_EQ(N->ScreenX, x) << "built at the cursor of the first opening";
    EXPECT_EQ(N->ScreenY, y) << "the fourth button fills the second row";
    EXPECT_EQ(Widgets::MouseX, 900) << "the cursor is put back";
    EXPECT_EQ(InitialSpHash, 2);
}

} // namespace
