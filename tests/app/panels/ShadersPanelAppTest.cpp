// The shaders window in the running program: the voxel tool's pop-up lines make it through the
// panels' hook, and its grid holds one cell per catalogue entry.
#include "app/MC/render/ShaderLibrary.h"
#include "app/MC/tools/ShadersPanel.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/panels/ToolPanels.h"
#include "app/render/Mesh.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextMenu.h"

#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The interface data with the starter shader library, and the object the previews are rendered on.
void CopyShaderLibrary() {
    pelmtest::CopyUiData();
    std::error_code e;
    const std::string Home = getenv("HOME");
    std::filesystem::create_directories(Home + "/ToolsPresets", e);
    std::filesystem::copy_file(pelmtest::SourceDir() + "/data/ToolsPresets/PreviewObject.obj",
                               Home + "/ToolsPresets/PreviewObject.obj", e);
}

// The panel's cells, in catalogue order.
void PanelCells(BaseWidget *w, std::vector<BaseWidget *> &Out) {
    if (w == nullptr) {
        return;
    }
    if (dynamic_cast<DrawTexRect *>(w) != nullptr) {
        Out.push_back(w);
    }
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        PanelCells(w->SubWidgets[i], Out);
    }
}

class ShadersPanelApp : public ::testing::Test {
protected:
    void SetUp() override { KeptIncremental = VolumeObject::Incremental; }
    void TearDown() override {
        BasicTool::DeactivateAll();
        // The previews' textures and targets belong to the program's context.
        ShPrevList.reset_class(&ShPrevList);
        delete MCVSphere;
        MCVSphere = nullptr;
        ShaderPreviewRT = ShaderPreviewDB = ShaderPreviewDP = -1;
        VoxelSculptTool::ShadersMenu = nullptr;
        VoxelSculptTool::ShadersState = 7;
        VolumeObject::Incremental = KeptIncremental;
    }
    bool KeptIncremental = false;
};

} // namespace

TEST_F(ShadersPanelApp, ThePopupsLinesMakeTheShadersWindowWithOneCellPerEntry) {
    pelmtest::OffscreenApp App(1024, 768, CopyShaderLibrary);
    ASSERT_TRUE(App.IsUp());
    App.Steps(2);
    Panels_InstallHooks();
    BasicTool::ActivateTool("VOX_SCULPT_TOOL");
    // The window menu's "Popups" lines make the window, as opening that menu does.
    {
        TextMenu Popups;
        m_VoxelSculptTool.CreateToolSpecificWindows(&Popups, "Popups");
    }
    BaseWidget *Window = VoxelSculptTool::ShadersMenu;
    ASSERT_NE(Window, nullptr) << "the program makes the shaders window";
    ASSERT_GE(ShPrevList.Count(), 9) << "the default shader and the eight starter shaders";
    EXPECT_EQ(Window->Width, 200.0f);
    std::vector<BaseWidget *> Grid;
    PanelCells(Window, Grid);
    ASSERT_EQ(int(Grid.size()), ShPrevList.Count());
    // Laid out in the inner frame, 2 pixels in from each side.
    const ShaderGridLayout L = ShaderGridFor(Window->Width - 4);
    for (int j = 0; j < int(Grid.size()); j++) {
        EXPECT_EQ(Grid[j]->X, float(L.X(j % L.Columns))) << "cell " << j;
        EXPECT_EQ(Grid[j]->Y, float(j / L.Columns * L.Cell)) << "cell " << j;
    }
    App.Steps(1);
}
