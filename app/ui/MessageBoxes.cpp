/*
 * Builds message boxes out of widgets and reports which button closed them. CreateMessageBox
 * measures the texts, sizes the frame and gives each button callbacks that end in
 * MessageBoxHooks::Press, which stores the button's id in one shared result. ShowModalMessageBox
 * puts such a box up and runs frames until WhenEndModalCycle sees a result, an exit, a removed box
 * or a changed object; ShowOpenBox leaves the box open and hands back the result's address.
 * Because modal and open boxes share that result, both ways of showing clear it. The questions,
 * the string entry and the colour picker are thin callers of these two paths.
 */
#include "app/ui/MessageBoxes.h"
#include "comms/core/cHookRegistry.h"

#include "app/reflection/BaseClass.h"
#include "app/render/IRenderSystem.h"
#include "app/ui/AskAboutUVset.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/InputText.h"
#include "app/ui/KeyState.h"
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "app/ui/UniText.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"

#include <algorithm>
#include <cstring>

namespace {

int s_Result = 0;
int *OwnResult() { return &s_Result; }

// The id is stored first, so OnPress can already read it from the shared result, and the box has
// left the active widgets by the time OnPress runs. The result is reached through the hook, so a
// replaced Result also sees the press.
void PressButton(int Id, BaseWidget *Box, void (*OnPress)(int)) {
    *MessageBoxHooks::Result() = Id;
    Widgets::RemoveActiveWidget(Box);
    if (OnPress != nullptr) {
        OnPress(Id);
    }
}

// The height must be set even when there are no controls, because CreateMessageBox adds it to the
// height of the content.
void NoControls(BaseWidget *Panel, BaseClass *, int) { Panel->Height = 0; }
int NoHash(BaseClass *) { return 0; }
void NoPicker(BaseWidget *, float *) {}
void NoChoice() {}

int &Result() { return *MessageBoxHooks::Result(); }

// Keys points to a static array of Count text keys; List holds the texts looked up for them, in
// the same order. The order decides the button ids.
struct ButtonList {
    const char *const *Keys;
    int Count;
    ClassArray<_str> List;
    bool Filled = false;
};

// The table is built on the first call. The index of a row is the number its StdButtons accessor
// passes to List, so a row may be moved or inserted only together with those numbers and
// ListCount.
ButtonList &Lists(int i) {
    static const char *const Ok[] = {"Ok"};
    static const char *const OkCancel[] = {"Ok", "Cancel"};
    static const char *const YesNo[] = {"Yes", "No"};
    static const char *const OkNoShow[] = {"Ok", "DontShowAgain"};
    static const char *const SaveExitCancel[] = {"Save", "Exit", "Cancel"};
    static const char *const SaveContinueCancel[] = {"Save", "Continue", "Cancel"};
    static const char *const OkApplyCancel[] = {"Ok", "Apply", "Cancel"};
    static const char *const OkApplyUndoCancel[] = {"Ok", "Apply", "Undo", "Cancel"};
    static const char *const OkApplySaveLoadCancel[] = {"Ok", "Apply", "Save", "Load", "Cancel"};
    static const char *const CancelHideNext[] = {"Cancel", "Hide", "Next"};
    static const char *const CancelShowNext[] = {"Cancel", "Show", "Next"};
    // Next comes first here, unlike in the two lists above: id 1 means Next and id 2 means Cancel.
    static const char *const CancelNext[] = {"Next", "Cancel"};
    static ButtonList All[] = {
        {Ok, 1, {}},
        {OkCancel, 2, {}},
        {YesNo, 2, {}},
        {OkNoShow, 2, {}},
        {SaveExitCancel, 3, {}},
        {SaveContinueCancel, 3, {}},
        {OkApplyCancel, 3, {}},
        {OkApplyUndoCancel, 4, {}},
        {OkApplySaveLoadCancel, 5, {}},
        {CancelHideNext, 3, {}},
        {CancelShowNext, 3, {}},
        {CancelNext, 2, {}},
    };
    return All[i];
}
constexpr int ListCount = 12;

// The old entries go first, so a second call replaces the texts rather than appending to them. The
// list object stays the same, so a reference got from StdButtons remains usable after a refill,
// but pointers to its former strings must not be kept.
void Fill(ButtonList &b) {
    b.List.DeleteAll();
    for (int k = 0; k < b.Count; k++) {
        b.List.Add(new _str(TextManager::GetText(b.Keys[k])));
    }
    b.Filled = true;
}

// The texts are looked up at the first request, not at start-up, so the text tables must be loaded
// by then or InitStdButtons must be called afterwards.
ClassArray<_str> &List(int i) {
    ButtonList &b = Lists(i);
    if (!b.Filled) {
        Fill(b);
    }
    return b.List;
}

int IconColumn(unsigned Type) {
    switch (Type & 0xFF) {
    case 0:
    case 1:
        return (Type & 0xFF) == 1 ? 32 : 0;
    case 2:
        return 40;
    case 3:
        return 64;
    default:
        return 0;
    }
}
// 0 is both the cell of type 3 and the answer for types without an icon; the caller tells them
// apart by IconColumn, which is 0 for the latter.
int IconCell(unsigned Type) { return (Type & 0xFF) == 1 ? 53 : (Type & 0xFF) == 2 ? 54 : 0; }

// Widget callbacks carry plain integers, so the box and the function pointer travel as intptr_t
// and are cast back here. The argument order must match the wpcallback objects made in
// CreateMessageBox.
bool OnButtonClick(intptr_t Id, intptr_t Box, intptr_t OnPress) {
    MessageBoxHooks::Press(int(Id), reinterpret_cast<BaseWidget *>(Box), reinterpret_cast<void (*)(int)>(OnPress));
    return true;
}
// Any other key leaves the box and the result alone. Key is 13 for the first button and 27 for the
// last.
bool OnButtonKey(intptr_t Key, intptr_t Id, intptr_t Box, intptr_t OnPress) {
    if (Widgets::lastKey != int(Key)) {
        return false;
    }
    return OnButtonClick(Id, Box, OnPress);
}

Rct ScreenArea() { return IRS->GetViewPort(); }

} // namespace

