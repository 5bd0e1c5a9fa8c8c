/*
 * Checks a colour picker from mouse position to stored colour, for ring, bar, round, quad and
 * image kinds numbered 0 to 4. A simulated press turns the mouse position into picker units of 0
 * to 256, picks the part under it as the drag, and writes the resulting colour through the bound
 * slot, left button to slot 0 and right to slot 1. Colour triples hold blue first and red last,
 * while hue triples hold hue in degrees, saturation and value. The mouse and image view state is
 * static, so the fixture must put it back for the tests that follow.
 */
#include "app/core/PackedColor.h"
#include "app/panels/ColorPicker.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using comms::cVec2;
using comms::cVec3;
using comms::cVec4;

namespace {

// The mouse state and the image view the steps read, put back after each test.
class Picking : public ::testing::Test {
protected:
    void SetUp() override {
        // At 256 by 256 pixels one picker unit is one pixel, so tests can give presses directly in
        // units. Tests that need another scale change the size themselves.
        Area.ScreenX = 10, Area.ScreenY = 20, Area.Width = 256, Area.Height = 256;
        R.Bind4[0] = &C0;
        R.Bind4[1] = &C1;
    }
    void TearDown() override {
        Widgets::MouseX = Mx, Widgets::MouseY = My;
        Widgets::lPressed = L, Widgets::rPressed = Rp;
        // Area is a member of the fixture and dies with the test, so the static pointer must not
        // keep its address.
        BaseWidget::CurrentWidget = nullptr;
        ImNavyAcceptor::imW = ImNavyAcceptor::imH = ImNavyAcceptor::WW = ImNavyAcceptor::WH = 0;
        ImNavyAcceptor::ImScale = 1, ImNavyAcceptor::imDx = ImNavyAcceptor::imDy = 0;
    }
    // A press at picker units (x, y) of Area with the given buttons, then the move step.
    void Press(float x, float y, bool Left, bool Right) {
        // The cast drops fractions, so a press lands on whole pixels. Boundaries such as 233.9 are
        // therefore tested by calling PickDragFor directly.
        Widgets::MouseX = int(Area.ScreenX + x), Widgets::MouseY = int(Area.ScreenY + y);
        Widgets::lPressed = Left, Widgets::rPressed = Right;
        BaseWidget::CurrentWidget = &Area;
        PenInterface::PickColorClick(reinterpret_cast<intptr_t>(&R));
    }
    // These initialisers run when the fixture is constructed, before SetUp and any press, so they
    // hold the mouse state from before the test.
    int Mx = Widgets::MouseX, My = Widgets::MouseY;
    bool L = Widgets::lPressed, Rp = Widgets::rPressed;
    BaseWidget Area;
    ColorPickStruct R;
    cVec4 C0{0.2f, 0.4f, 0.8f, 0.5f}, C1{0, 0, 0, 1};
};

cVec3 Hsv(cVec3 c) {
    cVec3 h;
    RGBtoHSV(c, h);
    return h;
}

cVec3 Rgb(cVec3 h) {
    cVec3 c;
    HSVtoRGB(h, c);
    return c;
}

// Rows sit close on both sides of a limit, so a comparison that gains or loses its equals sign is
// caught. The sides differ by kind: a distance of exactly 94 still belongs to the triangle, but
// 225 already belongs to the bar.
TEST_F(Picking, APressChoosesThePartByTheKindsBoundaries) {
    struct Row {
        int Kind;
        float x, y;
        int Drag;
        const char *Why;
    } Rows[] = {
        {1, 100, 224, 1, "the bar's hue-saturation field ends below 225"},
        {1, 100, 225, 2, "225 is the value bar"},
        {0, 128 + 94, 128, 2, "exactly 94 from the centre is the triangle"},
        {0, 128 + 94.01f, 128, 1, "beyond 94 is the ring"},
        {2, 128, 233.9f, 1, ""},
        {2, 128, 234, 2, ""},
        {3, 42, 42, 1, "the quad's inner square starts at 42"},
        {3, 41.9f, 100, 2, ""},
        {3, 213.9f, 213.9f, 1, ""},
        {3, 214, 100, 2, "and ends before 214"},
        {4, 0, 0, 1, "the image always picks"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(PickDragFor(r.Kind, cVec2(r.x, r.y)), r.Drag) << r.Kind << " " << r.x << "," << r.y << " " << r.Why;
    }
}

// The drag is passed in, not found from the point, as when the mouse leaves a part with the button
// held. Kind 1 with drag 1 at y = 300 is past the field's end at 225, yet it still sets
// saturation, held at its smallest value. A value of exactly 0 would be black in RGB, from which
// hue and saturation cannot be read back.
TEST_F(Picking, TheSmallestValueSetIsNeverZero) {
    struct Row {
        int Kind, Drag;
        float x, y;
        int Component; // 1 saturation, 2 value
    } Rows[] = {
        {1, 2, -30, 240, 2}, {1, 1, 10, 300, 1}, {2, 2, 0, 240, 2}, {3, 1, 100, 250, 2}, {3, 1, 10, 100, 1},
        {0, 2, 79, 204, 2},
    };
    for (const Row &r : Rows) {
        cVec3 h(120, 0.5f, 0.5f);
        ApplyPickDrag(r.Kind, r.Drag, cVec2(r.x, r.y), h);
        EXPECT_FLOAT_EQ(h[r.Component], 0.00001f) << r.Kind << " " << r.x << "," << r.y;
    }
    EXPECT_FLOAT_EQ(clamp01(0), 0.00001f);
    EXPECT_FLOAT_EQ(clamp01(1e-11f), 0.00001f);
    EXPECT_FLOAT_EQ(clamp01(2), 1);
    EXPECT_FLOAT_EQ(clamp01(0.3f), 0.3f);
}

// C0 is red 0.8, green 0.4, blue 0.2, which is hue 20, saturation 0.75, value 0.8. The press at y
// = 240 hits the value bar, and x = 64 gives 64 / 256 = 0.25, so C1 becomes (0.0625, 0.125, 0.25),
// blue first. C1 starts black and has no hue of its own to keep.
TEST_F(Picking, ARightDragSetsTheSecondaryFromThePrimarysHue) {
    const cVec3 Start = Hsv(cVec3(C0.x, C0.y, C0.z));
    R.kind = 1;
    Press(64, 240, false, true);
    EXPECT_EQ(R.drag, 2);
    const cVec3 Want = Rgb(cVec3(Start.x, Start.y, 64.0f / 256));
    EXPECT_NEAR(C1.x, Want.x, 1e-5f);
    EXPECT_NEAR(C1.y, Want.y, 1e-5f);
    EXPECT_NEAR(C1.z, Want.z, 1e-5f);
    EXPECT_FLOAT_EQ(C1.w, 1) << "alpha is left alone";
    EXPECT_FLOAT_EQ(C0.x, 0.2f) << "the primary stays";
    // The drag goes on with the button held and ends at the first move without one.
    Widgets::MouseX = int(Area.ScreenX + 128);
    PenInterface::PickColorMove(reinterpret_cast<intptr_t>(&R));
    EXPECT_NEAR(Hsv(cVec3(C1.x, C1.y, C1.z)).z, 0.5f, 1e-5f);
    Widgets::rPressed = false;
    // The move step itself notices that the button is up; no separate release call is made.
    PenInterface::PickColorMove(reinterpret_cast<intptr_t>(&R));
    EXPECT_EQ(R.drag, 0);
}

TEST_F(Picking, ATriangularRingDragSetsTheHue) {
    R.kind = 0;
    // The point is 110 units from the centre, beyond the triangle's 94, so the press starts a ring
    // drag.
    Press(128, 128 + 110, true, false);
    EXPECT_EQ(R.drag, 1);
    EXPECT_NEAR(Hsv(cVec3(C0.x, C0.y, C0.z)).x, 90, 0.01f) << "y grows downward: straight down is 90 degrees";
}

// The colours of a table made with Python's colorsys, picked back at their markers: blue,
// green, red, hue, saturation, value, then (x, y) of the bar, round and quad kinds' marker.
const float Table[][12] = {
#include "tests/app/panels/hsv_table.inc"
};

TEST_F(Picking, AClickOnTheMarkerGivesTheColourBack) {
    int Checked = 0;
    for (const float *t : Table) {
        const cVec3 c(t[0], t[1], t[2]);
        const cVec3 h = Hsv(c);
        // A grey has no defined hue, so the hue is compared only when the table's saturation is
        // above 0.
        if (t[4] > 0) {
            // Compares hues around the circle. A difference of 359.995 gives 899.995, then 179.995
            // after the remainder, and finally -0.005, so hues on either side of 0 degrees count
            // as close. Adding 540 keeps the remainder's input positive.
            EXPECT_NEAR(std::fmod(h.x - t[3] + 540, 360) - 180, 0, 0.01f) << t[2] << " " << t[1] << " " << t[0];
        }
        EXPECT_NEAR(h.y, t[4], 1e-5f);
        EXPECT_NEAR(h.z, t[5], 1e-5f);
        for (int Kind = 1; Kind <= 3; Kind++) {
            const cVec2 m = PickMarkers(Kind, h)[0].p;
            // The markers start at column 6, two columns per kind, so kind 3 reads columns 10 and
            // 11.
            const float *e = t + 6 + 2 * (Kind - 1);
            ASSERT_NEAR(m.x, e[0], 0.01f) << Kind;
            ASSERT_NEAR(m.y, e[1], 0.01f) << Kind;
            cVec3 Picked = h;
            // Picked starts as the full colour because one part sets only some components; the
            // others must carry over for the round trip to work.
            ApplyPickDrag(Kind, PickDragFor(Kind, m), m, Picked);
            const cVec3 Back = Rgb(Picked);
            for (int i = 0; i < 3; i++) {
                // The tolerance is one step of an 8-bit channel.
                EXPECT_NEAR(Back[i], c[i], 1.0f / 255) << "kind " << Kind << " colour " << t[2] << " " << t[1] << " " << t[0];
            }
            Checked++;
        }
    }
    // Three kinds per row means the table must hold 1000 colours; a short or empty table would
    // otherwise pass unnoticed.
    EXPECT_EQ(Checked, 3000);
}

// In a 300 by 200 widget, kinds 0, 2 and 3 use a 200 pixel square with 50 pixels free on each
// side, so it spans x = 60 to 260 on screen. Kind 1 stretches over the whole widget. One pixel
// left of the square, x = 59, gives -256 / 200 = -1.28: positions outside are not clamped here.
TEST_F(Picking, TheSquareKindsUseTheCentredSquare) {
    Area.ScreenX = 10, Area.ScreenY = 20, Area.Width = 300, Area.Height = 200;
    struct Row {
        int Kind, mx, my;
        float ux, uy;
    } Rows[] = {
        {0, 60, 20, 0, 0},     {0, 260, 220, 256, 256}, {2, 160, 120, 128, 128},
        {1, 10, 20, 0, 0},     {1, 310, 220, 256, 256}, {3, 59, 20, -256.0f / 200, 0},
    };
    for (const Row &r : Rows) {
        R.kind = r.Kind;
        Widgets::MouseX = r.mx, Widgets::MouseY = r.my;
        const cVec2 p = GetIntCoor(&Area, &R);
        EXPECT_NEAR(p.x, r.ux, 1e-4f) << r.Kind << " " << r.mx;
        EXPECT_NEAR(p.y, r.uy, 1e-4f) << r.Kind << " " << r.my;
    }
    // ToIntCoor goes the other way, from units to pixels: 50 + 128 * 200 / 256 = 150 and 64 * 200
    // / 256 = 50.
    const cVec2 s = ToIntCoor(cVec2(128, 64), 50, 0, 200, 200);
    EXPECT_FLOAT_EQ(s.x, 150);
    EXPECT_FLOAT_EQ(s.y, 50);
}

// Each of the first three slots gets a different storage: three floats, four floats and a packed
// word. Writing to slot 4 must leave them all alone.
TEST_F(Picking, BindingsReadAndWriteByKind) {
    float Three[3] = {0.1f, 0.2f, 0.3f};
    cVec4 Four(0, 0, 0, 0.25f);
    uint32_t Word = 0x7F000000u;
    ColorPickStruct P;
    P.Bind4[0] = P.Bind4[1] = nullptr;
    P.Bind3[0] = Three;
    P.Bind4[1] = &Four;
    P.BindDW[2] = &Word;
    P.SetColor(0, cVec3(1, 0.5f, 0));
    P.SetColor(1, cVec3(1, 0.5f, 0));
    P.SetColor(2, cVec3(1, 0.5f, 0));
    P.SetColor(4, cVec3(1, 1, 1));
    EXPECT_FLOAT_EQ(Three[1], 0.5f);
    EXPECT_FLOAT_EQ(Four.w, 0.25f) << "a four-float colour keeps its alpha";
    // Blue 1 gives FF in the lowest byte, green 0.5 * 255 = 127.5 rounds to 80 hex, red gives 00,
    // and the top byte 7F is untouched. Reading green back therefore gives 128 / 255, not 0.5.
    EXPECT_EQ(Word, 0x7F0080FFu) << "a packed colour is rounded and keeps its alpha byte";
    EXPECT_NEAR(P.GetColor(2).y, 128.0f / 255, 1e-6f);
    EXPECT_FLOAT_EQ(P.GetColor(3).x, 0) << "unbound";
    EXPECT_FLOAT_EQ(P.GetColor(9).x, 0) << "no such slot";
    // The sliders' change: 0 from the hue triple, 1 from the colour triple, others nothing.
    P.hsv = cVec3(240, 1, 1);
    PenInterface::ChannelChange(reinterpret_cast<intptr_t>(&P), 0);
    EXPECT_FLOAT_EQ(Three[0], 1) << "hue 240 is blue, the first component";
    P.rgb = cVec3(0, 1, 0);
    PenInterface::ChannelChange(reinterpret_cast<intptr_t>(&P), 1);
    EXPECT_FLOAT_EQ(Three[1], 1);
    P.rgb = cVec3(0.5f, 0.5f, 0.5f);
    PenInterface::ChannelChange(reinterpret_cast<intptr_t>(&P), 2);
    EXPECT_FLOAT_EQ(Three[1], 1);
}

// ---- the image kind

TEST_F(Picking, ResetTwiceReturnsToTheSameZoom) {
    // With F as the smaller of WW / imW and WH / imH, ImScale 1 fits the image to the view and 1 /
    // F shows it pixel for pixel. The first row has F = 4 and goes to 0.25; the second has F =
    // min(0.5, 2) = 0.5 and goes to 2. A second reset returns to the fit.
    struct Row {
        float imW, imH, WW, WH, First;
    } Rows[] = {
        {50, 50, 200, 200, 0.25f},  // smaller than the view: down to 1 / F
        {400, 100, 200, 200, 2.0f}, // larger: one image pixel per screen pixel
    };
    for (const Row &r : Rows) {
        ImNavyAcceptor::imW = r.imW, ImNavyAcceptor::imH = r.imH, ImNavyAcceptor::WW = r.WW, ImNavyAcceptor::WH = r.WH;
        ImNavyAcceptor::ImScale = 1;
        PIAC.tex_reset();
        EXPECT_FLOAT_EQ(ImNavyAcceptor::ImScale, r.First);
        PIAC.tex_reset();
        EXPECT_FLOAT_EQ(ImNavyAcceptor::ImScale, 1);
    }
    // The zoom never falls below min(1 / F, 1).
    ImNavyAcceptor::imW = ImNavyAcceptor::imH = 50, ImNavyAcceptor::WW = ImNavyAcceptor::WH = 200;
    PIAC.tex_scale(0, 0, 0.01f, 0);
    EXPECT_FLOAT_EQ(ImNavyAcceptor::ImScale, 0.25f);
    ImNavyAcceptor::imW = ImNavyAcceptor::imH = 400;
    // The zoom comes in at 0.25 from the call before and is raised to 1, since 1 / F is now 2 and
    // the fit is the lower limit.
    PIAC.tex_scale(0, 0, 0.01f, 0);
    EXPECT_FLOAT_EQ(ImNavyAcceptor::ImScale, 1);
}

TEST_F(Picking, PanningStaysWithinTheImage) {
    ImNavyAcceptor::imW = ImNavyAcceptor::imH = 100, ImNavyAcceptor::WW = ImNavyAcceptor::WH = 100;
    ImNavyAcceptor::ImScale = 2;
    struct Row {
        float dx, dy, imDx, imDy;
    } Rows[] = {{10, 0, 10, 0}, {1000, 0, 50, 0}, {-5000, 0, -50, 0}, {0, 1000, -50, -50}, {0, -1000, -50, 50}};
    // The pan carries over from row to row. At zoom 2 the 100 pixel image covers 200, so it can
    // move 50 either way; the vertical pan runs against dy, and the last two rows keep the -50
    // that the third left in imDx.
    for (const Row &r : Rows) {
        PIAC.tex_translate(r.dx, r.dy);
        EXPECT_FLOAT_EQ(ImNavyAcceptor::imDx, r.imDx) << r.dx << "," << r.dy;
        EXPECT_FLOAT_EQ(ImNavyAcceptor::imDy, r.imDy) << r.dx << "," << r.dy;
    }
    // Zoomed out to the fit, the pan is gone.
    PIAC.tex_reset();
    EXPECT_FLOAT_EQ(ImNavyAcceptor::imDx, 0);
    // An empty view moves and zooms nothing and divides by nothing.
    ImNavyAcceptor::WW = 0;
    ImNavyAcceptor::ImScale = 3;
    PIAC.tex_translate(10, 10);
    PIAC.tex_reset();
    ImNavyAcceptor::LimitWH();
    EXPECT_FLOAT_EQ(ImNavyAcceptor::imDx, 0);
    EXPECT_FLOAT_EQ(ImNavyAcceptor::ImScale, 1) << "a reset without a fit factor only goes back to 1";
}

// Each pixel is 20 by 20 on screen. The press at (45, 25) is in column 45 / 20 = 2 and the second
// row from the top, which is row 0 in memory, so it picks blue. The press at (10, 40) falls in the
// 20 pixel strip below the picture.
TEST_F(Picking, AKnownImagePicksItsPixelRowsFromTheBottom) {
    // 4 x 2: the bottom row (row 0) red, green, blue, white; the top row greys.
    const uint8_t Pixels[2][4][4] = {{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}},
                                     {{10, 10, 10, 255}, {20, 20, 20, 255}, {30, 30, 30, 255}, {40, 40, 40, 255}}};
    R.kind = 4;
    ASSERT_TRUE(R.Image.Create(comms::cFormat::Rgba8, 4, 2, 1, 1));
    std::memcpy(R.Image.GetPixels(0), Pixels, sizeof Pixels);
    // The widget 80 x 60: the image area is 80 x 40 and k = 20, the image fills it.
    Area.Width = 80, Area.Height = 60;
    struct Row {
        int x, y; // in the widget
        bool Picks;
        int Column, ImageRow;
    } Rows[] = {
        {10, 5, true, 0, 1},  {79, 39, true, 3, 0}, {45, 25, true, 2, 0},
        {-1, 5, false, 0, 0}, {10, 40, false, 0, 0}, {80, 5, false, 0, 0},
    };
    for (const Row &r : Rows) {
        // Grey is set before each press, so a press off the image shows as an unchanged colour.
        C0 = cVec4(0.5f, 0.5f, 0.5f, 1);
        Press(float(r.x), float(r.y), true, false);
        if (!r.Picks) {
            EXPECT_FLOAT_EQ(C0.x, 0.5f) << r.x << "," << r.y << " lies off the image";
            continue;
        }
        const uint8_t *p = Pixels[r.ImageRow][r.Column];
        // The image stores red first and the bound colour blue first, so the first byte is
        // compared with z and the third with x.
        EXPECT_NEAR(C0.z, p[0] / 255.0f, 1e-6f) << r.x << "," << r.y;
        EXPECT_NEAR(C0.y, p[1] / 255.0f, 1e-6f) << r.x << "," << r.y;
        EXPECT_NEAR(C0.x, p[2] / 255.0f, 1e-6f) << r.x << "," << r.y;
    }
    // A picture area of 20 pixels or less picks nothing.
    for (float h : {20.0f, 15.0f}) {
        // Without the 20 pixel strip the picture height is 0 and then -5, which leaves no scale to
        // divide by.
        Area.Height = h;
        C0 = cVec4(0.5f, 0.5f, 0.5f, 1);
        Press(10, 5, true, false);
        EXPECT_FLOAT_EQ(C0.x, 0.5f) << h;
    }
    int u = 0, Row = 0;
    // The same point picks a pixel of the 4 x 2 image, so here the zero width alone causes the
    // refusal.
    EXPECT_FALSE(ImagePixelAt(0, 0, 80, 60, 0, 2, 10, 5, u, Row)) << "no image";
}

TEST(PickerText, ListsAreCommaSeparated) {
    char Text[16] = "";
    addst(Text, sizeof Text, "obj");
    EXPECT_STREQ(Text, "obj");
    addst(Text, sizeof Text, "fbx");
    EXPECT_STREQ(Text, "obj,fbx");
    // The comma and 12 letters would make 20 characters; the 16 byte buffer holds 15 and the
    // terminator.
    addst(Text, sizeof Text, "abcdefghijkl");
    EXPECT_EQ(std::strlen(Text), 15u) << "a full buffer is cut, never overrun";
}

} // namespace
