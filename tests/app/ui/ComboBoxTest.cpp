// Combo boxes: choices written through an enumeration, the box following its bound value,
// lines that cannot be chosen, hidden lines, the head's room and clearing the list.
#include "app/reflection/Enumerator.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/UiHooks.h"

#include <gtest/gtest.h>

namespace {

// Drives a real ComboBox by sending widget messages straight to it, so no mouse or window input is
// involved. The fixture builds a box with three lines and an enumerator whose entries stand in the
// same order, so line k pairs with entry k. Choosing a line writes to the int that Value points
// at, and WM_Draw carries that int back into the head, so a test must send a draw before it reads
// the head. A counter hooked to WN_ValueChanged tells choices apart from mere following.
struct Notes : BaseWidget {
    int Changes = 0;
    bool Changed() { return Changes++, false; }
};

class ComboBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppUi_InstallHooks();
        Root = new BaseWidget;
        Widgets::AddActiveWidget(Root);
        c = new ComboBox;
        c->Width = 120, c->Height = 20;
        Root->AddSubWidget(c);
        for (const char *Line : {"#Ten", "#Twenty", "#Thirty"}) {
            c->AddLine(Line, nullptr);
        }
        e.Add("TEN", 10);
        e.Add("TWENTY", 20);
        e.Add("THIRTY", 30);
        // The callback points into the fixture, so TearDown must remove the box before n goes.
        c->AddCallback(WN_ValueChanged, new wpcallback<Notes>(&n, &Notes::Changed), false);
    }
    // RemoveAll comes first and the GlobalProcessWidgets pass then clears what was removed.
    // lPressed is static, so a press left set would reach the next test.
    void TearDown() override {
        Widgets::RemoveAll();
        GlobalProcessWidgets();
        Widgets::lPressed = false;
    }
    // A left press on the list's line k.
    void Choose(int k) {
        // The list is opened and the press raised beforehand, so that finding them hidden and
        // cleared afterwards proves the choice did it.
        c->Frame->Flags |= WidgetVisible;
        Widgets::lPressed = true;
        c->Frame->SubWidgets[k]->CallCallbacks(WM_LeftDown);
    }
    const char *Head() { return c->Head->Text.cpchar(); }

    BaseWidget *Root = nullptr;
    ComboBox *c = nullptr;
    Enumerator e;
    Notes n;
};

} // namespace

TEST_F(ComboBoxTest, EnumeratedChoiceFollowsTheBoundValue) {
    int Value = 10;
    c->Value = &Value;
    c->Enum = &e;
    c->CallCallbacks(WM_Draw);
    EXPECT_STREQ(Head(), "Ten");

    Choose(1);
    EXPECT_EQ(Value, 20) << "the second line stores its entry's value";
    EXPECT_EQ(c->Selected, 1);
    EXPECT_FALSE(c->Frame->IsVisible()) << "the list closes";
    EXPECT_FALSE(Widgets::lPressed) << "the click is taken";
    EXPECT_EQ(n.Changes, 1);
    c->CallCallbacks(WM_Draw);
    EXPECT_STREQ(Head(), "Twenty");

    struct Row {
        int Outside;
        const char *Shown;
        const char *Why;
    } Rows[] = {
        {30, "Thirty", "a value set from outside shows on the next frame"},
        {25, "Thirty", "a value the enumeration lacks leaves the line"},
        {10, "Ten", "and back"},
    };
    // The rows build on each other: 25 matches none of 10, 20 and 30, so the head still reads
    // "Thirty" from the row before.
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Value = r.Outside;
        c->CallCallbacks(WM_Draw);
        EXPECT_STREQ(Head(), r.Shown);
    }
    EXPECT_EQ(n.Changes, 1) << "following the value notifies nobody";
}