// OnModalFrame starts out null and is tested before it is called. The other entries have a default
// and are called without a test, so they must not be set to null.
#define PELM_MESSAGE_BOX_HOOKS_ENTRIES(X, T)     \
    X(T, ObjectHash, NoHash, Hook)               \
    X(T, CreateObjectControls, NoControls, Hook) \
    X(T, Result, OwnResult, Seam)                \
    X(T, Press, PressButton, Seam)               \
    X(T, CreateColorPicker, NoPicker, Hook)      \
    X(T, KeepPickerChoice, NoChoice, Hook)       \
    X(T, OnModalFrame, nullptr, Seam)
PELM_HOOK_TABLE(MessageBoxHooks, PELM_MESSAGE_BOX_HOOKS_ENTRIES)

BaseWidget *GlobalModalMsgBoxPtr = nullptr;
void (*GlobalFN)(int) = nullptr;
int GlobalFNParam = 0;
BaseClass *CurBCC = nullptr;
int PrevHV = 0;

ClassArray<_str> &StdButtons::Ok() { return List(0); }
ClassArray<_str> &StdButtons::OkCancel() { return List(1); }
ClassArray<_str> &StdButtons::YesNo() { return List(2); }
ClassArray<_str> &StdButtons::OkNoShow() { return List(3); }
ClassArray<_str> &StdButtons::SaveExitCancel() { return List(4); }
ClassArray<_str> &StdButtons::SaveContinueCancel() { return List(5); }
ClassArray<_str> &StdButtons::OkApplyCancel() { return List(6); }
ClassArray<_str> &StdButtons::OkApplyUndoCancel() { return List(7); }
ClassArray<_str> &StdButtons::OkApplySaveLoadCancel() { return List(8); }
ClassArray<_str> &StdButtons::CancelHideNext() { return List(9); }
ClassArray<_str> &StdButtons::CancelShowNext() { return List(10); }
ClassArray<_str> &StdButtons::CancelNext() { return List(11); }

