// Picture menus: grid shapes and sizes, the four layouts, choosing a picture, the titled grid
// built once, the shown icon.
#include "app/render/IRenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/PictMenu.h"
#include "app/ui/UiHooks.h"

#include <gtest/gtest.h>

namespace {

// Every test gets an 800 x 600 root, and menus are added under it, so removing the root also takes
// down their grids. AddPict only collects pictures; the tests read the children of Popup after a
// WM_Draw, which is when the grid is built.
class PictMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppUi_InstallHooks();
        Root = new BaseWidget;
        Root->Width = 800, Root->Height = 600;
        Widgets::AddActiveWidget(Root);
    }
    void TearDown() override {
        Widgets::RemoveAll();
        GlobalProcessWidgets();
    }
    // A 44 x 24 button over a 4 x 4 sheet with n pictures, drawn once.
    PictMenu *Menu(int n, int Layout, int *Value = nullptr) {
        PictMenu *m = new PictMenu;
        Root->AddSubWidget(m);
        m->Create(Rct{100, 100, 44, 24}, -1, 4, 4, Value, Layout);
        for (int i = 0; i < n; i++) {
            // Pictures are numbered downward from 15 so that a picture's number differs from its
            // place in the menu. With four pictures the third one is number 13 at index 2, so a
            // menu that stored the number in place of the index would be caught.
            m->AddPict(15 - i, nullptr);
        }
        m->CallCallbacks(WM_Draw);
        return m;
    }
    BaseWidget *Root = nullptr;
};

// A dead widget can still be listed in SubWidgets, so the list's count alone could be higher than
// the number of children in use.
int Live(BaseWidget *w) {
    int n = 0;
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        n += w->SubWidgets[i]->IsDead() ? 0 : 1;
    }
    return n;
}

} // namespace

TEST_F(PictMenuTest, GridShapes) {
    struct Row {
        int Pictures, Columns, Rows;
        const char *Why;
    } Rows[] = {
        {1, 1, 1, "one picture"},
        {4, 4, 1, "fewer than five make one row"},
        {5, 3, 2, "isqrt(5) = 2 rows of ceil(5 / 2)"},
        {9, 3, 3, "a square"},
        {10, 4, 3, "isqrt(10) = 3 rows of ceil(10 / 3)"},
    };
    for (const Row &r : Rows) {
        PictMenu *m = Menu(r.Pictures, 1);
        // A cell is the button's height less 4, here 20, and the grid adds a frame of 2 on each
        // side. Five pictures in 3 columns and 2 rows give 3 * 20 + 4 = 64 by 2 * 20 + 4 = 44.
        const float b = 24 - 4;
        EXPECT_EQ(m->Popup->Width, r.Columns * b + 4) << r.Why;
        EXPECT_EQ(m->Popup->Height, r.Rows * b + 4) << r.Why;
        EXPECT_EQ(Live(m->Popup), r.Pictures) << r.Why;
        // The last picture proves the row-by-row filling. Of ten pictures in 4 columns it has
        // index 9, so column 9 % 4 = 1 and row 9 / 4 = 2, which puts it at 22, 42. The index is
        // direct because a grid without a title has no other children in front.
        const BaseWidget *Last = m->Popup->SubWidgets[r.Pictures - 1];
        EXPECT_EQ(Last->X, 2 + ((r.Pictures - 1) % r.Columns) * b) << r.Why;
        EXPECT_EQ(Last->Y, 2 + ((r.Pictures - 1) / r.Columns) * b) << r.Why;
    }
}

