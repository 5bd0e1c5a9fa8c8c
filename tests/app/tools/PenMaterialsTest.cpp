// Materials and stencils: the stored form against a golden file that xmllint accepts, the
// display pattern and previews in the running program (offscreen), what survives a
// deactivation, and NaviMTL's cases.
#include "app/tools/PenMaterials.h"

#include "app/pens/TexturePattern.h"
#include "app/reflection/xmlQuote.h"
#include "app/tools/DistortedGrid.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/ui/KeyState.h"
#include "app/ui/WidgetRouting.h"
#include "comms/image/cImage.h"
#include "tests/app/tools/SuiteProgram.h"
#include "tests/app/tools/ToolTestUtil.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/time.h>

namespace fs = std::filesystem;

namespace {

// A w x h picture of one colour word (loader order), written where the pattern loader reads it.
std::string WriteImage(const std::string &Path, int w, int h, uint32_t Word) {
    comms::cImage Image;
    EXPECT_TRUE(CreateRgbaImage(Image, w, h));
    uint32_t *p = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int i = 0; i < w * h; i++) {
        p[i] = Word;
    }
    // The words are filled in loader order, so they are converted in place just before saving; a
    // pattern that loads the file should then see Word again.
    ARGB2RGBA(Image);
    EXPECT_TRUE(SaveRgbaImage(Image, Path.c_str()));
    return Path;
}

// The size identify reads from a picture file, "WxH".
std::string Identify(const std::string &Path) {
    // Error output is discarded, so a missing tool or an unreadable picture yields an empty
    // string, which matches no expected size. The single quotes keep a path with spaces in one
    // piece.
    const std::string Cmd = "identify -format '%wx%h' '" + Path + "' 2>/dev/null";
    FILE *f = popen(Cmd.c_str(), "r");
    if (f == nullptr) {
        return "";
    }
    char Buf[64] = {};
    const size_t n = fread(Buf, 1, sizeof(Buf) - 1, f);
    pclose(f);
    return std::string(Buf, n);
}

// Sets the access and modification times together, in whole seconds since the epoch. A failed
// assertion here leaves only this helper; the calling test carries on.
void SetChangeTime(const std::string &Path, time_t Seconds) {
    struct timeval t[2] = {{Seconds, 0}, {Seconds, 0}};
    ASSERT_EQ(utimes(Path.c_str(), t), 0) << Path;
}

} // namespace

TEST(PenMaterials, StoredFormMatchesTheGoldenFileAndReadsBack) {
    pelmtest::TempDir Dir;
    OnePenStyle m;
    m.TextureNames[1].Assign("textures/Bricks 02.png");
    m.TextureNames[3].Assign("textures/gloss.jpg");
    xmlQuote Root("OnePenStyle");
    m.ToXML(Root);
    const std::string Path = Dir.File("material.xml");
    ASSERT_TRUE(Root.WriteToFile(Path.c_str()));
    const std::string Golden = pelmtest::SourceDir() + "/tests/data/pen/material.xml";
    // With the variable set, the golden file is replaced by this run's output before the
    // comparison, which then compares the output with itself.
    if (std::getenv("PELM_WRITE_GOLDEN") != nullptr) {
        pelmtest::WriteFile(Golden, pelmtest::ReadFile(Path));
    }
    EXPECT_EQ(pelmtest::ReadFile(Path), pelmtest::ReadFile(Golden));
    // xmllint is optional: where the shell does not find it, the syntax check is skipped and the
    // comparison above still counts.
    if (std::system("command -v xmllint >/dev/null") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout '" + Path + "'").c_str()), 0);
    }

    // Channel 2 too: a fresh material starts with it off, and the stored element turns it on.
    m.TextureNames[2].Assign("textures/mask.png");
    xmlQuote All("OnePenStyle");
    m.ToXML(All);
    ASSERT_TRUE(All.WriteToFile(Path.c_str()));
    xmlQuote Back;
    ASSERT_TRUE(Back.ReadFromFile(Path.c_str()));
    OnePenStyle r;
    // Channels 1 and 3 are switched off by hand so that finding them on afterwards can only come
    // from the stored elements. Channel 0 has no texture name and must stay off.
    r.ChannelEnabled[0] = r.ChannelEnabled[1] = r.ChannelEnabled[3] = false;
    EXPECT_FALSE(r.ChannelEnabled[2]);
    r.FromXML(Back);
    const bool Want[4] = {false, true, true, true};
    for (int k = 0; k < 4; k++) {
        EXPECT_STREQ(r.TextureNames[k].cpchar(), m.TextureNames[k].cpchar()) << k;
        EXPECT_EQ(r.ChannelEnabled[k], Want[k]) << k;
        EXPECT_EQ(r.Channels[k], nullptr) << "reading loads nothing";
    }
}