// Refills lists whether or not they were filled before, which is what a change of language needs.
void InitStdButtons() {
    for (int i = 0; i < ListCount; i++) {
        Fill(Lists(i));
    }
}

// Works in two stages: heights and widths are measured first, then the widgets are placed with
// them. On success Extra becomes a child of the box's content; when null is returned it has not
// been touched and still belongs to the caller.
FrameWidget *CreateMessageBox(const char *Message, const char *Caption, ClassArray<_str> &Buttons, unsigned Type,
                              BaseClass *Object, BaseWidget *Extra, int BaseNumber, void (*OnPress)(int)) {
    const int n = Buttons.Count();
    if (n == 0) {
        // Nothing could ever close such a box.
        comms::cLog::Warning("A message box without buttons is not shown: \"%s\"", Message != nullptr ? Message : "");
        return nullptr;
    }
    const bool HasMessage = Message != nullptr && Message[0] != 0;
    const bool HasCaption = Caption != nullptr && Caption[0] != 0;
    const int h = GetTextHeight();
    FrameWidget *Box = new FrameWidget;
    Box->FrameKind = -3;
    const int c = IconColumn(Type);
    int bw = 0;
    for (int i = 0; i < n; i++) {
        bw = std::max(bw, GetUStrWidth(Buttons[i]->cpchar()) + 8);
    }
    bw = std::max(bw, 64);
    // For three buttons with bw 64 the row needs 3 * 72 = 216, so the minimum of 525 wins and tw
    // becomes 517. Without an icon W is then 533.
    int tw = std::max({(HasCaption ? GetUStrWidth(Caption) : 0) + 32, 525, n * (bw + 8)}) - 8;
    if (Extra != nullptr) {
        // With neither message nor object the box follows the extra widget exactly, even below the
        // usual minimum: a widget 355 wide gives W 371.
        tw = HasMessage || Object != nullptr ? std::max(tw, int(Extra->Width)) : int(Extra->Width);
    }
    const int W = tw + c + 16;
    int m = 0;
    if (HasMessage) {
        // Draws nothing and just returns the wrapped height. It also replaces tw by the width
        // really used; W was computed before and keeps the full width, while the text widget below
        // wraps at the narrower value.
        m = DrawMultilineText(0, 0, Message, 12, 0, tw, 0, 0, false);
    }
    // The minimum of 56 leaves room for the 32 pixel icon beside a short message: m = 24 gives
    // max(40, 56) = 56.
    int H = HasMessage ? std::max(m + 16, 56) : 0;
    const int PanelTop = HasMessage ? m + 24 : 8;
    BaseWidget *Panel = nullptr;
    if (Object != nullptr) {
        Panel = new BaseWidget;
        Panel->X = 4, Panel->Width = float(W - c - 24);
        MessageBoxHooks::CreateObjectControls(Panel, Object, W - c - 24);
        H += 8 + int(Panel->Height);
    }
    FrameWidget *Head = nullptr;
    if (HasCaption) {
        Head = new FrameWidget;
        // The negative Y puts the caption bar above the box's own top edge, so it takes nothing
        // from the content height.
        Head->X = 0, Head->Y = float(-h - 2), Head->Width = float(W), Head->Height = float(h + 2);
        Head->Color = InterfaceColors::HeadersColor();
        Head->Text.Assign(Caption);
        Head->TextColor = InterfaceColors::FontHighlightColor();
        Head->OwnColor = 1;
        Head->Font = 12;
        Head->Align = 1;
        Box->AddSubWidget(Head);
        Head->AllowMotion(Box, false);
    }
    FrameWidget *Content = new FrameWidget;
    Content->Flat = 1;
    Content->X = float(c + 4), Content->Y = 4, Content->Width = float(W - c - 8), Content->Height = float(H + 8);
    Box->AddSubWidget(Content);
    if (HasMessage) {
        TextWidget *t = new TextWidget;
        t->X = 4, t->Y = 4, t->Font = 12, t->Color = 0xFFDDDDDD;
        t->WrapWidth = tw, t->Width = float(tw), t->Height = float(m + 16), t->Align = 0;
        t->Text.Assign(Message);
        Content->AddSubWidget(t);
    }
    // B is the Y of the button row. The content starts at 4 and is H + 8 high, so the row begins 4
    // pixels below it.
    int B = H + 16;
    if (Extra != nullptr) {
        Extra->Y = float(H + 8);
        Extra->X = float(int((Content->Width - Extra->Width) / 2));
        Content->AddSubWidget(Extra);
        Content->Height += Extra->Height;
        B += int(Extra->Height);
    }
    const int V = int(ScreenArea().h);
    int Shrink = 0;
    // Without an object, a message over 450 pixels is cut to 450 and scrolled: m = 600 gives 616 -
    // 450 = 166. Otherwise the row may go down to V - 200: with V = 720 and B = 600 the content
    // loses 80.
    if (m + 16 > 450 && Object == nullptr) {
        Shrink = m + 16 - 450;
    } else if (V > 200 && B > V - 200) {
        // A tiny (or unknown) viewport must not turn the heights negative.
        Shrink = std::min(B - (V - 200), H);
    }
    int BoxW = W;
    if (Shrink > 0) {
        Content->Height -= float(Shrink);
        H -= Shrink, B -= Shrink;
        // The scroller gets 20 pixels of its own, so the box, the content and the caption bar
        // widen together while the text keeps its wrap width.
        BoxW += 20;
        Content->Width += 20;
        if (Head != nullptr) {
            Head->Width += 20;
        }
        Content->PadRight = Content->PadTop = Content->PadBottom = 3;
        Content->AssignScroller("");
    }
    if (c > 0) {
        DrawTexRect *Icon = new DrawTexRect;
        Icon->Color = 0xFFFFFFFF;
        Icon->SetIcon(0, IconCell(Type), 0, 0);
        Icon->Width = Icon->Height = 32;
        // Centres the icon in its column and beside the content: a column of 40 gives X = 4, and H
        // = 56 gives Y = 12. H is already the shrunken height here.
        Icon->X = float((c - 32) / 2), Icon->Y = float((H - 32) / 2);
        Box->AddSubWidget(Icon);
    }
    const bool Keys = (Type & MessageBoxNoKeys) == 0;
    // The Escape that opened the box must not close it again. The held key is enough to tell:
    // the last key stays Escape long after any earlier press, and then no box would answer it.
    const bool EscapeFree = !_KEY(27);
    for (int i = 0; i < n; i++) {
        FrameWidget *b = new FrameWidget;
        b->Text.Assign(Buttons[i]->cpchar());
        b->Font = 12, b->Color = 0xFFDDDDDD, b->Align = 1, b->HoverColor = 0xFF909090;
        b->Height = float(h + 4);
        int bwi = std::max(b->GetRealWidth() + 20, 64);
        // A button takes the common width unless its own is more than 64 below it. With bw = 100 a
        // 64 wide button grows to 100; with bw = 150 it stays at 64, so one long label does not
        // stretch the short ones.
        if (bw - bwi < 64) {
            bwi = std::max(bwi, bw);
        }
        b->Width = float(bwi);
        // Each button is centred in one of n equal slots of W. For W = 533 and two 64 wide buttons
        // the centres are 133 and 399, so X is 101 and 367.
        b->X = float((W * (2 * i + 1) / n) / 2 - bwi / 2);
        b->Y = float(B);
        // Ids start at 1 above BaseNumber because a result of 0 means that nothing was pressed
        // yet.
        const intptr_t Id = BaseNumber + 1 + i;
        const intptr_t BoxArg = reinterpret_cast<intptr_t>(Box);
        const intptr_t PressArg = reinterpret_cast<intptr_t>(OnPress);
        b->AddFirstCallback(WM_LeftDown, new wpcallback<BaseWidget>(b, &OnButtonClick, Id, BoxArg, PressArg), false);
        // Enter stands for the first button and Escape for the last; a single button answers to
        // both.
        if (Keys && i == 0) {
            b->AddCallback(WM_KeyDown, new wpcallback<BaseWidget>(b, &OnButtonKey, intptr_t(13), Id, BoxArg, PressArg),
                           false);
        }
        if (Keys && i == n - 1 && EscapeFree) {
            b->AddCallback(WM_KeyDown, new wpcallback<BaseWidget>(b, &OnButtonKey, intptr_t(27), Id, BoxArg, PressArg),
                           false);
        }
        Box->AddSubWidget(b);
    }
    B += h + 8;
    if (Panel != nullptr) {
        Panel->Y = float(PanelTop);
        Content->AddSubWidget(Panel);
    }
    Box->Width = float(BoxW), Box->Height = float(B);
    const Rct Area = ScreenArea();
    Box->X = float(int((Area.w - Box->Width) / 2));
    Box->Y = float(int((Area.h - Box->Height) / 2));
    Box->_setup_positions();
    return Box;
}

