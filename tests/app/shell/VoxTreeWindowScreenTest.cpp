// The voxel layer window in the running program (offscreen): a three-level tree with its
// button row in the dark and the light theme, and a row's context menu, checked by size and
// pixel statistics; and the generated layer icon sheets read back by ImageMagick. Each
// screenshot is kept as "VoxTree.<test>.<n>.png" in the folder the tests run from.
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BasicWidgets.h"
#include "comms/core/cIO.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/app/ui/UiTestData.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

class VoxTreeScreen : public InterfaceApp {
protected:
    bool Start() {
        if (!InterfaceApp::Start(1024, 768)) {
            return false;
        }
        pelmtest::CopyUiData();
        PenInterface::NeedRecreate = true;
        App->Step();
        return true;
    }
    void TearDown() override {
        if (BaseWidget::IsLive(VoxelSculptTool::VObjBrowser)) {
            VoxelSculptTool::VObjBrowser->Destroy();
        }
        VoxelSculptTool::vthash = -1;
        VORenderQueue::LastVisTree.Clear();
        RootVTree.ChildObjects.DeleteAll();
        CurVObj = LastUsedVO = nullptr;
        VTree.DeleteAll();
        InterfaceColors::FontColor = SavedFont;
        InterfaceApp::TearDown();
    }
    void Keep() {
        ASSERT_TRUE(App->Shoot());
        const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string Png = OldWork + "/VoxTree." + t->name() + "." + std::to_string(Shots++) + ".png";
        ASSERT_TRUE(App->WritePng(Png)) << Png;
        std::error_code e;
        std::filesystem::copy_file(comms::cIO::ResolveWritePath(Png.c_str(), false).ToCharPtr(), Png,
                                   std::filesystem::copy_options::overwrite_existing, e);
    }
    // Alpha, its child Beta and Beta's child Gamma; Alpha current; the window shown.
    BaseWidget *ShowTree() {
        // Only these layers: a scene the program or an earlier test left goes first.
        VORenderQueue::LastVisTree.Clear();
        RootVTree.ChildObjects.DeleteAll();
        CurVObj = LastUsedVO = nullptr;
        VTree.DeleteAll();
        VoxTreeBranch *a = RootVTree.Add("Alpha", false, &comms::cMat4::Identity);
        VoxTreeBranch *b = a->Add("Beta", false, &comms::cMat4::Identity);
        b->Add("Gamma", false, &comms::cMat4::Identity);
        a->SelectCurrent();
        VoxelSculptTool::vthash = -1;
        m_VoxelSculptTool.ProcessVoxTree();
        BaseWidget *w = VoxelSculptTool::VObjBrowser;
        if (w != nullptr) {
            // The pointer rests on the window, so that it stays open.
            App->MouseMove(int(w->ScreenX) + 150, int(w->ScreenY) + 150);
        }
        App->Steps(3);
        return w;
    }
    static int Luma(uint32_t p) { return (int(p & 0xFF) * 3 + int((p >> 8) & 0xFF) * 6 + int((p >> 16) & 0xFF)) / 10; }
    // The rows of the tree's layers (not the root's), by label.
    static std::vector<FrameWidget *> Rows(BaseWidget *w) {
        std::vector<FrameWidget *> Out;
        std::vector<BaseWidget *> Stack{w};
        while (!Stack.empty()) {
            BaseWidget *x = Stack.back();
            Stack.pop_back();
            auto *f = dynamic_cast<FrameWidget *>(x);
            if (f != nullptr && f->Name.cpchar() != nullptr && std::string(f->Name.cpchar()) == "$Root" &&
                f->Text.Length() > 0 && std::string(f->Text.cpchar()) != "Root" && x->IsVisible()) {
                Out.push_back(f);
            }
            for (int i = x->SubWidgets.Count() - 1; i >= 0; i--) {
                Stack.push_back(x->SubWidgets[i]);
            }
        }
        return Out;
    }
    // Pixels of the rectangle whose brightness is farther than Margin from the median's.
    int Ink(int x0, int y0, int x1, int y1, int Margin) {
        std::vector<int> l;
        for (int y = y0; y < y1; y++) {
            for (int x = x0; x < x1; x++) {
                l.push_back(Luma(App->Pixel(x, y)));
            }
        }
        std::vector<int> s = l;
        std::nth_element(s.begin(), s.begin() + s.size() / 2, s.end());
        const int Median = s[s.size() / 2];
        int n = 0;
        for (int v : l) {
            n += v > Median + Margin || v < Median - Margin;
        }
        return n;
    }
    // The ten button icons of the window's strip: for each, how many of its pixels differ in
    // brightness from the strip's background and the mean brightness of its cell.
    struct Icon {
        int Marked, Mean;
    };
    std::vector<Icon> Icons(BaseWidget *w) {
        std::vector<DrawTexRect *> Found;
        for (int i = 0; i < w->SubWidgets.Count(); i++) {
            BaseWidget *Row = w->SubWidgets[i];
            for (int k = 0; k < Row->SubWidgets.Count() && Found.size() < 10; k++) {
                if (auto *d = dynamic_cast<DrawTexRect *>(Row->SubWidgets[k])) {
                    Found.push_back(d);
                }
            }
        }
        std::vector<Icon> Out;
        if (Found.size() != 10) {
            return Out;
        }
        const int Back = Luma(App->Pixel(int(Found.back()->ScreenX) + 40, int(Found.back()->ScreenY) + 8));
        for (DrawTexRect *d : Found) {
            Icon c{0, 0};
            // The cell, and a margin for the strip's placement one frame apart from the shot.
            for (int y = int(d->ScreenY) - 2; y < int(d->ScreenY) + 18; y++) {
                for (int x = int(d->ScreenX) - 2; x < int(d->ScreenX) + 18; x++) {
                    const int l = Luma(App->Pixel(x, y));
                    c.Marked += l > Back + 3 || l < Back - 3;
                    c.Mean += l;
                }
            }
            c.Mean /= 400;
            Out.push_back(c);
        }
        return Out;
    }
    int Shots = 0;
    uint32_t (*SavedFont)() = InterfaceColors::FontColor;
};

