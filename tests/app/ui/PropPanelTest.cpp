// Pop-up property panels: the panel and its lines as built, separators and hotkey labels, the
// right click that opens the panel or is refused, submenus and the dock property button.
#include "app/render/IRenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "app/ui/PropPanel.h"
#include "app/ui/TextMenu.h"
#include "app/ui/UiHooks.h"
#include "app/ui/WidgetRouting.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool SaveHotKey(const char *Name, int &Key, unsigned &Flags2) {
    if (std::strcmp(Name, "Save") != 0) {
        return false;
    }
    Key = 'S';
    Flags2 = HotKeyCtrl;
    return true;
}

// An owner that can be asked whether its panel may open. Returning true from Ask means the request
// has been dealt with and the panel stays closed.
struct Refuser : BaseWidget {
    bool Answer = false;
    int Asked = 0;
    bool Ask() {
        Asked++;
        return Answer;
    }
};

// Runs the panels without a screen, on an owner of 200 x 100 in a viewport fixed at 800 x 600. The
// viewport, the hotkey hook and the pressed flags are global, so each is put back after a test.
class PropPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppUi_InstallHooks();
        SavedVP = InitVP;
        InitVP = Rct{0, 0, 800, 600};
        SavedHotKey = WidgetRoutingHooks::GetHotKey;
        WidgetRoutingHooks::GetHotKey = SaveHotKey;
        Owner = new Refuser;
        Owner->Width = 200, Owner->Height = 100;
        Widgets::AddActiveWidget(Owner);
    }
    void TearDown() override {
        // The widgets are removed and processed while the test's hook and viewport still hold;
        // only then do the globals return to their former values.
        Widgets::RemoveAll();
        GlobalProcessWidgets();
        WidgetRoutingHooks::GetHotKey = SavedHotKey;
        InitVP = SavedVP;
        Widgets::rPressed = Widgets::lPressed = false;
    }
    Rct SavedVP{};
    bool (*SavedHotKey)(const char *, int &, unsigned &) = nullptr;
    Refuser *Owner = nullptr;
};

} // namespace

TEST_F(PropPanelTest, PanelIsAHiddenTopmostChild) {
    BaseWidget *p = Owner->AssignPropPanel(false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetParentWidget(), Owner);
    EXPECT_STREQ(p->Name.cpchar(), "PROPPANEL");
    EXPECT_FALSE(p->IsVisible());
    EXPECT_NE(p->Flags2 & WidgetTopmost, 0u);
    // AssignPropPanel returns a BaseWidget pointer, and this cast relies on the panel being a
    // FrameWidget.
    EXPECT_EQ(static_cast<FrameWidget *>(p)->FrameKind, -3);
    EXPECT_STREQ(p->Hint.cpchar(), " ");
    // An empty panel has no size at all; even its margins are only added along with the first
    // line.
    EXPECT_EQ(p->Width, 0);
    EXPECT_EQ(p->Height, 0);
    EXPECT_TRUE(Owner->CallCallbacks(WM_RightDown)) << "the press is swallowed";
}

