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
    void SetUp() override {
        // The data goes in before the start: the batcher looks its shaders up once per start.
        App = std::make_unique<pelmtest::OffscreenApp>(800, 600, pelmtest::CopyUiData);
        ASSERT_TRUE(App->IsUp());
        pelmtest::CopyUiData();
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
    std::unique_ptr<pelmtest::PushedButtons> Buttons;
    DockSpace *(*SavedDock)() = nullptr;
};

} // namespace uiscreen