TEST_F(VoxTreeScreen, TheWindowShowsThreeLevelsAndTenButtonsInBothThemes) {
    ASSERT_TRUE(Start());
    BaseWidget *w = ShowTree();
    ASSERT_NE(w, nullptr);
    Keep();
    // The frame of 300 x 300 within its header's borders.
    EXPECT_GE(int(w->Width), 280);
    EXPECT_LE(int(w->Width), 300);
    EXPECT_GE(int(w->Height), 280);
    EXPECT_LE(int(w->Height), 300);
    EXPECT_NEAR(w->ScreenX, 300, 8);
    const std::vector<FrameWidget *> r = Rows(w);
    ASSERT_EQ(r.size(), 3u) << "one row per layer";
    EXPECT_STREQ(r[0]->Text.cpchar(), "Alpha");
    EXPECT_STREQ(r[2]->Text.cpchar(), "Gamma");
    for (FrameWidget *f : r) {
        const int x = int(f->ScreenX), y = int(f->ScreenY);
        EXPECT_GT(Ink(x + 20, y, x + int(f->Width), y + int(f->Height), 40), 20) << f->Text.cpchar() << ": a label";
    }
    EXPECT_LT(r[0]->ScreenY, r[1]->ScreenY);
    EXPECT_LT(r[1]->ScreenY, r[2]->ScreenY);
    // The current row's fill stands out against the others'.
    auto Fill = [this](FrameWidget *f) { return App->Pixel(int(f->ScreenX + f->Width) - 4, int(f->ScreenY) + 2); };
    EXPECT_TRUE(pelmtest::PixelsDiffer(Fill(r[0]), Fill(r[1])));
    EXPECT_FALSE(pelmtest::PixelsDiffer(Fill(r[1]), Fill(r[2])));
    // Dark theme: light text and the light icons; light theme: dark text picks the dark ones
    // (on this dark window they nearly vanish, so only their brightness is compared).
    const std::vector<Icon> Dark = Icons(w);
    InterfaceColors::FontColor = [] { return 0xFF202020u; };
    VoxelSculptTool::vthash = -1;
    m_VoxelSculptTool.ProcessVoxTree();
    w = VoxelSculptTool::VObjBrowser;
    ASSERT_NE(w, nullptr);
    App->Steps(3);
    Keep();
    const std::vector<Icon> Light = Icons(w);
    ASSERT_EQ(Dark.size(), 10u);
    ASSERT_EQ(Light.size(), 10u);
    for (int i = 0; i < 10; i++) {
        EXPECT_GT(Dark[i].Marked, 10) << "icon " << i << " is drawn";
        EXPECT_GT(Dark[i].Mean, Light[i].Mean + 8) << "icon " << i << ": light ink, then dark ink";
    }
}

TEST_F(VoxTreeScreen, ARightClickOnARowOpensItsMenu) {
    ASSERT_TRUE(Start());
    BaseWidget *w = ShowTree();
    ASSERT_NE(w, nullptr);
    const std::vector<FrameWidget *> r = Rows(w);
    ASSERT_EQ(r.size(), 3u);
    BaseWidget *Panel = nullptr;
    for (int i = 0; i < r[1]->SubWidgets.Count(); i++) {
        if (std::string(r[1]->SubWidgets[i]->Name.cpchar()) == "PROPPANEL") {
            Panel = r[1]->SubWidgets[i];
        }
    }
    ASSERT_NE(Panel, nullptr);
    EXPECT_FALSE(Panel->IsVisible());
    const int cx = int(r[1]->ScreenX) + 60, cy = int(r[1]->ScreenY + r[1]->Height / 2);
    App->Click(cx, cy, SDL_BUTTON_RIGHT);
    App->Steps(3);
    Keep();
    ASSERT_TRUE(Panel->IsVisible());
    EXPECT_GT(Panel->Height, 37 * 10) << "38 lines";
    EXPECT_GT(Panel->Width, 100);
    const int x = int(Panel->ScreenX), y = int(Panel->ScreenY);
    EXPECT_GT(Ink(x, y, x + int(Panel->Width), y + int(Panel->Height), 40), 38 * 20) << "the lines' texts";
}

TEST_F(VoxTreeScreen, TheIconSheetsAre32BitTgas) {
    for (const char *Theme : {"dark", "light"}) {
        const std::string Path = std::string(PELM_DATA_OUTPUT_DIR) + "/textures/" + Theme + "/LayersIcons.tga";
        ASSERT_TRUE(std::filesystem::exists(Path)) << Path;
        const std::string Command = "identify -format '%m %w %h %[channels] %z' '" + Path + "'";
        FILE *p = popen(Command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char Line[256] = {};
        const bool Read = std::fgets(Line, sizeof Line, p) != nullptr;
        const int rc = pclose(p);
        ASSERT_TRUE(Read);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(std::string(Line), "TGA 256 16 srgba 8") << "four 8-bit channels, sixteen 16-pixel cells";
    }
}

} // namespace
