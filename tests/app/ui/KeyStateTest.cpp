// Key codes, names and hotkey labels; sticky Shift driven through the running program.
#include "app/reflection/Enumerator.h"
#include "app/ui/KeyState.h"

#include "comms/platform/cInput.h"
#include "tests/app/ui/UiTestData.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The rows sample both ends of runs that keep the same order on each side: codes 52 to 77 are the
// VK values 0x41 to 0x5A, 25 apart both ways, and codes 78 to 92 are 0x60 to 0x6E.
TEST(KeyState, CodesTranslateBothWays) {
    // Called directly because no program is started here; the lookups below need the table to be
    // filled first.
    InitWinCodes();
    ASSERT_EQ(WinCodes.Count(), 96);
    struct Row {
        int Code, VK;
    } Rows[] = {{0, 27}, {1, 0x70}, {13, 0x30}, {23, 189}, {39, 13}, {47, 16}, {51, 192},
                {52, 0x41}, {77, 0x5A}, {78, 0x60}, {92, 0x6E}, {93, 1}, {94, 2}, {95, 4}};
    for (const Row &r : Rows) {
        EXPECT_EQ(GetVKByCode(r.Code), r.VK) << r.Code;
        EXPECT_EQ(GetCodeByVK(r.VK), r.Code) << r.VK;
    }
    // Codes run from 0 to 95, so 96 is the first one past the end. A missing key answers -1 and
    // not 0, since 0 is the valid code of VK 27.
    EXPECT_EQ(GetVKByCode(96), -1);
    EXPECT_EQ(GetVKByCode(-1), -1);
    EXPECT_EQ(GetCodeByVK(19), -1) << "Pause has no engine key";
    EXPECT_EQ(GetCodeByVK(255), -1);
    EXPECT_EQ(GetCodeByVK(-7), -1) << "hotkeys from option files may be anything";
    EXPECT_EQ(GetCodeByVK(1 << 20), -1);
    // Unlike the lookups, a key that has no code, or a VK out of range, simply counts as not
    // pressed.
    EXPECT_EQ(_KEY(255), 0);
    EXPECT_EQ(_KEY(19), 0);
    EXPECT_EQ(_KEY(-3), 0);
}

TEST(KeyState, NamesBothWays) {
    struct Row {
        int VK;
        const char *Name;
    } Rows[] = {{188, "<"}, {190, ">"}, {191, "?"}, {8, "BACK"}, {164, "LMemu"}, {0x41, "A"}, {13, "ENTER"},
                {1, "LMB"}, {16, "SHIFT"}, {200, ""}};
    for (const Row &r : Rows) {
        EXPECT_STREQ(GetKeyName((unsigned short)r.VK), r.Name) << r.VK;
    }
    struct Back {
        const char *Name;
        int VK;
        const char *Why;
    } Backs[] = {{",", 188, "named '<' but found by ','"}, {"Back", 8, "the second name of 8"},
                 {"enter", 0, "names are case-sensitive"}, {"", 0, "no empty name"}, {"F12", 123, ""}};
    for (const Back &b : Backs) {
        // The cast only satisfies the char * parameter; these are string literals, so the call
        // must not write to them.
        EXPECT_EQ(GetKeyByName(const_cast<char *>(b.Name)), b.VK) << b.Why;
    }
}

TEST(KeyState, HotkeyLabels) {
    // The modifiers arrive as one bit mask, so the label fixes their order itself: CTRL, then ALT,
    // then SHIFT, then the key.
    EXPECT_STREQ(GetHotKeyHelper(0x41, HotKeyCtrl | HotKeyShift), "[CTRL+SHIFT+A]");
    EXPECT_STREQ(GetHotKeyHelperQ(0x41, HotKeyCtrl | HotKeyShift), "'CTRL+SHIFT+A'");
    EXPECT_STREQ(GetHotKeyHelper(0x70, HotKeyAlt | HotKeyCtrl | HotKeyShift), "[CTRL+ALT+SHIFT+F1]");
    // Without a key there is no label at all, not a lone "[CTRL]".
    EXPECT_STREQ(GetHotKeyHelper(0, HotKeyCtrl), "");
}

TEST(KeyState, HotkeyEnumIsFilledOnce) {
    CreateHotkeyEnum();
    Enumerator *e = ENUM.Get("KEYCODES");
    // The list keeps one entry per name: the unnamed keys share "key_".
    const int Amount = e->GetAmount();
    ASSERT_GT(Amount, 90);
    EXPECT_EQ(e->Get("<"), 188u);
    EXPECT_STREQ(e->Get(188u), "<");
    EXPECT_EQ(e->Get("LMB"), 1u);
    // The enumerator knows just the reported name of a key, while GetKeyByName also accepts ",".
    EXPECT_EQ(e->FindStr(","), -1) << "188 is named '<'";
    EXPECT_NE(e->FindStr("key_"), -1);
    // A second call must add nothing, or the list would grow with each caller.
    CreateHotkeyEnum();
    EXPECT_EQ(e->GetAmount(), Amount);
}

