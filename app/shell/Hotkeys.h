// Hotkey dispatch over the widget tree: a widget takes part when its name begins with "$"
// (the rest is the command's id in the options' hotkey list, whose key RefreshHotkeysAssignment
// copies into the widget's HotKey and modifier bits). A key press runs the left-button
// callbacks of a matching widget as if it had been clicked; several widgets sharing one
// combination are run in turn on successive presses, the record's press counter choosing.
// Main thread only.
#pragma once

#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

#include <string>

class BaseWidget;

// The definition prompt's questions; tests answer them. Default: ShowModalMessageBox, the
// 1-based button chosen.
struct HotkeyAsk {
    static int (*Ask)(const char *Text, const char *Caption, ClassArray<_str> &Buttons);
    // Puts the default back.
    static void ResetAll();
};

// Runs the callbacks of the c-th live widget of W's subtree (pre-order, parents before
// children, hidden widgets included, dead subtrees skipped) bound to the combination. At the
// top level c first becomes (c + 1) mod N over the N such widgets. True when one ran; below
// the top level c is decremented by each match passed.
bool DoHotkeyAction(BaseWidget *W, int Key, bool Shift, bool Ctrl, bool Alt, bool Top, int &c);
// The live widgets of W's subtree bound to the combination.
int GetNumHotkeyActions(BaseWidget *W, int Key, bool Shift, bool Ctrl, bool Alt);
// The visible "$" widget under the cursor in W's subtree (hidden subtrees skipped); null.
BaseWidget *GetHK(BaseWidget *W);

// The command id (the "$" widget's name without it) whose key the prompt is defining.
extern std::string hk_id;

// Text with every "%s" but the first and every other "%" shown as they are, the first "%s"
// replaced by Arg: language files, which extensions ship, give these formats.
std::string FormatOneString(const char *Format, const char *Arg);

// Installs the dispatch, the definition prompt, the wheel step, the page switch and the page
// bar into the interface's, the frame's and the tool framework's hooks.
void Hotkeys_InstallHooks();
