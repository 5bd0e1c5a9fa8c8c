// The shaders window in the running program's voxel room (offscreen, 1024 x 768): the cell of
// the current object's shader is outlined in the font colour and no other is, and a click on
// another cell moves the outline and gives the ball another look. The pictures are kept as
// "ShadersScreen.<n>.png" beside the test binary.
#include "app/MC/render/ShaderLibrary.h"
#include "app/MC/tools/ShadersPanel.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxToolAppServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/render/Mesh.h"
#include "app/shell/PenInterface.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextMenu.h"
#include "comms/core/cIO.h"

#include "tests/app/shell/InterfaceFixture.h"
#include "tests/app/ui/UiTestData.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

namespace fs = std::filesystem;

class ShadersScreen : public InterfaceApp {
protected:
    void TearDown() override {
        cVoxToolApp_Services::CreateShadersPanel = KeptPanel;
        if (BaseWidget::IsLive(VoxelSculptTool::ShadersMenu)) {
            VoxelSculptTool::ShadersMenu->Destroy();
        }
        VoxelSculptTool::ShadersMenu = nullptr;
        BasicTool::DeactivateAll();
        // The previews' textures and targets belong to the program's context.
        ShPrevList.reset_class(&ShPrevList);
        delete MCVSphere;
        MCVSphere = nullptr;
        ShaderPreviewRT = ShaderPreviewDB = ShaderPreviewDP = -1;
        VoxelSculptTool::ShadersState = 7;
        VORenderQueue::LastVisTree.Clear();
        RootVTree.ChildObjects.DeleteAll();
        CurVObj = LastUsedVO = nullptr;
        VTree.DeleteAll();
        PenInterface::CloseThumbnails();
        InterfaceApp::TearDown();
    }
    void Keep() {
        ASSERT_TRUE(App->Shoot());
        const std::string Png = OldWork + "/ShadersScreen." + std::to_string(Shots++) + ".png";
        std::error_code e;
        if (App->WritePng(Png)) {
            fs::copy_file(comms::cIO::ResolveWritePath(Png.c_str(), false).ToCharPtr(), Png,
                          fs::copy_options::overwrite_existing, e);
        }
    }
    static void Cells(BaseWidget *w, std::vector<BaseWidget *> &Out) {
        if (w == nullptr) {
            return;
        }
        // A cell's hint names its large preview.
        if (dynamic_cast<DrawTexRect *>(w) != nullptr && w->Hint.cpchar() != nullptr &&
            std::string(w->Hint.cpchar()).rfind("@@@SHD", 0) == 0) {
            Out.push_back(w);
        }
        for (int i = 0; i < w->SubWidgets.Count(); i++) {
            Cells(w->SubWidgets[i], Out);
        }
    }
    int Shots = 0;
    BaseWidget *(*KeptPanel)() = cVoxToolApp_Services::CreateShadersPanel;
};