// One program for the suite; the dab colours its frames choose are put back after it ends.
class ActiveMaterials : public tooltest::SuiteProgram {
protected:
    // GoogleTest builds a new fixture object for each test, so this directory is constructed anew
    // for each test too.
    pelmtest::TempDir Dir;
};

TEST_F(ActiveMaterials, ASpecularTextureAloneGivesThePreviewAndTheDisplayPattern) {
    OnePenStyle m;
    m.TextureNames[3].Assign(WriteImage(Dir.File("shine.png"), 16, 8, 0xFF406080u).c_str());
    m.Activate();
    ASSERT_NE(m.Channels[3], nullptr);
    EXPECT_EQ(m.Channels[3]->Width, 16);
    // The shared transform takes over the image's own size, 16 x 8, although channel 3 is the only
    // one with a texture.
    EXPECT_EQ(TransMtl.PatternWidth, 16.0f);
    EXPECT_EQ(TransMtl.PatternHeight, 8.0f);
    EXPECT_NE(m.Channels[3]->TextureID, -1) << "the display pattern gets its texture";
    m.CreatePreview();
    EXPECT_NE(m.PreviewTexture, -1);
    // The preview is 64 wide whatever the source size, here 16, and its file lands beside the
    // image with "_prv.tga" in place of ".png".
    EXPECT_EQ(IRS->GetTextureWidth(m.PreviewTexture), 64);
    EXPECT_TRUE(fs::exists(Dir.File("shine_prv.tga")));
    m.DeActivate();
    EXPECT_EQ(m.Channels[3], nullptr);

    // With no texture named at all, both calls must get through without a pattern and leave the
    // preview id at -1.
    OnePenStyle None;
    None.Activate();
    None.CreatePreview();
    EXPECT_EQ(None.PreviewTexture, -1);
}

TEST_F(ActiveMaterials, APreviewIsRebuiltOnlyWhenTheImageIsNewer) {
    const std::string Image = WriteImage(Dir.File("wood.png"), 32, 20, 0xFF208040u);
    const std::string Preview = Dir.File("wood_prv.tga");
    const struct {
        time_t ImageTime, PreviewTime;
        const char *Size;
        const char *Why;
    } Rows[] = {
        {2000000000, 1000000000, "64x64", "a newer image gets a new preview"},
        {1000000000, 2000000000, "8x8", "an older image reuses the preview file"},
    };
    for (const auto &r : Rows) {
        // An 8 x 8 placeholder takes the preview's place in each round, so the file's size
        // afterwards tells whether it was rebuilt (64x64) or reused (8x8).
        WriteImage(Preview, 8, 8, 0xFF000000u);
        // Times are set after both files are written, since writing would stamp them with the
        // present. The two values lie a billion seconds apart, so coarse file system time stamps
        // cannot blur the order.
        SetChangeTime(Image, r.ImageTime);
        SetChangeTime(Preview, r.PreviewTime);
        const int ID = GetPreviewOfTexture(Image.c_str());
        EXPECT_NE(ID, -1) << r.Why;
        EXPECT_EQ(Identify(Preview), r.Size) << r.Why;
    }
    EXPECT_EQ(GetPreviewOfTexture(Dir.File("none.png").c_str()), -1);
}

