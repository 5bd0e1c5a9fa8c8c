// Click swallowing, highlight colours and pop-ups closed by a click.
#include "app/ui/BaseWidget.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/WidgetBehaviours.h"

#include <gtest/gtest.h>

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
