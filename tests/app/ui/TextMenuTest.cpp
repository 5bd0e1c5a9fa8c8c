// Text menus on an injected clock: line texts, hover timing, placement against the viewport,
// same-level hiding, tearing off by the holder, the scroller of a long list and removing lines.
#include "app/render/IRenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"
#include "app/ui/UiHooks.h"
#include "app/ui/UiShellHooks.h"
#include "app/ui/VScroller.h"
#include "comms/platform/cTimer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Time in seconds as the widgets see it once SetUp installs Clock. At takes milliseconds and Ms
// reads them back through the widgets' own time function, so tests can step to an exact
// millisecond.
double g_Seconds = 1000.0;
double Clock() { return g_Seconds; }
int Ms() { return WidgetTimeMs(); }
void At(int Milliseconds) { g_Seconds = Milliseconds / 1000.0; }

BaseWidget *g_Root = nullptr;
BaseWidget *TestRoot() { return g_Root; }

// Puts menus under an 800 by 600 root with a clock that stands still unless a test moves it.
// Viewport, root hook and clock are global and are set back afterwards.
class TextMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppUi_InstallHooks();
        g_Seconds = 1000.0;
        comms::cTimer::SetClockSourceForTests(Clock);
        SavedVP = InitVP;
        InitVP = Rct{0, 0, 800, 600};
        g_Root = new BaseWidget;
        g_Root->Width = 800, g_Root->Height = 600;
        Widgets::AddActiveWidget(g_Root);
        SavedRoot = UiShellHooks::Root;
        UiShellHooks::Root = TestRoot;
        TextMenu::TopMenuActive = false;
    }
    void TearDown() override {
        Widgets::RemoveAll();
        GlobalProcessWidgets();
        UiShellHooks::Root = SavedRoot;
        comms::cTimer::SetClockSourceForTests(nullptr);
        InitVP = SavedVP;
        Widgets::lPressed = false;
    }

    // A menu of fixed size over a title at (x, y) of the root.
    static TextMenu *Menu(float x, float y, int Placement, const char *Name = "") {
        TextWidget *Title = new TextWidget;
        Title->X = x, Title->Y = y, Title->Width = 60, Title->Height = 20;
        Title->Text.Assign("Title text");
        g_Root->AddSubWidget(Title);
        TextMenu *m = new TextMenu(Placement, 0, Name);
        m->FillParent = false;
        m->Width = 60, m->Height = 20;
        // The menu lies on the title as its child, so the title's position places it and the
        // title's text is what a torn-off frame shows.
        Title->AddSubWidget(m);
        return m;
    }
    static void Lay() { Widgets::SetupPositions(); }

    Rct SavedVP{};
    BaseWidget *(*SavedRoot)() = nullptr;
};

// Counts children by exact class name. Dead widgets stay in SubWidgets until GlobalProcessWidgets
// runs, so Count() alone would include lines already deleted.
int LiveChildren(BaseWidget *w, const char *Class) {
    int n = 0;
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        BaseWidget *c = w->SubWidgets[i];
        n += c != nullptr && !c->IsDead() && std::strcmp(c->GetClassName(), Class) == 0 ? 1 : 0;
    }
    return n;
}

} // namespace

