// F11 in the viewport writes the frame as a bitmap under the next free screenshot name,
// equal to the frame read back from the driver.
#include "app/render/PlatformShims.h"
#include "app/shell/Autosave.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/image/cCodecBmp.h"
#include "comms/image/cImage.h"

#include "tests/app/shell/ShellRecorder.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

namespace screenshottest {

using namespace shelltest;

class ScreenShots : public ShellApp {
protected:
    void SetUp() override {
        ShellApp::SetUp();
        KeptWorkPath = cMain_WorkPath.ToCharPtr();
        cMain_WorkPath = Work.Path().c_str();
        ForgetSafeUserFolders();
        ShellSteps::PrepareScreenShotFile = [] { ScreenShot(); };
    }
    void TearDown() override {
        ShellApp::TearDown();
        cMain_WorkPath = KeptWorkPath.c_str();
        ForgetSafeUserFolders();
    }
    void PressF11() {
        App->KeyDown(SDL_SCANCODE_F11);
        App->Step();
        App->KeyUp(SDL_SCANCODE_F11);
        App->Step();
    }
    // The bitmap's pixels against the driver's read-back of the same frame.
    void ExpectShot(const std::string &Path) {
        comms::cFile File;
        ASSERT_TRUE(comms::cIO::LoadFile(Path.c_str(), &File, true)) << Path;
        comms::cImage Image;
        comms::cCodecBmp Codec;
        ASSERT_TRUE(Codec.Decode(File, &Image));
        EXPECT_EQ(Image.Width, 1024);
        EXPECT_EQ(Image.Height, 768);
        ASSERT_TRUE(App->Shoot());
        const int Stride = Image.Format == comms::cFormat::Rgba8 ? 4 : 3;
        for (int y = 0; y < 768; y += 37) {
            for (int x = 0; x < 1024; x += 41) {
                // Row 0 of both is the bottom row; Pixel counts from the top.
                const unsigned char *p = Image.Pixels + (size_t(767 - y) * 1024 + size_t(x)) * size_t(Stride);
                const uint32_t Want = App->Pixel(x, y);
                for (int c = 0; c < 3; c++) {
                    ASSERT_NEAR(int(p[c]), int((Want >> (8 * c)) & 0xFF), 2) << x << ", " << y;
                }
            }
        }
        const std::string Size = pelmtest::CommandOutput("identify -format '%wx%h' '" + Path + "' 2>/dev/null");
        if (!Size.empty()) {
            EXPECT_EQ(Size, "1024x768");
        }
    }
    std::string KeptWorkPath;
};

TEST_F(ScreenShots, F11WritesTheFrameUnderTheNextFreeNumber) {
    ASSERT_TRUE(Start(1024, 768));
    App->Steps(3);
    PressF11();
    ExpectShot(Work.File("ScreenShots/Screen0000.bmp"));
    PressF11();
    ExpectShot(Work.File("ScreenShots/Screen0001.bmp"));
}

} // namespace screenshottest
