// Text widgets, frames, check boxes, radio buttons and icons: their click rules, and their
// pictures drawn by the running program (offscreen) through their draw callbacks, with clicks
// pushed through the widget host.
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/platform/cInput.h"
#include "comms/render/cWidget.h"
#include "comms/widgets/cWidgets.h"

#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// ---- click rules (no drawing)

struct Counter : BaseWidget {
    int Changes = 0;
    void Changed() { Changes++; }
};

// The widget keeps the address of the bool, not a copy, so the variable must outlive the clicks
// and draws that use it.
TextWidget *Check(BaseWidget *Parent, bool *Value, int Group) {
    TextWidget *t = new TextWidget;
    t->CheckValue = Value;
    t->RadioGroup = Group;
    Parent->AddSubWidget(t);
    return t;
}

} // namespace

TEST(BasicWidgetRules, RadioGroupClearsOnlyItsOwnGroup) {
    BaseWidget *Parent = new BaseWidget;
    bool a = false, b = true, c = true, Other = true;
    TextWidget *ta = Check(Parent, &a, 3);
    Check(Parent, &b, 3);
    Check(Parent, &c, 3);
    Check(Parent, &Other, 4);
    Counter Notes;
    ta->AddCallback(WN_ValueChanged, new wpcallback<Counter>(&Notes, &Counter::Changed), true);
    // Set by hand because no real mouse is involved; the check for false further down shows that
    // the handled click used up the press.
    Widgets::lPressed = true;
    EXPECT_TRUE(ta->CallCallbacks(WM_LeftDown));
    EXPECT_TRUE(a);
    EXPECT_FALSE(b);
    EXPECT_FALSE(c);
    EXPECT_TRUE(Other) << "another group keeps its value";
    EXPECT_EQ(Notes.Changes, 1) << "reported once";
    EXPECT_FALSE(Widgets::lPressed);
    delete Parent;
}

TEST(BasicWidgetRules, ClicksWithoutBoundValuesAreNotConsumed) {
    TextWidget *t = new TextWidget;
    t->Text.Assign("plain");
    EXPECT_FALSE(t->CallCallbacks(WM_LeftDown));
    EXPECT_EQ(t->Pressed, 1) << "the press is still noted";
    FrameWidget *f = new FrameWidget;
    // The lowest byte is 0x80, so bit 0 is clear and the right click passes through; OR-ing in 1
    // makes it 0x81 for the next case.
    f->Color = 0xFF808080u;
    EXPECT_TRUE(f->CallCallbacks(WM_LeftDown)) << "frames swallow clicks";
    EXPECT_FALSE(f->CallCallbacks(WM_RightDown));
    f->Color |= 1;
    EXPECT_TRUE(f->CallCallbacks(WM_RightDown)) << "bit 0 of the colour swallows right clicks";
    f->Flat = 1;
    EXPECT_FALSE(f->CallCallbacks(WM_RightUp)) << "flat frames do not";
    delete t;
    delete f;
}

TEST(BasicWidgetRules, ColoursFollowTheFontColour) {
    auto Saved = InterfaceColors::FontColor;
    // The colour source is a global hook, so the old one is put back before the default frame
    // colour is compared.
    InterfaceColors::FontColor = [] { return 0xFF102030u; };
    EXPECT_TRUE(IsDark());
    unsigned c = 0x80FFFFFFu;
    // The alpha 0x80 comes from the argument and the 102030 from the font colour, which replaces
    // the white.
    EXPECT_EQ(ModColor(c), 0x80102030u);
    InterfaceColors::FontColor = [] { return 0xFF000080u; };
    EXPECT_FALSE(IsDark()) << "the lowest byte decides";
    InterfaceColors::FontColor = Saved;
    EXPECT_EQ(FrameWidget().Color, InterfaceColors::InterfaceColor());
}

// ---- pictures

namespace {

// A parent is drawn before its children, so they cover it, and later siblings cover earlier ones.
// An invisible widget hides its whole subtree.
void DrawTree(BaseWidget *w) {
    if (w == nullptr || !w->IsVisible()) {
        return;
    }
    w->CallCallbacks(WM_Draw);
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        DrawTree(w->SubWidgets[i]);
    }
}