TEST_F(PropPanelTest, LinesStackAndWidenThePanel) {
    BaseWidget *p = Owner->AssignPropPanel(false);
    // The mask keeps the three low bytes of the font colour and at most bit 0x40 of the top one,
    // so 0xFF102030 becomes 0x40102030.
    const uint32_t Quarter = InterfaceColors::FontColor() & 0x40FFFFFFu;
    struct Row {
        const char *Text;
        bool Named;
        float Height;
        int Extra;
        const char *Why;
    } Rows[] = {
        {"First line", false, float(GetTextHeight() + 4), 0, "a plain line is text height + 4 high"},
        {"", false, 2, 0, "an empty text is a 2-pixel separator"},
        {"Save", true, float(GetTextHeight() + 4), GetTextWidth(GetHotKeyHelper('S', HotKeyCtrl)) + 20,
         "a named line with a hotkey is its label + 20 wider"},
        {"Save", false, float(GetTextHeight() + 4), 0, "the same text unnamed has no hotkey"},
    };
    // Bottom is where the next line must start and Widest is the largest width any line has
    // needed. With a text height of 12 the first line lies at Y 4 and is 16 high, so the separator
    // follows at 20 and the panel is then 26 high.
    float Bottom = 4, Widest = 0;
    for (const Row &r : Rows) {
        FrameWidget *l = static_cast<FrameWidget *>(p->AddPropPanelElement(r.Text, nullptr, r.Named));
        ASSERT_NE(l, nullptr) << r.Why;
        EXPECT_EQ(l->X, 8) << r.Why;
        EXPECT_EQ(l->Y, Bottom) << r.Why;
        EXPECT_EQ(l->Height, r.Height) << r.Why;
        // A line needs its text plus 16, and the panel is 16 wider than its widest line, 8 on each
        // side. A text of 100 needs 116 and makes the panel 132 wide; a hotkey label of 30 adds
        // 50, giving 166 and 182. A shorter line added later does not shrink it.
        const float Own = float(l->GetRealWidth() + 16 + r.Extra);
        Widest = std::max(Widest, Own);
        Bottom = l->Y + l->Height;
        EXPECT_EQ(p->Height, float(int(Bottom) + 4)) << r.Why;
        EXPECT_EQ(p->Width, Widest + 16) << r.Why;
        if (r.Text[0] == 0) {
            EXPECT_EQ(l->Color, Quarter);
            EXPECT_EQ(l->HoverColor, Quarter);
            EXPECT_EQ(l->FrameKind, -4);
            EXPECT_NE(l->Flags & WidgetKeepHoverColor, 0u);
        } else {
            EXPECT_EQ(l->Color, 0x00FFFFFFu);
            EXPECT_EQ(l->HoverColor, 0x40FFFFFFu);
        }
        // The expected name is fixed as $Save because only one row is named; another named row
        // would need its own expected value.
        EXPECT_STREQ(l->Name.cpchar(), r.Named ? "$Save" : "") << r.Why;
    }
    EXPECT_EQ(p->SubWidgets[2]->HotKey, 'S');
    // Checked after the last line, because a line that widens the panel must also widen the lines
    // added before it.
    for (int i = 0; i < p->SubWidgets.Count(); i++) {
        EXPECT_EQ(p->SubWidgets[i]->Width, p->Width - 16) << "every line as wide as the panel allows";
    }
    BaseWidget *Keyed = p->AddLine("#Shown as is", "", false);
    EXPECT_STREQ(static_cast<TextWidget *>(Keyed)->Text.cpchar(), "Shown as is") << "a line from a text key";
}

TEST_F(PropPanelTest, RightClickOpensInsideTheViewportUnlessRefused) {
    BaseWidget *p = Owner->AssignPropPanel(false);
    p->AddPropPanelElement("Line", nullptr, false);
    Owner->AddCallback(WN_PopupPanel, new wpcallback<Refuser>(Owner, &Refuser::Ask), false);

    // The right click is reported as handled whether the panel opens or not, so only the panel's
    // visibility tells the two answers apart.
    Owner->Answer = true;
    EXPECT_TRUE(Owner->CallCallbacks(WM_RightUp));
    EXPECT_EQ(Owner->Asked, 1);
    EXPECT_FALSE(p->IsVisible()) << "a true answer keeps the panel closed";

    Owner->Answer = false;
    EXPECT_TRUE(Owner->CallCallbacks(WM_RightUp));
    ASSERT_TRUE(p->IsVisible());
    EXPECT_EQ(p->PopupMode, 1);
    EXPECT_NE(p->Flags2 & WidgetModal, 0u);
    EXPECT_GE(p->ScreenX, 0);
    EXPECT_GE(p->ScreenY, 0);
    EXPECT_LE(p->ScreenX + p->Width, 800);
    EXPECT_LE(p->ScreenY + p->Height, 600);
    EXPECT_EQ(p->PopupX, p->ScreenX);

    // The opener receives the panel as a number and must find it among the owner's children before
    // using it. This widget was never added to the owner, so the call has to fail.
    BaseWidget Stranger;
    EXPECT_FALSE(Owner->_tmp_PropRClick(intptr_t(&Stranger))) << "not a child of the owner";
    // Destroying the panel and processing the widgets must also remove the right-click callback
    // from the owner. If it stayed, the next click would still reach for a panel that is gone.
    p->Destroy();
    GlobalProcessWidgets();
    EXPECT_FALSE(Owner->CallCallbacks(WM_RightUp)) << "the opener went with its panel";
}

