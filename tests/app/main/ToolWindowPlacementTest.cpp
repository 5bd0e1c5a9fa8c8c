// The tool parameter window, as a tool opens it in the shipped program: wholly on the screen
// and below the page tabs, at the smallest screens the program is made for and a larger one.
#include "app/Main.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/CommandLine.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/DockSpace.h"
#include "app/ui/UniText.h"
#include "comms/core/cHookRegistry.h"

#include "tests/app/main/ShippedScene.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The program as main starts it, at one screen size; everything it leaves in the process goes
// with it.
struct PlacementProgram {
    std::unique_ptr<pelmtest::OffscreenApp> App;
    int KeptPage = BasicTool::CurrentPage;
    PlacementProgram(int W, int H) {
        ForgetSafeUserFolders();
        ParseCommandLine_Restart();
        cMain_InstallProgramHooks();
        App = std::make_unique<pelmtest::OffscreenApp>(W, H, pelmtest::CopyProgramFolders);
        if (!App->IsUp()) {
            return;
        }
        AppOptions::Autosave = false;
        ResetGlyphPages();
        EnableUnicode = 0;
        InitUniTbl();
        PenInterface::NeedRecreate = true;
        App->Steps(3);
    }
    ~PlacementProgram() {
        if (App->IsUp()) {
            BasicTool::DeactivateAll();
            App->Steps(2);
        }
        App.reset();
        pelmtest::ForgetProgram();
        BasicTool::CurrentPage = KeptPage;
    }
};

} // namespace

TEST(ToolWindowPlacement, TheParameterWindowOpensOnScreenBelowThePageTabs) {
    const bool KeptAutosave = AppOptions::Autosave;
    struct Size {
        int W, H;
    };
    for (const Size s : {Size{1024, 768}, Size{1280, 720}, Size{1600, 900}}) {
        SCOPED_TRACE(std::to_string(s.W) + " x " + std::to_string(s.H));
        PlacementProgram P(s.W, s.H);
        ASSERT_TRUE(P.App->IsUp());
        const DockSpace *E = DockSpace::EmptyDock;
        ASSERT_TRUE(BaseWidget::IsLive(E)) << "the work area under the page tabs";
        // The tabs are one row of 18 pixels at the top of the work area.
        const float TabsBottom = E->ScreenY + 18;
        BaseWidget *Window = PenInterface::AddToolClassPanel("TOOL_PARAM0", BasicTool::ActiveTool());
        ASSERT_NE(Window, nullptr);
        P.App->Steps(2);
        const BaseWidget *Frame = Window->GetParentWidget();
        ASSERT_NE(dynamic_cast<const DockableHeader *>(Frame), nullptr) << "a floating header";
        EXPECT_GE(Frame->ScreenY, TabsBottom) << "over the page tabs";
        EXPECT_GE(Frame->ScreenX, 0.0f);
        EXPECT_LE(Frame->ScreenX + Frame->Width, float(s.W));
        EXPECT_LE(Frame->ScreenY + Frame->Height, float(s.H));
        PenInterface::DestroyToolParam();
    }
    AppOptions::Autosave = KeptAutosave;
}
