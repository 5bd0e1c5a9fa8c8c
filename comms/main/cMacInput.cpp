/*
 * Turns SDL mouse, wheel and keyboard events into heap-allocated engine events, and answers the
 * engine's direct questions about keys, buttons, cursor and pointer. Events enter through
 * cMacMain_HandleInputEvent, which picks a handler by type; the handler fills an event, and Queue
 * stamps it with the current modifiers and hands it over. Questions come through the
 * cInput_Platform pointers that cMacMain_InstallInput sets. Both paths meet in the key map, which
 * is written under cMacMain_GetKeysMutex, so that mutex must exist before the first key event is
 * handled.
 */
#include "comms/main/cMacInput.h"

#include "comms/platform/cInput.h"
#include "comms/platform/cLog.h"
#include "comms/platform/cThread.h"
#include "comms/main/cMacMain.h"

#include <SDL.h>

#include <cstring>

using namespace comms;

int CurPressure = 0;
cVec2 CurTilt(0.0f, 0.0f);
bool PenPressed = false;
bool EraserUsed = false;
bool WT_IS_INIT = false;
uint32_t PrevModifiers = 0;
// The modifiers of the latest key event, in the engine's bits: mouse events carry none of
// their own, and SDL's live state is already past the events still to be handled.
static int EventModifiers = 0;

// Defined with the tablet code, which exists only where XInput2 does.
void cMacMain_HandleTabletEvent(const SDL_Event &Event);

