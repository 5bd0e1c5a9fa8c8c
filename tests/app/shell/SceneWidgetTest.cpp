// The viewport widget through the real event path: SDL events, the spine, the input queue and
// the engine widget host reach the background tools, the framework's shared steps and the
// active tool in their order per event.
#include "app/shell/SceneWidget.h"
#include "app/tools/GeneralPen.h"
#include "app/ui/BaseWidget.h"

#include "tests/app/shell/ShellRecorder.h"

#include <SDL.h>

#include <string>
#include <vector>

using namespace shelltest;

namespace {

using Viewport = ShellApp;
using Events = std::vector<std::string>;

TEST_F(Viewport, EachEventReachesItsLayersInTheirOrder) {
    ASSERT_TRUE(Start());
    ActivateTool();
    struct Row {
        const char *Event;
        void (*Push)(pelmtest::OffscreenApp &);
        Events Want;
    } Rows[] = {
        {"left down", [](pelmtest::OffscreenApp &a) { a.MouseDown(160, 120, SDL_BUTTON_LEFT); },
         {"sub:LMB_Down", "bt:LMB_Down", "tool:LMB_Down"}},
        {"left up", [](pelmtest::OffscreenApp &a) { a.MouseUp(160, 120, SDL_BUTTON_LEFT); },
         {"sub:LMB_Up", "bt:LMB_Up", "tool:LMB_Up"}},
        {"right down", [](pelmtest::OffscreenApp &a) { a.MouseDown(160, 120, SDL_BUTTON_RIGHT); },
         {"bt:RMB_Down", "sub:RMB_Down", "tool:RMB_Down"}},
        {"right up", [](pelmtest::OffscreenApp &a) { a.MouseUp(160, 120, SDL_BUTTON_RIGHT); },
         {"sub:RMB_Up", "bt:RMB_Up", "tool:RMB_Up"}},
        {"move", [](pelmtest::OffscreenApp &a) { a.MouseMove(170, 125); }, {"bt:MMove", "sub:MMove", "tool:MMove"}},
    };
    for (const Row &r : Rows) {
        // Far apart in time: no press makes a double click with the one before.
        App->Step(1.0);
        Log.clear();
        r.Push(*App);
        App->Step();
        const bool Move = std::string(r.Event) == "move";
        EXPECT_EQ(EventLog(Move), r.Want) << r.Event;
    }
}

// The middle button drags the camera before the viewport sees it: the widget is asked
// directly, as the host would ask it.
TEST_F(Viewport, TheMiddleButtonSkipsTheFramework) {
    ASSERT_TRUE(Start());
    ActivateTool();
    SceneWidget *w = TestObj_SceneWidget();
    ASSERT_NE(w, nullptr);
    App->Step(1.0);
    Log.clear();
    EXPECT_FALSE(w->OnButtonDown(95));
    EXPECT_FALSE(w->OnButtonUp(95));
    EXPECT_EQ(EventLog(), (Events{"sub:MMB_Down", "tool:MMB_Down", "sub:MMB_Up", "tool:MMB_Up"}));
}

TEST_F(Viewport, AConsumingBackgroundToolEndsTheChain) {
    ASSERT_TRUE(Start());
    ActivateTool();
    struct Row {
        const char *Consume;
        int Button;
        bool Down;
        Events Want;
    } Rows[] = {
        {"LMB_Down", SDL_BUTTON_LEFT, true, {"sub:LMB_Down"}},
        {"LMB_Up", SDL_BUTTON_LEFT, false, {"sub:LMB_Up"}},
        {"RMB_Down", SDL_BUTTON_RIGHT, true, {"bt:RMB_Down", "sub:RMB_Down"}},
        {"RMB_Up", SDL_BUTTON_RIGHT, false, {"sub:RMB_Up"}},
    };
    for (const Row &r : Rows) {
        Sub.Consume = r.Consume;
        App->Step(1.0);
        Log.clear();
        r.Down ? App->MouseDown(160, 120, r.Button) : App->MouseUp(160, 120, r.Button);
        App->Step();
        EXPECT_EQ(EventLog(), r.Want) << r.Consume;
    }
    Sub.Consume.clear();
}

TEST_F(Viewport, ADoubleClickSkipsTheBackgroundToolsAndKeepsTheClickPlace) {
    ASSERT_TRUE(Start());
    ActivateTool();
    App->Click(100, 100);
    // A click on the viewport between two polls: its release comes the frame after its press.
    App->Step();
    App->Step();
    const comms::cVec2 First = GeneralPen::LastClickPos;
    Log.clear();
    App->MouseMove(104, 102);
    App->MouseDown(104, 102, SDL_BUTTON_LEFT, 2);
    App->Step();
    EXPECT_EQ(EventLog(), (Events{"bt:DBL", "tool:DBL"}));
    EXPECT_EQ(GeneralPen::LastClickPos.x, First.x);
    EXPECT_EQ(GeneralPen::LastClickPos.y, First.y);
    App->MouseUp(104, 102);
    App->Step();
}

TEST_F(Viewport, ShiftConstraintModeFollowsTheOrderOfShiftAndButton) {
    ASSERT_TRUE(Start());
    ActivateTool();
    App->ReportPushedButtons();
    struct Row {
        const char *Why;
        bool Forces;
        bool ShiftFirst;
        int Want;
    } Rows[] = {
        {"Shift with the button down constrains the stroke", false, false, 1},
        {"Shift before the button asks for smoothing", false, true, -1},
        {"a forcing tool constrains with Shift held first", true, true, 1},
    };
    for (const Row &r : Rows) {
        Tool.Forces = r.Forces;
        GeneralPen::ShiftConstraintMode = 0;
        App->Step(1.0);
        if (r.ShiftFirst) {
            App->KeyDown(SDL_SCANCODE_LSHIFT);
            App->Step();
            App->MouseDown(160, 120);
        } else {
            App->MouseDown(160, 120);
            App->Step();
            App->KeyDown(SDL_SCANCODE_LSHIFT);
        }
        App->Step();
        EXPECT_EQ(GeneralPen::ShiftConstraintMode, r.Want) << r.Why;
        App->MouseUp(160, 120);
        App->KeyUp(SDL_SCANCODE_LSHIFT);
        App->Step();
    }
    Tool.Forces = false;
    GeneralPen::ShiftConstraintMode = 0;
}

TEST_F(Viewport, KeysAreNeverConsumed) {
    ASSERT_TRUE(Start());
    ActivateTool();
    SceneWidget *w = TestObj_SceneWidget();
    ASSERT_NE(w, nullptr);
    // Codes the host gives for keys: Esc, F11, a digit, a letter, Shift; and an unknown one.
    for (int Code : {0, 11, 13, 60, 50, 200}) {
        EXPECT_FALSE(w->OnButtonDown(Code)) << Code;
        EXPECT_FALSE(w->OnButtonUp(Code)) << Code;
    }
}

} // namespace
