// Hotkey dispatch, the definition prompt (END over a "$" widget, then the key; BACK removes
// it) and the mouse wheel's pen steps.
#include "app/shell/Hotkeys.h"

#include "app/options/AppOptions.h"
#include "app/shell/InterfaceServices.h"
#include "app/shell/PenInterface.h"
#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/ToolServices.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/PropPanel.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Carries the id from OnHotkeyDefinition, which opens the prompt, to DefHotkey, which runs on a
// later key press when the widget under the cursor may have changed.
std::string hk_id;

namespace {

int AskBox(const char *Text, const char *Caption, ClassArray<_str> &Buttons) {
    return ShowModalMessageBox(Text, Caption, Buttons, 0, nullptr, nullptr, nullptr, 0);
}

// Windows virtual-key codes, compared with Widgets::lastKey.
constexpr int KeyBack = 8, KeyShift = 16, KeyCtrl = 17, KeyAlt = 18, KeyEsc = 27, KeyEnd = 35;

// Packs the modifiers into the same bits a widget holds in Flags2, so one comparison covers all
// three.
unsigned ModBits(bool Shift, bool Ctrl, bool Alt) {
    return (Shift ? HotKeyShift : 0u) | (Alt ? HotKeyAlt : 0u) | (Ctrl ? HotKeyCtrl : 0u);
}

// The modifiers must agree exactly: a widget bound to Ctrl+S does not answer Ctrl+Shift+S. Other
// bits of Flags2 are masked out.
bool Matches(const BaseWidget *W, int Key, unsigned Mods) {
    return W->HotKey == Key && (W->Flags2 & (HotKeyShift | HotKeyAlt | HotKeyCtrl)) == Mods;
}

// The c-th match of the pre-order walk (c decremented past each earlier one), or null.
BaseWidget *Find(BaseWidget *W, int Key, unsigned Mods, int &c) {
    // Find and Count must skip the same widgets. DoHotkeyAction reduces c by Count's total, and a
    // difference between the walks could leave c pointing past the last match.
    if (W->IsDead()) {
        return nullptr;
    }
    if (Matches(W, Key, Mods)) {
        if (c == 0) {
            return W;
        }
        // c is shared by reference through the recursion, so matches passed in one branch also
        // count for the branches after it.
        c--;
    }
    for (int i = 0; i < W->SubWidgets.Count(); i++) {
        if (BaseWidget *Child = W->SubWidgets[i]) {
            if (BaseWidget *Hit = Find(Child, Key, Mods, c)) {
                return Hit;
            }
        }
    }
    return nullptr;
}

int Count(const BaseWidget *W, int Key, unsigned Mods) {
    if (W->IsDead()) {
        return 0;
    }
    int n = Matches(W, Key, Mods) ? 1 : 0;
    for (int i = 0; i < W->SubWidgets.Count(); i++) {
        if (const BaseWidget *Child = W->SubWidgets[i]) {
            n += Count(Child, Key, Mods);
        }
    }
    return n;
}

// A press followed by a release, so that callbacks registered for either one run.
void Trigger(BaseWidget *W) {
    W->CallCallbacks(WM_LeftDown);
    W->CallCallbacks(WM_LeftUp);
}

const char *NameOfId(const char *Id) { return TextManager::GetText(Id); }

void RefreshBoth() {
    if (PenInterface::Root != nullptr) {
        RefreshHotkeysAssignment(PenInterface::Root);
    }
    if (PenInterface::WholeScreen != nullptr) {
        RefreshHotkeysAssignment(PenInterface::WholeScreen);
    }
}

} // namespace

#define PELM_HOTKEYASK_ENTRIES(X, T)                                                               \
    X(T, Ask, AskBox, Seam)
PELM_HOOK_TABLE(HotkeyAsk, PELM_HOTKEYASK_ENTRIES)

bool DoHotkeyAction(BaseWidget *W, int Key, bool Shift, bool Ctrl, bool Alt, bool Top, int &c) {
    if (W == nullptr) {
        return false;
    }
    const unsigned Mods = ModBits(Shift, Ctrl, Alt);
    if (Top) {
        const int N = Count(W, Key, Mods);
        if (N > 0) {
            // With three matches, counters 0, 1 and 2 pick the matches numbered 1, 2 and 0 from
            // zero. Adding N keeps the result in range for a negative counter too. When N is 0, c
            // is left alone, so OnHotkey can pass the same value on to its second tree.
            c = (c % N + N + 1) % N;
        }
    }
    // The search is finished before any callback runs, so a callback that changes the widget tree
    // does not disturb a walk in progress.
    if (BaseWidget *Hit = Find(W, Key, Mods, c)) {
        Trigger(Hit);
        return true;
    }
    return false;
}

int GetNumHotkeyActions(BaseWidget *W, int Key, bool Shift, bool Ctrl, bool Alt) {
    return W != nullptr ? Count(W, Key, ModBits(Shift, Ctrl, Alt)) : 0;
}

