// The engine's one view of the input devices: 122 input codes with fixed names (keyboard 0..92,
// mouse 93..97, gamepad 98..121; the names are what option and hotkey files store), the
// device states of the last acquire, and the queue of input events that the platform
// handlers and the once-per-frame acquire fill and the widget host drains.
//
// All state is process-wide. Main thread only, except IsDownAcquire, which worker threads
// of long operations call to see whether Esc is held. The platform half (AcquireMouse,
// AcquireKeyboard, IsDownAcquire, cursors) lives with the window layer and is reached
// through cInput_Platform.
#pragma once

#include "comms/core/cList.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec2.h"

namespace comms {

class cInput {
public:
    enum { KeyCount = 93, CodeCount = 122, GamepadButtonCount = 24, MouseFirst = 93, GamepadFirst = 98 };
    enum Code {
        Esc = 0, BackSpace = 25, Tab = 26, CapsLock = 27, Delete = 29, Enter = 39, Shift = 47, Control = 48,
        Alt = 49, Space = 50, A = 52, LeftButton = 93, RightButton = 94, MiddleButton = 95, WheelUp = 96,
        WheelDown = 97
    };
    // Character classes of the codes.
    enum { CharNone = 0, CharCharacter = 1, CharEditing = 2 };
    enum Kind { KindButton = 1, KindMove = 2, KindChar = 3 };

    struct Event {
        int Kind = 0;
        int Code = -1;
        bool Down = false;
        bool DoubleClick = false;
        // Window pixels, y upward from the bottom edge.
        cVec2 MousePos = cVec2(0.0f, 0.0f);
        cVec2 MouseDelta = cVec2(0.0f, 0.0f);
        float WheelDelta = 0.0f;
        // A character, or an input code when CharIsCode is set; -1 when unset.
        int Char = -1;
        bool CharIsCode = false;
        // The modifiers held when the platform delivered the event (ModShift | ModControl |
        // ModAlt, either key of a pair), -1 when the producer does not know them. Taking the
        // event makes them the keyboard state's Shift, Control and Alt: a whole press of
        // Ctrl+Z can fall between two acquires.
        int Mods = -1;
    };
    enum { ModShift = 1, ModControl = 2, ModAlt = 4 };

    struct KeyboardState {
        cList<bool> KeyDown;
        // The character each key types under the layout, Shift and Caps Lock; -1 cleared.
        cList<int> KeyChars;
        KeyboardState() { Clear(); }
        void Clear();
    };
    struct MouseState {
        bool Left = false, Right = false, Middle = false;
    };
    struct GamepadState {
        bool Buttons[GamepadButtonCount] = {};
        cVec2 LeftThumb = cVec2(0.0f, 0.0f);
        cVec2 RightThumb = cVec2(0.0f, 0.0f);
        float LeftTrigger = 0.0f;
        float RightTrigger = 0.0f;
    };
    struct Cursor {
        enum Enum {
            Arrow, ResizeUp, ResizeLeftRight, ResizeUpDown, Alias, Alias2, OpenHand, IBeam, CrossHair, Watch,
            NotAllowed, Hidden, Count
        };
    };

    static void Init();
    // Polls the devices once; once per frame and when the window becomes active again. Events
    // that HoldRelease kept back come first in the queue again.
    static void Acquire();
    // Queues Ev at the back (or the front) and takes it over. Null, and a kind 1 event with a
    // code outside 0..121, is refused: false, and the caller keeps (and releases) it.
    static bool AddEvent(Event *Ev, bool Front = false);
    // The oldest event, removed from the queue (the caller deletes it), or null.
    static Event *GetEvent();
    static cList<Event *> &GetEvents();
    // Deletes the queued events and those held for the next frame.
    static void FreeEvents();
    // For a mouse button (93..95) whose press was just taken: when its release is queued
    // already (both fell between two polls), the release and every event after it wait for the
    // next acquire, and the button reads as held until then, so that a click is seen by what
    // polls the buttons once a frame. False (nothing changes) when no release is queued.
    static bool HoldRelease(int Code);

