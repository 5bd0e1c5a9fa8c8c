// What the tool framework draws in the running program (offscreen): the progress box and the
// icon sheet of the theme.
#include "app/tools/BasicTool.h"
#include "app/tools/Progress.h"
#include "app/tools/ToolServices.h"

#include "app/render/IRenderSystem.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MultilineText.h"
#include "comms/render/cRender.h"

#include "tests/app/ui/UiTestData.h"
#include "tests/app/tools/SuiteProgram.h"
#include "tests/app/tools/ToolTestUtil.h"
#include "tests/support/OffscreenApp.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// One program for the suite; its text tables are read once (no test changes them, and each
// reading costs a second under the sanitizers).
class ToolScreen : public tooltest::SuiteProgram {
protected:
    static void SetUpTestSuite() { StartSuite(800, 600, pelmtest::CopyUiData); }
    void SetUp() override {
        ASSERT_TRUE(App.IsUp());
        App.Steps(2);
    }
    void TearDown() override {
        InterfaceColors::FontColor = SavedFont;
        ResetProgressThrottle();
    }
    // Shows the progress through the whole road (throttle, title, box) and takes a screenshot
    // of the presented box.
    void ShowAndShoot(int Current, int Total, const char *Caption) {
        ResetProgressThrottle();
        BasicTool::ShowProgress(Current, Total, Caption);
        App.Step(0.6);
        comms::cRender::BeginFrame();
        BasicTool::ShowProgress(Current, Total, Caption);
        ASSERT_TRUE(App.Shoot());
        comms::cRender::EndFrame();
    }
    // The bar's own colour, 0xFF00FF00, within one level: the batcher multiplies colours by its
    // default texture, which the program's data makes white.
    static bool Green(uint32_t p) {
        const int r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF;
        return g >= 254 && r <= 1 && b <= 1;
    }
    // The first and last column of row y that differ from the background at its left end.
    void Extent(int y, int &Left, int &Right) const {
        const uint32_t Back = App.Pixel(2, y);
        Left = Right = -1;
        for (int x = 0; x < 800; x++) {
            if (pelmtest::PixelsDiffer(App.Pixel(x, y), Back)) {
                Right = x;
                Left = Left < 0 ? x : Left;
            }
        }
    }
    uint32_t (*SavedFont)() = InterfaceColors::FontColor;
};

TEST_F(ToolScreen, TheProgressBoxIsCentredWithTheBarAsComputed) {
    struct Row {
        int Current, Total;
        const char *Caption;
    } Rows[] = {{1, 2, nullptr}, {3, 4, "Writing the scene and every one of its layers"}, {0, 0, nullptr}};
    for (const Row &r : Rows) {
        ShowAndShoot(r.Current, r.Total, r.Caption);
        int CaptionWidth = 0;
        if (r.Caption != nullptr) {
            CaptionWidth = 10000;
            DrawMultilineText(0, 0, r.Caption, 12, 0, CaptionWidth, 0, 0, false);
        }
        const ProgressBox b = LayoutProgress(r.Current, r.Total, r.Caption, CaptionWidth, InitVP);
        EXPECT_STREQ(SDL_GetWindowTitle(SDL_GL_GetCurrentWindow()),
                     (std::to_string(ProgressPercent(r.Current, r.Total)) + "%").c_str());

        int Left, Right;
        Extent(int(b.Frame.y + 3), Left, Right);
        // The theme's frame casts a shadow a few pixels beyond the box.
        EXPECT_GE(Right - Left + 1, 260);
        EXPECT_LE(Left, b.Frame.x);
        EXPECT_GE(Right, b.Frame.x + b.Frame.w - 1);
        EXPECT_NEAR(Left + Right, 799, 2) << "centred";

        int Count = 0;
        for (int y = 0; y < 600; y++) {
            for (int x = 0; x < 800; x++) {
                Count += Green(App.Pixel(x, y));
            }
        }
        EXPECT_EQ(Count, b.HasBar ? b.Filled * 12 : 0) << (r.Caption ? r.Caption : "no caption");
        if (b.HasBar) {
            // The first column whose centre lies in the bar (a centre on its left edge counts).
            const int x = int(std::ceil(b.Bar.x - 0.5f)), y = int(b.Bar.y + 6);
            EXPECT_TRUE(Green(App.Pixel(x, y)));
            EXPECT_TRUE(Green(App.Pixel(x + b.Filled - 1, y)));
            EXPECT_FALSE(Green(App.Pixel(x + b.Filled, y)));
            EXPECT_FALSE(Green(App.Pixel(x - 1, y)));
        }
    }
}

TEST_F(ToolScreen, TheIconSheetFollowsTheFontColour) {
    struct Row {
        uint32_t Font;
        const char *File;
    } Rows[] = {{0xFF000080u, "textures\\dark\\baseicons.tga"}, {0xFF000081u, "textures\\light\\baseicons.tga"}};
    static uint32_t Font;
    for (const Row &r : Rows) {
        Font = r.Font;
        InterfaceColors::FontColor = [] { return Font; };
        BasicTool t;
        const IconInfo i = t.GetIconInfo();
        EXPECT_STREQ(i.File, r.File);
        EXPECT_EQ(i.Index, 0);
        const int Sheet = GetBaseIcons();
        ASSERT_GE(Sheet, 0) << r.File;
        EXPECT_EQ(i.Columns, IRS->GetTextureWidth(Sheet) / 32);
        EXPECT_EQ(i.Rows, IRS->GetTextureHeight(Sheet) / 32);
        EXPECT_EQ(i.Columns, 4);
        EXPECT_EQ(i.Rows, 16);
    }
}

} // namespace