TEST_F(ActiveMaterials, DeactivationKeepsTheAdjustmentsAndTheGrid) {
    OnePenStyle m;
    m.TextureNames[1].Assign(WriteImage(Dir.File("colour.png"), 8, 8, 0xFF804020u).c_str());
    m.TextureNames[0].Assign(WriteImage(Dir.File("depth.png"), 4, 4, 0xFF808080u).c_str());
    m.Hue = 30, m.Saturation = 0.5f, m.Value = 0.9f, m.Brightness = 0.1f, m.Contrast = 0.2f, m.Gamma = 1.5f;
    // Grids are never looked into here; the stencil below owns this one at the end.
    DistortedGrid *Grid = new DistortedGrid(2);
    // Static, because the hook is a plain function pointer: only a lambda without captures
    // converts to one, and such a lambda can still reach a static.
    static int Rendered = 0;
    void (*Saved)(DistortedGrid &, TexturePattern &) = RenderWarpGrid;
    RenderWarpGrid = [](DistortedGrid &, TexturePattern &) { Rendered++; };
    // Activate moves the grid from here into the colour pattern and clears this pointer;
    // DeActivate moves it back. Three rounds show that the handover can be repeated without losing
    // the grid.
    m.KeptGrid = Grid;
    for (int Round = 0; Round < 3; Round++) {
        m.Activate();
        ASSERT_NE(m.Channels[1], nullptr);
        EXPECT_EQ(m.Channels[1]->Grid, Grid) << "the colour pattern holds the grid while active";
        EXPECT_EQ(m.KeptGrid, nullptr);
        EXPECT_EQ(m.Channels[1]->Hue, 30.0f);
        EXPECT_EQ(m.Channels[1]->Gamma, 1.5f);
        // Changes the live pattern, not the material: 30 becomes 40, and DeActivate must carry the
        // 40 back into the material. Hue is then reset to 30 so that the next round starts from
        // the value checked above.
        m.Channels[1]->Hue += 10;
        m.DeActivate();
        EXPECT_EQ(m.KeptGrid, Grid);
        EXPECT_EQ(m.Channels[1], nullptr);
        EXPECT_EQ(m.Hue, 40.0f) << "the pattern's hue went back";
        m.Hue = 30;
        EXPECT_EQ(m.Saturation, 0.5f);
        EXPECT_EQ(m.Value, 0.9f);
        EXPECT_EQ(m.Brightness, 0.1f);
        EXPECT_EQ(m.Contrast, 0.2f);
        EXPECT_EQ(m.Gamma, 1.5f);
    }
    // Three rounds times two textured channels, 0 and 1, makes 6 calls.
    EXPECT_EQ(Rendered, 6) << "both channels are rendered through the kept grid";
    // The material lets go of the grid before the stencil receives it, so the two never hold it
    // together. It also makes the next activation run without a grid, through the real render
    // function.
    m.KeptGrid = nullptr;
    RenderWarpGrid = Saved;

    // Without a grid the colour channel's adjustments are applied and uploaded.
    m.Activate();
    ASSERT_NE(m.Channels[1], nullptr);
    EXPECT_NE(m.Channels[1]->AdjustedTexels, nullptr);
    EXPECT_NE(m.Channels[1]->TextureID, -1);
    m.DeActivate();

    TextureMask s;
    s.FileName.Assign(Dir.File("colour.png").c_str());
    s.KeptGrid = Grid;
    RenderWarpGrid = [](DistortedGrid &, TexturePattern &) {};
    s.Activate();
    ASSERT_NE(s.Pattern, nullptr);
    EXPECT_EQ(s.Pattern->Grid, Grid);
    EXPECT_EQ(TransMask.PatternWidth, 8.0f);
    EXPECT_NE(s.Pattern->TextureID, -1);
    // There is no deactivation in between, so the grid sits in the pattern rather than in KeptGrid
    // and has to survive the pattern being activated again.
    s.Activate();
    EXPECT_EQ(s.Pattern->Grid, Grid) << "a second activation keeps the grid";
    s.DeActivate();
    EXPECT_EQ(s.Pattern, nullptr);
    EXPECT_EQ(s.KeptGrid, Grid);
    RenderWarpGrid = Saved;
}

TEST(PenMaterials, NaviMTL) {
    // The three hooks are global function pointers, saved here and put back at the end so that
    // later tests find them unchanged.
    NavyAcceptor *(*Target)() = cTool_Services::TP_Global;
    int (*Mode)() = WidgetRoutingHooks::CurNavyMode;
    int (*Action)() = UiKeyHooks::NaviAction;
    static int g_Action = -1;
    UiKeyHooks::NaviAction = [] { return g_Action; };
    const struct {
        int Action;
        // The rows probe both ends of the accepted range: 9 and 14 fail, 10 and 13 pass.
        bool Want;
    } Rows[] = {{-1, false}, {9, false}, {10, true}, {13, true}, {14, false}};
    for (const auto &r : Rows) {
        g_Action = r.Action;
        EXPECT_EQ(NaviMTL(), r.Want) << r.Action;
    }
    // Back to a value that the rows showed to give false, so that the action alone cannot make the
    // next answer true.
    g_Action = -1;
    cTool_Services::TP_Global = [] { return static_cast<NavyAcceptor *>(&TransMtl); };
    WidgetRoutingHooks::CurNavyMode = [] { return 1; };
    EXPECT_FALSE(NaviMTL()) << "steering needs the left button down";
    cTool_Services::TP_Global = Target;
    WidgetRoutingHooks::CurNavyMode = Mode;
    UiKeyHooks::NaviAction = Action;
}
