// Docking in the running program (offscreen): drop zones, drops that split a place or join a
// header as tabs, groups, tabs narrowed to fit, tearing tabs off, undocking, splitters, the
// filler dock and a pop-up inside a dock.
#include "app/ui/DockSpace.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/UniText.h"
#include "app/ui/UiShellHooks.h"
#include "comms/platform/cInput.h"

#include "tests/app/ui/DockTestUtil.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Tests where a dropped header may land and how a drop, a tear-off or a splitter drag rearranges
// the widget tree. The zone tests call the hit tests on bare objects. The others share one
// offscreen program and rebuild the root and its dock, run a few frames so that screen positions
// exist, set the mouse position by hand and call the move, click or draw method directly. The
// replaced shell hooks read these globals, so they must point at the current tree. Docking can
// replace header objects, so tests look a header up again by its panel after a change.
BaseWidget *g_Root = nullptr;
DockSpace *g_Dock = nullptr;
unsigned g_Buttons = 0;

// Both edges count as inside, so a point exactly at x + w passes.
bool In(const Rct &r, float x, float y) { return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h; }

// The zone is the smaller of 32 and an eighth of the width. At 400 wide an eighth is 50, so the
// zone is 32 and starts at 368, making 367 a miss. At 200 wide it is 25 and starts at 175.
TEST(DockZones, EdgeZonesAreAnEighthAtMost32Pixels) {
    struct Row {
        float Width;
        int Orientation;
        float x;
        bool Hit;
        float ZoneWidth;
        const char *Why;
    } Rows[] = {
        {400, -1, 400 - 32, true, 32, "400 wide: 32, not 50"},
        {400, -1, 400 - 33, false, 0, "just outside"},
        {200, -1, 200 - 25, true, 25, "200 wide: an eighth"},
        {200, -1, 200 - 26, false, 0, "just outside"},
        {400, 0, 400 - 10, false, 0, "a vertical dock takes no side drops"},
        {400, 1, 10, true, 32, "the left edge"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        DockSpace d;
        d.ScreenX = 0, d.ScreenY = 0, d.Width = r.Width, d.Height = 300;
        d.Orientation = r.Orientation;
        DockDest Dest;
        // The height is 300, so y = 150 keeps the point halfway between top and bottom and only
        // the side zones can answer.
        EXPECT_EQ(d.FindPlaceInDock(&Dest, int(r.x), 150), r.Hit);
        if (r.Hit) {
            EXPECT_EQ(Dest.Dock, &d);
            EXPECT_EQ(Dest.Rect.w, r.ZoneWidth);
            // Side 1 is left and 3 is right: 368 lies beyond the middle of 400 and gives 3, while
            // 10 gives 1.
            EXPECT_EQ(Dest.Side, r.x > r.Width / 2 ? 3 : 1);
        }
    }
}

TEST(DockZones, SplitZonesOfAHeader) {
    DockableHeader h;
    // The header spans 100 to 500 across and 100 to 300 down. Its side eighths are 50 pixels, so
    // the right zone begins at 450 and 451 hits. The bottom eighth is 25, so that zone begins at
    // 275 and 276 hits.
    h.ScreenX = 100, h.ScreenY = 100, h.Width = 400, h.Height = 200;
    struct Row {
        int x, y;
        bool Hit;
        int Side;
        const char *Why;
    } Rows[] = {
        {100 + 351, 200, true, 3, "the right eighth"},
        {100 + 49, 200, true, 1, "the left eighth"},
        {300, 105, true, 0, "the top 10 pixels"},
        {300, 100 + 176, true, 2, "the bottom eighth"},
        {300, 120, false, 0, "the strip below the top zone"},
        {300, 200, false, 0, "the middle"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        DockDest d;
        EXPECT_EQ(FindSubDock(&h, r.x, r.y, d), r.Hit);
        // Split has to agree with the return value on a miss too, which is why each row starts
        // with a new DockDest.
        EXPECT_EQ(d.Split, r.Hit);
        if (r.Hit) {
            EXPECT_EQ(d.Side, r.Side);
            EXPECT_TRUE(In(d.Rect, float(r.x), float(r.y)));
        }
    }
}

// One program for the suite: each test starts from an empty widget tree and its own root.
class DockTest : public ::testing::Test {
protected:
    // The text tables are read once: no test changes them, and each reading costs a second
    // under the sanitizers.
    static void SetUpTestSuite() {
        // The data is copied only when the program came up. A failed start is reported by the
        // assertion in SetUp, which stops each test before it touches the tree.
        App = std::make_unique<pelmtest::OffscreenApp>(800, 600);
        if (App->IsUp()) {
            pelmtest::CopyUiData();
        }
    }
    static void TearDownTestSuite() { App.reset(); }
    void SetUp() override {
        ASSERT_TRUE(App->IsUp());
        // A second on the clock: nothing an earlier test pressed counts as a double click.
        App->Step(1.0);
        Widgets::RemoveAll();
        // The hooks are global function pointers, so the earlier ones are kept here and put back
        // by TearDown.
        SavedRoot = UiShellHooks::Root;
        SavedDock = UiShellHooks::RootDock;
        SavedButtons = comms::cInput_Platform::GetMouseButtons;
        // Lambdas without captures convert to plain function pointers. They read the globals at
        // each call, so Build can swap the tree without installing the hooks again.
        UiShellHooks::Root = [] { return g_Root; };
        UiShellHooks::RootDock = [] { return g_Dock; };
        comms::cInput_Platform::GetMouseButtons = [] { return g_Buttons; };
        g_Buttons = 0;
        Build();
    }
    void TearDown() override {
        // The tree is cleared while the test's hooks still answer. Restoring the hooks or nulling
        // the pointers first would have the widgets' last pass ask about a different root.
        Widgets::RemoveAll();
        GlobalProcessWidgets();
        UiShellHooks::Root = SavedRoot;
        UiShellHooks::RootDock = SavedDock;
        comms::cInput_Platform::GetMouseButtons = SavedButtons;
        g_Root = nullptr, g_Dock = nullptr;
    }

    // A root with the root dock below a 40-pixel bar.
    void Build() {
        // A test may call Build once per row, so the former tree goes first. RemoveAll alone is
        // not enough: the processing pass has to run before EmptyDock can be expected to be null.
        Widgets::RemoveAll();
        GlobalProcessWidgets();
        ASSERT_EQ(DockSpace::EmptyDock, nullptr) << "the filler dies with its tree";
        g_Root = new BaseWidget;
        g_Root->Width = 800, g_Root->Height = 600;
        Widgets::AddActiveWidget(g_Root);
        g_Dock = new DockSpace;
        g_Dock->Y = 40, g_Dock->Width = 800, g_Dock->Height = 560;
        // With -1 the dock accepts drops at its sides, as the zone rows above show, whereas 0
        // refuses them.
        g_Dock->Orientation = -1;
        g_Root->AddSubWidget(g_Dock);
    }
    static DockableHeader *Holder(const char *Panel) { return PanelHolder(g_Root, Panel); }
    // Processes and draws the widgets without stepping the program. At least one pass is needed
    // before ScreenX, ScreenY or TabRects are read, and a header marked dead must not be used
    // after a pass.
    static void Frames(int n) {
        for (int i = 0; i < n; i++) {
            GlobalProcessWidgets();
            Widgets::DrawWidgets();
        }
    }
    // Changes what the replaced GetMouseButtons reports, then steps the program once so that the
    // new state is taken in.
    void Hold(bool Down) {
        g_Buttons = Down ? 1 : 0;
        App->Step();
    }

    static inline std::unique_ptr<pelmtest::OffscreenApp> App;
    BaseWidget *(*SavedRoot)() = nullptr;
    DockSpace *(*SavedDock)() = nullptr;
    unsigned (*SavedButtons)() = nullptr;
};

} // namespace

TEST_F(DockTest, DropsSplitAPlaceOrJoinAsTabs) {
    enum Result { Right, Above, Below, Tabs };
    struct Row {
        float fx, fy; // drop point in fractions of the target (fy < 0: pixels from its top)
        Result Expect;
        const char *Why;
    } Rows[] = {
        {0.95f, 0.5f, Right, "the right eighth: side by side, the dropped one right"},
        {0.5f, -5, Above, "the top 10 pixels: the dropped one above"},
        {0.5f, 0.95f, Below, "the bottom eighth: the dropped one below"},
        {0.5f, -20, Tabs, "the 30-pixel strip: its panels join as tabs"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // A drop changes the tree for good, so every row starts with a new one.
        Build();
        g_Dock->InsertPanel(TestHeader("HPanelA", 0, 0, {"PanelA"}), 1);
        DockableHeader *S = TestHeader("HPanelB", 500, 300, {"PanelB"});
        Frames(3);
        // Found through its panel, so the test does not depend on which header object holds PanelA
        // after the insertion.
        DockableHeader *T = Holder("PanelA");
        ASSERT_NE(T, nullptr);
        ASSERT_TRUE(T->CheckIfInDock());
        ASSERT_NE(DockSpace::EmptyDock, nullptr) << "the root dock keeps a filler beside its content";
        Widgets::MouseX = int(T->ScreenX + r.fx * T->Width);
        // A negative fy counts pixels down from the top: -5 gives ScreenY + 5, inside the 10-pixel
        // zone, and -20 gives ScreenY + 20, in the strip below it.
        Widgets::MouseY = int(T->ScreenY + (r.fy < 0 ? -r.fy : r.fy * T->Height));
        // Ends a move without having started one. The drop point comes from Widgets::MouseX and
        // MouseY, so both must be set before this call.
        S->OnEndMove();
        EXPECT_TRUE(S->IsDead()) << "the dropped header is never reused";
        Frames(3);
        DockableHeader *A = Holder("PanelA"), *B = Holder("PanelB");
        ASSERT_NE(A, nullptr);
        ASSERT_NE(B, nullptr);
        if (r.Expect == Tabs) {
            EXPECT_EQ(A, B);
            continue;
        }
        EXPECT_NE(A, B);
        EXPECT_TRUE(B->CheckIfInDock());
        // A common parent shows that the place was split between the two, not that one header was
        // put inside the other.
        EXPECT_EQ(A->GetParentWidget(), B->GetParentWidget());
        if (r.Expect == Right) {
            EXPECT_GT(B->ScreenX, A->ScreenX);
            EXPECT_EQ(B->ScreenY, A->ScreenY);
            EXPECT_EQ(B->ScreenX, A->ScreenX + A->Width + 5) << "a splitter between them";
        } else {
            EXPECT_EQ(B->ScreenX, A->ScreenX);
            // One comparison serves both results: for Above the test B->ScreenY < A->ScreenY must
            // be true, for Below it must be false.
            EXPECT_EQ(r.Expect == Above, B->ScreenY < A->ScreenY);
        }
    }
}

TEST_F(DockTest, ShiftKeepsTheHeaderFloating) {
    g_Dock->InsertPanel(TestHeader("HPanelA", 0, 0, {"PanelA"}), 1);
    DockableHeader *S = TestHeader("HPanelB", 500, 300, {"PanelB"});
    Frames(3);
    DockableHeader *T = Holder("PanelA");
    App->KeyDown(SDL_SCANCODE_LSHIFT);
    // The key press is only queued until the program steps, so without this step the drop would
    // not see Shift held.
    App->Step();
    // The same right-hand zone that splits the place in the test above, so Shift is what keeps the
    // header out.
    Widgets::MouseX = int(T->ScreenX + 0.95f * T->Width);
    Widgets::MouseY = int(T->ScreenY + 100);
    S->OnEndMove();
    App->KeyUp(SDL_SCANCODE_LSHIFT);
    // Lets the release arrive, since the program is shared and the key would still be down for the
    // next test.
    App->Step();
    EXPECT_FALSE(S->IsDead());
    EXPECT_EQ(Holder("PanelB"), S);
    EXPECT_EQ(S->GetParentWidget(), g_Root);
    EXPECT_EQ(S->X, 500);
}

TEST_F(DockTest, FloatingDropFormsAGroup) {
    DockableHeader *T = TestHeader("HPanelA", 50, 60, {"PanelA"});
    DockableHeader *S = TestHeader("HPanelB", 500, 300, {"PanelB"});
    Frames(2);
    Widgets::MouseX = int(T->ScreenX + 0.95f * T->Width);
    Widgets::MouseY = int(T->ScreenY + 100);
    S->OnEndMove();
    Frames(3);
    BaseWidget *Group = g_Root->Find("DOCKBASE", false);
    ASSERT_NE(Group, nullptr);
    // The group adds a 6-pixel border around the target's old place: 50 becomes 44, and the width
    // grows from 300 to 312.
    EXPECT_EQ(Group->X, 50 - 6);
    EXPECT_EQ(Group->Width, 300 + 12);
    DockableHeader *A = Holder("PanelA"), *B = Holder("PanelB");
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(FindDockSpaceBase(A), Group);
    EXPECT_EQ(FindDockSpaceBase(B), Group);
    EXPECT_GT(B->ScreenX, A->ScreenX);
    // Starting a move on a member gives back the group, in contrast to a header in the root dock,
    // which comes loose by itself.
    EXPECT_EQ(A->OnStartMove(int(A->ScreenX + 150), int(A->ScreenY + 100)), Group) << "the group moves as one";
}

TEST_F(DockTest, TabsNarrowToFitButNotBelow20) {
    DockableHeader *h = TestHeader("HTabname1", 10, 10, {"#Tabname1", "#Tabname2", "#Tabname3", "#Tabname4", "#Tabname5", "#Tabname6"});
    int Natural = 0;
    // The labels are measured without the leading # of the panel names. Each tab takes its text
    // width plus 10.
    for (const char *Label : {"Tabname1", "Tabname2", "Tabname3", "Tabname4", "Tabname5", "Tabname6"}) {
        Natural += GetUStrWidth(Label) + 10;
    }
    struct Row {
        float Width;
        bool AllShown;
    } Rows[] = {{300, true}, {130, false}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Width);
        h->Width = r.Width;
        Frames(2); // the first frame makes the first tab active
        ASSERT_GT(Natural, int(r.Width)) << "the tabs must not fit as they are";
        // A tab's rectangle is one pixel narrower than the room the tab takes, hence the + 1 here
        // and in the sums below.
        const int First = int(h->TabRects[0].w) + 1;
        EXPECT_EQ(First, GetUStrWidth("Tabname1") + 10) << "the active tab keeps its width";
        int Total = First;
        // Starts at 1 because tab 0 is the active one, which is exempt from narrowing.
        for (int k = 1; k < h->TabCount; k++) {
            const int w = int(h->TabRects[k].w) + 1;
            EXPECT_GE(w, 20);
            EXPECT_EQ(w, int(h->TabRects[1].w) + 1) << "narrowed evenly from the widest";
            Total += w;
        }
        EXPECT_LE(Total, int(r.Width));
        // TabCount covers only the tabs shown. At 130 wide the five inactive tabs need at least 5
        // * 20 = 100, and the 30 left over are not enough for the active one, so some tabs drop
        // out.
        EXPECT_EQ(h->TabCount == 6, r.AllShown);
        if (!r.AllShown) {
            EXPECT_EQ(int(h->TabRects[1].w) + 1, 20);
            // Where a hidden tab would lie, a click selects nothing.
            Widgets::MouseX = int(h->ScreenX + r.Width - 2), Widgets::MouseY = int(h->ScreenY + 15);
            Widgets::lPressed = true;
            EXPECT_FALSE(h->click());
            EXPECT_STREQ(h->ActiveTab.cpchar(), "#Tabname1");
            // The refused click leaves the press standing, so it is cleared by hand.
            Widgets::lPressed = false;
        }
    }
    // A click on a shown tab activates it and is taken.
    Widgets::MouseX = int(h->TabRects[1].x + 3), Widgets::MouseY = int(h->TabRects[1].y + 5);
    Widgets::lPressed = true;
    EXPECT_TRUE(h->click());
    EXPECT_FALSE(Widgets::lPressed);
    EXPECT_STREQ(h->ActiveTab.cpchar(), "#Tabname2");
}

TEST_F(DockTest, TearingATabOff) {
    for (int Panels : {3, 1}) {
        SCOPED_TRACE(Panels);
        Build();
        DockableHeader *h = Panels == 3 ? TestHeader("HPanelA", 10, 10, {"PanelA", "PanelB", "PanelC"}) : TestHeader("HPanelC", 10, 10, {"PanelC"});
        Frames(1);
        // Copied, because tearing the tab off changes the header's tabs. The index is 2 or 0, and
        // in both cases the tab belongs to PanelC.
        const Rct Tab = h->TabRects[Panels - 1];
        BaseWidget *Moved = h->OnStartMove(int(Tab.x + 4), int(Tab.y + 4));
        DockableHeader *n = dynamic_cast<DockableHeader *>(Moved);
        ASSERT_NE(n, nullptr);
        ASSERT_NE(n, h);
        // The torn-off header has a size of its own, 200 x 360, and does not take over the 300 x
        // 250 of the old one.
        EXPECT_EQ(n->Width, 200);
        EXPECT_EQ(n->Height, 360);
        EXPECT_EQ(n->ScreenX, h->ScreenX);
        EXPECT_EQ(Holder("PanelC"), n);
        EXPECT_TRUE(g_Root->Find("PanelC", true)->Flags2 & WidgetFitHeightOnce);
        // h may still be read here, since a dead header is deleted only by the next frame.
        EXPECT_EQ(h->IsDead(), Panels == 1) << "a header whose last panel left disappears";
        if (Panels == 3) {
            EXPECT_EQ(Holder("PanelA"), h);
            EXPECT_EQ(Holder("PanelB"), h);
        }
        Frames(2);
    }
}

TEST_F(DockTest, UndockKeepsTheFillerAndTheRootDock) {
    g_Dock->InsertPanel(TestHeader("HPanelA", 0, 0, {"PanelA"}), 1);
    Frames(3);
    DockableHeader *T = Holder("PanelA");
    ASSERT_TRUE(T->CheckIfInDock());
    DockSpace *Filler = DockSpace::EmptyDock;
    ASSERT_NE(Filler, nullptr);
    float x, y, w, hh;
    ASSERT_TRUE(EmptyDockRect(&x, &y, &w, &hh));
    EXPECT_EQ(x, Filler->ScreenX);
    // PanelA went in on side 1, the left, so the filler starts to its right behind the 5-pixel
    // splitter.
    EXPECT_EQ(x, T->ScreenX + T->Width + 5);

    BaseWidget *Moved = T->OnStartMove(int(T->ScreenX + 100), int(T->ScreenY + 100));
    EXPECT_NE(Moved, T);
    EXPECT_TRUE(T->IsDead()) << "marked dead, deleted by the next frame";
    EXPECT_EQ(Holder("PanelA"), Moved);
    EXPECT_EQ(Moved->GetParentWidget(), g_Root);
    // The last use of T: the frames below delete it.
    EXPECT_EQ(Moved->ScreenX, T->ScreenX);
    Frames(4);
    EXPECT_EQ(DockSpace::EmptyDock, Filler) << "the filler is never destroyed while empty";
    EXPECT_FALSE(Filler->IsDead());
    EXPECT_FALSE(g_Dock->IsDead());
}

TEST_F(DockTest, HiddenDockedHeaderIsUndockedByTheDock) {
    g_Dock->InsertPanel(TestHeader("HPanelA", 0, 0, {"PanelA"}), 1);
    Frames(3);
    DockableHeader *T = Holder("PanelA");
    // Only the flag is cleared, with no call to the header, so the dock has to notice the change
    // during its own frames.
    T->Flags &= ~WidgetVisible;
    Frames(3);
    DockableHeader *Out = Holder("PanelA");
    ASSERT_NE(Out, nullptr);
    EXPECT_NE(Out, T);
    EXPECT_FALSE(Out->CheckIfInDock());
    EXPECT_FALSE(Out->IsVisible()) << "it stays hidden, floating";
}

TEST_F(DockTest, SplitterDraggedBy30) {
    g_Dock->InsertPanel(TestHeader("HPanelA", 0, 0, {"PanelA"}), 3);
    // Both panels go in on side 3, so B ends up to the right of A with a single splitter between
    // them.
    g_Dock->InsertPanel(TestHeader("HPanelB", 0, 0, {"PanelB"}), 3);
    Frames(3);
    DockableHeader *A = Holder("PanelA"), *B = Holder("PanelB");
    ASSERT_EQ(g_Dock->Orientation & 1, 1);
    const float AW = A->Width, BX = B->X, BW = B->Width;
    // The two headers and the 5-pixel splitter add up to the full 800, which leaves no room for a
    // filler.
    ASSERT_EQ(AW + 5 + BW, 800);
    const Rct s = g_Dock->Splitters[0];
    Widgets::MouseX = int(s.x + s.w / 2), Widgets::MouseY = int(s.y + 50);
    // The button must read as held for as long as the drag lasts, because draw ends the drag once
    // it is released.
    Hold(true);
    EXPECT_TRUE(g_Dock->click());
    // The number is one more than the splitter's index, so that 0 can mean no drag.
    EXPECT_EQ(g_Dock->DragSplitter, 1);
    Widgets::MouseX += 30;
    // The drag is applied while drawing. A gains 30 while B moves right by 30 and loses 30, so B's
    // right edge stays where it was.
    g_Dock->draw();
    EXPECT_EQ(A->Width, AW + 30);
    EXPECT_EQ(B->X, BX + 30);
    EXPECT_EQ(B->Width, BW - 30);
    EXPECT_EQ(g_Dock->CursorKind, 2);
    Hold(false);
    g_Dock->draw();
    EXPECT_EQ(g_Dock->DragSplitter, 0);
    EXPECT_EQ(A->Width + 5 + B->Width, 800) << "the layout keeps the dock filled";
}

TEST_F(DockTest, PopupInADockStaysVisibleWithoutItsPopupMode) {
    g_Dock->InsertPanel(TestHeader("HPanelA", 0, 0, {"PanelA"}), 1);
    Frames(3);
    DockableHeader *T = Holder("PanelA");
    T->PopupMode = 1;
    // Clears the mouse-over flag so that the pointer cannot be what keeps the header visible.
    T->Flags &= ~WidgetMouseOver;
    Frames(1);
    EXPECT_TRUE(T->IsVisible());
    EXPECT_EQ(T->PopupMode, 0);
    EXPECT_FALSE(T->IsDead());
}

TEST_F(DockTest, ReusedHeaderKeepsOneGripAndOneCloseBox) {
    DockableHeader *h = TestHeader("HPanelA", 50, 60, {"PanelA", "PanelB"});
    // Made resizable and given a close box again, as the shell does when it rebuilds a panel.
    ASSERT_EQ(DockableHeader::CreateDockable("PanelB", true, 100, 90, 1500, 1400), h);
    Frames(2);
    int Grips = 0, Boxes = 0, Catchers = 0;
    for (int i = 0; i < h->SubWidgets.Count(); i++) {
        BaseWidget *c = h->SubWidgets[i];
        // Parts that were replaced can still be in the list, marked dead, and would be counted
        // twice.
        if (c->IsDead()) {
            continue;
        }
        // These parts have no names to go by. The grip is known by its resize callback aimed at h,
        // the close box by its cursor and 12 x 12 size, and the catchers by their width of 20000.
        Grips += c->HasCallback(WM_LeftDown, new wpcallback<BaseWidget>(c, &BaseWidget::_tmp_StartResize, intptr_t(h))) ? 1 : 0;
        Boxes += c->CursorKind == 10 && c->Width == 12 && c->Height == 12 ? 1 : 0;
        Catchers += c->Width == 20000 ? 1 : 0;
    }
    EXPECT_EQ(Grips, 1);
    EXPECT_EQ(Boxes, 1);
    EXPECT_EQ(Catchers, 2) << "one for moving, one for resizing";
    EXPECT_EQ(h->MinWidth, 100) << "the new limits";
    EXPECT_EQ(h->MaxHeight, 1400);
    EXPECT_EQ(h->TabCount, 1) << "the close box is no panel";
}