// Draws the tree on the top drawn layer, as the interface's drawing widget will.
class TreePainter : public comms::cWidget {
public:
    // The order matters: FrameRects is emptied first so it describes one frame alone, positions
    // are set before any draw callback uses them, and both flushes come before Extra, which
    // therefore draws after the tree.
    void OnRender() override {
        FrameRects.Free();
        Widgets::SetupPositions();
        for (int i = 0; i < Widgets::ActiveWidgets.Count(); i++) {
            DrawTree(Widgets::ActiveWidgets[i]);
        }
        rsFlush();
        FlushUText();
        if (Extra) {
            Extra();
        }
    }
    void (*Extra)() = nullptr;
};

// Searches in the reverse of the drawing order, children before their parent and the last sibling
// first, so the widget seen on top wins. Children are tried before the parent's own rectangle is
// tested, so one that sticks out of its parent can still be hit. Returns null when nothing is
// under the point.
BaseWidget *Under(BaseWidget *w, float x, float y) {
    if (w == nullptr || !w->IsVisible()) {
        return nullptr;
    }
    for (int i = w->SubWidgets.Count() - 1; i >= 0; i--) {
        if (BaseWidget *Hit = Under(w->SubWidgets[i], x, y)) {
            return Hit;
        }
    }
    // The right and bottom edges are exclusive: a widget at 20 with width 150 takes x from 20 up
    // to, but not including, 170.
    const bool Inside = x >= w->ScreenX && x < w->ScreenX + w->Width && y >= w->ScreenY && y < w->ScreenY + w->Height;
    return Inside ? w : nullptr;
}

// Hands a left press to the widget under the pointer, as the input widget will.
class TreeClicker : public comms::cWidget {
public:
    explicit TreeClicker(int Height) : H(Height) {}
    bool OnButtonDown(int Code) override {
        if (Code != comms::cInput::LeftButton) {
            return false;
        }
        const comms::cVec2 p = comms::cInput::GetMousePosition();
        // The pointer's y runs up from the bottom while widgets count down from the top. With a
        // height of 200, a pointer y of 110 becomes 90.
        const float x = p.x, y = float(H) - p.y;
        for (int i = Widgets::ActiveWidgets.Count() - 1; i >= 0; i--) {
            if (BaseWidget *Hit = Under(Widgets::ActiveWidgets[i], x, y)) {
                // The callback runs with the widget marked as under the pointer, and the mark is
                // taken off before the result is handed on.
                Hit->Flags |= WidgetMouseOver;
                const bool Done = Hit->CallCallbacks(WM_LeftDown);
                Hit->Flags &= ~WidgetMouseOver;
                return Done;
            }
        }
        return false;
    }
    int H;
};

struct Rgb {
    int r, g, b;
};
// Screenshot pixels hold red in the lowest byte, unlike the widget colours such as 0xFFE02020,
// where red sits above green and blue. Alpha is dropped.
Rgb At(const pelmtest::OffscreenApp &App, int x, int y) {
    const uint32_t p = App.Pixel(x, y);
    return {int(p & 255), int((p >> 8) & 255), int((p >> 16) & 255)};
}
// The limit applies to the sum over the three channels, so 20 in each is still "equal" and 61 in
// one channel alone is a difference.
bool Differs(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60; }

// The sum of the differences between two equal squares of the last screenshot.
long SquareDifference(const pelmtest::OffscreenApp &App, int x0, int y0, int x1, int y1, int Size) {
    long d = 0;
    for (int y = 0; y < Size; y++) {
        for (int x = 0; x < Size; x++) {
            const Rgb a = At(App, x0 + x, y0 + y), b = At(App, x1 + x, y1 + y);
            d += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
        }
    }
    return d;
}

FrameWidget *Frame(float x, float y, float w, float h, uint32_t Color, const char *Text = "") {
    FrameWidget *f = new FrameWidget;
    f->X = x, f->Y = y, f->Width = w, f->Height = h;
    f->Color = Color;
    f->Text.Assign(Text);
    return f;
}

} // namespace

