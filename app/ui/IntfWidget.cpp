/*
 * Turns the engine's button, mouse and file-drop events into messages and callbacks for the widget
 * tree, and draws that tree when the host renders. Button handlers translate an engine code and
 * hand the result to Dispatch, whose answer goes back to the host as "consumed". A widget move is
 * held in MovingRoot and MoveStarted until EndWidgetMove closes it. A dropped file takes two
 * steps: Widgets_OnDropFile records it, and DispatchDroppedFile later offers it around.
 */
#include "app/ui/IntfWidget.h"
#include "comms/core/cHookRegistry.h"

#include "app/render/IRenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/KeyState.h"
#include "app/ui/WidgetRouting.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "comms/widgets/cWidgets.h"

namespace {

void Nothing() {}
bool NotHidden() { return false; }

// Engine codes are positions in WinCodes (KeyState.cpp): entry 39 is virtual key 13, entries 93 to
// 95 are the mouse buttons 1, 2 and 4. The wheel codes 96 and 97 lie past the table's end, so
// GetVKByCode has no key for them and they need their own cases.
enum : int { CodeEnter = 39, CodeQ = 68, CodeLeft = 93, CodeRight = 94, CodeMiddle = 95, CodeWheelUp = 96, CodeWheelDown = 97 };

bool Dispatch(int Message, uint32_t Param) {
    tagMSG m;
    m.message = Message;
    m.wParam = Param;
    return Widgets::ProcessWindowsMessages(m);
}

} // namespace

#define PELM_INTF_HOOKS_ENTRIES(X, T)            \
    X(T, ToggleFullScreen, Nothing, Hook)        \
    X(T, HideInterface, NotHidden, Hook)         \
    X(T, ShowStats, Nothing, Hook)               \
    X(T, UploadScreenshotProcess, Nothing, Hook)
PELM_HOOK_TABLE(IntfHooks, PELM_INTF_HOOKS_ENTRIES)

IntfWidget1 *IntfW1 = nullptr;
IntfWidget2 *IntfW2 = nullptr;
bool MoveStarted = false;

void EndWidgetMove() {
    BaseWidget *w = MovingRoot;
    const bool Started = MoveStarted;
    // Cleared before the callbacks run, so a nested call from one of them finds no move and cannot
    // end it twice.
    MovingRoot = nullptr;
    MoveStarted = false;
    if (w == nullptr || !Started) {
        return;
    }
    w->CallCallbacks(WN_DragEnded);
    // A callback may leave the tree in a bad state; w is then not touched again.
    if (BadWidgetsState) {
        return;
    }
    w->OnEndMove();
    w->StoreParams();
    Widgets::OnDrop(w);
}

IntfWidget1::~IntfWidget1() {
    if (IntfW1 == this) {
        IntfW1 = nullptr;
    }
}

bool IntfWidget1::OnButtonDown(int Code) {
    int Message = WM_KeyDown;
    uint32_t Param = 0;
    const bool Double = comms::cInput::IsDoubleClick();
    switch (Code) {
    case CodeEnter:
        if (_ALT()) {
            IntfHooks::ToggleFullScreen();
            return true;
        }
        Param = uint32_t(GetVKByCode(Code));
        break;
    case CodeLeft: Message = Double ? WM_LeftDouble : WM_LeftDown; break;
    case CodeRight: Message = Double ? WM_RightDouble : WM_RightDown; break;
    case CodeMiddle: Message = Double ? WM_MiddleDouble : WM_MiddleDown; break;
    // The high half of Param is the signed wheel step: 0x0078 is 120 for up, 0xFF88 is -120 for
    // down.
    case CodeWheelUp: Message = WM_Wheel, Param = 0x00780000u; break;
    case CodeWheelDown: Message = WM_Wheel, Param = 0xFF880000u; break;
    default: Param = uint32_t(GetVKByCode(Code)); break;
    }
    const bool Consumed = Dispatch(Message, Param);
    // Plain left presses only; a double click skips this. A press the tree consumed stops counting
    // as held, unless a handler set DontKillLP, which lasts for this one press.
    if (Message == WM_LeftDown) {
        if (Consumed && !Widgets::DontKillLP) {
            Widgets::lPressed = false;
        }
        Widgets::DontKillLP = false;
        // A press that reached the viewport: when its release came between the same two polls,
        // the release waits for the next frame, so that the tools, which read the button once a
        // frame, see the click.
        if (!Consumed && Widgets::lPressed) {
            comms::cInput::HoldRelease(comms::cInput::LeftButton);
        }
    }
    return Consumed;
}

