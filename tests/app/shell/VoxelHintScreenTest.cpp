// The voxel tool's shader hint drawn in the running program (offscreen): the caption bar with its title, the preview in its frame and the usage text, in
// exactly the area the tool reserves; a missing preview draws nothing and is not loaded again.
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/options/AppOptions.h"
#include "app/render/DrawFrame.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/render/cRender.h"

#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

const char *const Preview = "Shaders/Custom/Clay/mcubes_256.tga";
const char *const Late = "Shaders/Custom/Late/mcubes_256.tga";

// A 256 x 256 picture, magenta on its left half and yellow on its right, as an uncompressed
// top-down TGA.
void WritePreview(const std::string &Path) {
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
    std::vector<unsigned char> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 24, 0x20};
    for (int y = 0; y < 256; y++) {
        for (int x = 0; x < 256; x++) {
            const bool Left = x < 128;
            b.insert(b.end(), {static_cast<unsigned char>(Left ? 255 : 0), static_cast<unsigned char>(Left ? 0 : 255), 255});
        }
    }
    FILE *f = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

void Prepare() {
    pelmtest::CopyUiData();
    WritePreview(std::string(getenv("HOME")) + "/" + Preview);
}

uint32_t Green() { return 0xFF00C000u; }
uint32_t Blue() { return 0xFF0000C0u; }
uint32_t White() { return 0xFFFFFFFFu; }

class VoxelHintScreen : public ::testing::Test {
protected:
    void SetUp() override {
        Folder = std::filesystem::current_path().string();
        App = std::make_unique<pelmtest::OffscreenApp>(400, 600, Prepare);
        ASSERT_TRUE(App->IsUp());
        // The texts and glyph pages of the copied data, not those met before in this process.
        pelmtest::CopyUiData();
        TextManager::ResetForTests();
        ResetGlyphPages();
        EnableUnicode = 0;
        InitUniTbl();
        ASSERT_NE(UniTbl, nullptr);
        ProgramHeaders = InterfaceColors::HeadersColor;
        InterfaceColors::HeadersColor = Green;
        InterfaceColors::InterfaceColor = Blue;
        InterfaceColors::FontColor = White;
        // Flat frames whatever an earlier options read left: the pictures below are of those.
        Frame_Services::ControlsIn3D = Flat;
        Frame_Services::ControlsWithGradient = Flat;
        App->Steps(2);
    }
    void TearDown() override {
        // The tool keeps the last preview's path and texture for the process and loads a path
        // only when it changes: a missing one leaves it holding no texture of this program, so
        // the next program's hint loads its own.
        if (App != nullptr && App->IsUp()) {
            DrawHint(std::string("@@@SHD") + "Shaders/Custom/None/mcubes_256.tga");
        }
        Frame_Services::ControlsIn3D = SavedIn3D;
        Frame_Services::ControlsWithGradient = SavedGradient;
        InterfaceColors::HeadersColor = SavedHeaders;
        InterfaceColors::InterfaceColor = SavedInterface;
        InterfaceColors::FontColor = SavedFont;
        App.reset();
    }
    // One frame of the program, then the hint drawn over it and the window shot.
    void DrawHint(const std::string &Hint) {
        App->Step();
        comms::cRender::BeginFrame();
        Handled = m_VoxelSculptTool.HandleUnusualHint(Hint.c_str(), X, Y);
        ASSERT_TRUE(App->Shoot());
        comms::cRender::EndFrame();
    }
    static int R(uint32_t p) { return p & 0xFF; }
    static int G(uint32_t p) { return (p >> 8) & 0xFF; }
    static int B(uint32_t p) { return (p >> 16) & 0xFF; }
    static bool IsGreen(uint32_t p) { return G(p) > 60 && R(p) < 30 && B(p) < 30; }
    static bool IsBlue(uint32_t p) { return B(p) > 60 && R(p) < 30 && G(p) < 30; }
    static bool IsMagenta(uint32_t p) { return R(p) > 200 && B(p) > 200 && G(p) < 40; }
    static bool IsYellow(uint32_t p) { return R(p) > 200 && G(p) > 200 && B(p) < 40; }
    // The screen pixel shows the 0xAARRGGBB colour's red, green and blue.
    static bool Shows(uint32_t p, uint32_t Argb) {
        return std::abs(R(p) - int((Argb >> 16) & 0xFF)) <= 2 && std::abs(G(p) - int((Argb >> 8) & 0xFF)) <= 2 &&
               std::abs(B(p) - int(Argb & 0xFF)) <= 2;
    }
    // Pixels in the rectangle that are neither of the two frame colours: the drawn text.
    int TextPixels(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                const uint32_t p = App->Pixel(x, y);
                n += R(p) > 100 && G(p) > 100 && B(p) > 100;
            }
        }
        return n;
    }
    std::vector<uint32_t> Pixels() const {
        std::vector<uint32_t> v;
        for (int y = 0; y < App->Height(); y++) {
            for (int x = 0; x < App->Width(); x++) {
                v.push_back(App->Pixel(x, y));
            }
        }
        return v;
    }

    std::unique_ptr<pelmtest::OffscreenApp> App;
    // The working folder the screenshot goes to.
    std::string Folder;
    static constexpr int X = 40, Y = 30;
    int W = 0, H = 0;
    bool Handled = false;
    uint32_t (*SavedHeaders)() = InterfaceColors::HeadersColor;
    // The caption colour the running program reads (the options').
    uint32_t (*ProgramHeaders)() = nullptr;
    uint32_t (*SavedInterface)() = InterfaceColors::InterfaceColor;
    uint32_t (*SavedFont)() = InterfaceColors::FontColor;
    static bool Flat() { return false; }
    bool (*SavedIn3D)() = Frame_Services::ControlsIn3D;
    bool (*SavedGradient)() = Frame_Services::ControlsWithGradient;
};