TEST_F(ComboBoxTest, ChoicesAndWhatTheyChange) {
    int Value = 0;
    struct Row {
        bool Enumerated;
        int SelectableCount;
        int Line;
        int Selected, Stored;
        const char *Why;
    } Rows[] = {
        {false, -1, 2, 2, 2, "without an enumeration the index is stored"},
        {true, -1, 2, 2, 30, "with one, the entry's value"},
        {true, 2, 1, 1, 20, "a line below SelectableCount is chosen"},
        {true, 2, 2, 0, 0, "the third line of two selectable ones changes nothing"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Value = 0, n.Changes = 0;
        c->Selected = 0;
        c->Value = &Value;
        c->Enum = r.Enumerated ? &e : nullptr;
        c->SelectableCount = r.SelectableCount;
        Choose(r.Line);
        EXPECT_EQ(c->Selected, r.Selected);
        EXPECT_EQ(Value, r.Stored);
        EXPECT_FALSE(c->Frame->IsVisible()) << "the list closes in every case";
        EXPECT_EQ(n.Changes, 1) << "and notifies";
    }
}

TEST_F(ComboBoxTest, FixedTextHiddenLinesAndTheHeadsRoom) {
    c->FixedText.Assign("Pick one");
    c->CallCallbacks(WM_Draw);
    EXPECT_STREQ(Head(), "Pick one");
    c->FixedText.Assign("");

    BaseWidget *Group = c->AddLine("#[Group]", nullptr);
    EXPECT_FALSE(Group->IsVisible()) << "a line shown with a leading [ is hidden";
    EXPECT_EQ(c->GetElmCount(), 3);
    BaseWidget *Fourth = c->AddLine("#Forty", nullptr);
    // No enumerator is set here, so the index itself is stored. The fourth visible line is the
    // fifth one added, but it stores 3.
    int Value = -1;
    c->Value = &Value;
    Fourth->CallCallbacks(WM_LeftDown);
    EXPECT_EQ(Value, 3) << "hidden lines take no index of their own";

    struct Row {
        float Width;
        bool HeadShown;
    } Rows[] = {{16, false}, {10, false}, {17, true}};
    // The limit lies between 16 and 17 pixels. The widest row comes last to show that a hidden
    // head returns.
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Width);
        c->Width = r.Width;
        c->CallCallbacks(WM_Draw);
        EXPECT_EQ(c->Head->IsVisible(), r.HeadShown);
    }
}

TEST_F(ComboBoxTest, ClearingDropsTheLinesAndTheScroller) {
    c->MaxFrameHeight = 30;
    c->SetupPositions();
    ASSERT_TRUE(c->HasScroller) << "three lines do not fit 30 pixels";
    FrameWidget *f = c->Frame;
    // Looks for a callback with the same widget, method and argument on the frame, which stays the
    // same object while its lines are cleared.
    auto Layout = [f] {
        return f->HasCallback(WM_Draw, new wpcallback<BaseWidget>(f, &BaseWidget::_tmp_AssignScrollParams, intptr_t(f)));
    };
    ASSERT_TRUE(Layout());
    c->ClearElements();
    EXPECT_FALSE(Layout()) << "the scroller's layout callback goes with it";
    EXPECT_FALSE(c->HasScroller);
    EXPECT_EQ(c->GetElmCount(), 0);
    // Cleared lines are only marked dead and stay in SubWidgets, although GetElmCount already
    // gives 0.
    for (int i = 0; i < c->Frame->SubWidgets.Count(); i++) {
        EXPECT_TRUE(c->Frame->SubWidgets[i]->IsDead());
    }
    GlobalProcessWidgets();
    c->AddLine("#One", nullptr);
    c->SetupPositions();
    EXPECT_EQ(c->GetElmCount(), 1);
    EXPECT_FALSE(c->HasScroller) << "one line fits";
    c->AddLine("#Two", nullptr);
    c->AddLine("#Three", nullptr);
    c->SetupPositions();
    EXPECT_TRUE(c->HasScroller) << "a long list gets a new scroller";
    EXPECT_TRUE(Layout());
}