// Runs as the stop test of the modal frames. True does not always mean that the box is finished:
// with an unchanged result of 0 it can mean that the object's values changed, and
// ShowModalMessageBox then builds the box anew.
bool WhenEndModalCycle() {
    if (GlobalFN != nullptr) {
        GlobalFN(GlobalFNParam);
    }
    if (IsInExitState || cMacMain_QuitRequested()) {
        return true;
    }
    // The hook may press a button or remove the box, so the pointer is tested again after it.
    if (MessageBoxHooks::OnModalFrame != nullptr && GlobalModalMsgBoxPtr != nullptr) {
        MessageBoxHooks::OnModalFrame(GlobalModalMsgBoxPtr);
    }
    if (GlobalModalMsgBoxPtr == nullptr) {
        return true; // the box was removed without a press
    }
    if (CurBCC == nullptr) {
        return Result() != 0;
    }
    const int Hash = MessageBoxHooks::ObjectHash(CurBCC);
    if (Hash != PrevHV) {
        // The new fingerprint is kept, so one change ends the frames once and not again after the
        // rebuild.
        PrevHV = Hash;
        return true;
    }
    return Result() != 0;
}

namespace {

FrameWidget *ShowModalBox(const char *Message, const char *Caption, ClassArray<_str> &Buttons, unsigned Type,
                          BaseClass *Object, BaseWidget *Extra) {
    FrameWidget *Box = CreateMessageBox(Message, Caption, Buttons, Type, Object, Extra, 0, nullptr);
    if (Box == nullptr) {
        return nullptr;
    }
    GlobalModalMsgBoxPtr = Box;
    // Cleared when the box goes, whoever removes it.
    BaseWidget::AddImportantWidget(&GlobalModalMsgBoxPtr);
    Box->Flags2 |= WidgetModal;
    Widgets::AddActiveWidget(Box);
    Widgets::SetupPositions();
    return Box;
}

int s_Countdown = 0;
// Starting from 2, the first test counts to 1 and goes on, the second reaches 0 and stops.
bool CountedDown() { return --s_Countdown <= 0; }

int s_ModalDepth = 0;

} // namespace