TEST_F(TextMenuTest, LineTextsAndNames) {
    TextMenu *m = Menu(10, 10, 3);
    struct Row {
        const char *Given, *Shown, *Why;
    } Rows[] = {
        {"#Raw text", "Raw text", "a # prefix is dropped and the rest is not translated"},
        {"#MENU_KEY", "MENU_KEY", "not even when it looks like a key"},
        {"3D view", "3D view", "a leading digit is shown as given"},
        {"Save as", "Save as", "a blank is shown as given"},
        {"MENU_KEY", TextManager::GetText("MENU_KEY"), "a plain word is a key"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        TextWidget *Line = m->AddLine(r.Given, nullptr, nullptr);
        ASSERT_NE(Line, nullptr);
        EXPECT_STREQ(Line->Text.cpchar(), r.Shown);
        // The name keeps the given text with its prefix: "#Raw text" is shown as "Raw text" and
        // named "$#Raw text".
        EXPECT_EQ(std::string(Line->Name.cpchar()), std::string("$") + r.Given);
        EXPECT_EQ(Line->Font, 12);
        EXPECT_EQ(Line->Height, GetTextHeight() + 3);
        EXPECT_EQ(Line->Callbacks[0]->Code, unsigned(WM_Draw)) << "the selection is drawn first";
    }
    EXPECT_TRUE(m->Frame->Flags & WidgetHoverShield);
    EXPECT_FALSE(m->Frame->IsVisible());
    EXPECT_TRUE(m->Frame->Flags2 & WidgetModal);
    EXPECT_TRUE(m->Frame->Flags2 & WidgetTopmost);
    EXPECT_STREQ(m->Frame->Hint.cpchar(), " ");
    EXPECT_EQ(m->Frame->Find("HOLDER", false), nullptr) << "an unnamed menu has no holder";
}

// Calls the show and hide steps by hand at chosen times instead of running frames. The limits must
// be exceeded, not just reached: a submenu is still shut at 150 ms and open at 151, still open at
// 440 and shut at 441.
TEST_F(TextMenuTest, HoverSubmenuOpensAfter150AndClosesAfter220And440) {
    TextMenu *m = Menu(10, 10, 3);
    TextWidget *Line = m->AddLine("#Recent", nullptr, nullptr);
    TextMenu *Sub = m->AddSubmenu(Line, nullptr);
    ASSERT_NE(Sub, nullptr);
    EXPECT_EQ(Sub->Level, 1);
    EXPECT_FALSE(Sub->OpenOnClick);
    EXPECT_EQ(Sub->Placement, 1);
    m->Frame->Flags |= WidgetVisible;
    Sub->AddLine("#One", nullptr, nullptr);
    Lay();

    // The pointer came onto the line at t0 and rests there.
    const int t0 = Ms();
    // In spite of its name, LeaveTime is the start of the opening delay here, and the mouse-over
    // flag says the pointer still rests on the line.
    Sub->LeaveTime = t0;
    Sub->Flags |= WidgetMouseOver;
    struct Step {
        int Dt;
        bool Open;
    } Opening[] = {{100, false}, {150, false}, {151, true}};
    for (const Step &s : Opening) {
        At(t0 + s.Dt);
        Sub->ShowSubmenu(0, 0);
        EXPECT_EQ(Sub->Frame->IsVisible(), s.Open) << s.Dt << " ms";
    }

    // The pointer left both at t1.
    const int t1 = t0 + 400;
    Sub->Flags &= ~WidgetMouseOver;
    // The menu and its frame keep separate hover times, so both get the moment of leaving.
    Sub->HoverTime = Sub->Frame->HoverTime = t1;
    struct Step Closing[] = {{220, true}, {221, true}, {440, true}, {441, false}};
    for (const Step &s : Closing) {
        At(t1 + s.Dt);
        Sub->HideSubmenu(intptr_t(Sub));
        EXPECT_EQ(Sub->Frame->IsVisible(), s.Open) << s.Dt << " ms after leaving";
    }
}

// Placement 3 drops down below the trigger and 2 above it; 1 opens to the right and 0 to the left.
// With an 88 high frame, a trigger at y 520 ends at 540, and 540 + 88 passes 600, so 3 turns into
// 2.
TEST_F(TextMenuTest, PlacementAgainstTheViewport) {
    struct Row {
        const char *Why;
        float x, y;
        int Placement;
        int PlacementAfter;
        bool Right; // frame x: 0 / w for right-opening, else aligned on the right or left
        bool Below; // frame y: the trigger's bottom or top
    } Rows[] = {
        {"a drop-down in the upper left opens below", 100, 100, 3, 3, true, true},
        {"a drop-down near the bottom opens above", 100, 520, 3, 2, true, false},
        {"a drop-down in the right half aligns right", 600, 100, 3, 3, false, true},
        {"a side menu in the left half opens right", 100, 100, 1, 1, true, true},
        {"a side menu in the right half opens left", 600, 100, 1, 0, false, true},
        {"a side menu in the lower half aligns its bottom", 100, 400, 0, 1, true, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        TextMenu *m = Menu(r.x, r.y, r.Placement);
        for (int i = 0; i < 4; i++) {
            m->AddLine("#Line", nullptr, nullptr)->Height = 20;
        }
        m->SetupPositions();
        Lay();
        const float fw = m->Frame->Width, fh = m->Frame->Height;
        ASSERT_EQ(fh, 4 + 80 + 4);
        m->ShowOnClick();
        EXPECT_TRUE(m->Frame->IsVisible());
        EXPECT_EQ(m->Placement, r.PlacementAfter);
        // Frame coordinates are relative to the 60 by 20 trigger. A drop-down lines up with its
        // left edge at 0 or its right edge at 60 - fw, and sits at 20 or at -fh; for the trigger
        // at y 520 that is -88.
        if (r.Placement >= 2) {
            EXPECT_EQ(m->Frame->X, r.Right ? 0 : 60 - fw);
            EXPECT_EQ(m->Frame->Y, r.Below ? 20 : -fh);
        } else {
            // Side menus stand beside the trigger and line up with its top or bottom: at y 400 the
            // frame starts at 20 - 88 = -68, so both bottoms meet.
            EXPECT_EQ(m->Frame->X, r.Right ? 60 : -fw);
            EXPECT_EQ(m->Frame->Y, r.Below ? 0 : 20 - fh);
        }
    }
}

// ShowOnClick stores the side it chose in Placement. From 2 a drop-down does not return to 3,
// while a side menu switches between 0 and 1 in both directions.
TEST_F(TextMenuTest, DropDownThatOpenedAboveStaysAbove) {
    TextMenu *m = Menu(100, 520, 3);
    for (int i = 0; i < 4; i++) {
        m->AddLine("#Line", nullptr, nullptr);
    }
    Lay();
    m->ShowOnClick();
    ASSERT_EQ(m->Placement, 2);
    m->Frame->Flags &= ~WidgetVisible;
    m->GetParentWidget()->Y = 50; // the title moved to the top
    Lay();
    m->ShowOnClick();
    EXPECT_EQ(m->Placement, 2);
    EXPECT_EQ(m->Frame->Y, -m->Frame->Height);
}

TEST_F(TextMenuTest, OpeningHidesSameLevelFramesButNotPinnedOnes) {
    TextMenu *A = Menu(10, 10, 3), *B = Menu(80, 10, 3), *C = Menu(150, 10, 3), *Deeper = Menu(220, 10, 3);
    Deeper->Level = 1;
    // The frames are shown by setting the flag, since opening them one by one would hide those of
    // the same level.
    for (TextMenu *m : {B, C, Deeper}) {
        m->AddLine("#Line", nullptr, nullptr);
        m->Frame->Flags |= WidgetVisible;
    }
    B->Frame->Flags2 |= WidgetPinned;
    Widgets::lPressed = true;
    EXPECT_TRUE(A->CallCallbacks(WM_LeftDown));
    EXPECT_FALSE(Widgets::lPressed);
    EXPECT_TRUE(A->Frame->IsVisible());
    EXPECT_TRUE(B->Frame->IsVisible()) << "pinned";
    EXPECT_FALSE(C->Frame->IsVisible()) << "same level";
    EXPECT_TRUE(Deeper->Frame->IsVisible()) << "another level";
    A->CallCallbacks(WM_LeftDown);
    EXPECT_FALSE(A->Frame->IsVisible()) << "a second click closes it";
}

TEST_F(TextMenuTest, MenuBarBecomesActiveAndHoverOpensTheNextTitle) {
    TextMenu *File = Menu(10, 0, 3), *Edit = Menu(80, 0, 3);
    File->IsTopMenu = Edit->IsTopMenu = true;
    At(5000);
    // The pointer has rested far longer than the 150 ms delay, so the frame stays shut for want of
    // an active bar and not for want of time.
    Edit->LeaveTime = Ms() - 1000;
    Edit->CallCallbacks(WN_DrawnUnderPointer);
    EXPECT_FALSE(Edit->Frame->IsVisible()) << "a click menu does not open by hovering";
    File->CallCallbacks(WM_LeftDown);
    EXPECT_TRUE(TextMenu::TopMenuActive);
    // The same notification as before now opens the frame, because the click on File made the bar
    // active; File closes as a frame of the same level.
    Edit->CallCallbacks(WN_DrawnUnderPointer);
    EXPECT_TRUE(Edit->Frame->IsVisible()) << "the bar is active";
    EXPECT_FALSE(File->Frame->IsVisible());

    // Closed by time with the pointer below the bar: the bar is no longer active.
    auto SavedHeight = UiShellHooks::MenuHeight;
    UiShellHooks::MenuHeight = [] { return 20; };
    // The pointer at 300 is outside the 20 high bar, and the last hover lies 1000 ms back, past
    // the 440 ms limit, so HideSubmenu closes the frame and ends the active bar.
    Widgets::MouseY = 300;
    Edit->HoverTime = Edit->Frame->HoverTime = Ms() - 1000;
    Edit->HideSubmenu(intptr_t(Edit));
    EXPECT_FALSE(Edit->Frame->IsVisible());
    EXPECT_FALSE(TextMenu::TopMenuActive);
    UiShellHooks::MenuHeight = SavedHeight;
}

TEST_F(TextMenuTest, TearingOffByTheHolderPinsWithTitleAndCloseBox) {
    TextMenu *m = Menu(10, 10, 3, "FILE_MENU");
    EXPECT_EQ(m->Name.Length(), 0) << "the name only reaches Init";
    BaseWidget *Holder = m->Frame->Find("HOLDER", false);
    ASSERT_NE(Holder, nullptr);
    EXPECT_STREQ(m->Frame->Name.cpchar(), "FILE_MENU");
    m->AddLine("#Open", nullptr, nullptr);
    m->Frame->Flags |= WidgetVisible;
    EXPECT_EQ(Holder->Y, -2);
    EXPECT_EQ(m->Frame->SubWidgets[1]->Y, 6) << "lines start below the holder";

    // Starting a drag pins the frame; SetupPositions then turns the holder into a title bar and
    // moves the first line from 6 down to 12.
    m->Frame->CallCallbacks(WN_DragStarted);
    ASSERT_TRUE(m->Frame->Flags2 & WidgetPinned);
    m->SetupPositions();
    FrameWidget *h = dynamic_cast<FrameWidget *>(Holder);
    EXPECT_STREQ(h->Text.cpchar(), "Title text") << "the trigger's parent's text";
    EXPECT_EQ(h->FrameTexture, -3);
    EXPECT_EQ(m->Frame->SubWidgets[1]->Y, 12);
    ASSERT_EQ(LiveChildren(Holder, "DrawTexRect"), 1);
    BaseWidget *Box = Holder->SubWidgets[Holder->SubWidgets.Count() - 1];
    EXPECT_EQ(Box->X, Holder->Width - 16);
    m->SetupPositions();
    EXPECT_EQ(LiveChildren(Holder, "DrawTexRect"), 1) << "the close box is made once";

    // Pinned: neither a click nor time closes it; the close box does.
    Widgets::lPressed = true;
    m->Frame->CallCallbacks(WM_LeftDown);
    EXPECT_TRUE(m->Frame->IsVisible());
    m->HoverTime = m->Frame->HoverTime = Ms() - 5000;
    m->HideSubmenu(intptr_t(m));
    EXPECT_TRUE(m->Frame->IsVisible());
    Box->CallCallbacks(WM_LeftDown);
    EXPECT_FALSE(m->Frame->IsVisible());
    EXPECT_FALSE(m->Frame->Flags2 & WidgetPinned);
    m->SetupPositions();
    EXPECT_EQ(LiveChildren(Holder, "DrawTexRect"), 0) << "an unpinned holder drops its close box";
}

TEST_F(TextMenuTest, LongListGetsOneScrollerAndShrinkingLeavesNothingToScroll) {
    TextMenu *m = Menu(10, 10, 3);
    m->MaxFrameHeight = 300;
    for (int i = 0; i < 40; i++) {
        m->AddLine("#Line", nullptr, nullptr)->Height = 20;
    }
    // Laid out twice to show that the scroller is reused. The content is 4 + 40 * 20 + 4 = 808, so
    // with a 300 high frame 508 remain to scroll.
    m->SetupPositions();
    m->SetupPositions();
    EXPECT_TRUE(m->HasScroller);
    EXPECT_EQ(LiveChildren(m->Frame, "VScroller"), 1);
    EXPECT_EQ(m->Frame->Height, 300);
    EXPECT_TRUE(m->Frame->Flags & WidgetClipChildren);
    VScroller *s = dynamic_cast<VScroller *>(m->Frame->SubWidgets[m->Frame->SubWidgets.Count() - 1]);
    ASSERT_NE(s, nullptr) << "the scroller is kept last";
    EXPECT_EQ(s->Page, 300);
    EXPECT_EQ(s->Range, 4 + 800 + 4 - 300);
    EXPECT_LE(s->Y + s->Height, m->Frame->Height) << "the track stays inside the frame";

    // Index 0 is the first live line each time; dead ones are passed over, so the loop takes out
    // 37 of the 40.
    while (LiveChildren(m->Frame, "TextWidget") > 3) {
        m->DelLine(0);
    }
    EXPECT_EQ(m->Frame->Height, 300) << "the frame keeps its height";
    // Three lines need 4 + 60 + 4 = 68, and 68 - 300 would be -232; the range stops at 0.
    EXPECT_EQ(s->Range, 0) << "nothing to scroll, never a negative range";
    EXPECT_EQ(LiveChildren(m->Frame, "VScroller"), 1);
    GlobalProcessWidgets();
    EXPECT_EQ(m->Frame->SubWidgets.Count(), 4) << "the removed lines are gone by the next frame";
}

TEST_F(TextMenuTest, RemovingLinesIsSafeFromCallbacksAndIgnoresBadIndexes) {
    // A child of the line it deletes: its callback removes its own parent while that parent's
    // callbacks are being run.
    struct Remover : BaseWidget {
        TextMenu *Menu = nullptr;
        bool Remove() {
            Menu->DelLine(0);
            return true;
        }
    };
    TextMenu *m = Menu(10, 10, 3);
    TextWidget *First = m->AddLine("#First", nullptr, nullptr);
    TextWidget *Second = m->AddLine("#Second", nullptr, nullptr);
    for (int Bad : {-1, 2, 1000}) {
        m->DelLine(Bad);
    }
    EXPECT_FALSE(First->IsDead());
    EXPECT_FALSE(Second->IsDead());
    Remover *r = new Remover;
    r->Menu = m;
    First->AddSubWidget(r);
    First->AddCallback(WM_LeftUp, new wpcallback<Remover>(r, &Remover::Remove), false);
    EXPECT_TRUE(First->CallCallbacks(WM_LeftUp)) << "the line removes itself from its own callback";
    // The line is only marked dead here. Its memory, and that of its child Remover, has to last
    // until CallCallbacks is done; GlobalProcessWidgets does the removal later.
    EXPECT_TRUE(First->IsDead());
    EXPECT_EQ(Second->Y, 0) << "left out of the layout at once";
    m->DelLine(0);
    EXPECT_TRUE(Second->IsDead()) << "indexes count the live lines";
    GlobalProcessWidgets();
    EXPECT_EQ(m->Frame->SubWidgets.Count(), 0);
}
