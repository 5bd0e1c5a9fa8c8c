// Pictures of the skinned frames in both themes, drawn with the generated skin textures and
// compared with the committed references (ImageMagick's count of differing pixels).
#include "app/render/DrawFrame.h"
#include "app/render/RgbaImage.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/render/cRender.h"
#include "tests/comms/render/GLWindow.h"
#include "tests/support/TestUtil.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using namespace comms;

namespace {

class FramePictures : public rendertest::GLWindow {
protected:
    void SetUp() override {
        static const bool Registered = (RegisterImageCodecs(), true);
        (void)Registered;
        // The textures are copied before the base fixture starts, so the data folder is already
        // complete when the backend comes up.
        std::error_code e;
        fs::copy(fs::path(PELM_DATA_OUTPUT_DIR) / "textures", fs::path(rendertest::DataDir()) / "textures",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, e);
        ASSERT_FALSE(e) << e.message() << ": build the pelm_skins target";
        GLWindow::SetUp();
    }
    void TearDown() override {
        // The theme callback is global. Setting it back to light keeps a test that ended in the
        // dark theme from changing the next one.
        Frame_Services::IsDark = [] { return false; };
        GLWindow::TearDown();
    }
};

// Pixels that differ between two pictures, or -1 when they cannot be compared.
long Differing(const std::string &a, const std::string &b) {
    // ImageMagick prints the metric on stderr, so 2>&1 brings it into the pipe; the null: output
    // discards the difference picture.
    const std::string Command = "compare -metric AE '" + a + "' '" + b + "' null: 2>&1";
    FILE *Pipe = popen(Command.c_str(), "r");
    if (Pipe == nullptr) {
        return -1;
    }
    // One byte is kept back from fread, so the terminator written at index n always fits.
    char Buffer[256] = {};
    const size_t n = fread(Buffer, 1, sizeof Buffer - 1, Pipe);
    const int Status = pclose(Pipe);
    Buffer[n] = 0;
    char *End = nullptr;
    const double v = strtod(Buffer, &End);
    // The status is a wait status: exit code 1, which compare uses for pictures that differ,
    // arrives as 1 * 256 = 256 and still carries a valid count. Exit code 2 arrives as 512 and
    // gives -1, as does output that doesn't start with a number. So "37" with status 256 returns
    // 37.
    return End == Buffer || (Status != 0 && Status != 256) ? -1 : static_cast<long>(v);
}

} // namespace

TEST_F(FramePictures, ButtonsTabsAndDockHeaderInBothThemes) {
    // Without the tool Differing would only return -1, so its absence is caught here with a
    // message that says what to do.
    ASSERT_EQ(std::system("command -v compare >/dev/null 2>&1"), 0) << "ImageMagick is missing: run tools/setup";
    const int PW = 256, PH = 160;
    const int Nearest =
        cRender::GetSamplerStateID(cFilter::Nearest, cAddressMode::Clamp, cAddressMode::Clamp, cAddressMode::Clamp);
    const int Target = cRender::AddRenderTarget(PW, PH, cFormat::Rgba8, Nearest, false, 0);
    ASSERT_GE(Target, 0);
    m_Viewer.m_State.Viewport = cRect(0, 0, PW, PH);
    m_Viewer.Update();
    for (bool Dark : {false, true}) {
        SCOPED_TRACE(Dark ? "dark" : "light");
        // The unary plus turns each lambda into a plain function pointer, which gives both
        // branches of the conditional the same type.
        Frame_Services::IsDark = Dark ? +[] { return true; } : +[] { return false; };
        cRender::PushRenderTarget(&Target, 1, -1, nullptr, false);
        cRender::Clear(true, true, Dark ? cColor(0.15f, 0.15f, 0.15f, 1) : cColor(0.9f, 0.9f, 0.9f, 1), 1.0f);
        cRender::SetDepthState(-1);
        cRender::SetCullMode(cCullMode::None);
        cRender::SetBlendState(
            cRender::GetBlendStateID(cBlendFactor::SrcAlpha, cBlendFactor::InvSrcAlpha, cBlendMode::Add, 15));
        const Rct Whole = {0, 0, 1, 1};
        const uint32_t White = 0xFFFFFFFFu;
        // Rectangles are x, y, width and height. The second one starts at 130 and is 110 wide, so
        // it ends at 240, inside the 256 pixels of the target.
        DrawFrame({8, 8, 110, 26}, -1, Whole, White, -2, 1, 1);
        DrawFrame({130, 8, 110, 26}, -2, Whole, White, -3, 1, 1);
        DrawFrame({8, 44, 70, 22}, -3, Whole, White, -1, 1, 1);
        DrawFrame({82, 44, 70, 22}, -4, Whole, White, -1, 1, 1);
        DrawFrame({156, 44, 70, 22}, -4, Whole, White, -1, 1, 1);
        DrawFrame({8, 36, 240, 8}, -8, Whole, White, -1, 1, 1);
        // This strip covers x 8 to 248 and y 80 to 104. The two 16 x 16 frames after it lie inside
        // that area, so they have to be drawn later to stay visible.
        DrawFrame({8, 80, 240, 24}, -5, Whole, White, -22, 1, 1);
        DrawFrame({206, 84, 16, 16}, -7, Whole, White, -1, 1, 1);
        DrawFrame({226, 84, 16, 16}, -6, Whole, White, -1, 1, 1);
        DrawFrame({8, 110, 240, 40}, -9, Whole, White, -4, 1, 1);
        DrawFrame({12, 118, 100, 20}, -258, Whole, 0xFFFFFFFFu, -1, 1, 1);
        DrawFrame({120, 114, 2, 30}, -256, Whole, 0xFF808080u, -1, 1, 1);
        cRender::PopRenderTarget();
        cImage Out;
        ASSERT_TRUE(cRender::SaveRenderTarget(Target, &Out));
        const std::string Name = std::string("frames_") + (Dark ? "dark" : "light") + ".png";
        const std::string Path = fs::absolute(Name).string();
        ASSERT_TRUE(SaveRgbaImage(Out, Path.c_str()));
        std::printf("frame picture: %s\n", Path.c_str());
        const std::string Reference = pelmtest::SourceDir() + "/tests/app/render/references/" + Name;
        ASSERT_TRUE(fs::exists(Reference)) << "no reference " << Reference << "; review " << Path << " and copy it";
        const long Diff = Differing(Path, Reference);
        // Checked apart from the upper limit, because -1 for a failed comparison would pass as "at
        // most 40".
        EXPECT_GE(Diff, 0);
        // 40 of the 256 * 160 = 40,960 pixels may differ, about 0.1 percent.
        EXPECT_LE(Diff, 40) << Path << " against " << Reference;
    }
}
