// Menus, scrollers and docks in the running program (offscreen), driven by SDL events through
// the real frame and the interface widgets, checked on screenshots.
#include "app/ui/DockSpace.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/TextMenu.h"
#include "app/ui/UiShellHooks.h"
#include "app/ui/VScroller.h"

#include "tests/app/ui/DockTestUtil.h"
#include "tests/app/ui/ScreenFixture.h"

#include <gtest/gtest.h>

namespace {

using uiscreen::g_Dock;
using uiscreen::g_Root;
using uiscreen::ScreenTest;

// Derived from BaseWidget so that it can hang in the widget tree and be the target of a
// wpcallback; Runs tells a single call from a repeated one.
struct Action : BaseWidget {
    int Runs = 0;
    void Run() { Runs++; }
};

} // namespace

TEST_F(ScreenTest, MenuBarSubmenuAndClick) {
    FrameWidget *Title = new FrameWidget;
    Title->X = 10, Title->Y = 0, Title->Width = 60, Title->Height = 20;
    Title->Text.Assign("File");
    g_Root->AddSubWidget(Title);
    TextMenu *File = new TextMenu(3, 0, "");
    File->IsTopMenu = true;
    Title->AddSubWidget(File);
    TextWidget *Open = File->AddLine("#Open", nullptr, nullptr);
    TextWidget *Recent = File->AddLine("#Recent files", nullptr, nullptr);
    TextMenu *Sub = File->AddSubmenu(Recent, nullptr);
    ASSERT_NE(Sub, nullptr);
    TextWidget *First = Sub->AddLine("#First file", nullptr, nullptr);
    Action *Act = new Action;
    // Hung under the line whose callback points at it, and hidden so that it shows nothing there.
    First->AddSubWidget(Act);
    Act->Flags &= ~WidgetVisible;
    First->AddCallback(WM_LeftDown, new wpcallback<Action>(Act, &Action::Run), false);
    (void)Open;
    App->Steps(2);
    Shot();
    // Taken while the menu is closed, from a point the open menu will cover; the same point is
    // compared again at the end. Each Pixel check in these tests follows a fresh Shot.
    const uint32_t Background = App->Pixel(40, 60);

    App->Click(40, 10);
    App->Steps(2);
    ASSERT_TRUE(File->Frame->IsVisible()) << "a click on the title opens its menu";
    EXPECT_TRUE(TextMenu::TopMenuActive);
    // The title starts at 0 and is 20 high.
    EXPECT_EQ(File->Frame->ScreenY, 20) << "below the title";
    Shot();
    EXPECT_TRUE(Differs(App->Pixel(40, int(File->Frame->ScreenY + File->Frame->Height / 2)), Background))
        << "the open frame inside its rectangle";
    EXPECT_FALSE(Differs(App->Pixel(int(File->Frame->ScreenX + File->Frame->Width + 20), 60), Background))
        << "the background outside it";

    const int rx = int(Recent->ScreenX + 10), ry = int(Recent->ScreenY + Recent->Height / 2);
    App->MouseMove(rx, ry);
    // Twelve frames of 0.02 make 0.24 seconds with the pointer at rest, enough for the submenu to
    // open by itself, without a click.
    for (int i = 0; i < 12; i++) {
        App->Step(0.02);
    }
    ASSERT_TRUE(Sub->Frame->IsVisible()) << "the submenu opens after resting on its line";
    EXPECT_EQ(Sub->Frame->ScreenX, Recent->ScreenX + Recent->Width) << "to the right";
    App->Steps(2);
    const int fx = int(First->ScreenX + 10), fy = int(First->ScreenY + First->Height / 2);
    // The pointer gets a frame on the line before the click, as with a real mouse.
    App->MouseMove(fx, fy);
    App->Step();
    App->Click(fx, fy);
    App->Steps(2);
    EXPECT_EQ(Act->Runs, 1) << "the line's callback runs once";
    // Closing isn't immediate, so the menus get frames to go away before both are checked.
    App->Steps(40);
    EXPECT_FALSE(Sub->Frame->IsVisible());
    EXPECT_FALSE(File->Frame->IsVisible());
    Shot();
    EXPECT_FALSE(Differs(App->Pixel(40, 60), Background));
}