int ModalBoxDepth() { return s_ModalDepth; }

// Takes over Extra: it is deleted here when no box can be shown and otherwise lives in the box.
// The early returns come before EndFrame, so the caller's frame is still open after them; past
// that point the function closes that frame, runs its own and opens a new one before returning.
int ShowModalMessageBox(const char *Message, const char *Caption, ClassArray<_str> &Buttons, unsigned Type,
                        BaseClass *Object, BaseWidget *Extra, void (*EachFrame)(int), int) {
    // With OnModalFrame set the loop runs even without a window, since the hook can answer the
    // box.
    if (cMacMain_GetWindowRef() == nullptr && MessageBoxHooks::OnModalFrame == nullptr) {
        comms::cLog::Message("No window to show the message box \"%s\"", Caption != nullptr ? Caption : "");
        delete Extra;
        return 0;
    }
    Widgets::lPressed = false;
    Widgets::rPressed = false;
    // An id left over from an earlier box would end the loop at its first test.
    Result() = 0;
    GlobalFN = EachFrame;
    FrameWidget *Box = ShowModalBox(Message, Caption, Buttons, Type, Object, Extra);
    if (Box == nullptr) {
        GlobalFN = nullptr;
        delete Extra;
        return 0;
    }
    comms::cRender::EndFrame();
    CurBCC = Object;
    if (Object != nullptr) {
        // The fingerprint is taken after the panel was built, so the comparison starts from the
        // values as they are then.
        PrevHV = MessageBoxHooks::ObjectHash(Object);
    }
    s_ModalDepth++;
    for (;;) {
        ProcessRenderCycle(WhenEndModalCycle);
        if (Result() != 0 || IsInExitState || cMacMain_QuitRequested() || GlobalModalMsgBoxPtr == nullptr) {
            break;
        }
        // The object changed: build the box again so that its panel shows the change. The extra
        // widget moves over to the new box.
        if (Extra != nullptr) {
            // Detached before the old box is removed, so that it does not go with it.
            Extra->RemoveFromParent();
        }
        Widgets::RemoveActiveWidget(Box);
        if (ShowModalBox(Message, Caption, Buttons, Type, Object, Extra) == nullptr) {
            break;
        }
        // Box must follow the rebuilt widget, because the next round removes whatever Box points
        // to.
        Box = static_cast<FrameWidget *>(GlobalModalMsgBoxPtr);
    }
    s_ModalDepth--;
    // Read before the result is cleared below. An exit takes precedence over a press made in the
    // same frame.
    const int Pressed = IsInExitState || cMacMain_QuitRequested() ? 0 : Result();
    CurBCC = nullptr;
    Result() = 0;
    GlobalFN = nullptr;
    if (GlobalModalMsgBoxPtr != nullptr) {
        Widgets::RemoveActiveWidget(GlobalModalMsgBoxPtr);
        // Nulls the variable and takes it off the list: nulled by hand, it would stay listed
        // and never follow the box's deletion.
        BaseWidget::ClearImportantWidget(GlobalModalMsgBoxPtr);
    }
    if (cMacMain_GetWindowRef() != nullptr) {
        s_Countdown = 2;
        ProcessRenderCycle(CountedDown);
    }
    comms::cRender::BeginFrame();
    return Pressed;
}

