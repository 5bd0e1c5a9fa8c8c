// The running program (offscreen, 800 x 600) with one interface root that fills the window,
// driven by SDL events pushed through the real frame; a root dock when a test makes one.
#pragma once

#include "app/ui/DockSpace.h"
#include "app/ui/IntfWidget.h"
#include "app/ui/UiShellHooks.h"

#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace uiscreen {

inline BaseWidget *g_Root = nullptr;
inline DockSpace *g_Dock = nullptr;

class ScreenTest : public ::testing::Test {
protected:
    // A suite whose tests leave nothing in the program but their widgets may keep one program
    // for all its tests (KeepProgram set in its constructor): each test still starts from an
    // empty widget tree with a root of its own.
    static void TearDownTestSuite() { Kept.reset(); }
    void SetUp() override {
        if (Kept != nullptr) {
            // The data and the text tables read by the first test are still there.
            App = std::move(Kept);
            // A second on the clock: nothing an earlier test pressed counts as a double click.
            App->Step(1.0);
        } else {
            // The data goes in before the start: the batcher looks its shaders up once per start.
            App = std::make_unique<pelmtest::OffscreenApp>(800, 600, pelmtest::CopyUiData);
            ASSERT_TRUE(App->IsUp());
            pelmtest::CopyUiData();
        }
        Widgets::RemoveAll();
        Buttons = std::make_unique<pelmtest::PushedButtons>();
        SavedDock = UiShellHooks::RootDock;
        UiShellHooks::RootDock = [] { return g_Dock; };
        g_Root = new BaseWidget;
        g_Root->Width = 800, g_Root->Height = 600;
        Widgets::AddActiveWidget(g_Root);
        RegisterInterfaceWidget();
        App->Steps(2);
    }
    void TearDown() override {
        Widgets::RemoveAll();
        GlobalProcessWidgets();
        UiShellHooks::RootDock = SavedDock;
        Buttons.reset();
        g_Root = nullptr, g_Dock = nullptr;
        if (KeepProgram && App != nullptr && App->IsUp()) {
            Kept = std::move(App);
        }
        App.reset();
    }
    void Shot() { ASSERT_TRUE(App->Shoot()); }
    // A drag with the button held, in Moves moves, each handled in its own frame.
    void Drag(int x0, int y0, int x1, int y1, int Moves = 4) {
        App->MouseMove(x0, y0);
        App->Step();
        App->MouseDown(x0, y0);
        App->Step();
        for (int i = 1; i <= Moves; i++) {
            App->MouseMove(x0 + (x1 - x0) * i / Moves, y0 + (y1 - y0) * i / Moves);
            App->Step();
        }
        App->MouseUp(x1, y1);
        App->Steps(2);
    }
    static bool Differs(uint32_t a, uint32_t b) { return pelmtest::PixelsDiffer(a, b); }

    std::unique_ptr<pelmtest::OffscreenApp> App;
    bool KeepProgram = false;
    static inline std::unique_ptr<pelmtest::OffscreenApp> Kept;
    std::unique_ptr<pelmtest::PushedButtons> Buttons;
    DockSpace *(*SavedDock)() = nullptr;
};

} // namespace uiscreen
