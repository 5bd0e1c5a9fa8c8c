// The turntable's output frame, drawn by the program's own frame in its "RenderHelper" widget.
#include "app/MC/render/RenderParams.h"
#include "app/reflection/WBaseCallback.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/UiShellHooks.h"

#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int Draws = 0;
void CountedDraw() {
    Draws++;
    DrawRRect();
}

constexpr uint32_t Yellow = 0xFF00FFFFu; // R, G, B, A from the low byte up

// The batcher looks its shaders up once per start, so they go into the fresh home before it.
void CopyShaders() {
    std::error_code e;
    std::filesystem::copy(pelmtest::SourceDir() + "/data/Shaders", std::string(getenv("HOME")) + "/Shaders",
                          std::filesystem::copy_options::recursive, e);
}

class RenderHelperTest : public ::testing::Test {
protected:
    void TearDown() override {
        RSizeX = 840;
        RSizeY = 585;
    }
    // Adds the widget with DrawRRect as its drawing, draws a frame and shoots it.
    static BaseWidget *AddHelper() {
        BaseWidget *Root = UiShellHooks::Root();
        if (Root == nullptr) {
            return nullptr;
        }
        BaseWidget *w = new BaseWidget;
        w->Name.Assign("RenderHelper");
        // The whole window, drawn without its own clipping, as the turntable dialogs place it.
        w->Width = 1024;
        w->Height = 768;
        w->Flags |= WidgetVisible | WidgetUnclipped;
        w->AddCallback(WM_Draw, new wpcallback<BaseWidget>(w, &CountedDraw), false);
        Root->AddSubWidget(w);
        return w;
    }
};

TEST_F(RenderHelperTest, FrameIsDrawnCentredAndClipped) {
    pelmtest::OffscreenApp App(1024, 768, CopyShaders);
    ASSERT_TRUE(App.IsUp());
    DelRHelper(); // no widget yet: nothing happens
    App.Steps(2);
    ASSERT_TRUE(App.Shoot());
    std::vector<uint32_t> Before;
    for (int y = 0; y < 768; y++) {
        for (int x = 0; x < 1024; x++) {
            Before.push_back(App.Pixel(x, y));
        }
    }
    auto Background = [&](int x, int y) { return Before[size_t(y) * 1024 + size_t(x)]; };
    auto YellowCount = [&] {
        int n = 0;
        for (int y = 0; y < 768; y++) {
            for (int x = 0; x < 1024; x++) {
                n += App.Pixel(x, y) == Yellow && Background(x, y) != Yellow;
            }
        }
        return n;
    };

    RSizeX = 640;
    RSizeY = 480;
    ASSERT_NE(AddHelper(), nullptr);
    App.Steps(2);
    ASSERT_TRUE(App.Shoot());
    EXPECT_GT(Draws, 0) << "the program's frame draws the widget";
    // The left edge at truncate(512 - 320), the top at truncate(384 - 240).
    EXPECT_TRUE(App.ExpectPixel(192, 384, Yellow, 2, "left edge") ||
                App.ExpectPixel(193, 384, Yellow, 2, "left edge, one pixel in"));
    EXPECT_TRUE(App.ExpectPixel(512, 144, Yellow, 2, "top edge") ||
                App.ExpectPixel(512, 145, Yellow, 2, "top edge, one pixel in"));
    const struct {
        int x, y;
        const char *Why;
    } Plain[] = {{195, 384, "3 inside the left edge"}, {189, 384, "3 outside it"},
                 {512, 147, "3 inside the top edge"},  {512, 141, "3 outside it"}};
    for (const auto &p : Plain) {
        App.ExpectPixel(p.x, p.y, Background(p.x, p.y), 2, p.Why);
    }
    EXPECT_NEAR(YellowCount(), 2 * (640 + 480), 8) << "one outline and nothing else";

    DelRHelper();
    App.Steps(2);
    ASSERT_TRUE(App.Shoot());
    EXPECT_EQ(UiShellHooks::Root()->Find("RenderHelper", false), nullptr);
    App.ExpectPixel(192, 384, Background(192, 384), 2, "the frame is gone with its widget");

    // Larger than the window: the edges lie outside, only the visible parts are drawn.
    RSizeX = 1100;
    RSizeY = 900;
    ASSERT_NE(AddHelper(), nullptr);
    App.Steps(2);
    ASSERT_TRUE(App.Shoot());
    // Edges at x -38 and 1062, y -66 and 834: all of them off the window.
    EXPECT_EQ(YellowCount(), 0);
    App.ExpectPixel(0, 0, Background(0, 0), 2, "the corner keeps the background");
    DelRHelper();
    App.Steps(1);
}

} // namespace