bool IntfWidget1::OnButtonUp(int Code) {
    switch (Code) {
    case CodeQ:
        if (_CTRL() && _ALT() && _SHIFT()) {
            comms::cRender::ReloadShaders();
            return true;
        }
        return Dispatch(WM_KeyUp, uint32_t(GetVKByCode(Code)));
    case CodeLeft: return Dispatch(WM_LeftUp, 0);
    case CodeRight: return Dispatch(WM_RightUp, 0);
    case CodeMiddle: return Dispatch(WM_MiddleUp, 0);
    default: return Dispatch(WM_KeyUp, uint32_t(GetVKByCode(Code)));
    }
}

// The tree gets the move first, while MovingRoot is still set; a left button found up then ends a
// widget move whose release was not seen.
bool IntfWidget1::OnMouseMove() {
    Dispatch(WM_Move, 0);
    if (!_KEY(1)) {
        // Whichever path first finds the button up ends the move; the others then find none.
        EndWidgetMove();
        ReszRoot = nullptr;
    }
    return false;
}

bool IntfWidget1::OnChar(int, bool) { return comms::cWidgets::IsCaptured(this); }

bool IntfWidget1::IsHot(bool) { return true; }

bool IntfWidget1::OnSetCursor(comms::cInput::Cursor::Enum *Cursor) {
    if (Cursor != nullptr) {
        // The default kind -1 is the arrow; the enum has no value below it.
        const bool Known = WCursor >= 0 && WCursor < comms::cInput::Cursor::Count;
        *Cursor = Known ? static_cast<comms::cInput::Cursor::Enum>(WCursor) : comms::cInput::Cursor::Arrow;
    }
    // The bounds are inclusive: in a viewport 800 wide, x from 0 to 798 answers true. The cursor
    // is filled in either way.
    const Rct V = IRS->GetViewPort();
    return Widgets::MouseX >= 0 && Widgets::MouseX <= V.w - 2 && Widgets::MouseY >= 0 && Widgets::MouseY <= V.h - 2;
}

IntfWidget2::~IntfWidget2() {
    if (IntfW2 == this) {
        IntfW2 = nullptr;
    }
}

void IntfWidget2::OnRender() {
    // Hiding the interface skips the tree alone; statistics and a pending upload still run.
    if (!IntfHooks::HideInterface()) {
        Widgets::DrawWidgets();
    }
    IntfHooks::ShowStats();
    IntfHooks::UploadScreenshotProcess();
}

void RegisterInterfaceWidget() {
    if (IntfW1 != nullptr || IntfW2 != nullptr) {
        return;
    }
    IntfW1 = new IntfWidget1;
    IntfW2 = new IntfWidget2;
    comms::cWidgets::AddWidget(IntfW1, 1);
    comms::cWidgets::AddWidget(IntfW2, 4);
}

void Widgets_OnDropFile(const char *Path) {
    comms::cInput::Acquire();
    int x = 0, y = 0;
    WidgetRoutingHooks::PointerPos(x, y);
    // Current and previous position are set alike, so the drop does not look like a pointer
    // movement.
    Widgets::MouseX = Widgets::PMouseX = x;
    Widgets::MouseY = Widgets::PMouseY = y;
    Widgets::LastDroppedFile.Assign(Path != nullptr ? Path : "");
    Widgets::SomethingDropped = true;
}

void DispatchDroppedFile() {
    if (!Widgets::SomethingDropped) {
        return;
    }
    // Cleared before the callbacks, so a file recorded by one of them waits for the next call.
    Widgets::SomethingDropped = false;
    DynArray<BaseWidget *> List;
    Widgets::CreateWidgetsListUnderPoint(nullptr, Widgets::MouseX, Widgets::MouseY, List);
    for (int i = List.Count() - 1; i >= 0; i--) {
        if (List[i]->CallCallbacks(WN_FileDropped) || BadWidgetsState) {
            return;
        }
    }
}
