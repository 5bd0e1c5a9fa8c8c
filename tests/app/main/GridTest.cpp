// The program's frame draws the ground grid when the settings ask for it.
#include "app/MainServices.h"
#include "comms/core/cAngles.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

bool GridOn() { return true; }
bool GridOff() { return false; }

// Pixels of the last screenshot that are pure enough red to belong to the +x axis, and
// pixels that differ from the grey background.
void Count(const pelmtest::OffscreenApp &App, int *Red, int *Drawn) {
    *Red = *Drawn = 0;
    const uint32_t Background = App.Pixel(0, 0);
    for (int y = 0; y < App.Height(); y++) {
        for (int x = 0; x < App.Width(); x++) {
            const uint32_t p = App.Pixel(x, y);
            const int r = p & 255, g = (p >> 8) & 255, b = (p >> 16) & 255;
            *Red += r > 200 && g < 60 && b < 60;
            *Drawn += std::abs(r - (int)(Background & 255)) > 20;
        }
    }
}

} // namespace

TEST(Grid, FrameDrawsTheGridWhenTheSettingsAskForIt) {
    pelmtest::OffscreenApp App(320, 240);
    ASSERT_TRUE(App.IsUp());
    // The program reads its shaders from the data folder, here the fresh home.
    std::error_code e;
    std::filesystem::copy(pelmtest::SourceDir() + "/data/Shaders", std::string(getenv("HOME")) + "/Shaders",
                          std::filesystem::copy_options::recursive, e);
    ASSERT_FALSE(e) << e.message();
    // Looking down at the grid from close enough for it (40 units across) to fill much of
    // the window.
    auto *Viewer = dynamic_cast<comms::cFreeViewer *>(comms::cRender::s_Viewer);
    ASSERT_NE(Viewer, nullptr);
    Viewer->m_Dist = 60.0f;
    Viewer->m_State.Orient = comms::cAngles(-30, 45, 0).ToQuat();
    Viewer->Update();
    int Red = 0, Drawn = 0;

    cMain_Services::ShowGrid = GridOff;
    App.Steps(2);
    ASSERT_TRUE(App.Shoot());
    Count(App, &Red, &Drawn);
    EXPECT_EQ(Red, 0);
    EXPECT_EQ(Drawn, 0) << "nothing but the background without the grid";

    cMain_Services::ShowGrid = GridOn;
    App.Steps(2);
    ASSERT_TRUE(App.Shoot());
    Count(App, &Red, &Drawn);
    cMain_Services::ShowGrid = GridOff;
    EXPECT_GT(Red, 10) << "the red +x axis";
    EXPECT_GT(Drawn, 500) << "the grid's lines";
    if (Red <= 10 || Drawn <= 500) {
        // Kept in the working folder to look at.
        App.WritePng((std::filesystem::current_path() / "Grid.FrameDrawsTheGrid.png").string());
    }
}
