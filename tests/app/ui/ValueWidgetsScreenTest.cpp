// Folders, sliders and combo boxes in the running program (offscreen), driven by SDL events
// through the real frame, checked on screenshots.
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/UniText.h"
#include "app/render/RenderSystem.h"
#include "app/ui/WidgetsFolder.h"

#include "tests/app/ui/ScreenFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using uiscreen::g_Root;

// A red block drawn by the test's own filler.
struct Block : BaseWidget {
    Block() { AddCallback(WM_Draw, new wpcallback<Block>(this, &Block::draw), false); }
    bool draw() {
        pelmtest::OffscreenApp::FillRect(int(ScreenX), int(ScreenY), int(ScreenX + Width), int(ScreenY + Height),
                                         0xFF2020E0u);
        return false;
    }
};

// A block (green unless told) drawn by the batcher with its own default shader and texture.
struct BatchedBlock : BaseWidget {
    uint32_t Color = 0xFF00FF00u;
    BatchedBlock() { AddCallback(WM_Draw, new wpcallback<BatchedBlock>(this, &BatchedBlock::draw), false); }
    bool draw() {
        rsRestoreShader();
        rsRect(Upward({ScreenX, ScreenY, Width, Height}), 0, Color);
        rsFlush();
        return false;
    }
};

class ValueScreen : public uiscreen::ScreenTest {
protected:
    // The pixels of a rectangle of the last screenshot (y down).
    std::vector<uint32_t> Pixels(const Rct &r) {
        std::vector<uint32_t> v;
        for (int y = int(r.y); y < int(r.y + r.h); y++) {
            for (int x = int(r.x); x < int(r.x + r.w); x++) {
                v.push_back(App->Pixel(x, y));
            }
        }
        return v;
    }
    bool Changed(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
        for (size_t i = 0; i < a.size() && i < b.size(); i++) {
            if (Differs(a[i], b[i])) {
                return true;
            }
        }
        return false;
    }
};

} // namespace

// The first frame already finds the interface shaders, so plain batched rectangles show.
TEST_F(ValueScreen, BatchedRectanglesShow) {
    BatchedBlock *b = new BatchedBlock;
    b->X = 50, b->Y = 60, b->Width = 40, b->Height = 30;
    g_Root->AddSubWidget(b);
    App->Steps(2);
    Shot();
    // The default texture scales the colour; pure green stays green whatever its texels are.
    const uint32_t p = App->Pixel(70, 75);
    EXPECT_LT(p & 255, 16u) << std::hex << p;
    EXPECT_LT(p >> 16 & 255, 16u) << std::hex << p;
    EXPECT_GT(p >> 8 & 255, 64u) << std::hex << p;
}

// Plain rectangles (panels, swatches, markers) show exactly their own colours: the default
// texture they are multiplied by must not tint or darken them.
TEST_F(ValueScreen, BatchedRectanglesKeepTheirColours) {
    const uint32_t Colors[] = {0xFFFFFFFFu, 0xFF808080u, 0xFF40C040u, 0xFFC02040u};
    BatchedBlock *b[4];
    for (int i = 0; i < 4; i++) {
        b[i] = new BatchedBlock;
        b[i]->Color = Colors[i];
        b[i]->X = 40 + 60 * i, b[i]->Y = 60, b[i]->Width = 40, b[i]->Height = 30;
        g_Root->AddSubWidget(b[i]);
    }
    App->Steps(2);
    Shot();
    for (int i = 0; i < 4; i++) {
        const uint32_t p = App->Pixel(60 + 60 * i, 75);
        const int want[3] = {int(Colors[i] >> 16 & 255), int(Colors[i] >> 8 & 255), int(Colors[i] & 255)};
        // The shot's channel order: red in the low byte or the high one; accept either, but
        // every channel within 2 of the vertex colour.
        const int lo[3] = {int(p & 255), int(p >> 8 & 255), int(p >> 16 & 255)};
        const bool RedLow = std::abs(lo[0] - want[0]) <= 2 && std::abs(lo[2] - want[2]) <= 2;
        const bool RedHigh = std::abs(lo[2] - want[0]) <= 2 && std::abs(lo[0] - want[2]) <= 2;
        EXPECT_TRUE(RedLow || RedHigh) << i << " " << std::hex << p;
        EXPECT_NEAR(lo[1], want[1], 2) << i << " " << std::hex << p;
    }
}