TEST_F(PictMenuTest, LayoutsPlaceTheGridAroundTheButton) {
    // Positions of the grid are relative to the button, not to the root. In layout 0 three cells
    // of 20 make a grid 64 wide at X -64, with the first picture at 42. Layout 2 uses cells of 16,
    // so five make it 84 high at Y -84, with the first picture at 66.
    struct Row {
        int Layout;
        float x, y, FirstX, FirstY;
        const char *Why;
    } Rows[] = {
        {0, -(3 * 20 + 4), 0, 2 * 20 + 2, 2, "left of the button, filled from the right"},
        {1, 44, 0, 2, 2, "right of it"},
        {2, 0, -(5 * 16 + 4), 2, 5 * 16 + 2 - 16, "a column above it, the first picture lowest"},
        {3, 0, 24 + 15, 2, 2, "below it"},
    };
    for (const Row &r : Rows) {
        // Five pictures would fold into two rows in layout 1, so using five for layout 2 shows
        // that it keeps a single column.
        PictMenu *m = Menu(r.Layout == 2 ? 5 : 3, r.Layout);
        EXPECT_EQ(m->Popup->X, r.x) << r.Why;
        EXPECT_EQ(m->Popup->Y, r.y) << r.Why;
        EXPECT_EQ(m->Popup->SubWidgets[0]->X, r.FirstX) << r.Why;
        EXPECT_EQ(m->Popup->SubWidgets[0]->Y, r.FirstY) << r.Why;
        for (int i = 0; i < m->Popup->SubWidgets.Count(); i++) {
            const BaseWidget *c = m->Popup->SubWidgets[i];
            EXPECT_GE(c->X, 0) << r.Why << ": inside the grid frame";
            EXPECT_GE(c->Y, 0) << r.Why;
            EXPECT_LE(c->X + c->Width, m->Popup->Width) << r.Why;
            EXPECT_LE(c->Y + c->Height, m->Popup->Height) << r.Why;
        }
    }
}

TEST_F(PictMenuTest, ChoosingAPictureStoresItsIndex) {
    int Value = -1;
    PictMenu *m = Menu(4, 1, &Value);
    m->Popup->Flags |= WidgetVisible;
    BaseWidget *Third = m->Popup->SubWidgets[2];
    // The callbacks are run directly on the child, so no pointer position is involved. The
    // caller's variable and the menu's own Selected must both receive the index.
    Third->CallCallbacks(WM_LeftDown);
    EXPECT_EQ(Value, 2);
    EXPECT_EQ(m->Selected, 2);
    // The icon is sized and centred on a draw, so one is run before reading it. The 20-pixel
    // square at X 12 leaves 12 pixels on either side of a button 44 wide.
    m->CallCallbacks(WM_Draw);
    EXPECT_EQ(m->Icon->Width, 20) << "a square of the button's height less the margins";
    EXPECT_EQ(m->Icon->X, 2 + (44 - 24) / 2);
}

TEST_F(PictMenuTest, TitledGridIsBuiltOnce) {
    PictMenu *m = new PictMenu;
    // The name has to be set before Create, which takes it from the menu and gives it to the grid.
    // The grid keeps the leading #, while the title shows the text without it.
    m->Name.Assign("#Shapes");
    Root->AddSubWidget(m);
    m->Create(Rct{0, 0, 30, 30}, -1, 4, 4, nullptr, 1);
    EXPECT_STREQ(m->Name.cpchar(), "") << "the name moves to the grid";
    EXPECT_STREQ(m->Popup->Name.cpchar(), "#Shapes");
    for (int i = 0; i < 6; i++) {
        m->AddPict(i, nullptr);
    }
    m->CallCallbacks(WM_Draw);
    ASSERT_EQ(Live(m->Popup), 6 + 2) << "title, pin and the pictures";
    // The title and the pin come first in a titled grid, so the pictures start at index 2.
    BaseWidget *First = m->Popup->SubWidgets[2];
    m->CallCallbacks(WM_Draw);
    EXPECT_EQ(m->Popup->SubWidgets[2], First) << "not rebuilt while the count holds";
    EXPECT_FALSE(First->IsDead());
    const FrameWidget *Title = dynamic_cast<FrameWidget *>(m->Popup->SubWidgets[0]);
    ASSERT_NE(Title, nullptr);
    EXPECT_STREQ(Title->Text.cpchar(), "Shapes");
    EXPECT_EQ(Title->Y, -16);
}

TEST_F(PictMenuTest, DefaultNeedsTheBaseSheet) {
    PictMenu *m = new PictMenu;
    Root->AddSubWidget(m);
    // A negative result means the sheet could not be had, and then Popup must stay null. The test
    // accepts either outcome, so it passes with and without the sheet's file.
    const int Sheet = m->CreateDefault(Rct{0, 0, 30, 30}, nullptr, 1);
    if (Sheet < 0) {
        EXPECT_EQ(m->Popup, nullptr) << "nothing built without the sheet";
    } else {
        EXPECT_NE(m->Popup, nullptr);
    }
}