TEST(BasicWidgetPictures, FramesTextsCellsAndIcons) {
    pelmtest::OffscreenApp App(400, 300);
    ASSERT_TRUE(App.IsUp());
    pelmtest::CopyUiData();
    // The list of active widgets is global, so the test starts by emptying it and does so again at
    // the end.
    Widgets::RemoveAll();

    BaseWidget *Root = new BaseWidget;
    Root->Width = 400, Root->Height = 300;
    Widgets::AddActiveWidget(Root);
    FrameWidget *Red = Frame(20, 20, 100, 40, 0xFFE02020u);
    FrameWidget *Green = Frame(140, 20, 100, 40, 0xFF20C020u);
    FrameWidget *Clear = Frame(260, 20, 120, 40, 0x00FFFFFFu, "Ink");
    FrameWidget *Titled = Frame(20, 240, 100, 30, 0xFF2060E0u, "Title");
    // Of the four frames, this transparent one alone is marked as under the pointer; the
    // FrameRects count after drawing relates to it.
    Clear->Flags |= WidgetMouseOver;
    for (BaseWidget *w : {Red, Green, Clear, Titled}) {
        Root->AddSubWidget(w);
    }
    TextWidget *Label = new TextWidget;
    Label->X = 20, Label->Y = 80, Label->Width = 200, Label->Height = 20;
    Label->Align = 0, Label->VAlign = 0;
    Label->Text.Assign("Label text");
    Root->AddSubWidget(Label);
    bool On = true, Off = false;
    TextWidget *Checked = Check(Root, &On, 0), *Unchecked = Check(Root, &Off, 0);
    Checked->X = 20, Checked->Y = 120, Checked->Width = 120, Checked->Height = 20;
    Unchecked->X = 160, Unchecked->Y = 120, Unchecked->Width = 120, Unchecked->Height = 20;
    DrawTexRect *Missing = new DrawTexRect("textures/no-such-picture.tga", 0, 1, 1);
    Missing->X = 300, Missing->Y = 120, Missing->Width = 32, Missing->Height = 32;
    Root->AddSubWidget(Missing);
    EXPECT_EQ(Missing->Textures[0], -1);
    // Checked before any drawing: the kind is settled by the first draw, after which it is -2.
    EXPECT_EQ(Titled->FrameKind, -1);

    // Sheets without cells show nothing; the base sheet is cut in 32-pixel cells.
    DrawTexRect Cells;
    Cells.SetIcon2(IRS->GetTextureID("textures/light/checkers.tga", false), 0, 32, 32);
    EXPECT_EQ(Cells.Textures[0], -1) << "a cell larger than the sheet";
    Cells.SetIcon(-5, 0, 2, 2);
    EXPECT_EQ(Cells.Textures[0], -1) << "a missing sheet";
    // Cell 42 is 10 * 4 + 2, that is column 2 of 4 and row 10 of 16, giving u = 2 / 4 = 0.5, v =
    // 10 / 16 and a width of 1 / 4.
    Cells.SetIcon(0, 42, 1, 1);
    EXPECT_EQ(Cells.Textures[0], GetBaseIcons());
    EXPECT_FLOAT_EQ(Cells.UV.x, 0.5f);
    EXPECT_FLOAT_EQ(Cells.UV.y, 10.0f / 16);
    EXPECT_FLOAT_EQ(Cells.UV.w, 0.25f);

    // Extra is a plain function pointer, so the lambda assigned to it cannot capture anything and
    // looks the texture up itself.
    TreePainter *Painter = new TreePainter;
    // Icons drawn straight: a base icon, the arrow both ways, and a cell larger than its sheet.
    Painter->Extra = [] {
        DrawStdIcon({300, 200, 32, 32}, 42, 0xFFFFFFFFu);
        DrawSmallIcon({340, 200, 16, 16}, 0, 0xFFFFFFFFu);
        DrawSmallIcon({360, 200, 16, 16}, 1, 0xFFFFFFFFu);
        DrawUserIcon(300, 250, IRS->GetTextureID("textures/light/checkers.tga", false), 32, 0, 0xFFFFFFFFu);
    };
    ASSERT_GE(comms::cWidgets::AddWidget(Painter, 4), 0);
    App.Steps(2);
    ASSERT_TRUE(App.Shoot());
    EXPECT_TRUE(App.WritePng((fs::current_path() / "BasicWidgets.Pictures.png").string()));
    // The background sample, from a corner that no frame, text or icon reaches: the frames end at
    // x = 380 and start at y = 20.
    const Rgb Back = At(App, 395, 5);

    // The frame centres, 20 + 100 / 2 and 140 + 100 / 2 across, 20 + 40 / 2 down. The limits are
    // loose, so shading of the frame does not matter.
    const Rgb r = At(App, 70, 40), g = At(App, 190, 40);
    EXPECT_TRUE(r.r > 150 && r.g < 90 && r.b < 90) << "red frame centre " << r.r << "," << r.g << "," << r.b;
    EXPECT_TRUE(g.g > 120 && g.r < 90 && g.b < 90) << "green frame centre " << g.r << "," << g.g << "," << g.b;
    EXPECT_EQ(Titled->FrameKind, -2) << "a frame with text and no texture";
    EXPECT_EQ(FrameRects.Count(), 0) << "a frame of alpha 0 is no hint obstacle";

    // The transparent frame still shows its text, and nothing else.
    int ClearInk = 0, ClearOther = 0;
    for (int y = 21; y < 59; y++) {
        for (int x = 261; x < 379; x++) {
            (Differs(At(App, x, y), Back) ? ClearInk : ClearOther)++;
        }
    }
    EXPECT_GT(ClearInk, 10);
    // Ink may take less than a sixth of the pixels scanned; a filled background would turn nearly
    // all of them into ink.
    EXPECT_GT(ClearOther, ClearInk * 5) << "no frame behind the text";

    // Text ink stays within the size the widget reports (drawn from x + 4, one pixel up).
    const int RW = Label->GetRealWidth(), RH = Label->GetRealHeight();
    int Inside = 0, Outside = 0;
    // The scan reaches beyond the label on every side so that stray ink is caught, yet stays clear
    // of the frames ending at y = 60 and the check boxes starting at y = 120.
    for (int y = 70; y < 112; y++) {
        for (int x = 10; x < 240; x++) {
            if (!Differs(At(App, x, y), Back)) {
                continue;
            }
            // Ink is accepted from x = 23 to 24 + RW and from y = 78 to 79 + RH, which leaves one
            // pixel of slack at the left and the top.
            const bool In = x >= 20 + 4 - 1 && x <= 20 + 4 + RW && y >= 80 - 1 - 1 && y <= 80 - 1 + RH;
            (In ? Inside : Outside)++;
        }
    }
    EXPECT_GT(Inside, 20);
    EXPECT_EQ(Outside, 0) << "real size " << RW << " x " << RH;

    // The checked and unchecked cells differ; the cell is drawn at the widget's left.
    const int CellY = 120 + (20 - 12) / 2 + 12 / 2 - 8;
    // 16 * 255 is 4080 summed over 256 pixels, about what five or six pixels turning from black to
    // white would give.
    EXPECT_GT(SquareDifference(App, 20, CellY, 160, CellY, 16), 16 * 255) << "checked against unchecked";

    // Missing texture: nothing drawn.
    for (int y = 120; y < 152; y += 4) {
        for (int x = 300; x < 332; x += 4) {
            ASSERT_FALSE(Differs(At(App, x, y), Back)) << x << "," << y;
        }
    }
    // Base icon 42: its picture (a ticked box) inks the rectangle, and only that.
    int Ink = 0;
    for (int y = 196; y < 236; y++) {
        for (int x = 296; x < 336; x++) {
            const bool In = x >= 300 && x < 332 && y >= 200 && y < 232;
            if (Differs(At(App, x, y), Back)) {
                // One pixel outside the rectangle adds 1000 and so breaks the upper limit on its
                // own, letting a single counter check both conditions.
                Ink += In ? 1 : 1000;
            }
        }
    }
    EXPECT_GT(Ink, 100) << "base icon 42";
    EXPECT_LT(Ink, 1000) << "base icon 42 outside its rectangle";
    // The arrow points down (wide on top), flipped it points up.
    auto RowInk = [&](int x0, int y) {
        int n = 0;
        for (int x = x0; x < x0 + 16; x++) {
            n += Differs(At(App, x, y), Back);
        }
        return n;
    };
    // The rows lie 5 and 9 pixels below the icon's top, so a wide top means more ink in the first;
    // the flipped icon must give the opposite.
    EXPECT_GT(RowInk(340, 205), RowInk(340, 209));
    EXPECT_LT(RowInk(360, 205), RowInk(360, 209));
    // A 32-pixel cell of a 16-pixel-high sheet: nothing drawn.
    for (int y = 250; y < 282; y += 3) {
        for (int x = 300; x < 332; x += 3) {
            ASSERT_FALSE(Differs(At(App, x, y), Back)) << x << "," << y;
        }
    }
    Widgets::RemoveAll();
}

