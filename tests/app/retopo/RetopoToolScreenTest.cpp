// The retopology tool in the running program (offscreen): in the quad mode its options bar
// shows the quad controls, and its "Retopo" menu opens from the menu bar; both checked by
// pixel statistics against the viewport's background.
#include "app/retopo/RetopoTool.h"
#include "app/shell/PenInterface.h"
#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/DockSpace.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"
#include "comms/core/cIO.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The share of pixels in the rectangle that differ from Reference.
double Differing(const pelmtest::OffscreenApp &App, int x0, int y0, int x1, int y1, uint32_t Reference) {
    int n = 0, All = 0;
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            n += pelmtest::PixelsDiffer(App.Pixel(x, y), Reference) ? 1 : 0;
            All++;
        }
    }
    return All > 0 ? double(n) / All : 0.0;
}

// Distinct colours along a row: text and controls make many, a flat bar few.
int Colours(const pelmtest::OffscreenApp &App, int x0, int x1, int y) {
    uint32_t Last = 0;
    int n = 0;
    for (int x = x0; x < x1; x++) {
        const uint32_t p = App.Pixel(x, y);
        n += p != Last ? 1 : 0;
        Last = p;
    }
    return n;
}

TextWidget *RetopoHeader() {
    BaseWidget *Bar = PenInterface::TopMenuPanel;
    const char *Text = TextManager::GetText("Retopo");
    for (int i = 0; Bar != nullptr && i < Bar->SubWidgets.Count(); i++) {
        auto *t = dynamic_cast<TextWidget *>(Bar->SubWidgets[i]);
        if (t != nullptr && !t->IsDead() && t->Text.cpchar() != nullptr && std::strcmp(t->Text.cpchar(), Text) == 0) {
            return t;
        }
    }
    return nullptr;
}

} // namespace

// The tool, the tools page and the UV tools' fallbacks outlive the program: each test of the
// binary finds them as they were.
class RetopoToolScreen : public ::testing::Test {
protected:
    void SetUp() override {
        KeptInterface = ShellSteps::CreatePenInterface;
        KeptPage = BasicTool::CurrentPage;
        KeptLast = UV_map_Tool::LastActive, KeptRetopo = UV_map_Tool::RetopoInstance;
        // The whole interface, as the program's main builds it.
        ShellSteps::CreatePenInterface = PenInterface::CreatePenInterface;
    }
    void TearDown() override {
        m_RetopoTool.Activated = false;
        m_RetopoTool.OnClear();
        ShellSteps::CreatePenInterface = KeptInterface;
        BasicTool::CurrentPage = KeptPage;
        UV_map_Tool::LastActive = KeptLast, UV_map_Tool::RetopoInstance = KeptRetopo;
    }
    void (*KeptInterface)() = nullptr;
    int KeptPage = 0;
    UV_map_Tool *KeptLast = nullptr, *KeptRetopo = nullptr;
};

TEST_F(RetopoToolScreen, QuadModeShowsItsOptionsBarAndTheRetopoMenuOpens) {
    pelmtest::OffscreenApp App(1024, 768, pelmtest::CopyUiData);
    ASSERT_TRUE(App.IsUp());
    // The glyph pages load once the renderer runs: the interface is built again with its
    // texts measured.
    pelmtest::CopyUiData();
    PenInterface::NeedRecreate = true;
    App.Steps(2);
    // A retopology mesh makes the scene count as not new, so the tool's menu is on the bar.
    retopotest::Load(m_RetopoTool.Mesh, retopotest::Grid(2, 2, 1.0f));
    BasicTool::ActivateTool("RetopoTool");
    ASSERT_TRUE(m_RetopoTool.IsActive());
    m_RetopoTool.UV_WorkMode = 4;
    // As switching tools in the tools panel does: the bar gets the tool's menu.
    PenInterface::CreateTopMenu();
    App.Steps(4);
    ASSERT_TRUE(m_RetopoTool.IsActive());
    ASSERT_NE(PenInterface::Toolset, nullptr);
    int Live = 0;
    for (int i = 0; i < PenInterface::Toolset->SubWidgets.Count(); i++) {
        Live += PenInterface::Toolset->SubWidgets[i] != nullptr && !PenInterface::Toolset->SubWidgets[i]->IsDead();
    }
    EXPECT_GE(Live, 8) << "snapping, sliders and the quad controls";
    TextWidget *Header = RetopoHeader();
    ASSERT_NE(Header, nullptr);
    const int hx = int(Header->ScreenX), hy = int(Header->ScreenY);
    App.Click(hx + int(Header->Width) / 2, hy + int(Header->Height) / 2);
    App.Steps(3);
    ASSERT_TRUE(App.Shoot());
    // Kept beside the tests for a look; the write lands in the program's write folder.
    const std::string Png = std::filesystem::current_path().string() + "/RetopoToolScreen.QuadMode.png";
    if (App.WritePng(Png)) {
        std::error_code e;
        std::filesystem::copy_file(comms::cIO::ResolveWritePath(Png.c_str(), false).ToCharPtr(), Png,
                                   std::filesystem::copy_options::overwrite_existing, e);
    }

    const uint32_t Viewport = App.Pixel(App.Width() / 2, App.Height() - 40);
    // The options bar across its controls: the bar itself is clear, its controls cover more
    // than half of it, with labels and values.
    const BaseWidget &Bar = *PenInterface::Toolset;
    const int bx = int(Bar.ScreenX), by = int(Bar.ScreenY);
    const int bw = PenInterface::GetToolsetWidth();
    EXPECT_GT(bw, 500) << "snapping, extrusion, view bias and the quad controls";
    EXPECT_GT(Differing(App, bx, by, bx + bw, by + PenInterface::ToolsetHeight, Viewport), 0.5);
    EXPECT_GT(Colours(App, bx, bx + bw, by + PenInterface::ToolsetHeight / 2), 60) << "labels and controls";
    // The open menu: its frame under the header covers the viewport, and its rows of text
    // cross many colours.
    const TextMenu *Menu = nullptr;
    for (int i = 0; i < Header->SubWidgets.Count() && Menu == nullptr; i++) {
        Menu = dynamic_cast<const TextMenu *>(Header->SubWidgets[i]);
    }
    ASSERT_NE(Menu, nullptr);
    ASSERT_NE(Menu->Frame, nullptr);
    const BaseWidget &F = *Menu->Frame;
    ASSERT_TRUE(F.IsVisible()) << "the click opened the menu";
    const int fx = int(F.ScreenX), fy = int(F.ScreenY), fw = int(F.Width), fh = int(F.Height);
    EXPECT_GE(fy, hy + int(Header->Height) - 2) << "below its header";
    EXPECT_GT(fh, 30 * 15) << "thirty lines and the separators";
    EXPECT_GT(Differing(App, fx + 2, fy + 2, fx + fw - 2, fy + fh - 2, Viewport), 0.95);
    int Texty = 0;
    for (int y = fy; y < fy + fh; y += 2) {
        Texty += Colours(App, fx, fx + fw, y) > 10 ? 1 : 0;
    }
    EXPECT_GT(Texty, 60) << "rows crossing the menu's texts";
    // Its mesh and windows go with the scene while the program still runs, and the whole
    // interface with its roots, which the next program would otherwise keep.
    BasicTool::CurrentPage = KeptPage;
    BasicTool::DeactivateAll();
    m_RetopoTool.OnClear();
    for (int i = 0; i < Widgets::ActiveWidgets.Count(); i++) {
        if (BaseWidget *Top = Widgets::ActiveWidgets[i]) {
            Top->Destroy();
        }
    }
    App.Steps(2);
}