    static bool IsDown(int Code);
    // Read live from the platform keyboard; any thread. False while the window is inactive
    // and for codes above 92.
    static bool IsDownAcquire(int Code);
    static float GetDownTimeSec(int Code);
    static cVec2 GetMousePosition();
    static cVec2 GetMouseDelta();
    static float GetWheelDelta();
    static bool IsDoubleClick();
    static cVec2 GetLeftThumbPos();
    static cVec2 GetRightThumbPos();
    static float GetLeftTriggerPos();
    static float GetRightTriggerPos();

    // Empty for a code outside 0..121.
    static cStr ToString(int Code);
    // The first code whose name equals Name ignoring case, or -1.
    static int ToCode(const char *Name);
    static bool IsMouseCode(int Code) { return Code >= MouseFirst && Code <= WheelDown; }
    // The platform key code of a keyboard code (-1 outside 0..92).
    static int ToPlatformCode(int Code);
    static void FillPlatformCodes(cList<int> *Codes);

    static void AddVibration(float Left, float Right, float DurationSec);
    static void StopVibrations();

    // -1 means the arrow.
    static void SetCursor(int Shape);
    // y counts from the bottom unless FromTop.
    static void WarpCursor(int x, int y, bool FromTop);
    // Window systems that refuse to warp the cursor (Wayland) get relative mouse mode instead:
    // the cursor stays hidden where it is and RelativeMotion reads the motion since its last call.
    static bool WarpRefused();
    static void SetRelativeMouse(bool On);
    static void RelativeMotion(int &dx, int &dy);
    // Mouse capture is the window layer's business on this platform.
    static void SetCapture() {}
    static void ReleaseCapture() {}

    // The platform half; each fills the state it is given and answers whether it did.
    static bool AcquireMouse(MouseState *State);
    static bool AcquireKeyboard(KeyboardState *State);
    static bool AcquireGamepad(GamepadState *State);
    static void SetVibration(float Left, float Right);
    static bool EnableEvents() { return true; }

    // Repeat timing in seconds; the theme sets these.
    static float CharRepeatDelaySec;
    static float CharRepeatRateSec;
    static float GamepadRepeatDelaySec;
    static float GamepadRepeatRateSec;
};

struct cInput_VIBRATION {
    float Left = 0.0f;
    float Right = 0.0f;
    float EndTimeSec = 0.0f;
};

// The window layer's side of the input; defaults read nothing and show no cursor, so the
// tables and the queue work without a window.
struct cInput_Platform {
    static bool (*IsWindowActive)();
    // Mouse buttons held: bit 0 left, 1 right, 2 middle.
    static unsigned (*GetMouseButtons)();
    // Whether the key with this platform code is held; called under cMacMain_GetKeysMutex.
    static bool (*IsPlatformKeyDown)(int PlatformCode);
    // The character of the key under the layout with Shift and Caps Lock as given; -1 none.
    static int (*TranslateKey)(int PlatformCode, bool Shift, bool CapsLock);
    // Selects the theme cursor of a shape other than Hidden; shows or hides the cursor.
    static void (*SetThemeCursor)(int Shape);
    static void (*ShowCursor)(bool Show);
    static void (*WarpCursor)(int x, int y, bool FromTop);
    static bool (*WarpRefused)();
    static void (*SetRelativeMouse)(bool On);
    static void (*RelativeMotion)(int &dx, int &dy);
    // Guards reads of the platform keyboard map; null until the platform has one.
    static void (*LockKeys)();
    static void (*UnlockKeys)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

extern cList<cInput::Event *> cInput_Events;
extern cList<cStr> cInput_Strs;
extern cList<int> cInput_Chars;
extern cList<float> cInput_DownTimeSec;
extern cVec2 cInput_MousePos;
extern cVec2 cInput_MouseDelta;
extern float cInput_WheelDelta;
extern bool cInput_DoubleClick;
extern cInput::MouseState cInput_MouseState;
extern cInput::KeyboardState cInput_KeyboardState;
extern cInput::GamepadState cInput_GamepadState;
extern cList<float> cInput_CharsStartRepeatTimeSec;
extern cList<float> cInput_GamepadStartRepeatTimeSec;
extern cList<cInput_VIBRATION> cInput_Vibrations;
extern bool cInput_Inited;

} // namespace comms

// The current cursor shape, -1 before the first SetCursor.
extern int cMacMain_CurCursorIndex;
