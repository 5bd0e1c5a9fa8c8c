// The viewport background in the whole program at 1024 x 768: the gradient's rows, a lower half
// drawn alone against the whole, a stretched image, the sky around the camera, the modes that
// fall back to the gradient and the mode that draws nothing.
#include "app/MainServices.h"
#include "app/options/AppOptions.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/shell/Background.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ViewOperations.h"
#include "comms/core/cIO.h"
#include "comms/render/cFreeViewer.h"
#include "comms/render/cRender.h"

#include "tests/app/shell/ShellRecorder.h"
#include "tests/app/ui/UiTestData.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace shelltest;

namespace backgroundtest {

constexpr int W = 1024, H = 768;
// Screenshot pixels are bytes R, G, B, A from the low byte; options colours are 0xAARRGGBB.
uint32_t ShotColor(uint32_t Argb) {
    // Swaps red and blue, keeps green in place and forces alpha to full: 0xFFC08040 becomes
    // 0xFF4080C0.
    return 0xFF000000u | ((Argb >> 16) & 0xFF) | (Argb & 0xFF00) | ((Argb & 0xFF) << 16);
}
int Channel(uint32_t p, int k) { return int((p >> (8 * k)) & 0xFF); }
// Compares red, green and blue only, each within Tolerance inclusive; alpha is ignored, and a
// tolerance of 0 asks for the exact colour.
bool Near(uint32_t a, uint32_t b, int Tolerance) {
    for (int k = 0; k < 3; k++) {
        if (std::abs(Channel(a, k) - Channel(b, k)) > Tolerance) {
            return false;
        }
    }
    return true;
}

// Reads the options when it is constructed and writes them back when destroyed. As a fixture
// member it does so even when a failed ASSERT leaves the test early, so tests may set these
// options freely.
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
    // Type 2 is uncompressed true colour. Width and height are stored low byte first, followed by
    // 24 bits per pixel, and a descriptor of 0 puts the origin at the bottom left.
    const unsigned char Head[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (unsigned char)(w & 0xFF),
                                    (unsigned char)(w >> 8), (unsigned char)(h & 0xFF), (unsigned char)(h >> 8),
                                    24, 0};
    f.write(reinterpret_cast<const char *>(Head), sizeof Head);
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++) {
            const uint32_t c = Rgb(x, y);
            // TGA stores a pixel as blue, green, red, which is the low-to-high byte order of
            // 0xRRGGBB. Rows have no padding.
            const char p[3] = {char(c & 0xFF), char((c >> 8) & 0xFF), char((c >> 16) & 0xFF)};
            f.write(p, 3);
        }
    }
}

// Starts the whole program at W x H for each test, then draws with chosen options and keeps a
// picture. The tests set MakeRoot before StartProgram and call Show before they read pixels.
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
        // Frames are run after the options change, so the shot shows the new settings. The ASSERTs
        // below leave only Show and not the calling test, which goes on to its own checks.
        App->Steps(2);
        ASSERT_TRUE(App->Shoot());
        const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
        // Gives names such as "Background.TheSkyShowsItsOtherHalfAfterAHalfTurn.sky.png". A test
        // that uses the same Name again keeps just the last picture.
        const std::string Png = OldWork + "/" + t->test_suite_name() + "." + t->name() + "." + Name + ".png";
        // Writes land in the program's write folder, which goes with the test: the picture is
        // moved out.
        ASSERT_TRUE(App->WritePng(Png)) << Png;
        std::error_code e;
        // With the error code passed in, a failed copy neither throws nor fails the test. The
        // picture is for looking at; the checks read pixels from App.
        std::filesystem::copy_file(comms::cIO::ResolveWritePath(Png.c_str(), false).ToCharPtr(), Png,
                                   std::filesystem::copy_options::overwrite_existing, e);
    }
    int Texture(const std::string &File) { return IRS->GetTextureID(File.c_str(), true); }
    // Constructed before the test body runs and destroyed after it, so it holds the options as
    // they were before the test changed them.
    KeptOptions Kept;
};

TEST_F(Background, TheGradientRunsFromTheTopColourToTheBottomColour) {
    MakeRoot = false;
    ASSERT_TRUE(StartProgram());
    AppOptions::UseBackgrImage = 0;
    AppOptions::TopBackgroundColor = 0xFFC08040u;
    AppOptions::BottomBackgroundColor = 0xFF2060A0u;
    Show("gradient");
    // The middle is the mean of both ends in each channel: C0 and 20, 80 and 60, 40 and A0 all
    // average to 70.
    const uint32_t Top = ShotColor(0xFFC08040u), Bottom = ShotColor(0xFF2060A0u), Middle = ShotColor(0xFF707070u);
    // The left edge, centre and right edge must agree, since the gradient changes only from row to
    // row.
    for (int x : {0, W / 2, W - 1}) {
        EXPECT_TRUE(Near(App->Pixel(x, 0), Top, 1)) << std::hex << App->Pixel(x, 0);
        EXPECT_TRUE(Near(App->Pixel(x, H - 1), Bottom, 1)) << std::hex << App->Pixel(x, H - 1);
        EXPECT_TRUE(Near(App->Pixel(x, H / 2), Middle, 1)) << std::hex << App->Pixel(x, H / 2);
    }
}