// Another part of the program asks for the closing by writing -2 through the pointer it got from
// ShowOpenBox. The request is cleared before the box goes, so a second open box drawn later does
// not act on it too.
bool AutoCloseMB(BaseWidget *Box) {
    if (Result() == -2) {
        Result() = 0;
        Box->Destroy();
    }
    return false;
}

namespace {

bool AutoCloseCallback(intptr_t Box) { return AutoCloseMB(reinterpret_cast<BaseWidget *>(Box)); }

// A negative Top keeps the centred position. The returned address is that of the shared result,
// not one per box, so showing another box clears what the caller is polling.
int *ShowOpenBox(const char *Message, const char *Caption, ClassArray<_str> &Buttons, unsigned Type,
                 BaseClass *Object, BaseWidget *Extra, void (*OnPress)(int), int Top) {
    Widgets::lPressed = false;
    Widgets::rPressed = false;
    FrameWidget *Box = CreateMessageBox(Message, Caption, Buttons, Type, Object, Extra, 0, OnPress);
    if (Box == nullptr) {
        delete Extra;
        return nullptr;
    }
    if (Top >= 0) {
        Box->Y = float(Top);
    }
    Widgets::AddActiveWidget(Box);
    Box->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Box, &AutoCloseCallback, reinterpret_cast<intptr_t>(Box)),
                     false);
    Widgets::SetupPositions();
    Result() = 0;
    return MessageBoxHooks::Result();
}

} // namespace

