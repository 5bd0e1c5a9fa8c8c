// The whole program with the shell's frame: the title read back through SDL, the viewport's
// grey before any interface exists, and a drag over the viewport reaching the tool.
#include "app/paintmesh/PolyMesh.h"
#include "app/shell/PenInterface.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/main/cMacMain.h"

#include "tests/app/shell/ShellRecorder.h"

#include <SDL.h>

#include <string>
#include <vector>

using namespace shelltest;

namespace {

using Program = ShellApp;

TEST_F(Program, TitleAfterFiveFrames) {
    ASSERT_TRUE(Start());
    App->Steps(5);
    EXPECT_STREQ(SDL_GetWindowTitle(cMacMain_rWnd), "PELMORA 3.0 (GL)");
}

TEST_F(Program, TheViewportKeepsItsGreyWithoutAnInterface) {
    MakeRoot = false;
    ASSERT_TRUE(Start());
    App->Steps(3);
    ASSERT_TRUE(App->Shoot());
    const int w = App->Width(), h = App->Height();
    const int Points[][2] = {{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, h / 2}};
    for (const auto &p : Points) {
        App->ExpectPixel(p[0], p[1], 0xFFA1A1A1u, 2, "the frame's grey");
    }
}

TEST_F(Program, ADragOverTheViewportReachesTheTool) {
    ASSERT_TRUE(Start());
    ActivateTool();
    App->MouseMove(100, 100);
    App->MouseDown(100, 100);
    App->Step();
    for (int i = 1; i <= 3; i++) {
        App->MouseMove(100 + 10 * i, 100 + 5 * i);
        App->Step();
    }
    App->MouseUp(130, 115);
    App->Step();
    std::vector<std::string> Tool;
    for (const std::string &e : Log) {
        if (e.rfind("tool:", 0) == 0) {
            Tool.push_back(e);
        }
    }
    const std::vector<std::string> Want = {"tool:MMove",  "tool:LMB_Down", "tool:MMove",
                                           "tool:MMove", "tool:MMove",    "tool:LMB_Up"};
    EXPECT_EQ(Tool, Want);
}

// The camera kind follows the shell's flag; the next program starts as its viewer does, in
// perspective, whatever the last one ended with.
TEST_F(Program, TheCameraKindFollowsTheFlagAndARestartBeginsInPerspective) {
    ASSERT_TRUE(Start());
    PenInterface::isOrthoCamera = true;
    App->Step();
    ASSERT_NE(comms::cRender::s_Viewer, nullptr);
    EXPECT_TRUE(comms::cRender::s_Viewer->m_State.IsOrtho);
    App.reset();
    App = std::make_unique<pelmtest::OffscreenApp>(320, 240);
    ASSERT_TRUE(App->IsUp());
    App->Steps(2);
    EXPECT_FALSE(comms::cRender::s_Viewer->m_State.IsOrtho);
    EXPECT_FALSE(PenInterface::isOrthoCamera);
}

// Every frame picks under the cursor; over a scene without faces the pick tree is empty and
// the pick finds nothing, however long the cursor stays.
TEST_F(Program, TheCursorOverAnEmptySceneFindsNoSurface) {
    ASSERT_TRUE(Start());
    for (int i = 0; i < 4; i++) {
        App->MouseMove(150 + 5 * i, 110 + 3 * i);
        App->Step(1.0);
        EXPECT_FALSE(PMS.LastPick.Hit) << "frame " << i;
    }
}

} // namespace