TEST(BasicWidgetPictures, RadioClickThroughTheHost) {
    pelmtest::OffscreenApp App(300, 200);
    ASSERT_TRUE(App.IsUp());
    pelmtest::CopyUiData();
    Widgets::RemoveAll();

    static int Choice = 0;
    // A static is initialised once per process, so it is reset here in case the test is run
    // repeatedly.
    Choice = 0;
    BaseWidget *Root = new BaseWidget;
    Root->X = 10, Root->Y = 10, Root->Width = 280, Root->Height = 180;
    Widgets::AddActiveWidget(Root);
    TextWidget *Radio[3];
    for (int i = 0; i < 3; i++) {
        TextWidget *t = new TextWidget;
        t->X = 10, t->Y = 10 + 30 * i, t->Width = 150, t->Height = 20;
        t->Align = 0;
        t->Text.Assign(i == 0 ? "First" : i == 1 ? "Second" : "Third");
        // The three buttons share one int and differ in RadioValue, so the chosen one is whichever
        // value Choice equals.
        t->RadioTarget = &Choice;
        t->RadioValue = i;
        Root->AddSubWidget(t);
        Radio[i] = t;
    }
    ASSERT_GE(comms::cWidgets::AddWidget(new TreeClicker(App.Height()), 1), 0);
    ASSERT_GE(comms::cWidgets::AddWidget(new TreePainter, 4), 0);
    App.Steps(2);
    ASSERT_TRUE(App.Shoot());
    // Widget positions are relative to Root at (10, 10), so the first button is at (20, 20) on
    // screen and its cell starts at y = 22. The others follow at 52 and 82.
    const int CellX = 20, CellY0 = 20 + (20 - 12) / 2 + 6 - 8;
    const long Before = SquareDifference(App, CellX, CellY0, CellX, CellY0 + 60, 16);
    EXPECT_GT(Before, 16 * 255) << "the chosen cell differs from the others";
    // Both are unchosen and drawn at the same x, so their cells must match exactly, with no
    // tolerance.
    EXPECT_EQ(SquareDifference(App, CellX, CellY0 + 30, CellX, CellY0 + 60, 16), 0);

    // The third button covers y from 80 to 100, and this clicks its middle row at 90.
    App.Click(60, 20 + 60 + 10);
    App.Steps(2);
    EXPECT_EQ(Choice, 2) << "the click reached the third button";
    ASSERT_TRUE(App.Shoot());
    EXPECT_TRUE(App.WritePng((fs::current_path() / "BasicWidgets.Radio.png").string()));
    // After the click the second button serves as the unchosen reference, since its state did not
    // change.
    EXPECT_EQ(SquareDifference(App, CellX, CellY0, CellX, CellY0 + 30, 16), 0) << "the first is no longer chosen";
    EXPECT_GT(SquareDifference(App, CellX, CellY0 + 60, CellX, CellY0, 16), 16 * 255) << "the third is";
    (void)Radio;
    Widgets::RemoveAll();
}