namespace {

int g_PreviewPresses = 0;
bool CountPreviewPress() {
    g_PreviewPresses++;
    return false;
}

// The window's rectangle on screen, its caption strip and a dock header's frame included.
Rct OnScreen(BaseWidget *w) {
    if (BaseWidget *p = w->GetParentWidget(); p != nullptr && dynamic_cast<DockableHeader *>(p) != nullptr) {
        w = p;
    }
    return Rct{w->ScreenX, w->ScreenY - 18, w->Width, w->Height + 18};
}

bool Meet(const Rct &a, const Rct &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

} // namespace

// In the retopology tool's UV modes the UV preview and the layers window are both open: they
// lie apart on the screen, and a press on the preview's right part reaches the preview.
TEST_F(RetopoToolScreen, LayersWindowLeavesTheUvPreviewClear) {
    for (const auto &[W, H] : {std::pair{1280, 720}, std::pair{1600, 900}}) {
        SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
        pelmtest::OffscreenApp App(W, H, pelmtest::CopyUiData);
        ASSERT_TRUE(App.IsUp());
        pelmtest::CopyUiData();
        PenInterface::NeedRecreate = true;
        App.Steps(2);
        retopotest::Load(m_RetopoTool.Mesh, retopotest::Grid(2, 2, 1.0f));
        BasicTool::ActivateTool("RetopoTool");
        ASSERT_TRUE(m_RetopoTool.IsActive());
        m_RetopoTool.UV_WorkMode = 1;
        App.Steps(4);
        BaseWidget *Preview = m_RetopoTool.UVPreviewWindow, *Layers = m_RetopoTool.LayersWindow;
        ASSERT_NE(Preview, nullptr);
        ASSERT_NE(Layers, nullptr);
        ASSERT_TRUE(Preview->IsVisible());
        const Rct p = OnScreen(Preview), l = OnScreen(Layers);
        EXPECT_FALSE(Meet(p, l));
        EXPECT_GE(l.x, 0.0f);
        EXPECT_GE(l.y, 0.0f);
        EXPECT_LE(l.x + l.w, float(W));
        EXPECT_LE(l.y + l.h, float(H));
        g_PreviewPresses = 0;
        Preview->AddFirstCallback(WM_LeftDown, new wpcallback<BaseWidget>(Preview, &CountPreviewPress), false);
        App.Click(int(Preview->ScreenX + Preview->Width) - 40, int(Preview->ScreenY + Preview->Height / 2));
        App.Steps(2);
        EXPECT_EQ(g_PreviewPresses, 1) << "the press reached the preview";
        BasicTool::CurrentPage = KeptPage;
        BasicTool::DeactivateAll();
        m_RetopoTool.OnClear();
        for (int i = 0; i < Widgets::ActiveWidgets.Count(); i++) {
            if (BaseWidget *Top = Widgets::ActiveWidgets[i]) {
                Top->Destroy();
            }
        }
        App.Steps(2);
    }
}
