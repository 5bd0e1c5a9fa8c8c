// The viewport background in the whole program at 1024 x 768: the gradient's rows, a lower half
// drawn alone against the whole, a stretched image, the sky around the camera, the modes that
// fall back to the gradient and the mode that draws nothing.
#include "app/options/AppOptions.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/shell/Background.h"
#include "app/shell/PenInterface.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include "tests/app/shell/ShellRecorder.h"
#include "tests/app/ui/UiTestData.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace shelltest;

namespace backgroundtest {

constexpr int W = 1024, H = 768;
// Screenshot pixels are bytes R, G, B, A from the low byte; options colours are 0xAARRGGBB.
uint32_t ShotColor(uint32_t Argb) {
    return 0xFF000000u | ((Argb >> 16) & 0xFF) | (Argb & 0xFF00) | ((Argb & 0xFF) << 16);
}
int Channel(uint32_t p, int k) { return int((p >> (8 * k)) & 0xFF); }
bool Near(uint32_t a, uint32_t b, int Tolerance) {
    for (int k = 0; k < 3; k++) {
        if (std::abs(Channel(a, k) - Channel(b, k)) > Tolerance) {
            return false;
        }
    }
    return true;
}

struct KeptOptions {
    int Mode = AppOptions::UseBackgrImage, Image = AppOptions::BackgrImage, Sky = AppOptions::SkyBoxImage;
    uint32_t Top = AppOptions::TopBackgroundColor, Bottom = AppOptions::BottomBackgroundColor;
    bool Ortho = PenInterface::isOrthoCamera;
    ~KeptOptions() {
        AppOptions::UseBackgrImage = Mode;
        AppOptions::BackgrImage = Image;
        AppOptions::SkyBoxImage = Sky;
        AppOptions::TopBackgroundColor = Top;
        AppOptions::BottomBackgroundColor = Bottom;
        PenInterface::isOrthoCamera = Ortho;
    }
};

// A 24-bit TGA (rows bottom-up) of w x h pixels, Rgb(x, y) with y from the top as 0xRRGGBB.
template <class F> void WriteTga(const std::string &Path, int w, int h, F Rgb) {
    std::ofstream f(Path, std::ios::binary);
    const unsigned char Head[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (unsigned char)(w & 0xFF),
                                    (unsigned char)(w >> 8), (unsigned char)(h & 0xFF), (unsigned char)(h >> 8),
                                    24, 0};
    f.write(reinterpret_cast<const char *>(Head), sizeof Head);
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++) {
            const uint32_t c = Rgb(x, y);
            const char p[3] = {char(c & 0xFF), char((c >> 8) & 0xFF), char((c >> 16) & 0xFF)};
            f.write(p, 3);
        }
    }
}

class Background : public ShellApp {
protected:
    bool StartProgram() {
        if (!Start(W, H, pelmtest::CopyUiData)) {
            return false;
        }
        App->Steps(2);
        return true;
    }
    // Frames with the options as set; the screenshot kept as "<test>.<Name>.png".
    void Show(const char *Name) {
        App->Steps(2);
        ASSERT_TRUE(App->Shoot());
        const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
        App->WritePng(std::string(t->test_suite_name()) + "." + t->name() + "." + Name + ".png");
    }
    int Texture(const std::string &File) { return IRS->GetTextureID(File.c_str(), true); }
    KeptOptions Kept;
};

TEST_F(Background, TheGradientRunsFromTheTopColourToTheBottomColour) {
    MakeRoot = false;
    ASSERT_TRUE(StartProgram());
    AppOptions::UseBackgrImage = 0;
    AppOptions::TopBackgroundColor = 0xFFC08040u;
    AppOptions::BottomBackgroundColor = 0xFF2060A0u;
    Show("gradient");
    const uint32_t Top = ShotColor(0xFFC08040u), Bottom = ShotColor(0xFF2060A0u), Middle = ShotColor(0xFF707070u);
    for (int x : {0, W / 2, W - 1}) {
        EXPECT_TRUE(Near(App->Pixel(x, 0), Top, 1)) << std::hex << App->Pixel(x, 0);
        EXPECT_TRUE(Near(App->Pixel(x, H - 1), Bottom, 1)) << std::hex << App->Pixel(x, H - 1);
        EXPECT_TRUE(Near(App->Pixel(x, H / 2), Middle, 1)) << std::hex << App->Pixel(x, H / 2);
    }
}

} // namespace backgroundtest
