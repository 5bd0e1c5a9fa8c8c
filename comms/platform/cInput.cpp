/*
 * Turns polled device states and queued platform events into one input stream. Acquire polls the
 * devices, compares the result with the states of the previous poll, queues gamepad presses and
 * releases plus typed and repeated characters, and then stores the new states. GetEvent hands the
 * queue out one event at a time and updates the mouse position, deltas and modifiers to match the
 * event taken. The queue owns its events until GetEvent passes them to the caller. Platform access
 * goes through a table of function pointers whose defaults make every call harmless without a
 * window.
 */
#include "comms/platform/cInput.h"
#include "comms/core/cHookRegistry.h"

#include "comms/platform/cInputCodes.h"
#include "comms/platform/cTimer.h"

#include <cmath>

namespace comms {

cList<cInput::Event *> cInput_Events;
cList<cStr> cInput_Strs;
cList<int> cInput_Chars;
// Holds two kinds of value per code: the time of the press while the button is down, and the
// length of the hold once it is released. AddEvent switches between them.
cList<float> cInput_DownTimeSec;
cVec2 cInput_MousePos(0.0f, 0.0f);
cVec2 cInput_MouseDelta(0.0f, 0.0f);
float cInput_WheelDelta = 0.0f;
bool cInput_DoubleClick = false;
cInput::MouseState cInput_MouseState;
cInput::KeyboardState cInput_KeyboardState;
cInput::GamepadState cInput_GamepadState;
// Time at which each key's next repeat is due. 0 means no repeat is scheduled, which Acquire tests
// before it compares times.
cList<float> cInput_CharsStartRepeatTimeSec;
cList<float> cInput_GamepadStartRepeatTimeSec;
cList<cInput_VIBRATION> cInput_Vibrations;
bool cInput_Inited = false;

float cInput::CharRepeatDelaySec = 0.4f;
float cInput::CharRepeatRateSec = 0.04f;
float cInput::GamepadRepeatDelaySec = 0.3f;
float cInput::GamepadRepeatRateSec = 0.12f;

namespace {

bool Inactive() { return false; }
unsigned NoButtons() { return 0; }
bool NoKey(int) { return false; }
int NoChar(int, bool, bool) { return -1; }
void NoCursor(int) {}
void NoShow(bool) {}
void NoWarp(int, int, bool) {}
bool WarpAllowed() { return false; }
void NoRelative(bool) {}
void NoMotion(int &dx, int &dy) { dx = dy = 0; }
void NoLock() {}

// Ties the platform key lock to a scope, so that every return path releases it.
struct KeysLock {
    KeysLock() { cInput_Platform::LockKeys(); }
    ~KeysLock() { cInput_Platform::UnlockKeys(); }
};

// Events held for the next acquire by HoldRelease: a release and everything queued after it.
cList<cInput::Event *> s_HeldOver;

// Code and Mods keep their default of -1, so taking the event leaves the keyboard modifiers
// untouched. The caller owns the result until AddEvent accepts it.
cInput::Event *NewChar(int Value, bool IsCode) {
    auto *Ev = new cInput::Event;
    Ev->Kind = cInput::KindChar;
    Ev->Char = Value;
    Ev->CharIsCode = IsCode;
    return Ev;
}

// Repeats due at Now for a key whose next repeat was due at *Next: the count, with *Next moved
// on in phase with Rate however long the frame took.
int DueRepeats(float Now, float Rate, float *Next) {
    // Adding one Rate counts the repeat due at *Next itself. With *Next = 1.0, Now = 1.1 and Rate
    // = 0.04, q is 3.5: the repeats of 1.0, 1.04 and 1.08 are due, and *Next becomes 1.1 + 0.04 -
    // 0.02 = 1.12.
    const float q = (Now - *Next + Rate) / Rate;
    const float n = std::floor(q);
    *Next = Now + Rate - Rate * (q - n);
    return (int)n;
}

} // namespace

#define PELM_INPUT_PLATFORM_ENTRIES(X, T)    \
    X(T, IsWindowActive, Inactive, Hook)     \
    X(T, GetMouseButtons, NoButtons, Hook)   \
    X(T, IsPlatformKeyDown, NoKey, Hook)     \
    X(T, TranslateKey, NoChar, Hook)         \
    X(T, SetThemeCursor, NoCursor, Hook)     \
    X(T, ShowCursor, NoShow, Hook)           \
    X(T, WarpCursor, NoWarp, Hook)           \
    X(T, WarpRefused, WarpAllowed, Hook)     \
    X(T, SetRelativeMouse, NoRelative, Hook) \
    X(T, RelativeMotion, NoMotion, Hook)     \
    X(T, LockKeys, NoLock, Hook)             \
    X(T, UnlockKeys, NoLock, Hook)
PELM_HOOK_TABLE(cInput_Platform, PELM_INPUT_PLATFORM_ENTRIES)

void cInput::KeyboardState::Clear() {
    // Refills both lists to KeyCount entries after emptying them, because the rest of the code
    // indexes them by key code without checking their size.
    KeyDown.Clear();
    KeyChars.Clear();
    KeyDown.Add(false, KeyCount);
    KeyChars.Add(-1, KeyCount);
}

void cInput::Init() {
    // The entry points that need the tables call Init themselves, so it runs many times. Without
    // this guard, each call would wipe the device states and repeat times.
    if (cInput_Inited) {
        return;
    }
    cInput_Strs.Clear();
    cInput_Chars.Clear();
    for (int c = 0; c < CodeCount; c++) {
        cInput_Strs.Add(cStr(cInput_CodeInfo(c).Name));
        cInput_Chars.Add(cInput_CodeInfo(c).CharClass);
    }
    cInput_DownTimeSec.Clear();
    cInput_DownTimeSec.Add(0.0f, CodeCount);
    cInput_MouseState = MouseState();
    cInput_KeyboardState.Clear();
    cInput_GamepadState = GamepadState();
    cInput_CharsStartRepeatTimeSec.Clear();
    cInput_CharsStartRepeatTimeSec.Add(0.0f, CodeCount);
    cInput_GamepadStartRepeatTimeSec.Clear();
    cInput_GamepadStartRepeatTimeSec.Add(0.0f, GamepadButtonCount);
    cInput_Inited = true;
}

bool cInput::AddEvent(Event *Ev, bool Front) {
    Init();
    // The code indexes cInput_DownTimeSec below, so a button event must be in range. Character and
    // move events may leave Code at -1.
    if (Ev == nullptr || (Ev->Kind == KindButton && (Ev->Code < 0 || Ev->Code >= CodeCount))) {
        return false;
    }
    if (Front) {
        cInput_Events.Insert(0, Ev);
    } else {
        cInput_Events.Add(Ev);
    }
    if (Ev->Kind == KindButton) {
        // Timed when the event is queued, not when it is taken. A press at 10.0 stores 10.0, and
        // its release at 10.5 replaces that with 0.5.
        float &t = cInput_DownTimeSec[Ev->Code];
        t = Ev->Down ? cTimer::GetTimeSec() : cTimer::GetTimeSec() - t;
    }
    return true;
}

cInput::Event *cInput::GetEvent() {
    Init();
    // These values belong to a single event. Resetting them before the empty check makes them read
    // as zero once the queue has run dry.
    cInput_MouseDelta = cVec2(0.0f, 0.0f);
    cInput_WheelDelta = 0.0f;
    cInput_DoubleClick = false;
    if (cInput_Events.IsEmpty()) {
        return nullptr;
    }
    Event *Ev = cInput_Events[0];
    cInput_Events.RemoveAt(0);
    // A negative Mods means the producer did not know the modifiers, so the state of the last poll
    // stays in force.
    if (Ev->Mods >= 0) {
        cInput_KeyboardState.KeyDown[Shift] = (Ev->Mods & ModShift) != 0;
        cInput_KeyboardState.KeyDown[Control] = (Ev->Mods & ModControl) != 0;
        cInput_KeyboardState.KeyDown[Alt] = (Ev->Mods & ModAlt) != 0;
    }
    if (Ev->Kind == KindMove) {
        cInput_MousePos = Ev->MousePos;
        cInput_MouseDelta = Ev->MouseDelta;
    } else if (Ev->Kind == KindButton && IsMouseCode(Ev->Code)) {
        // The wheel codes lie above MiddleButton and so never report a double click.
        if (Ev->Down && Ev->Code <= MiddleButton) {
            cInput_DoubleClick = Ev->DoubleClick;
        }
        cInput_MousePos = Ev->MousePos;
        if (Ev->Code >= WheelUp) {
            cInput_WheelDelta = Ev->WheelDelta;
        }
    }
    return Ev;
}

cList<cInput::Event *> &cInput::GetEvents() { return cInput_Events; }

void cInput::FreeEvents() {
    for (Event *Ev : cInput_Events) {
        delete Ev;
    }
    cInput_Events.Clear();
    for (Event *Ev : s_HeldOver) {
        delete Ev;
    }
    s_HeldOver.Clear();
}

bool cInput::HoldRelease(int Code) {
    if (Code < LeftButton || Code > MiddleButton) {
        return false;
    }
    int At = -1;
    // Stops at the first release of this button. Later presses and releases of it are held back
    // along with everything else that follows.
    for (int i = 0; i < cInput_Events.Count() && At < 0; i++) {
        const Event &e = *cInput_Events[i];
        if (e.Kind == KindButton && e.Code == Code && !e.Down) {
            At = i;
        }
    }
    if (At < 0) {
        return false;
    }
    cList<Event *> Held;
    for (int i = At; i < cInput_Events.Count(); i++) {
        Held.Add(cInput_Events[i]);
    }
    // What an earlier call held was cut from the end of the queue, so it comes after what is cut
    // now. If the queue is right release, left release, then holding left and later right gives
    // the original order again.
    for (Event *Ev : s_HeldOver) {
        Held.Add(Ev);
    }
    if (Held.Count() != cInput_Events.Count() - At + s_HeldOver.Count()) {
        return false; // out of memory: the release stays where it is
    }
    cInput_Events.RemoveAt(At, cInput_Events.Count() - At);
    s_HeldOver = Held;
    // In the order of the codes 93, 94 and 95, so Code - LeftButton picks the matching flag. The
    // flag lasts until the next Acquire replaces the mouse state.
    bool *Button[3] = {&cInput_MouseState.Left, &cInput_MouseState.Right, &cInput_MouseState.Middle};
    *Button[Code - LeftButton] = true;
    return true;
}

bool cInput::IsDown(int Code) {
    Init();
    if (Code >= 0 && Code < KeyCount) {
        return cInput_KeyboardState.KeyDown[Code];
    }
    switch (Code) {
    case LeftButton: return cInput_MouseState.Left;
    case RightButton: return cInput_MouseState.Right;
    case MiddleButton: return cInput_MouseState.Middle;
    default: break;
    }
    // The wheel codes 96 and 97 have no held state and fall through to false.
    if (Code >= GamepadFirst && Code < CodeCount) {
        return cInput_GamepadState.Buttons[Code - GamepadFirst];
    }
    return false;
}

// Bypasses the stored states and does not call Init, so a worker thread touches none of the lists
// the main thread changes.
bool cInput::IsDownAcquire(int Code) {
    const int Platform = ToPlatformCode(Code);
    if (Platform < 0 || !cInput_Platform::IsWindowActive()) {
        return false;
    }
    KeysLock Lock;
    return cInput_Platform::IsPlatformKeyDown(Platform);
}

float cInput::GetDownTimeSec(int Code) {
    Init();
    return Code >= 0 && Code < CodeCount ? cInput_DownTimeSec[Code] : 0.0f;
}

cVec2 cInput::GetMousePosition() { return cInput_MousePos; }
cVec2 cInput::GetMouseDelta() { return cInput_MouseDelta; }
float cInput::GetWheelDelta() { return cInput_WheelDelta; }
bool cInput::IsDoubleClick() { return cInput_DoubleClick; }
cVec2 cInput::GetLeftThumbPos() { return cInput_GamepadState.LeftThumb; }
cVec2 cInput::GetRightThumbPos() { return cInput_GamepadState.RightThumb; }
float cInput::GetLeftTriggerPos() { return cInput_GamepadState.LeftTrigger; }
float cInput::GetRightTriggerPos() { return cInput_GamepadState.RightTrigger; }

cStr cInput::ToString(int Code) {
    Init();
    return Code >= 0 && Code < CodeCount ? cInput_Strs[Code] : cStr();
}

int cInput::ToCode(const char *Name) {
    Init();
    if (Name == nullptr) {
        return -1;
    }
    for (int c = 0; c < CodeCount; c++) {
        if (cStr::CompareNoCase(cInput_Strs[c].ToCharPtr(), Name) == 0) {
            return c;
        }
    }
    return -1;
}

int cInput::ToPlatformCode(int Code) { return Code >= 0 && Code < KeyCount ? cInput_CodeInfo(Code).PlatformCode : -1; }

// Appends in code order, so an entry's position equals its input code only if the list was empty
// before.
void cInput::FillPlatformCodes(cList<int> *Codes) {
    for (int c = 0; c < KeyCount; c++) {
        Codes->Add(cInput_CodeInfo(c).PlatformCode);
    }
}

void cInput::AddVibration(float Left, float Right, float DurationSec) {
    cInput_VIBRATION v;
    v.Left = Left;
    v.Right = Right;
    // Stored as an absolute end time. Acquire drops the entry once that has passed and adds up the
    // strengths of those still running.
    v.EndTimeSec = cTimer::GetTimeSec() + DurationSec;
    cInput_Vibrations.Add(v);
}

void cInput::StopVibrations() {
    cInput_Vibrations.Clear();
    SetVibration(0.0f, 0.0f);
}

void cInput::SetCursor(int Shape) {
    if (Shape < 0 || Shape >= Cursor::Count) {
        Shape = Cursor::Arrow;
    }
    // Comes before the check for an unchanged shape, so asking for Hidden again hides the cursor
    // again.
    if (Shape == Cursor::Hidden) {
        cInput_Platform::ShowCursor(false);
    }
    if (Shape == cMacMain_CurCursorIndex) {
        return;
    }
    if (Shape != Cursor::Hidden) {
        cInput_Platform::SetThemeCursor(Shape);
        // Compares with the previous shape, which is why cMacMain_CurCursorIndex is updated last.
        if (cMacMain_CurCursorIndex == Cursor::Hidden) {
            cInput_Platform::ShowCursor(true);
        }
    }
    cMacMain_CurCursorIndex = Shape;
}

void cInput::WarpCursor(int x, int y, bool FromTop) { cInput_Platform::WarpCursor(x, y, FromTop); }
bool cInput::WarpRefused() { return cInput_Platform::WarpRefused(); }
void cInput::SetRelativeMouse(bool On) { cInput_Platform::SetRelativeMouse(On); }
void cInput::RelativeMotion(int &dx, int &dy) { cInput_Platform::RelativeMotion(dx, dy); }

bool cInput::AcquireMouse(MouseState *State) {
    // An inactive window leaves State as it came. Acquire passes a fresh one, so the buttons then
    // read as released.
    if (cInput_Platform::IsWindowActive()) {
        const unsigned Buttons = cInput_Platform::GetMouseButtons();
        State->Left = (Buttons & 1) != 0;
        State->Right = (Buttons & 2) != 0;
        State->Middle = (Buttons & 4) != 0;
    }
    return true;
}

bool cInput::AcquireKeyboard(KeyboardState *State) {
    State->Clear();
    // Answers true with a cleared state, so Acquire sees held keys as released and ends their
    // repeats.
    if (!cInput_Platform::IsWindowActive()) {
        return true;
    }
    {
        // One lock covers the whole loop, so the keys form a single snapshot. It is released
        // before the translation below, which needs Shift and Caps Lock from the finished
        // snapshot.
        KeysLock Lock;
        for (int c = 0; c < KeyCount; c++) {
            State->KeyDown[c] = cInput_Platform::IsPlatformKeyDown(cInput_CodeInfo(c).PlatformCode);
        }
    }
    const bool ShiftDown = State->KeyDown[Shift];
    const bool CapsDown = State->KeyDown[CapsLock];
    for (int c = 0; c < KeyCount; c++) {
        State->KeyChars[c] = cInput_Platform::TranslateKey(cInput_CodeInfo(c).PlatformCode, ShiftDown, CapsDown);
    }
    return true;
}

// False makes Acquire carry the old state over, so its gamepad loop finds no change.
bool cInput::AcquireGamepad(GamepadState *) { return false; }

void cInput::SetVibration(float, float) {}

void cInput::Acquire() {
    Init();
    const float Now = cTimer::GetTimeSec();

    // Vibrations.
    float Left = 0.0f, Right = 0.0f;
    // Runs backward so that removing an entry does not shift those still to be visited.
    for (int i = cInput_Vibrations.Count() - 1; i >= 0; i--) {
        if (Now > cInput_Vibrations[i].EndTimeSec) {
            cInput_Vibrations.RemoveAt(i);
        }
    }
    for (const cInput_VIBRATION &v : cInput_Vibrations) {
        Left += v.Left;
        Right += v.Right;
    }
    // Overlapping vibrations add up and are then limited: 0.7 and 0.6 give 1, not 1.3.
    SetVibration(std::fmin(std::fmax(Left, 0.0f), 1.0f), std::fmin(std::fmax(Right, 0.0f), 1.0f));

    // What the last frame held back happened before what arrived since.
    if (!s_HeldOver.IsEmpty()) {
        const int Had = cInput_Events.Count();
        cInput_Events.InsertRange(0, &s_HeldOver[0], s_HeldOver.Count());
        if (cInput_Events.Count() != Had + s_HeldOver.Count()) {
            // Out of memory: the held events are lost rather than leaked.
            for (Event *Ev : s_HeldOver) {
                delete Ev;
            }
        }
        s_HeldOver.Clear();
    }

    MouseState Mouse;
    if (AcquireMouse(&Mouse)) {
        cInput_MouseState = Mouse;
    }
    KeyboardState Keys;
    if (!AcquireKeyboard(&Keys)) {
        Keys = cInput_KeyboardState;
    }
    GamepadState Pad;
    if (!AcquireGamepad(&Pad)) {
        Pad = cInput_GamepadState;
    }

    // Gamepad buttons: a press with its character, releases first in the queue, repeats.
    for (int b = 0; b < GamepadButtonCount; b++) {
        const int Code = GamepadFirst + b;
        const bool Was = cInput_GamepadState.Buttons[b], Is = Pad.Buttons[b];
        float &Next = cInput_GamepadStartRepeatTimeSec[b];
        if (!Was && Is) {
            Next = Now + GamepadRepeatDelaySec;
            auto *Press = new Event;
            Press->Kind = KindButton;
            Press->Code = Code;
            Press->Down = true;
            AddEvent(Press);
            AddEvent(NewChar(Code, true));
        } else if (Was && !Is) {
            Next = 0.0f;
            auto *Release = new Event;
            Release->Kind = KindButton;
            Release->Code = Code;
            // Down is false by default, which makes this a release. Since each one goes to the
            // very front, buttons 2 and 5 released together are queued as 5, then 2.
            AddEvent(Release, true);
        } else if (Is && Next != 0.0f && Now >= Next) {
            for (int n = DueRepeats(Now, GamepadRepeatRateSec, &Next); n > 0; n--) {
                AddEvent(NewChar(Code, true));
            }
        }
    }

    // Characters of new key presses: at most one per acquire, the lowest code first.
    const KeyboardState &Prev = cInput_KeyboardState;
    // With Control or Alt held, keys are reported as input codes, so Ctrl+A arrives as code 52
    // whatever the layout types.
    const bool Literal = Keys.KeyDown[Control] || Keys.KeyDown[Alt];
    // A key still held would otherwise go on repeating, but as a typed character instead of the
    // code it was sending.
    if ((Prev.KeyDown[Control] && !Keys.KeyDown[Control]) || (Prev.KeyDown[Alt] && !Keys.KeyDown[Alt])) {
        for (int c = 0; c < KeyCount; c++) {
            cInput_CharsStartRepeatTimeSec[c] = 0.0f;
        }
    }
    auto ValueOf = [&](int c, bool *IsCode) {
        *IsCode = Literal || cInput_Chars[c] == CharEditing;
        return *IsCode ? c : Keys.KeyChars[c];
    };
    int LastQueued = 0;
    for (int c = 0; c < KeyCount; c++) {
        if (cInput_Chars[c] == CharNone) {
            continue;
        }
        bool IsCode = false;
        const int Value = ValueOf(c, &IsCode);
        // Once LastQueued is set, other keys newly pressed in this poll get no character and no
        // repeat time, so holding them does not repeat either.
        if (LastQueued == 0 && !Prev.KeyDown[c] && Keys.KeyDown[c]) {
            AddEvent(NewChar(Value, IsCode));
            cInput_CharsStartRepeatTimeSec[c] = Now + CharRepeatDelaySec;
            LastQueued = Value;
        }
    }
    // Auto-repeat of held keys; a newer key takes the repeat over.
    for (int c = 0; c < KeyCount; c++) {
        if (cInput_Chars[c] == CharNone) {
            continue;
        }
        bool IsCode = false;
        const int Value = ValueOf(c, &IsCode);
        float &Next = cInput_CharsStartRepeatTimeSec[c];
        if (Prev.KeyDown[c] && !Keys.KeyDown[c]) {
            Next = 0.0f;
        } else if (LastQueued != 0 && LastQueued != Value) {
            // With A held and B newly pressed, A's time becomes 0. Releasing B does not bring A's
            // repeat back; that takes a new press of A.
            Next = 0.0f;
        } else if (Next != 0.0f && Now >= Next) {
            for (int n = DueRepeats(Now, CharRepeatRateSec, &Next); n > 0; n--) {
                AddEvent(NewChar(Value, IsCode));
            }
            LastQueued = Value;
        }
    }

    // Stored only now, because Prev refers to this very object and both key loops compare it with
    // Keys.
    cInput_KeyboardState = Keys;
    cInput_GamepadState = Pad;

    if (!EnableEvents()) {
        FreeEvents();
    }
}

} // namespace comms

// -1 matches no shape, so the first SetCursor is not mistaken for a repeat of the current one.
int cMacMain_CurCursorIndex = -1;
