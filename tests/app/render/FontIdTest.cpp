// The adapter's font: "Calibri 11" from the generated fonts, looked up once per backend start.
#include "app/render/IRenderSystem.h"
#include "comms/image/cImageCodecs.h"
#include "comms/render/cRender.h"
#include "tests/comms/render/GLWindow.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class AdapterFont : public rendertest::GLWindow {
protected:
    void SetUp() override {
        GLWindow::SetUp();
        // The static's initialiser registers the codecs once per process, however many tests use
        // this fixture; the comma expression only supplies the bool.
        static const bool Registered = (comms::RegisterImageCodecs(), true);
        (void)Registered;
    }
};

} // namespace

TEST_F(AdapterFont, CalibriElevenIsKept) {
    const fs::path Fonts = fs::path(rendertest::DataDir()) / "Fonts";
    std::error_code e;
    fs::create_directories(Fonts, e);
    // Both files are replaced on each run, and the error-code overload lets a failed copy be
    // reported with its file name instead of an exception.
    for (const char *f : {"Calibri 11.ff", "Calibri 11.tga"}) {
        fs::copy_file(fs::path(PELM_FONTS_DIR) / f, Fonts / f, fs::copy_options::overwrite_existing, e);
        ASSERT_FALSE(e) << f << ": " << e.message();
    }
    const int ID = GetFID();
    ASSERT_GE(ID, 0) << comms::cLog::GetLog();
    // The name is asked in lower case although the files are called Calibri 11, so the lookup has
    // to find the font regardless of case.
    EXPECT_EQ(ID, comms::cRender::GetFontID("calibri 11"));
    ASSERT_NE(comms::cRender::GetFont(ID), nullptr);
    EXPECT_EQ(GetFID(), ID);
}
