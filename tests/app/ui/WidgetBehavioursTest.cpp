// Click swallowing, highlight colours and pop-ups closed by a click.
#include "app/ui/BaseWidget.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/TextManager.h"
#include "app/ui/WidgetBehaviours.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class WidgetBehavioursTest : public ::testing::Test {
protected:
    void SetUp() override {
        BaseWidget_InstallHooks();
        w.Init();
    }
    void TearDown() override { Widgets::lPressed = Widgets::rPressed = false; }
    BaseWidget w;
};

} // namespace

TEST_F(WidgetBehavioursTest, SkippedClicksAreTaken) {
    static int Dropped = 0;
    auto Saved = WidgetBehaviourHooks::DropRectSelection;
    WidgetBehaviourHooks::DropRectSelection = [] { Dropped++; };
    w.SkipMouseClicks();
    Widgets::lPressed = Widgets::rPressed = true;
    EXPECT_TRUE(w.CallCallbacks(WM_LeftUp));
    EXPECT_FALSE(Widgets::lPressed);
    EXPECT_TRUE(Widgets::rPressed) << "the left one only";
    EXPECT_EQ(Dropped, 1);
    EXPECT_TRUE(w.CallCallbacks(WM_RightUp));
    EXPECT_FALSE(Widgets::rPressed);
    EXPECT_FALSE(w.CallCallbacks(WM_LeftDown)) << "presses pass";
    WidgetBehaviourHooks::DropRectSelection = Saved;
}

TEST_F(WidgetBehavioursTest, HighlightFollowsMouseOver) {
    w.AssignMouseHighlight(0xFFFF0000u, 0xFF00FF00u);
    w.CallCallbacks(WM_Draw);
    EXPECT_EQ(w.Color, 0xFF00FF00u);
    w.Flags |= WidgetMouseOver;
    w.CallCallbacks(WM_Draw);
    EXPECT_EQ(w.Color, 0xFFFF0000u) << "a colour with the top bit set survives the argument";
}

TEST_F(WidgetBehavioursTest, ClickClosesUnpinnedPopup) {
    w.AddCallback(WM_LeftDown, new wpcallback<BaseWidget>(&w, &BaseWidget::CloseOnClick), false);
    for (bool Pinned : {true, false}) {
        SCOPED_TRACE(Pinned ? "pinned" : "unpinned");
        w.Flags |= WidgetVisible | WidgetMouseOver;
        w.PopupMode = 1;
        w.Flags2 = Pinned ? WidgetPinned : 0;
        Widgets::lPressed = true;
        EXPECT_TRUE(w.CallCallbacks(WM_LeftDown));
        EXPECT_EQ(w.IsVisible(), Pinned);
        EXPECT_EQ(w.PopupMode != 0, Pinned);
        EXPECT_TRUE(Widgets::lPressed) << "the click stays pending";
    }
}

namespace {
struct Moved : BaseWidget {
    int Ends = 0, EndCallbacks = 0;
    void OnEndMove() override { Ends++; }
    bool Ended() { return EndCallbacks++, false; }
};
} // namespace

TEST_F(WidgetBehavioursTest, HeaderZoneAndSingleMoveEnd) {
    Moved *Window = new Moved;
    Window->Init();
    Window->Width = 200, Window->Height = 100;
    Widgets::AddActiveWidget(Window);
    Window->AddCallback(WN_DragEnded, new wpcallback<Moved>(Window, &Moved::Ended), false);
    BaseWidget *Header = new BaseWidget;
    Header->Init();
    Header->Width = 200, Header->Height = 100;
    Header->CursorZone = 32;
    Window->AddSubWidget(Header);
    Header->AllowMotion(Window, false);
    Widgets::SetupPositions();
    EXPECT_EQ(Header->CursorKind, 1);

    Widgets::MouseX = 50, Widgets::MouseY = 40;
    Header->CallCallbacks(WM_LeftDown);
    EXPECT_EQ(MovingRoot, nullptr) << "a press below the 32-pixel zone starts nothing";
    Widgets::MouseY = 20;
    Header->CallCallbacks(WM_LeftDown);
    EXPECT_EQ(MovingRoot, Window);
    EXPECT_FALSE(Widgets::lPressed) << "the press is taken";

    // The move passed its threshold; the pointer path ends it, then the release finds none.
    MoveStarted = true;
    EndWidgetMove();
    EXPECT_TRUE(Header->CallCallbacks(WM_LeftUp));
    EXPECT_EQ(Window->Ends, 1);
    EXPECT_EQ(Window->EndCallbacks, 1);
    EXPECT_EQ(MovingRoot, nullptr);
    EXPECT_FALSE(MoveStarted);
    Widgets::RemoveAll();
}