BaseWidget *GetHK(BaseWidget *W) {
    if (W == nullptr || !W->IsVisible()) {
        return nullptr;
    }
    // The parent is tested before its children, so a "$" container under the cursor wins over a
    // "$" widget inside it.
    if ((W->Flags & WidgetMouseOver) != 0 && W->Name.cpchar()[0] == '$') {
        return W;
    }
    for (int i = 0; i < W->SubWidgets.Count(); i++) {
        if (BaseWidget *Hit = GetHK(W->SubWidgets[i])) {
            return Hit;
        }
    }
    return nullptr;
}

std::string FormatOneString(const char *Format, const char *Arg) {
    std::string Out;
    bool Used = false;
    for (const char *p = Format != nullptr ? Format : ""; *p != 0; p++) {
        // Only the first placeholder is consumed: "%s is 50% of %s" with "A" gives "A is 50% of
        // %s". A null Arg removes the placeholder, and a null Format gives an empty string.
        if (!Used && p[0] == '%' && p[1] == 's') {
            Out += Arg != nullptr ? Arg : "";
            Used = true;
            p++;
        } else {
            Out += *p;
        }
    }
    return Out;
}

bool PenInterface::OnHotkey() {
    const bool Ctrl = _CTRL() != 0, Alt = _ALT() != 0, Shift = _SHIFT() != 0;
    const int K = Widgets::lastKey;
    // Without a record for the combination no widget is searched, whatever key the widgets
    // themselves hold.
    OneHotKey *R = AppOptions::GetHotKey(K, Shift, Ctrl, Alt);
    if (R == nullptr) {
        return false;
    }
    int c = R->Presses;
    // Counted even when no widget matches; c keeps the value from before the increment.
    R->Presses++;
    if (DoHotkeyAction(WholeScreen, K, Shift, Ctrl, Alt, true, c)) {
        return true;
    }
    return DoHotkeyAction(Root, K, Shift, Ctrl, Alt, true, c);
}

bool PenInterface::OnHotkeyDefinition(int Remove) {
    const int K = Widgets::lastKey;
    // BACK forces removal, while END keeps the mode the caller passed in.
    if (K == KeyBack) {
        Remove = 1;
    } else if (K != KeyEnd) {
        return false;
    }
    BaseWidget *H = GetHK(Root);
    if (H == nullptr) {
        H = GetHK(WholeScreen);
    }
    if (H == nullptr) {
        return false;
    }
    // Consumes the key once a target is found. On the failing returns above it stays in place for
    // other handling.
    Widgets::lastKey = 0;
    if (Remove != 0) {
        // The id is the name without its leading "$". The stored record, the widget's own copy and
        // the options file are all updated, so the key stops working at once and stays removed.
        AppOptions::DeleteHotKey(H->Name.cpchar() + 1);
        H->HotKey = 0;
        H->Flags2 &= ~uint32_t(HotKeyShift | HotKeyAlt | HotKeyCtrl);
        AppOpt.Write(true);
        return true;
    }
    // The target may have come from WholeScreen, but the prompt can only be attached to Root.
    if (Root == nullptr) {
        return false;
    }
    FrameWidget *Prompt = new FrameWidget;
    Prompt->Text.Assign(TextManager::GetText("ENTER_HOTKEY"));
    Prompt->X = H->ScreenX - Root->ScreenX;
    Prompt->Y = H->ScreenY;
    Prompt->Width = float(Prompt->GetRealWidth() + 20);
    Prompt->Height = float(Prompt->Font + 12);
    // Modal, so the next key press goes to the prompt and its DefHotkey callback.
    Prompt->Flags2 |= WidgetModal | WidgetTopmost;
    Prompt->AddCallback(WM_KeyDown, new wpcallback<PenInterface>(instance(), &PenInterface::DefHotkey), true);
    hk_id.assign(H->Name.cpchar() + 1);
    Root->AddSubWidget(Prompt);
    return true;
}