namespace {

// These bits are used for PrevModifiers alone. EventModifiers holds cInput's own modifier bits, so
// the two values must not be compared or mixed.
enum : uint32_t { ModCommand = 0x0100, ModShift = 0x0200, ModOption = 0x0800, ModControl = 0x1000 };

// The keyboard map, kept from the key events: SDL's own map is written while events are
// pumped, which worker threads must not race with.
bool s_KeyMap[SDL_NUM_SCANCODES];

// Filled on first use by SetThemeCursor; a slot stays null until its cursor has been created.
SDL_Cursor *cMacMain_Cursors[cInput::Cursor::Count];

// Takes no lock: a caller on another thread must hold the keys mutex around it. A code outside the
// map, such as -1, reads as not pressed.
bool KeyBit(int Scancode) { return Scancode >= 0 && Scancode < SDL_NUM_SCANCODES && s_KeyMap[Scancode]; }

bool IsActive() {
    SDL_Window *Wnd = cMacMain_GetWindowRef();
    return Wnd != nullptr && (SDL_GetWindowFlags(Wnd) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Bit 0 is left, bit 1 right and bit 2 middle. SDL has right and middle the other way round, so
// its mask cannot be passed on: left and right together are 5 in SDL and 3 here.
unsigned MouseButtons() {
    const Uint32 State = SDL_GetMouseState(nullptr, nullptr);
    return ((State & SDL_BUTTON_LMASK) ? 1u : 0u) | ((State & SDL_BUTTON_RMASK) ? 2u : 0u) |
           ((State & SDL_BUTTON_MMASK) ? 4u : 0u);
}

// Either key of a pair counts; Command reads as Control and the keypad's Enter as Enter.
bool PlatformKeyDown(int Scancode) {
    // Only the left key's code stands for the pair; asking for a right-hand code tests that one
    // key.
    switch (Scancode) {
    case SDL_SCANCODE_LSHIFT: return KeyBit(SDL_SCANCODE_LSHIFT) || KeyBit(SDL_SCANCODE_RSHIFT);
    case SDL_SCANCODE_LALT: return KeyBit(SDL_SCANCODE_LALT) || KeyBit(SDL_SCANCODE_RALT);
    case SDL_SCANCODE_LCTRL:
        return KeyBit(SDL_SCANCODE_LCTRL) || KeyBit(SDL_SCANCODE_RCTRL) || KeyBit(SDL_SCANCODE_LGUI) ||
               KeyBit(SDL_SCANCODE_RGUI);
    case SDL_SCANCODE_RETURN: return KeyBit(SDL_SCANCODE_RETURN) || KeyBit(SDL_SCANCODE_KP_ENTER);
    default: return KeyBit(Scancode);
    }
}

// The layout gives the unshifted character; Shift takes the US shifted symbols.
int TranslateKey(int Scancode, bool Shift, bool CapsLock) {
    if (Scancode < 0) {
        return -1;
    }
    const SDL_Keycode Key = SDL_GetKeyFromScancode((SDL_Scancode)Scancode);
    // Keys without a character, such as the arrows, have SDLK_SCANCODE_MASK set in their keycode,
    // and an unknown key is 0; both answer -1.
    if (Key <= 0 || (Key & SDLK_SCANCODE_MASK) != 0) {
        return -1;
    }
    if (Key >= 'a' && Key <= 'z') {
        // Shift and Caps Lock cancel each other: 'a' (97) becomes 'A' (65) with either one and
        // stays 97 with both.
        return Shift != CapsLock ? Key - 'a' + 'A' : Key;
    }
    if (Shift && Key < 128) {
        static const char Plain[] = "1234567890-=[]\\;',./`";
        static const char Shifted[] = "!@#$%^&*()_+{}|:\"<>?~";
        // The two strings run in parallel, so an edit must keep their positions matched: '2' is at
        // index 1 and gives '@'. Caps Lock has no effect on these keys.
        if (const char *p = std::strchr(Plain, (int)Key)) {
            return Shifted[p - Plain];
        }
    }
    return Key;
}

void SetThemeCursor(int Shape) {
    // Indexed by the cInput::Cursor value, so the order must follow that list; several shapes
    // share one system cursor.
    static const SDL_SystemCursor Theme[cInput::Cursor::Count] = {
        SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENS,
        SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_HAND,   SDL_SYSTEM_CURSOR_IBEAM,
        SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_WAIT,   SDL_SYSTEM_CURSOR_NO,     SDL_SYSTEM_CURSOR_ARROW,
    };
    if (Shape < 0 || Shape >= cInput::Cursor::Count) {
        return;
    }
    // If creation fails the slot stays null: the cursor on screen is kept and the next call tries
    // again.
    if (cMacMain_Cursors[Shape] == nullptr) {
        cMacMain_Cursors[Shape] = SDL_CreateSystemCursor(Theme[Shape]);
    }
    if (cMacMain_Cursors[Shape] != nullptr) {
        SDL_SetCursor(cMacMain_Cursors[Shape]);
    }
}

void ShowCursor(bool Show) { SDL_ShowCursor(Show ? SDL_ENABLE : SDL_DISABLE); }

void WarpCursor(int x, int y, bool FromTop) {
    SDL_Window *Wnd = cMacMain_GetWindowRef();
    if (Wnd == nullptr) {
        return;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(Wnd, &w, &h);
    // SDL counts y from the top. With a height of 600, an upward y of 100 becomes 500.
    SDL_WarpMouseInWindow(Wnd, x, FromTop ? y : h - y);
}

// Wayland does not let a client move the pointer.
bool WarpRefused() {
    const char *Driver = SDL_GetCurrentVideoDriver();
    return Driver != nullptr && std::strcmp(Driver, "wayland") == 0;
}

void SetRelativeMouse(bool On) {
    if (SDL_SetRelativeMouseMode(On ? SDL_TRUE : SDL_FALSE) != 0) {
        cLog::Warning("relative mouse mode: %s", SDL_GetError());
    }
    // The first read after switching on counts from here.
    SDL_GetRelativeMouseState(nullptr, nullptr);
}

void RelativeMotion(int &dx, int &dy) {
    dx = dy = 0;
    // Reading consumes the motion gathered since the last read, so a second call right after sees
    // only what is new. The y here keeps SDL's downward direction, unlike MouseDelta in the move
    // events.
    if (SDL_GetRelativeMouseMode()) {
        SDL_GetRelativeMouseState(&dx, &dy);
    }
}

void LockKeys() { cThread::LockMutex(&cMacMain_GetKeysMutex); }
void UnlockKeys() { cThread::UnlockMutex(&cMacMain_GetKeysMutex); }

// Window-local position, y upward from the bottom edge.
cVec2 ToLocal(int x, int y) {
    int w = 0, h = 0;
    if (SDL_Window *Wnd = cMacMain_GetWindowRef()) {
        SDL_GetWindowSize(Wnd, &w, &h);
    }
    return cVec2((float)x, (float)(h - y));
}

// Takes ownership of Ev: a refused event is deleted here, so callers must not touch it afterwards.
void Queue(cInput::Event *Ev) {
    Ev->Mods = EventModifiers;
    if (!cInput::AddEvent(Ev)) {
        delete Ev;
    }
}

uint32_t ModifierBits(Uint16 Mod) {
    return ((Mod & KMOD_SHIFT) ? ModShift : 0u) | ((Mod & KMOD_GUI) ? ModCommand : 0u) |
           ((Mod & KMOD_ALT) ? ModOption : 0u) | ((Mod & KMOD_CTRL) ? ModControl : 0u);
}

// Relies on SDL numbering the eight modifier keys without a gap, from left Control to right GUI.
bool IsModifierKey(SDL_Scancode Scancode) { return Scancode >= SDL_SCANCODE_LCTRL && Scancode <= SDL_SCANCODE_RGUI; }

// Command counts as Control, as the key codes have it.
int EngineModifiers(Uint16 Mod) {
    return ((Mod & KMOD_SHIFT) ? cInput::ModShift : 0) | ((Mod & (KMOD_CTRL | KMOD_GUI)) ? cInput::ModControl : 0) |
           ((Mod & KMOD_ALT) ? cInput::ModAlt : 0);
}

} // namespace

int cMacMain_ScalePressure(unsigned Raw) {
    // Integer division rounds down: 32767 gives 324 and 65535 gives 650. The clamp matters only
    // for input above 65535.
    const unsigned Scaled = Raw * 650u / 65535u;
    return Scaled > 650u ? 650 : (int)Scaled;
}

void cMacMain_MouseHandler(const SDL_Event &Event) {
    if (Event.type == SDL_MOUSEBUTTONDOWN || Event.type == SDL_MOUSEBUTTONUP) {
        int Code = -1;
        switch (Event.button.button) {
        case SDL_BUTTON_LEFT: Code = cInput::LeftButton; break;
        case SDL_BUTTON_RIGHT: Code = cInput::RightButton; break;
        case SDL_BUTTON_MIDDLE: Code = cInput::MiddleButton; break;
        default: return;
        }
        auto *Ev = new cInput::Event;
        Ev->Kind = cInput::KindButton;
        Ev->Code = Code;
        Ev->Down = Event.type == SDL_MOUSEBUTTONDOWN;
        // Exactly two: the third click of a quick run counts 3 and is reported as a single click
        // again.
        Ev->DoubleClick = Event.button.clicks == 2;
        Ev->MousePos = ToLocal(Event.button.x, Event.button.y);
        Queue(Ev);
    } else if (Event.type == SDL_MOUSEMOTION) {
        auto *Ev = new cInput::Event;
        Ev->Kind = cInput::KindMove;
        Ev->MousePos = ToLocal(Event.motion.x, Event.motion.y);
        // Negated so that the delta points upward, as the position from ToLocal does.
        Ev->MouseDelta = cVec2((float)Event.motion.xrel, (float)-Event.motion.yrel);
        Queue(Ev);
    }
}

void cMacMain_MouseWheel(const SDL_Event &Event) {
    if (Event.type != SDL_MOUSEWHEEL || (Event.wheel.y == 0 && Event.wheel.x != 0)) {
        return;
    }
    // With flipped scrolling SDL reports the opposite sign; a y of 1 becomes -1 and is queued as
    // WheelDown.
    const int Delta = Event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -Event.wheel.y : Event.wheel.y;
    auto *Ev = new cInput::Event;
    Ev->Kind = cInput::KindButton;
    Ev->Code = Delta > 0 ? cInput::WheelUp : cInput::WheelDown;
    // A wheel step is a press only; no matching release is queued.
    Ev->Down = true;
    Ev->MousePos = ToLocal(Event.wheel.mouseX, Event.wheel.mouseY);
    Ev->WheelDelta = (float)Delta;
    Queue(Ev);
}

void cMacMain_KeyboardHandler(const SDL_Event &Event) {
    if (Event.type != SDL_KEYDOWN && Event.type != SDL_KEYUP) {
        return;
    }
    const SDL_Scancode Scancode = Event.key.keysym.scancode;
    const bool Down = Event.type == SDL_KEYDOWN;
    // Set before the repeat test and before Queue, so this event and the mouse events after it
    // carry the new state.
    EventModifiers = EngineModifiers(Event.key.keysym.mod);
    if (Scancode >= 0 && Scancode < SDL_NUM_SCANCODES) {
        LockKeys();
        s_KeyMap[Scancode] = Down;
        UnlockKeys();
    }
    // The engine sees presses and releases, not the system's key repeat.
    if (Event.key.repeat != 0) {
        return;
    }
    auto *Ev = new cInput::Event;
    Ev->Kind = cInput::KindButton;
    // The event type is not used for modifiers; the change in the combined bits decides. Pressing
    // the second Shift while the first is held changes no bit, so Code and Down keep their
    // defaults.
    if (IsModifierKey(Scancode)) {
        // One event reports at most one key; the later tests win.
        const uint32_t Bits = ModifierBits(Event.key.keysym.mod);
        // From no modifiers, pressing Shift gives Bits 0x0200 and Changed 0x0200, a Shift press;
        // letting go gives Bits 0 and the same Changed, a release.
        const uint32_t Changed = Bits ^ PrevModifiers;
        if (Changed & ModShift) {
            Ev->Code = cInput::Shift;
            Ev->Down = (Bits & ModShift) != 0;
        }
        if (Changed & (ModCommand | ModControl)) {
            Ev->Code = cInput::Control;
            // Control and Command act as one key that is down while either is held.
            Ev->Down = (Bits & (ModCommand | ModControl)) != 0;
        }
        if (Changed & ModOption) {
            Ev->Code = cInput::Alt;
            Ev->Down = (Bits & ModOption) != 0;
        }
        PrevModifiers = Bits;
    } else {
        Ev->Down = Down;
        // BuildKeyTables keeps one scancode for each engine code, so the keypad's key is mapped by
        // hand, in step with PlatformKeyDown.
        if (Scancode == SDL_SCANCODE_KP_ENTER) {
            Ev->Code = cInput::Enter;
        } else if (Scancode >= 0 && Scancode < cMacMain_CodesRemap.Count()) {
            // The table holds -1 for a scancode with no engine code, and such an event is still
            // queued.
            Ev->Code = cMacMain_CodesRemap[Scancode];
        }
    }
    Queue(Ev);
}

void cMacMain_TrackingHandler(const SDL_Event &) {}

void cMacMain_HandleInputEvent(const SDL_Event &Event) {
    switch (Event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION: cMacMain_MouseHandler(Event); break;
    case SDL_MOUSEWHEEL: cMacMain_MouseWheel(Event); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: cMacMain_KeyboardHandler(Event); break;
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE: cMacMain_TrackingHandler(Event); break;
    case SDL_DROPFILE:
    case SDL_DROPTEXT: cMacMain_ReceiveHandler(Event); break;
    case SDL_SYSWMEVENT: cMacMain_HandleTabletEvent(Event); break;
    case SDL_WINDOWEVENT:
        if (Event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // Releases that happen elsewhere never reach us.
            LockKeys();
            std::memset(s_KeyMap, 0, sizeof s_KeyMap);
            UnlockKeys();
            // Cleared along with the map: if the old Shift bit stayed, pressing Shift after coming
            // back would compare 0x0200 with 0x0200 and show no change. No release events are
            // queued here.
            PrevModifiers = 0;
            EventModifiers = 0;
        }
        break;
    default: break;
    }
}

void cMacMain_FlushInput() {
    cInput::Acquire();
    cInput::FreeEvents();
}

// Must run before the first frame tick, since cMacMain_OnRender calls IsWindowActive without a
// null test. It only stores pointers, so it can run before the window and the keys mutex exist, as
// cMacMain_Startup does.
void cMacMain_InstallInput() {
    cInput_Platform::IsWindowActive = IsActive;
    cInput_Platform::GetMouseButtons = MouseButtons;
    cInput_Platform::IsPlatformKeyDown = PlatformKeyDown;
    cInput_Platform::TranslateKey = TranslateKey;
    cInput_Platform::SetThemeCursor = SetThemeCursor;
    cInput_Platform::ShowCursor = ShowCursor;
    cInput_Platform::WarpCursor = WarpCursor;
    cInput_Platform::WarpRefused = WarpRefused;
    cInput_Platform::SetRelativeMouse = SetRelativeMouse;
    cInput_Platform::RelativeMotion = RelativeMotion;
    cInput_Platform::LockKeys = LockKeys;
    cInput_Platform::UnlockKeys = UnlockKeys;
}