TEST_F(ShadersScreen, TheCurrentShadersCellIsOutlinedAndAClickMovesItAndChangesTheBall) {
    ASSERT_TRUE(StartWithVoxels(1024, 768));
    // The object the previews are rendered on.
    std::error_code e;
    const std::string Home = std::getenv("HOME");
    fs::create_directories(Home + "/ToolsPresets", e);
    fs::copy_file(pelmtest::SourceDir() + "/data/ToolsPresets/PreviewObject.obj",
                  Home + "/ToolsPresets/PreviewObject.obj", e);
    PenInterface::NeedRecreate = true;
    App->Steps(2);
    // The start screen's radius-40 ball: the voxel room with one object.
    ASSERT_TRUE(PenInterface::instance()->SelectThumbnail(203));
    App->MouseMove(20, 700);
    App->Steps(6);
    ASSERT_STREQ(BasicTool::ActiveTool()->Name.cpchar(), "VOX_SCULPT_TOOL");
    ASSERT_NE(CurVObj, nullptr);
    // The window floats over the right of the viewport rather than joining its dock.
    cVoxToolApp_Services::CreateShadersPanel = [] {
        return PenInterface::CreatePopUpWindow("Shaders", "Shaders", Rct{700, 120, 240, 300}, true, 40, 3000, 50,
                                               3000, false, false, false);
    };
    {
        TextMenu Popups;
        m_VoxelSculptTool.CreateToolSpecificWindows(&Popups, "Popups");
    }
    BaseWidget *Window = VoxelSculptTool::ShadersMenu;
    ASSERT_NE(Window, nullptr);
    std::vector<BaseWidget *> Grid;
    Cells(Window, Grid);
    ASSERT_EQ(int(Grid.size()), ShPrevList.Count());
    ASSERT_GE(Grid.size(), 2u);
    // The pointer rests on the window, which a pop-up needs to stay open.
    App->MouseMove(int(Grid.back()->ScreenX + Grid.back()->Width / 2), int(Grid.back()->ScreenY + Grid.back()->Height + 8));
    App->Steps(4);
    Keep();
    // The font colour as the screenshot's bytes R, G, B, A from the low byte up.
    const uint32_t Font = InterfaceColors::FontColor(), Ink = 0xFF000000u | (Font & 0xFFu) << 16 | (Font & 0xFF00u) |
                                                               (Font >> 16 & 0xFFu);
    auto Near = [](uint32_t a, uint32_t b) {
        for (int c = 0; c < 24; c += 8) {
            if (std::abs(int(a >> c & 255) - int(b >> c & 255)) > 2) {
                return false;
            }
        }
        return true;
    };
    // Of each cell's border pixels, inset by Inset, the share in the font colour; the corners
    // are left out (the line loop's closing corner stays unlit).
    auto Outlines = [&](int Inset) {
        std::vector<double> Share;
        for (BaseWidget *c : Grid) {
            const int x0 = int(c->ScreenX) + Inset, y0 = int(c->ScreenY) + Inset;
            const int x1 = int(c->ScreenX + c->Width) - 1 - Inset, y1 = int(c->ScreenY + c->Height) - 1 - Inset;
            int n = 0, Inked = 0;
            for (int x = x0 + 1; x < x1; x++) {
                Inked += Near(App->Pixel(x, y0), Ink) + Near(App->Pixel(x, y1), Ink);
                n += 2;
            }
            for (int y = y0 + 1; y < y1; y++) {
                Inked += Near(App->Pixel(x0, y), Ink) + Near(App->Pixel(x1, y), Ink);
                n += 2;
            }
            Share.push_back(double(Inked) / n);
        }
        return Share;
    };
    auto Outlined = [&](int Expected) {
        const std::vector<double> Border = Outlines(0), Inside = Outlines(1);
        for (int j = 0; j < int(Border.size()); j++) {
            if (j == Expected) {
                EXPECT_EQ(Border[size_t(j)], 1.0) << "the current shader's cell " << j;
                EXPECT_LT(Inside[size_t(j)], 0.5) << "one pixel wide, cell " << j;
            } else {
                EXPECT_LT(Border[size_t(j)], 0.5) << "cell " << j;
            }
        }
    };
    // The ball's pixels about the viewport's centre (the window's), less those of the layer window.
    auto Ball = [&] {
        const BaseWidget *Tree = BaseWidget::IsLive(VoxelSculptTool::VObjBrowser) ? VoxelSculptTool::VObjBrowser : nullptr;
        std::vector<uint32_t> Out;
        for (int y = App->Height() / 2 - 45; y < App->Height() / 2 + 45; y++) {
            for (int x = App->Width() / 2 - 45; x < App->Width() / 2 + 45; x++) {
                const bool Under = Tree != nullptr && x >= Tree->ScreenX - 1 && x <= Tree->ScreenX + Tree->Width &&
                                   y >= Tree->ScreenY - 20 && y <= Tree->ScreenY + Tree->Height;
                Out.push_back(Under ? 0 : App->Pixel(x, y));
            }
        }
        return Out;
    };
    auto Changed = [&](const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i++) {
            n += !Near(a[i], b[i]);
        }
        return n;
    };
    // A new object has the default shader, which is no catalogue entry.
    Outlined(-1);
    std::vector<uint32_t> Before = Ball();
    for (int Pick : {1, 4}) {
        SCOPED_TRACE(Pick);
        App->Click(int(Grid[size_t(Pick)]->ScreenX + Grid[size_t(Pick)]->Width / 2),
                   int(Grid[size_t(Pick)]->ScreenY + Grid[size_t(Pick)]->Height / 2));
        App->Steps(4);
        Keep();
        EXPECT_STREQ(CurVObj->Shader.ShaderName.cpchar(), ShPrevList[Pick]->ShaderName.cpchar());
        Outlined(Pick);
        const std::vector<uint32_t> Now = Ball();
        EXPECT_GT(Changed(Before, Now), 500) << "the ball looks otherwise";
        Before = Now;
    }
}

} // namespace