TEST(KeyState, ModifierQuestionsAndRoutingUseTheHooks) {
    EXPECT_EQ(_NAVY(), 0);
    UiKeyHooks::NaviAction = [] { return 19; };
    EXPECT_EQ(_NAVY(), 1);
    EXPECT_EQ(_PENTWEAK(), 1);
    EXPECT_EQ(_ROTTWEAK(), 1);
    // 19 satisfies all three questions; 23 no longer satisfies _PENTWEAK, so the answer depends on
    // the number itself and not just on an action being active.
    UiKeyHooks::NaviAction = [] { return 23; };
    EXPECT_EQ(_PENTWEAK(), 0);
    UiKeyHooks::NaviAction = [] { return -1; };
    // Static, so that the lambda below can write to it without a capture.
    static uintptr_t Routed = 0;
    UiKeyHooks::ProcessWindowsMessages = [](unsigned Message, uintptr_t Param) {
        // Any message other than 100 stores 0, which fails the check for 'Q' below.
        Routed = Message == 100 ? Param : 0;
        return true;
    };
    EXPECT_TRUE(ProcessSyskey('q'));
    EXPECT_EQ(Routed, (uintptr_t)'Q');
    // The hooks are shared by the whole process, so they are put back for the tests that follow.
    UiKeyHooks::ResetAll();
}

TEST(KeyState, ShiftStaysDuringADragBegunWithIt) {
    pelmtest::OffscreenApp App;
    ASSERT_TRUE(App.IsUp());
    pelmtest::PushedButtons Buttons;
    ASSERT_EQ(WinCodes.Count(), 96) << "the start-up builds the key table";
    App.KeyDown(SDL_SCANCODE_LSHIFT);
    App.Step();
    // _SHIFT1 follows the key itself; _SHIFT also holds on while the left button is down. They
    // agree here and part once the key is released during the drag.
    EXPECT_EQ(_SHIFT(), 1);
    EXPECT_EQ(_SHIFT1(), 1);
    App.MouseDown(50, 50);
    App.Step();
    EXPECT_EQ(_KEY(1), 1);
    EXPECT_EQ(_SHIFT(), 1) << "asked every frame, as the tools do";
    // Starts outside the window, so a point that was never filled in can't pass.
    POINT p{-1, -1};
    EXPECT_EQ(GetCursorPos2(&p), 1);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 50) << "y down from the viewer's top, like the window's";
    comms::cVec2 q;
    UiKeyHooks::SnapGrid2D = [] { return true; };
    // Changes x only: y keeping 50 below shows that the hook was given the real pointer position.
    UiKeyHooks::SnapToGrid = [](comms::cVec2 &v) { v.x = 48.0f; };
    GetCursorPos2S(q);
    EXPECT_EQ(q.x, 48.0f);
    EXPECT_EQ(q.y, 50.0f);
    UiKeyHooks::SnapGrid2D = [] { return false; };
    App.KeyUp(SDL_SCANCODE_LSHIFT);
    App.Step();
    EXPECT_EQ(_SHIFT1(), 0);
    EXPECT_EQ(_SHIFT(), 1) << "sticky while the button stays down";
    App.MouseUp(50, 50);
    App.Step();
    EXPECT_EQ(_SHIFT(), 0);
    // Shift pressed while the button is already down.
    App.MouseDown(60, 60);
    App.Step();
    App.KeyDown(SDL_SCANCODE_LSHIFT);
    App.Step();
    EXPECT_EQ(_SHIFT(), 1);
    App.KeyUp(SDL_SCANCODE_LSHIFT);
    App.Step();
    // The order of the two presses doesn't matter: Shift sticks as well when it joins a drag
    // already under way, and lets go with the button.
    EXPECT_EQ(_SHIFT(), 1);
    App.MouseUp(60, 60);
    App.Step();
    EXPECT_EQ(_SHIFT(), 0);
    EXPECT_EQ(_KEY(1), 0);
    App.KeyDown(SDL_SCANCODE_LCTRL);
    App.Step();
    EXPECT_EQ(_CTRL(), 1);
    App.KeyUp(SDL_SCANCODE_LCTRL);
    App.Step();
    EXPECT_EQ(_CTRL(), 0);
}

} // namespace
