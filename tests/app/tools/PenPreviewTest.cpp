// Flat previews of image pens in the running program (offscreen): at most three are rendered
// in one frame, each is cached on disk as a 64 x 64 DDS that other programs open, and a cache
// older than its pen image is rendered again.
#include "app/tools/BasicPenShape.h"
#include "app/tools/MultiChannelPattern.h"

#include "comms/core/cIO.h"

#include "tests/app/ui/UiTestData.h"
#include "tests/app/tools/ToolTestUtil.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class PenPreview : public ::testing::Test {
protected:
    void SetUp() override {
        App = std::make_unique<pelmtest::OffscreenApp>(800, 600, pelmtest::CopyUiData);
        ASSERT_TRUE(App->IsUp());
        App->Steps(2);
        Dir = fs::temp_directory_path() / ("pen_preview_" + std::to_string(getpid()));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override {
        App.reset();
        fs::remove_all(Dir);
    }
    // A 16 x 16 image pen with a ring of its own radius, saved as ".mclp".
    std::string MakePenImage(int k) {
        MCLPattern p;
        EXPECT_TRUE(p.CreateEmpty(16, 16));
        for (int i = 0; i < 256; i++) {
            const int dx = i % 16 - 8, dy = i / 16 - 8;
            const bool On = dx * dx + dy * dy <= (3 + k) * (3 + k);
            p.Texels[i] = {On ? 0xFFFFFFFFu : 0u, On ? 0.5f : 0.0f, 0.0f, 0.0f};
        }
        const std::string Path = (Dir / ("pen" + std::to_string(k) + ".mclp")).string();
        EXPECT_TRUE(p.SaveToFile(Path.c_str()));
        return Path;
    }
    // The cache name is relative to the user's folder.
    static std::string OnDisk(PatternPen &Pen) {
        return comms::cIO::ResolveWritePath(Pen.PreviewCacheName().c_str(), false).ToCharPtr();
    }
    static void Load(PatternPen &Pen, const std::string &Path) { ASSERT_TRUE(Pen.Pattern.ReadFromFile(Path.c_str())); }
    tooltest::DabColourGuard Colours;
    std::unique_ptr<pelmtest::OffscreenApp> App;
    fs::path Dir;
};

TEST_F(PenPreview, ThreeRenderedAFrameCachedAsDdsAndRenderedAgainWhenStale) {
    std::string Paths[4];
    PatternPen Pens[4];
    for (int k = 0; k < 4; k++) {
        Paths[k] = MakePenImage(k);
        Load(Pens[k], Paths[k]);
        fs::remove(OnDisk(Pens[k]));
    }
    // One frame: the fourth is refused and comes in the next frame.
    for (int k = 0; k < 3; k++) {
        EXPECT_NE(Pens[k].GetPreviewTextureBW(), -1) << k;
    }
    EXPECT_EQ(Pens[3].GetPreviewTextureBW(), -1);
    App->Step();
    EXPECT_NE(Pens[3].GetPreviewTextureBW(), -1);

    const bool HaveOiio = std::system("command -v oiiotool >/dev/null") == 0;
    for (int k = 0; k < 4; k++) {
        const std::string Cache = OnDisk(Pens[k]);
        ASSERT_TRUE(fs::exists(Cache)) << Cache;
        if (HaveOiio) {
            bool Ok = false;
            const std::string Info = pelmtest::CommandOutput("oiiotool --info '" + Cache + "' 2>&1", &Ok);
            EXPECT_TRUE(Ok) << Info;
            EXPECT_NE(Info.find("64 x   64"), std::string::npos) << Info;
        }
    }

    // A fresh cache is read, not rendered; a stale one is rendered and written again.
    App->Step();
    const auto Later = fs::last_write_time(OnDisk(Pens[0])) + std::chrono::seconds(10);
    fs::last_write_time(Paths[0], Later);
    const auto Written = fs::last_write_time(OnDisk(Pens[0]));
    PatternPen Stale, Fresh;
    Load(Stale, Paths[0]);
    Load(Fresh, Paths[1]);
    ASSERT_EQ(ntot, 0);
    EXPECT_NE(Fresh.GetPreviewTextureBW(), -1);
    EXPECT_EQ(ntot, 0) << "a fresh cache is not rendered";
    EXPECT_NE(Stale.GetPreviewTextureBW(), -1);
    EXPECT_EQ(ntot, 1) << "a stale cache is rendered again";
    EXPECT_GT(fs::last_write_time(OnDisk(Stale)), Written) << "and written again";
}

} // namespace