TEST_F(ScreenTest, LongMenuScrollsWithTheWheel) {
    FrameWidget *Title = new FrameWidget;
    Title->X = 10, Title->Y = 0, Title->Width = 60, Title->Height = 20;
    g_Root->AddSubWidget(Title);
    TextMenu *m = new TextMenu(3, 0, "");
    // Forty lines need more than this, so the frame stops at 300 and the rest has to be scrolled.
    m->MaxFrameHeight = 300;
    Title->AddSubWidget(m);
    TextWidget *Line0 = nullptr;
    for (int i = 0; i < 40; i++) {
        TextWidget *l = m->AddLine("#A line", nullptr, nullptr);
        // Keeps the first line only; its place on the screen then measures the scrolling.
        Line0 = Line0 != nullptr ? Line0 : l;
    }
    App->Steps(2);
    App->Click(40, 10);
    App->Steps(3);
    ASSERT_TRUE(m->Frame->IsVisible());
    EXPECT_EQ(m->Frame->Height, 300);
    const float Before = Line0->ScreenY;
    App->MouseMove(40, 150);
    App->Step();
    for (int Notch = 0; Notch < 3; Notch++) {
        // One notch in each frame. A negative notch scrolls down, so the first line moves up: 3
        // times 16 is 48 pixels less.
        App->Wheel(40, 150, -1);
        App->Step();
    }
    App->Step();
    EXPECT_EQ(Line0->ScreenY, Before - 48) << "three notches of 16 pixels";
}

TEST_F(ScreenTest, DockDragsUndockTearOffAndSplitter) {
    g_Dock = new DockSpace;
    // Starts 30 below the top and fills the rest of the 800 by 600 window.
    g_Dock->Y = 30, g_Dock->Width = 800, g_Dock->Height = 570;
    g_Dock->Orientation = -1;
    g_Root->AddSubWidget(g_Dock);
    // Finds the header that holds a panel now. Drags can move a panel to another header, so the
    // lookup is repeated after them rather than trusting an earlier pointer.
    auto Holder = [](const char *Panel) { return PanelHolder(g_Root, Panel); };
    g_Dock->InsertPanel(TestHeader("Left", 0, 0, {"#PanelA"}), 1);
    TestHeader("Floating", 450, 250, {"#PanelB", "#PanelC"});
    App->Steps(4);
    DockableHeader *T = Holder("#PanelA");
    DockableHeader *S = Holder("#PanelB");
    ASSERT_TRUE(T->CheckIfInDock());

    // The floating header, dragged by its top strip right of its tabs, onto T's right eighth.
    Drag(int(S->ScreenX + S->Width - 40), int(S->ScreenY + 15), int(T->ScreenX + 0.95f * T->Width),
         int(T->ScreenY + T->Height / 2));
    App->Steps(3);
    DockableHeader *A = Holder("#PanelA"), *B = Holder("#PanelB");
    ASSERT_NE(A, B);
    ASSERT_TRUE(B->CheckIfInDock()) << "docked";
    EXPECT_EQ(B->ScreenX, A->ScreenX + A->Width + 5) << "side by side, the splitter between them";
    Shot();
    // The gap is 5 pixels wide, so 2 past A's right edge is its middle; the pixel 40 further left
    // lies in A.
    const int Split = int(A->ScreenX + A->Width + 2);
    EXPECT_TRUE(Differs(App->Pixel(Split, int(A->ScreenY + 100)), App->Pixel(Split - 40, int(A->ScreenY + 100))))
        << "the splitter shows between the headers";

    // The splitter dragged by 30 pixels.
    const float AW = A->Width;
    Drag(Split, int(A->ScreenY + 100), Split + 30, int(A->ScreenY + 100));
    App->Steps(2);
    // The splitter gives A what it takes from B: A grows by the 30 pixels dragged and the gap
    // stays 5.
    EXPECT_EQ(A->Width, AW + 30);
    EXPECT_EQ(B->ScreenX, A->ScreenX + A->Width + 5);

    // A tab torn off B (two panels): a new floating header 200 wide at the drop point.
    App->Steps(2);
    // A copy, because tearing the tab off changes B's own list. Index 1 is the second tab,
    // #PanelC; its rectangle is known only after frames have run.
    const Rct Tab = B->TabRects[1];
    ASSERT_GT(Tab.w, 0);
    Drag(int(Tab.x + 5), int(Tab.y + 5), 500, 420);
    DockableHeader *C = Holder("#PanelC");
    ASSERT_NE(C, nullptr);
    EXPECT_NE(C, B);
    EXPECT_FALSE(C->CheckIfInDock());
    EXPECT_EQ(C->Width, 200);
    // The sum comes down to B's left edge plus the pointer's travel. With B at 400 and the tab at
    // 460, the grab is at 465 and the pointer travels 35 to 500, so the new header stands at 435.
    EXPECT_NEAR(C->ScreenX, Tab.x + 5 - (Tab.x + 5 - B->ScreenX) + (500 - Tab.x - 5), 2) << "moved with the pointer";
    App->Steps(2);
    Shot();
    const uint32_t Background = App->Pixel(790, 300);
    const int cy = int(C->ScreenY + 150);
    EXPECT_TRUE(Differs(App->Pixel(int(C->ScreenX + 100), cy), Background)) << "the torn-off header";
    // 195 is just inside the width of 200 and 210 just outside, so the two checks enclose the
    // right edge.
    EXPECT_TRUE(Differs(App->Pixel(int(C->ScreenX + 195), cy), Background)) << "200 wide";
    EXPECT_FALSE(Differs(App->Pixel(int(C->ScreenX + 210), cy), Background));

    // B undocked by dragging it into the empty middle of the filler.
    DockableHeader *Before = Holder("#PanelB");
    Drag(int(Before->ScreenX + Before->Width - 30), int(Before->ScreenY + 15), 620, 300);
    App->Steps(3);
    DockableHeader *Out = Holder("#PanelB");
    ASSERT_NE(Out, nullptr);
    EXPECT_FALSE(Out->CheckIfInDock()) << "floating again";
    // A floating header belongs to the root and no longer to a group in the dock.
    EXPECT_EQ(Out->GetParentWidget(), g_Root);
    EXPECT_NE(DockSpace::EmptyDock, nullptr);
}