TEST_F(ValueScreen, FolderCaptionClicksShiftTheWidgetBelow) {
    BaseWidget *Panel = new BaseWidget;
    Panel->X = 100, Panel->Y = 100, Panel->Width = 300, Panel->Height = 400;
    g_Root->AddSubWidget(Panel);
    WidgetsFolder *Folder = new WidgetsFolder;
    Folder->X = 10, Folder->Y = 10, Folder->Width = 200, Folder->Height = 20;
    Folder->Text.Assign("Folder");
    Panel->AddSubWidget(Folder);
    TextWidget *Member = new TextWidget;
    Member->Y = 20, Member->Width = 150, Member->Height = 40;
    Member->Text.Assign("Inside");
    Folder->AddSubWidget(Member);
    Block *Below = new Block;
    Below->X = 10, Below->Y = 30, Below->Width = 200, Below->Height = 30;
    Panel->AddSubWidget(Below);
    App->Steps(2);

    // Opening adds 80 - (20 - 4) = 64 pixels: the red widget goes from y 130 to 194.
    const int bx = 210;
    struct Step {
        float BelowY;
        const char *Why;
    } Steps[] = {{194, "the first click opens the folder"}, {130, "the second closes it"}};
    for (const Step &s : Steps) {
        SCOPED_TRACE(s.Why);
        App->MouseMove(200, 120);
        App->Step();
        App->Click(200, 120);
        App->Steps(3);
        Shot();
        EXPECT_EQ(Below->ScreenY, s.BelowY);
        const uint32_t Red = App->Pixel(bx, int(s.BelowY) + 15);
        EXPECT_GT(Red & 0xFF, 0xC0u) << "the red widget is drawn at its new place";
        EXPECT_LT((Red >> 8) & 0xFF, 0x40u);
        const int Other = s.BelowY == 194 ? 145 : 209;
        EXPECT_LT(App->Pixel(bx, Other) & 0xFF, 0xC0u) << "and no more at the other";
    }
}

TEST_F(ValueScreen, SliderDraggedByItsCaption) {
    float Value = 0.25f;
    SimpleSlider *s = new SimpleSlider(0xFFFFFFFFu, &Value, 0, 1);
    s->Caption.Assign("Size");
    s->X = 100, s->Y = 300, s->Width = 200, s->Height = 24;
    g_Root->AddSubWidget(s);
    App->Steps(2);
    Shot();
    // The caption between its two arrows (16-pixel cells from y + 5), sampled beside the text:
    // 7 pixels into the left cell, at the tip of the right one (9 pixels in).
    const int ay = int(s->ScreenY) + 5 + 7;
    EXPECT_TRUE(Differs(App->Pixel(int(s->ScreenX) - 3 + 7, ay), App->Pixel(20, 20))) << "the left arrow";
    EXPECT_TRUE(Differs(App->Pixel(int(s->ScreenX) + GetUStrWidth("Size") - 1 + 9, ay), App->Pixel(20, 20)))
        << "the right arrow after the caption";
    const Rct Box = {s->ScreenX + 156, s->ScreenY + 3, 39, 17};
    const std::vector<uint32_t> Before = Pixels(Box);
    Drag(130, 312, 230, 312);
    App->Steps(2);
    EXPECT_FLOAT_EQ(Value, 0.75f) << "100 pixels add half the range";
    char Text[32];
    s->ValueText(Text, sizeof Text);
    EXPECT_STREQ(Text, "0.75");
    Shot();
    EXPECT_TRUE(Changed(Before, Pixels(Box))) << "the value box shows the new text";
}

TEST_F(ValueScreen, ComboShowsTheChosenSecondLine) {
    ComboBox *c = new ComboBox;
    c->X = 400, c->Y = 100, c->Width = 150, c->Height = 20;
    g_Root->AddSubWidget(c);
    for (const char *Line : {"#Alpha", "#Beta", "#Gamma"}) {
        c->AddLine(Line, nullptr);
    }
    App->Steps(2);
    Shot();
    const Rct Head = {c->ScreenX, c->ScreenY, c->Width - 16, c->Height};
    const std::vector<uint32_t> Before = Pixels(Head);
    EXPECT_STREQ(c->Head->Text.cpchar(), "Alpha");

    App->MouseMove(450, 110);
    App->Step();
    App->Click(450, 110);
    App->Steps(2);
    ASSERT_TRUE(c->Frame->IsVisible()) << "a click opens the list";
    BaseWidget *Second = c->Frame->SubWidgets[1];
    const int lx = int(Second->ScreenX + 20), ly = int(Second->ScreenY + Second->Height / 2);
    EXPECT_GT(ly, 120) << "below the box";
    App->MouseMove(lx, ly);
    App->Step();
    App->Click(lx, ly);
    App->Steps(3);
    EXPECT_FALSE(c->Frame->IsVisible());
    EXPECT_EQ(c->Selected, 1);
    EXPECT_STREQ(c->Head->Text.cpchar(), "Beta");
    Shot();
    EXPECT_TRUE(Changed(Before, Pixels(Head))) << "the box shows the other text";
}