TEST_F(VoxelHintScreen, TheShaderHintFillsItsReservedArea) {
    const std::string Hint = std::string("@@@SHD") + Preview;
    ASSERT_TRUE(m_VoxelSculptTool.GetSpecificHintRect(Hint.c_str(), W, H));
    int Width = 256;
    const int Usage = DrawMultilineText(0, 0, TextManager::GetText("SHADER_USAGE_HINT"), 12, 0, Width, 0, 0, false);
    ASSERT_GT(Usage, 0) << "the usage text takes lines";
    EXPECT_EQ(W, 260);
    EXPECT_EQ(H, Usage + 280);
    DrawHint(Hint);
    EXPECT_TRUE(Handled);
    EXPECT_TRUE(App->WritePng(Folder + "/VoxelHintScreen.ShaderHint.png"));
    // Caption bar with the title ("Clay") in its middle, not at its ends.
    EXPECT_TRUE(IsGreen(App->Pixel(X + 2, Y + 8)));
    EXPECT_TRUE(IsGreen(App->Pixel(X + W - 3, Y + 8)));
    EXPECT_GT(TextPixels(X + 100, Y, X + 160, Y + 16), 0);
    EXPECT_EQ(TextPixels(X, Y, X + 90, Y + 16), 0);
    // The preview inside its frame.
    EXPECT_TRUE(IsBlue(App->Pixel(X, Y + 100)));
    EXPECT_TRUE(IsBlue(App->Pixel(X + 259, Y + 100)));
    EXPECT_TRUE(IsMagenta(App->Pixel(X + 2, Y + 18)));
    EXPECT_TRUE(IsMagenta(App->Pixel(X + 100, Y + 200)));
    EXPECT_TRUE(IsYellow(App->Pixel(X + 200, Y + 100)));
    EXPECT_TRUE(IsYellow(App->Pixel(X + 257, Y + 273)));
    // The usage text in its frame, which ends the reserved area.
    EXPECT_TRUE(IsBlue(App->Pixel(X + 259, Y + 277)));
    EXPECT_TRUE(IsBlue(App->Pixel(X + 259, Y + H - 1)));
    EXPECT_GT(TextPixels(X + 2, Y + 278, X + 258, Y + H), 0);
    for (int x : {X - 1, X + W}) {
        EXPECT_FALSE(IsBlue(App->Pixel(x, Y + 100))) << x;
    }
    EXPECT_FALSE(IsBlue(App->Pixel(X + 100, Y + H)));
    EXPECT_FALSE(IsGreen(App->Pixel(X + 100, Y - 1)));
}

TEST_F(VoxelHintScreen, AMissingPreviewDrawsNothingAndIsNotLoadedAgain) {
    const std::string Hint = std::string("@@@SHD") + Late;
    W = 260;
    H = 400;
    DrawHint("NO_SUCH_HINT");
    const std::vector<uint32_t> Plain = Pixels();
    DrawHint(Hint);
    EXPECT_TRUE(Handled);
    EXPECT_EQ(Pixels(), Plain);
    // The picture appears, but the same path is not tried again.
    WritePreview(std::string(getenv("HOME")) + "/" + Late);
    DrawHint(Hint);
    EXPECT_TRUE(Handled);
    EXPECT_EQ(Pixels(), Plain);
    // Another path first, then this one: now it loads.
    DrawHint(std::string("@@@SHD") + Preview);
    DrawHint(Hint);
    EXPECT_TRUE(IsMagenta(App->Pixel(X + 100, Y + 200)));
}

// The caption bar is drawn in the headers' colour of the options, read at every draw: an edited
// option shows at the next frame.
TEST_F(VoxelHintScreen, TheCaptionBarFollowsTheHeadersColourOption) {
    InterfaceColors::HeadersColor = ProgramHeaders;
    const uint32_t Kept = AppOptions::HeadersColor;
    const std::string Hint = std::string("@@@SHD") + Preview;
    ASSERT_TRUE(m_VoxelSculptTool.GetSpecificHintRect(Hint.c_str(), W, H));
    for (const uint32_t Option : {0xFF2050A0u, 0xFFA06010u}) {
        AppOptions::HeadersColor = Option;
        DrawHint(Hint);
        EXPECT_TRUE(Shows(App->Pixel(X + 2, Y + 8), Option)) << std::hex << Option << " " << App->Pixel(X + 2, Y + 8);
        EXPECT_TRUE(Shows(App->Pixel(X + W - 3, Y + 8), Option)) << std::hex << Option;
    }
    AppOptions::HeadersColor = Kept;
}

} // namespace