TEST_F(ScreenTest, DockedGroupResizesByItsEdgeAndHeadersCloseByTheirBox) {
    g_Dock = new DockSpace;
    g_Dock->Y = 30, g_Dock->Width = 800, g_Dock->Height = 570;
    g_Dock->Orientation = -1;
    g_Root->AddSubWidget(g_Dock);
    auto Holder = [](const char *Panel) { return PanelHolder(g_Root, Panel); };
    // Neither header is put into g_Dock: dropping one floating header on the other has to create a
    // group of its own, found below as DOCKBASE.
    DockableHeader *T = TestHeader("Left", 40, 60, {"#PanelA"});
    DockableHeader *S = TestHeader("Floating", 450, 250, {"#PanelB"});
    App->Steps(3);
    // In small steps, so that the header stays under the pointer in every frame and takes the
    // release.
    Drag(int(S->ScreenX + S->Width - 40), int(S->ScreenY + 15), int(T->ScreenX + 0.95f * T->Width),
         int(T->ScreenY + T->Height / 2), 40);
    App->Steps(1);
    BaseWidget *Group = g_Root->Find("DOCKBASE", false);
    ASSERT_NE(Group, nullptr) << "two floating headers docked together";
    DockableHeader *A = Holder("#PanelA"), *B = Holder("#PanelB");
    ASSERT_NE(A, B);
    ASSERT_TRUE(B->CheckIfInDock());

    // The group's right edge dragged 40 pixels: the group and its right header grow.
    const float GroupWidth = Group->Width, Right = Group->ScreenX + Group->Width;
    const int ey = int(Group->ScreenY + Group->Height / 2);
    Shot();
    const uint32_t Background = App->Pixel(int(Right) + 20, ey);
    // Grabbed 2 pixels inside the edge. Both ends are shifted by the same 2, so the travel is
    // exactly 40.
    Drag(int(Right) - 2, ey, int(Right) + 38, ey);
    App->Steps(2);
    EXPECT_EQ(Group->Width, GroupWidth + 40);
    // The group keeps 3 pixels of its own at the right, outside the header.
    EXPECT_EQ(B->ScreenX + B->Width, Group->ScreenX + Group->Width - 3) << "the docked header fills the group";
    Shot();
    EXPECT_TRUE(Differs(App->Pixel(int(Right) + 20, ey + 40), Background)) << "the header now covers the old outside";

    // The docked header's close box lights up under the pointer and closes the header.
    const int cx = int(B->ScreenX + B->Width - 3), cy = int(B->ScreenY + 3);
    // Moved well away first, so that the corner is captured unlit.
    App->MouseMove(cx - 100, cy + 100);
    App->Steps(2);
    Shot();
    const uint32_t Off = App->Pixel(cx, cy);
    App->MouseMove(cx, cy);
    App->Steps(2);
    Shot();
    EXPECT_TRUE(Differs(App->Pixel(cx, cy), Off)) << "the header's close corner lights up under the pointer";
    App->Click(cx, cy);
    App->Steps(3);
    // Closing hides the header and doesn't delete it: the panel is still found, in a header that
    // is invisible and out of the dock.
    DockableHeader *Closed = Holder("#PanelB");
    ASSERT_NE(Closed, nullptr);
    EXPECT_FALSE(Closed->IsVisible());
    EXPECT_FALSE(Closed->CheckIfInDock()) << "a closed header leaves the dock";
    EXPECT_TRUE(Holder("#PanelA")->CheckIfInDock());
}