bool PenInterface::DefHotkey() {
    const int K = Widgets::lastKey;
    // A modifier on its own leaves the prompt open, so that the user can hold Ctrl and then press
    // the key it belongs to.
    if (K == KeyShift || K == KeyCtrl || K == KeyAlt) {
        return false;
    }
    if (BaseWidget *Prompt = BaseWidget::CurrentWidget) {
        // The prompt is released before any question is asked, so it does not hold the modal state
        // while the message box is up.
        Prompt->Flags2 &= ~uint32_t(WidgetModal);
        Prompt->Destroy();
    }
    // Esc closes the prompt without a change, and so cannot itself be assigned here.
    if (K == KeyEsc) {
        return true;
    }
    const bool Ctrl = _CTRL() != 0, Alt = _ALT() != 0, Shift = _SHIFT() != 0;
    OneHotKey *R = AppOptions::GetHotKey(K, Shift, Ctrl, Alt);
    // Pressing the command's own current combination is no conflict and goes straight on to the
    // assignment.
    if (R != nullptr && hk_id != R->ID.cpchar()) {
        // Copied because DeleteHotKey below is given this id while removing the record it came
        // from.
        const std::string Other = R->ID.cpchar();
        const char *Caption = TextManager::GetText("DUP_KEY_ASSIGNMENT");
        // A firm assignment can be neither shared nor replaced: the user is told, and nothing
        // changes.
        if (R->Firm) {
            const std::string Text = FormatOneString(TextManager::GetText("KEY_ASSIGNED_FIRMLY"), NameOfId(Other.c_str()));
            HotkeyAsk::Ask(Text.c_str(), Caption, StdButtons::Ok());
            return true;
        }
        // The shared page-tag reader; GetHotKey already passes over other pages' records.
        const int n = HotKeyPageOf(Other.c_str());
        // Asks only when the other command has no page or belongs to the current one.
        if (n == -1 || n == BasicTool::CurrentPage) {
            ClassArray<_str> Buttons;
            for (const char *b : {"StackKey", "Redefine", "Cancel"}) {
                _str *s = new _str;
                s->Assign(TextManager::GetText(b));
                Buttons.Add(s);
            }
            const std::string Text = FormatOneString(TextManager::GetText("KEY_ALREADY_USED2"), NameOfId(Other.c_str()));
            const int Answer = HotkeyAsk::Ask(Text.c_str(), Caption, Buttons);
            // Button 1 stacks the commands on one key, which successive presses then run in turn.
            // Button 2 frees the key first. Any other answer leaves everything as it was.
            if (Answer == 2) {
                AppOptions::DeleteHotKey(Other.c_str());
            } else if (Answer != 1) {
                return true;
            }
        }
    }
    AppOptions::AddHotKey(hk_id.c_str(), K, Shift, Ctrl, Alt, false, true);
    // Copies the new key into the widgets, which is what Matches compares; without it the
    // assignment would not show in either tree yet.
    RefreshBoth();
    AppOpt.Write(true);
    return true;
}

bool PenInterface::OnMousewheel() {
    const int d = Widgets::lastWheel;
    if (d == 0) {
        return true;
    }
    Widgets::lastWheel = 0;
    // One wheel notch is 120 units on Windows, so w counts notches and may be fractional. When
    // several modifiers are held, Ctrl wins over Alt, and Alt over Shift.
    const double w = double(d) / 120.0;
    const int A = _CTRL() != 0    ? AppOptions::CtrlWheelAction
                  : _ALT() != 0   ? AppOptions::AltWheelAction
                  : _SHIFT() != 0 ? AppOptions::ShiftWheelAction
                                  : AppOptions::WheelAction;
    using GP = GeneralPen;
    // An exponential factor makes steps proportional and reversible: one notch up multiplies by
    // about 1.064, and one notch down undoes it up to rounding. A value of zero stays zero.
    const double Mul = std::exp(w / 16.0);
    auto Scale = [Mul](float &v, bool AtMostOne) {
        v = float(double(v) * Mul);
        if (AtMostOne) {
            v = std::min(v, 1.0f);
        }
    };
    switch (A) {
    case 0: Scale(GP::PenRadius, false); break;
    case 1: Scale(GP::DeepDegree, true); break;
    case 2: Scale(GP::ColorOpacity, false); break;
    case 3: Scale(GP::SmoothDegree, true); break;
    case 4: Scale(GP::SpecularDegree, true); break;
    case 5: Scale(GP::SpecularOpacity, false); break;
    // Sixteen notches make a quarter turn, 5.625 degrees each.
    case 6: GP::PenRotation = float(double(GP::PenRotation) + w * 90.0 / 16.0); break;
    case 7: {
        float f = std::clamp(float(double(GP::FocalShift) + w * 0.1), -1.0f, 1.0f);
        // Repeated steps of 0.1 leave small float remainders, so a value next to zero is snapped
        // to it exactly.
        GP::FocalShift = std::fabs(f) < 0.001f ? 0.0f : f;
        break;
    }
    case 8: GP::Falloff = std::clamp(float(double(GP::Falloff) + w * 0.1), 0.0f, 1.0f); break;
    default: break;
    }
    return true;
}

void Hotkeys_InstallHooks() {
    hk_id.clear();
    HotkeyAsk::Ask = AskBox;
    // The lambdas fetch the PenInterface instance when called, not when installed.
    cInterface_Services::OnHotkey = [] { return PenInterface::instance()->OnHotkey(); };
    cInterface_Services::OnHotkeyDefinition = [](int Mode) { return PenInterface::instance()->OnHotkeyDefinition(Mode); };
    ShellSteps::OnMousewheel = [] { PenInterface::instance()->OnMousewheel(); };
    cTool_Services::ChooseGlobalPage = [](int Page) { PenInterface::instance()->ChooseGlobalPage(Page); };
    cTool_Services::CreateEmptyDockHeader = PenInterface::CreateEmptyDockHeader;
}