int *ShowNormalMessageBox(const char *Message, const char *Caption, ClassArray<_str> &Buttons, unsigned Type,
                          BaseClass *Object, BaseWidget *Extra) {
    return ShowOpenBox(Message, Caption, Buttons, Type, Object, Extra, nullptr, -1);
}

int *ShowWizardBox(const char *MessageKey, const char *CaptionKey, BaseClass *Object, BaseWidget *Extra,
                   void (*OnPress)(int)) {
    return ShowOpenBox(TextManager::GetText(MessageKey), TextManager::GetText(CaptionKey), StdButtons::CancelNext(), 0,
                       Object, Extra, OnPress, 85);
}

// A box ended by the program's exit returns 0, which counts as No.
bool Ask(const char *MessageKey, const char *CaptionKey) {
    return ShowModalMessageBox(TextManager::GetText(MessageKey), TextManager::GetText(CaptionKey), StdButtons::YesNo(),
                               2, nullptr, nullptr, nullptr, 0) == 1;
}

int AskPoly(const char *MessageKey, const char *CaptionKey, const char **Keys) {
    ClassArray<_str> Buttons;
    // A null pointer ends the list as well as an empty string does.
    for (int i = 0; Keys != nullptr && Keys[i] != nullptr && Keys[i][0] != 0; i++) {
        Buttons.Add(new _str(TextManager::GetText(Keys[i])));
    }
    if (Buttons.Count() == 0) {
        comms::cLog::Warning("A question without answers is not asked: \"%s\"", MessageKey != nullptr ? MessageKey : "");
        return 0;
    }
    return ShowModalMessageBox(TextManager::GetText(MessageKey), TextManager::GetText(CaptionKey), Buttons, 2, nullptr,
                               nullptr, nullptr, 0);
}

int ShowInfoMsg(const char *MessageKey) {
    // The caption is one blank, not an empty string, so CreateMessageBox still makes the caption
    // bar.
    return ShowModalMessageBox(TextManager::GetText(MessageKey), " ", StdButtons::Ok(), 0, nullptr, nullptr, nullptr, 0);
}

void ShowInfoBox(const char *Message, const char *Caption) {
    ClassArray<_str> Ok;
    Ok.Add(new _str("Ok"));
    ShowModalMessageBox(Message, Caption, Ok, 1, nullptr, nullptr, nullptr, 0);
}

namespace {

// The entry line of PleaseEnterString1: shows the text, a click edits it.
struct EntryLine {
    DString *Text;
    int MaxLength;
};

bool EditEntry(intptr_t LineArg, intptr_t EntryArg) {
    FrameWidget *Line = reinterpret_cast<FrameWidget *>(LineArg);
    EntryLine *e = reinterpret_cast<EntryLine *>(EntryArg);
    // The edit works on a copy, so giving up the input leaves both the value and the shown line as
    // they were.
    DString Edit(*e->Text);
    if (InputText(int(Line->ScreenX), int(Line->ScreenY + Line->Height * 0.5f), Edit, e->MaxLength)) {
        e->Text->Assign(Edit);
        Line->Text.Assign(Edit);
    }
    return true;
}

} // namespace

bool PleaseEnterString1(const char *MessageKey, const char *CaptionKey, DString &Text, int MaxLength) {
    // The box edits Value; Text is replaced only after the first button was pressed.
    DString Value(Text);
    EntryLine Entry{&Value, MaxLength};
    FrameWidget *Line = new FrameWidget;
    Line->Name.Assign("ENTRY");
    Line->Width = 300, Line->Height = float(GetTextHeight() + 4);
    Line->Align = 0;
    Line->Text.Assign(Value);
    Line->AddFirstCallback(WM_LeftDown,
                           new wpcallback<BaseWidget>(Line, &EditEntry, reinterpret_cast<intptr_t>(Line),
                                                      reinterpret_cast<intptr_t>(&Entry)),
                           false);
    const int Pressed = ShowModalMessageBox(TextManager::GetText(MessageKey), TextManager::GetText(CaptionKey),
                                            StdButtons::OkCancel(), 0, nullptr, Line, nullptr, 0);
    if (Pressed != 1) {
        return false;
    }
    Text.Assign(Value);
    return true;
}