TEST_F(PropPanelTest, SubmenuHangsOnItsLine) {
    BaseWidget *p = Owner->AssignPropPanel(true);
    TextWidget *Line = static_cast<TextWidget *>(p->AddPropPanelElement("More", nullptr, false));
    // False means that the click is not consumed. Once the submenu is attached, the same click
    // must return true, which the end of this test checks.
    EXPECT_FALSE(Line->CallCallbacks(WM_LeftDown)) << "a plain line lets the click through to close the panel";
    EXPECT_EQ(p->AddPropPanelSubmenu(nullptr), nullptr);
    TextMenu *Sub = p->AddPropPanelSubmenu(Line);
    ASSERT_NE(Sub, nullptr);
    EXPECT_EQ(Sub->GetParentWidget(), Line);
    EXPECT_FALSE(Sub->OpenOnClick);
    EXPECT_TRUE(Sub->HoverHighlight);
    EXPECT_EQ(Sub->Placement, 1);
    DrawTexRect *Arrow = nullptr;
    // The submenu is a child of the line as well, so the arrow is found by its type; the first
    // match is kept.
    for (int i = 0; i < Line->SubWidgets.Count(); i++) {
        Arrow = Arrow != nullptr ? Arrow : dynamic_cast<DrawTexRect *>(Line->SubWidgets[i]);
    }
    ASSERT_NE(Arrow, nullptr);
    EXPECT_EQ(Arrow->Width, 16);
    // The arrow is placed when it is drawn, so the draw has to run before its position is read.
    Arrow->CallCallbacks(WM_Draw);
    EXPECT_EQ(Arrow->X, Line->Width - 16) << "at the line's right end";
    // Calling the callbacks directly does not touch the global button state, so it is set by hand;
    // TearDown clears it again.
    Widgets::lPressed = true;
    EXPECT_TRUE(Line->CallCallbacks(WM_LeftDown)) << "a click on the line does not close the panel";
}

TEST_F(PropPanelTest, DockButtonOpensItsPanel) {
    BaseWidget *p = Owner->AssignDockPropPanel();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->Name.cpchar(), "PROPPANEL");
    DrawTexRect *Button = dynamic_cast<DrawTexRect *>(Owner->SubWidgets[0]);
    ASSERT_NE(Button, nullptr);
    EXPECT_EQ(Button->Width, 16);
    // On an owner 200 wide the button spans X 188 to 204 and Y -20 to -4. It lies wholly above the
    // owner and partly to its right, so it could not be seen if it were clipped to the owner.
    EXPECT_EQ(Button->X, Owner->Width - 12);
    EXPECT_EQ(Button->Y, -20);
    EXPECT_NE(Button->Flags & WidgetUnclipped, 0u);
    EXPECT_EQ(Button->CornerColors[0], InterfaceColors::FontColor());
    p->AddPropPanelElement("Line", nullptr, false);
    // The dock panel opens from its button only, so a right click on the owner finds no handler
    // and returns false.
    EXPECT_FALSE(Owner->CallCallbacks(WM_RightUp)) << "no right-click panel on the owner";
    EXPECT_TRUE(Button->CallCallbacks(WM_LeftDown));
    EXPECT_TRUE(p->IsVisible());
}
