// SDL events pushed under the offscreen driver become the engine's input events, in order.
#include "comms/platform/cInput.h"
#include "comms/main/cMacInput.h"
#include "comms/main/cMacMain.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

using namespace comms;

namespace {

// Builds SDL events by hand, pushes them through SDL's queue, dispatches each polled one and
// compares the engine's event queue with a table of expected rows. The setup comes first because
// the handlers work from shared globals: the window, the table from platform codes to engine
// codes, and the previous modifier bits. A second part calls the keyboard handler directly, and
// the end checks the pressure scale.
struct Expected {
    int Kind, Code;
    bool Down;
    float x, y;
};

SDL_Event Key(Uint32 Type, SDL_Scancode Scancode, Uint16 Mod) {
    SDL_Event e = {};
    e.type = Type;
    e.key.keysym.scancode = Scancode;
    e.key.keysym.mod = Mod;
    return e;
}

} // namespace

TEST(MacInput, PushedEventsBecomeEngineEvents) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window *Wnd = SDL_CreateWindow("", 0, 0, 200, 100, SDL_WINDOW_HIDDEN);
    ASSERT_NE(Wnd, nullptr);
    cMacMain_rWnd = Wnd;
    cMacMain_InstallInput();
    cMacMain_CodesRemap.Clear();
    // 256 slots start at -1, meaning no engine code; the loop below then inverts the
    // engine-to-platform list, so a scancode it doesn't list, such as F13, stays -1.
    cMacMain_CodesRemap.Add(-1, 256);
    cMacMain_Codes.Clear();
    cInput::FillPlatformCodes(&cMacMain_Codes);
    for (int c = 0; c < cMacMain_Codes.Count(); c++) {
        cMacMain_CodesRemap[cMacMain_Codes[c]] = c;
    }
    cInput::FreeEvents();
    // Modifier events come from comparing each event's mod bits with this value, so it must start
    // at zero for the first Command press to count as a change.
    PrevModifiers = 0;

    std::vector<SDL_Event> Script;
    SDL_Event e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.clicks = 2;
    e.button.x = 10, e.button.y = 30;
    Script.push_back(e);
    e.button.button = 8; // beyond the third button: nothing
    Script.push_back(e);
    e = {};
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 11, e.button.y = 31;
    Script.push_back(e);
    e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 20, e.motion.y = 40, e.motion.xrel = 3, e.motion.yrel = 4;
    Script.push_back(e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 0; // a zero delta reads as down
    e.wheel.mouseX = 5, e.wheel.mouseY = 6;
    Script.push_back(e);
    e.wheel.y = 2;
    Script.push_back(e);
    // Only wheel.x tells this event from the first wheel event, whose zero y does count as a step
    // down.
    e.wheel.y = 0, e.wheel.x = 1; // horizontal: nothing
    Script.push_back(e);
    Script.push_back(Key(SDL_KEYDOWN, SDL_SCANCODE_A, 0));
    Script.push_back(Key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, 0));
    Script.push_back(Key(SDL_KEYUP, SDL_SCANCODE_RETURN, 0));
    Script.push_back(Key(SDL_KEYDOWN, SDL_SCANCODE_F13, 0)); // no engine code
    Script.push_back(Key(SDL_KEYDOWN, SDL_SCANCODE_LGUI, KMOD_LGUI));             // Command: Control down
    Script.push_back(Key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LGUI | KMOD_LCTRL)); // Control bit: down again
    Script.push_back(Key(SDL_KEYUP, SDL_SCANCODE_LGUI, KMOD_LCTRL));              // Control still held: down
    SDL_Event Repeat = Key(SDL_KEYDOWN, SDL_SCANCODE_A, 0);
    Repeat.key.repeat = 1; // the system's repeat: nothing
    Script.push_back(Repeat);
    for (SDL_Event &s : Script) {
        ASSERT_EQ(SDL_PushEvent(&s), 1);
    }
    SDL_Event Got;
    // Events SDL queued itself, for instance for the new window, are dispatched here too, and the
    // exact count below requires that they add nothing.
    while (SDL_PollEvent(&Got)) {
        cMacMain_DispatchEvent(Got);
    }

    // Fifteen pushed events give eleven rows, as button 8, the horizontal wheel, F13 and the
    // repeat are dropped. Mouse y is flipped against the window height of 100: 30 becomes 70 and 6
    // becomes 94.
    const Expected Rows[] = {
        {1, cInput::LeftButton, true, 10, 70},   {1, cInput::RightButton, false, 11, 69},
        {2, -1, false, 20, 60},                  {1, cInput::WheelDown, true, 5, 94},
        {1, cInput::WheelUp, true, 5, 94},       {1, cInput::A, true, 0, 0},
        {1, cInput::Enter, true, 0, 0},          {1, cInput::Enter, false, 0, 0},
        {1, cInput::Control, true, 0, 0},        {1, cInput::Control, true, 0, 0},
        {1, cInput::Control, true, 0, 0},
    };
    const cList<cInput::Event *> &Queue = cInput::GetEvents();
    // A fatal check, because the loop indexes Rows by queue position and the lines after it read
    // fixed entries.
    ASSERT_EQ(Queue.Count(), (int)(sizeof Rows / sizeof Rows[0]));
    for (int i = 0; i < Queue.Count(); i++) {
        const cInput::Event &Ev = *Queue[i];
        EXPECT_EQ(Ev.Kind, Rows[i].Kind) << i;
        if (Ev.Kind == 1) {
            EXPECT_EQ(Ev.Code, Rows[i].Code) << i;
            EXPECT_EQ(Ev.Down, Rows[i].Down) << i;
        }
        // Key rows hold x = 0, which means their mouse position is not compared.
        if (Rows[i].x != 0) {
            EXPECT_EQ(Ev.MousePos.x, Rows[i].x) << i;
            EXPECT_EQ(Ev.MousePos.y, Rows[i].y) << i;
        }
    }
    EXPECT_TRUE(Queue[0]->DoubleClick);
    EXPECT_EQ(Queue[2]->MouseDelta.x, 3.0f);
    // The motion's y changes sign along with the position: yrel 4 arrives as -4.
    EXPECT_EQ(Queue[2]->MouseDelta.y, -4.0f);
    EXPECT_EQ(Queue[4]->WheelDelta, 2.0f);
    cInput::FreeEvents();

    // Shift and Option changing together report only Alt.
    PrevModifiers = 0;
    SDL_Event Both = Key(SDL_KEYDOWN, SDL_SCANCODE_LALT, KMOD_LSHIFT | KMOD_LALT);
    cMacMain_KeyboardHandler(Both);
    ASSERT_EQ(cInput::GetEvents().Count(), 1);
    EXPECT_EQ(cInput::GetEvents()[0]->Code, cInput::Alt);
    cInput::FreeEvents();

    EXPECT_EQ(cMacMain_ScalePressure(65535), 650);
    // On a straight scale 100 * 650 / 65535 is about 0.99, so the expected 0 shows that the
    // fraction is cut off, not rounded.
    EXPECT_EQ(cMacMain_ScalePressure(100), 0);

    // Cleared before the window is destroyed, so the global never points at a dead window.
    cMacMain_rWnd = nullptr;
    SDL_DestroyWindow(Wnd);
    SDL_Quit();
}