bool PleaseEnterString1(const char *MessageKey, const char *CaptionKey, char *Buffer, int MaxLength) {
    if (Buffer == nullptr || MaxLength <= 0) {
        return false;
    }
    DString Text(Buffer);
    // One byte is kept for the terminator: a buffer of 32 takes a text of at most 31 bytes. The
    // length is limited once more before copying, so the copy fits whatever came back.
    if (!PleaseEnterString1(MessageKey, CaptionKey, Text, MaxLength - 1)) {
        return false;
    }
    const int n = std::min(Text.Length(), MaxLength - 1);
    std::memcpy(Buffer, Text.cpchar(), std::size_t(n));
    Buffer[n] = 0;
    return true;
}

void ColorPickerSize(int Height, int &Width, int &ContainerHeight) {
    // A height of 600 gives 350 and a width of 255; 1080 is held at 450 and 355, and 300 at 200
    // and 105.
    ContainerHeight = std::clamp(Height - 250, 200, 450);
    Width = ContainerHeight - 95;
}

// The picker is handed the local Rgba array and edits it while the modal call waits. Color is
// written only after confirmation, so cancelling needs no undo.
bool ShowColorPickerDialog(unsigned &Color) {
    BaseWidget *Container = new BaseWidget;
    int w = 0, h = 0;
    ColorPickerSize(int(ScreenArea().h), w, h);
    Container->Width = float(w), Container->Height = float(h);
    // Component i is byte i of the word (blue first), as every colour vector of the pens.
    float Rgba[4] = {float(Color & 0xFF) * 0.003921569f, float((Color >> 8) & 0xFF) * 0.003921569f,
                     float((Color >> 16) & 0xFF) * 0.003921569f, float(Color >> 24) * 0.003921569f};
    MessageBoxHooks::CreateColorPicker(Container, Rgba);
    if (ShowModalMessageBox(nullptr, TextManager::GetText("COLOR_PICKER"), StdButtons::OkCancel(), 0, nullptr,
                            Container, nullptr, 0) != 1) {
        return false;
    }
    unsigned Bytes[4];
    for (int i = 0; i < 4; i++) {
        // Adding 0.5 rounds to the nearest byte, so 0.5 becomes 128. The clamp comes before the
        // conversion, because a negative float must not be turned into an unsigned.
        Bytes[i] = unsigned(std::clamp(Rgba[i] * 255.0f + 0.5f, 0.0f, 255.0f));
    }
    Color = (Bytes[3] << 24) | (Bytes[2] << 16) | (Bytes[1] << 8) | Bytes[0];
    MessageBoxHooks::KeepPickerChoice();
    return true;
}

namespace {

// Turns plain C strings into the list the box needs. A null array or a count of 0 leaves the list
// empty, and the answer is then 0.
int AdapterBox(const char *Text, const char *Caption, const char *const *Buttons, int Count, int Icon) {
    ClassArray<_str> List;
    for (int i = 0; Buttons != nullptr && i < Count; i++) {
        List.Add(new _str(Buttons[i]));
    }
    return ShowModalMessageBox(Text, Caption, List, unsigned(Icon), nullptr, nullptr, nullptr, 0);
}

} // namespace

void MessageBoxes_InstallHooks() {
    // This hook passes plain strings and therefore needs the adapter; the one below has the same
    // signature as the function itself.
    IRS_Services::ShowModalMessageBox = AdapterBox;
    UvSetHooks::ShowModalMessageBox = ShowModalMessageBox;
}