// Copies the current shot row by row, with pixel (x, y) at index y * W + x, so it can still be
// compared after the next shot replaces it.
std::vector<uint32_t> Picture(const pelmtest::OffscreenApp &App) {
    std::vector<uint32_t> p;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            p.push_back(App.Pixel(x, y));
        }
    }
    return p;
}
// Rows y0..y1-1 of the pictures farther apart than Tolerance in some channel.
int Differing(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int y0, int y1, int Tolerance) {
    int n = 0;
    for (int y = y0; y < y1; y++) {
        for (int x = 0; x < W; x++) {
            n += Near(a[size_t(y * W + x)], b[size_t(y * W + x)], Tolerance) ? 0 : 1;
        }
    }
    return n;
}

// The frame's background replaced for one test: magenta first, then the lower half alone.
void (*KeptFrameBackground)() = nullptr;
// Magenta marks what the background leaves undrawn, as neither gradient colour comes near it. The
// rectangle starts at y = 0 and covers the bottom half, so its y runs upwards while the rows of
// Pixel run down.
void LowerHalfOnMagenta() {
    comms::cRender::Clear(true, false, comms::cColor(1, 0, 1, 1), 1.0f);
    RenderBackground(Rct{0, 0, InitVP.w, InitVP.h / 2});
}
void ModeThreeOnMagenta() {
    comms::cRender::Clear(true, false, comms::cColor(1, 0, 1, 1), 1.0f);
    comms::cRender::SetDepthState(-1);
    RenderBackground(InitVP);
}

TEST_F(Background, TheLowerHalfDrawnAloneEqualsTheWholeDraw) {
    MakeRoot = false;
    ASSERT_TRUE(StartProgram());
    AppOptions::UseBackgrImage = 0;
    AppOptions::TopBackgroundColor = 0xFFE0A020u;
    AppOptions::BottomBackgroundColor = 0xFF104080u;
    Show("whole");
    const std::vector<uint32_t> Whole = Picture(*App);
    // The hook is swapped for one Show and put back before any check. A failed ASSERT inside Show
    // returns here, so the restore still runs.
    KeptFrameBackground = cMain_Services::RenderBackground;
    cMain_Services::RenderBackground = LowerHalfOnMagenta;
    Show("lower");
    cMain_Services::RenderBackground = KeptFrameBackground;
    const std::vector<uint32_t> Lower = Picture(*App);
    // The colours must follow the whole viewport and not the rectangle drawn. A gradient squeezed
    // into the lower half would begin with the top colour at row H / 2, where the whole draw has
    // the mean, about 0x787050.
    EXPECT_EQ(Differing(Whole, Lower, H / 2, H, 1), 0) << "pixels of the lower half off by more than a level";
    // The first row and the last one above the boundary, with no tolerance: a rectangle one row
    // too high would already paint row 383.
    for (int y : {0, H / 2 - 1}) {
        EXPECT_TRUE(Near(App->Pixel(W / 2, y), 0xFFFF00FFu, 0)) << "the upper half is not drawn, row " << y;
    }
}

TEST_F(Background, AnImageIsStretchedOverTheWholeViewport) {
    MakeRoot = false;
    ASSERT_TRUE(StartProgram());
    // Red, green / blue, white from the top left.
    WriteTga(std::string(getenv("HOME")) + "/chequer.tga", 2, 2, [](int x, int y) {
        static const uint32_t c[2][2] = {{0xFF0000u, 0x00FF00u}, {0x0000FFu, 0xFFFFFFu}};
        return c[y][x];
    });
    // The file has to be written before this lookup. A negative ID means that there is no image,
    // and the mode would then fall back to the gradient.
    AppOptions::BackgrImage = Texture("chequer.tga");
    ASSERT_GE(AppOptions::BackgrImage, 0);
    AppOptions::UseBackgrImage = 1;
    Show("image");
    // The quarter centres lie on the texel centres of the stretched 2 x 2 image, so smoothing
    // between texels hardly alters them there. The two points near opposite corners show that the
    // image reaches the edges of the viewport.
    const struct {
        int x, y;
        uint32_t Rgb;
    } Quarters[] = {
        {W / 4, H / 4, 0xFF0000u}, {3 * W / 4, H / 4, 0x00FF00u}, {W / 4, 3 * H / 4, 0x0000FFu},
        {3 * W / 4, 3 * H / 4, 0xFFFFFFu}, {8, 8, 0xFF0000u}, {W - 9, H - 9, 0xFFFFFFu},
    };
    for (const auto &q : Quarters) {
        EXPECT_TRUE(Near(App->Pixel(q.x, q.y), ShotColor(0xFF000000u | q.Rgb), 2))
            << q.x << ", " << q.y << ": " << std::hex << App->Pixel(q.x, q.y);
    }
}