TEST_F(WidgetBehavioursTest, PopupHidesOnlyWhenLeftLongEnough) {
    const int Now = WidgetTimeMs();
    const int Old = Now - 10 * Widgets::HideSubmTime;
    struct Row {
        bool PopupHot, ChildHot, OwnerHot, Pinned;
        int OwnerTime, PopupTime;
        bool Hidden;
        const char *Why;
    } Rows[] = {
        {false, false, false, false, Old, Old, true, "left by the pointer long ago"},
        {true, false, false, false, Old, Old, false, "the pointer is on it"},
        {false, true, false, false, Old, Old, false, "the pointer is on a child"},
        {false, false, true, false, Old, Old, false, "the pointer is on the owner"},
        {false, false, false, false, Now, Old, false, "the owner was hovered just now"},
        {false, false, false, true, Old, Old, false, "pinned"},
        {false, false, false, false, Old, Now, false, "the pop-up was hovered just now"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        BaseWidget Owner, Popup;
        Owner.Init(), Popup.Init();
        BaseWidget *Child = new BaseWidget;
        Child->Init();
        Popup.AddSubWidget(Child);
        Popup.PopupMode = 1;
        Popup.Flags |= r.PopupHot ? WidgetMouseOver : 0;
        Child->Flags |= r.ChildHot ? WidgetMouseOver : 0;
        Owner.Flags |= r.OwnerHot ? WidgetMouseOver : 0;
        Popup.Flags2 |= r.Pinned ? WidgetPinned : 0;
        Owner.HoverTime = r.OwnerTime;
        Popup.HoverTime = r.PopupTime;
        Popup.AddCallback(WM_Draw, new wpcallback<BaseWidget>(&Popup, &BaseWidget::HideSubmenuSimple, intptr_t(&Owner)),
                          false);
        Popup.CallCallbacks(WM_Draw);
        EXPECT_EQ(!Popup.IsVisible(), r.Hidden);
    }
}

TEST_F(WidgetBehavioursTest, KeyOpensPopupAtTheCursor) {
    BaseWidget *Receiver = new BaseWidget, *Popup = new BaseWidget;
    Receiver->Init(), Popup->Init();
    Widgets::AddActiveWidget(Receiver);
    Receiver->AddSubWidget(Popup);
    Popup->Flags &= ~WidgetVisible;
    Popup->Width = 100, Popup->Height = 60;
    Popup->AssignPopup(Receiver, 'P', false, false, false);
    Widgets::lastKey = 'Q';
    EXPECT_FALSE(Receiver->CallCallbacks(WM_KeyDown)) << "another key";
    Widgets::lastKey = 'P';
    EXPECT_TRUE(Receiver->CallCallbacks(WM_KeyDown));
    EXPECT_TRUE(Popup->IsVisible());
    EXPECT_EQ(Popup->PopupMode, 1);
    EXPECT_EQ(Popup->ScreenX, Popup->PopupX);
    Widgets::RemoveAll();
}

TEST_F(WidgetBehavioursTest, ClosingTheHintBarIsForGood) {
    static std::string Said;
    static int Disabled = 0, Saved = 0;
    auto s1 = WidgetBehaviourHooks::DisableBottomHints;
    auto s2 = WidgetBehaviourHooks::ShowMessage;
    auto s3 = WidgetBehaviourHooks::SaveOptions;
    WidgetBehaviourHooks::DisableBottomHints = [] { Disabled++; };
    WidgetBehaviourHooks::ShowMessage = [](const char *t) { Said = t; };
    WidgetBehaviourHooks::SaveOptions = [] { Saved++; };
    BaseWidget *Box = new BaseWidget;
    Box->Init();
    Widgets::AddActiveWidget(Box);
    BaseWidget::CurrentWidget = Box;
    EXPECT_TRUE(CloseHintView());
    BaseWidget::CurrentWidget = nullptr;
    EXPECT_TRUE(Box->IsDead());
    EXPECT_EQ(Disabled, 1);
    EXPECT_EQ(Saved, 1) << "saved after the message";
    EXPECT_EQ(Said, TextManager::GetText("SHOW_HINT_HINT"));
    WidgetBehaviourHooks::DisableBottomHints = s1;
    WidgetBehaviourHooks::ShowMessage = s2;
    WidgetBehaviourHooks::SaveOptions = s3;
    Widgets::RemoveAll();
}