TEST_F(Background, TheSkyShowsItsOtherHalfAfterAHalfTurn) {
    MakeRoot = false;
    ASSERT_TRUE(StartProgram());
    // A panorama whose middle half of the columns (looking along +z) is blue, the rest red.
    WriteTga(std::string(getenv("HOME")) + "/panorama.tga", 64, 32,
             [](int x, int) { return x >= 16 && x < 48 ? 0x0000FFu : 0xFF0000u; });
    AppOptions::SkyBoxImage = Texture("panorama.tga");
    ASSERT_GE(AppOptions::SkyBoxImage, 0);
    AppOptions::UseBackgrImage = 2;
    // The orthographic camera would give the gradient in place of the sky.
    PenInterface::isOrthoCamera = false;
    Show("sky");
    const uint32_t Red = ShotColor(0xFFFF0000u), Blue = ShotColor(0xFF0000FFu);
    const uint32_t First = App->Pixel(W / 2, H / 2);
    // The starting direction is not assumed. Either colour will do, as long as it is clearly one
    // of them, and the check after the turn asks for the other.
    ASSERT_TRUE(Near(First, Red, 2) || Near(First, Blue, 2)) << std::hex << First;
    comms::cFreeViewer *Viewer = GetFreeViewer();
    ASSERT_NE(Viewer, nullptr);
    // Dividing by the tumble speed makes the turn 180 degrees whatever speed is set. Blue covers
    // 32 of the 64 columns, so a half turn from the middle of one colour ends in the middle of the
    // other.
    MoveCamera(180.0f / Viewer->m_TumbleSpeed, 0, 0);
    Show("turned");
    EXPECT_TRUE(Near(App->Pixel(W / 2, H / 2), Near(First, Red, 2) ? Blue : Red, 2))
        << std::hex << App->Pixel(W / 2, H / 2);
}

TEST_F(Background, ModesWithoutTheirPictureDrawTheGradient) {
    MakeRoot = false;
    ASSERT_TRUE(StartProgram());
    AppOptions::UseBackgrImage = 0;
    AppOptions::TopBackgroundColor = 0xFF30C050u;
    AppOptions::BottomBackgroundColor = 0xFF502010u;
    Show("gradient");
    const std::vector<uint32_t> Gradient = Picture(*App);
    // Each row lacks one thing that its mode needs. The last has a valid sky image, so there only
    // the orthographic camera can cause the fallback.
    struct Row {
        int Mode, Image, Sky;
        bool Ortho;
        const char *Why;
    } Rows[] = {
        {1, -1, -1, false, "image mode without an image"},
        {2, -1, -1, false, "sky mode without a sky image"},
        {2, -1, Texture("textures/dark/Navigation.tga"), true, "sky mode with the orthographic camera"},
    };
    for (const Row &r : Rows) {
        AppOptions::UseBackgrImage = r.Mode;
        AppOptions::BackgrImage = r.Image;
        AppOptions::SkyBoxImage = r.Sky;
        PenInterface::isOrthoCamera = r.Ortho;
        Show("fallback");
        // The whole picture is compared with the mode 0 gradient taken above, so a partly drawn
        // image or sky would be counted as well.
        EXPECT_EQ(Differing(Gradient, Picture(*App), 0, H, 1), 0) << r.Why;
    }
}

TEST_F(Background, ModeThreeDrawsNothingAndLeavesDepthTestingOn) {
    MakeRoot = false;
    ASSERT_TRUE(StartProgram());
    AppOptions::UseBackgrImage = 3;
    KeptFrameBackground = cMain_Services::RenderBackground;
    cMain_Services::RenderBackground = ModeThreeOnMagenta;
    Show("nothing");
    cMain_Services::RenderBackground = KeptFrameBackground;
    // The cleared magenta must come through exactly at the top, middle and bottom rows.
    for (int y : {0, H / 2, H - 1}) {
        EXPECT_TRUE(Near(App->Pixel(W / 2, y), 0xFFFF00FFu, 0)) << y;
    }
    // Called directly this time, outside a frame, so that nothing drawn later can change the state
    // before it is read. Starting from -1 shows that RenderBackground sets the depth state itself;
    // returning early in this mode would leave -1 in place.
    comms::cRender::SetDepthState(-1);
    RenderBackground(InitVP);
    EXPECT_EQ(comms::cRender::GetDepthState(),
              comms::cRender::GetDepthStateID(true, true, comms::cDepthFunc::LessEqual));
}

} // namespace backgroundtest
