// The one-line text box behind comms::cIO::InputString: a small modal box over the view
// holding a text field and an "ok" button, typed into through SDL's text input (UTF-8, the
// whole text kept).
//
// Return, keypad Enter, the button or a press outside the box accept the text; Escape cancels.
// A press that began before the box opened, or inside the box (a drag out of it), accepts
// nothing. When the box closes the engine's queued input events are freed, so that the key
// or click that closed it reaches no widget.
//
// Main thread only; the statics below are valid while the box is open and reset after.
#pragma once

#include "comms/core/cRect.h"
#include "comms/core/cStr.h"
#include "comms/core/cVec2.h"

#include <cstdint>

union SDL_Event;

namespace comms {

class cInputStringBox;

// The anchor: window pixels from the top-left corner of the view; the box spans 72 pixels left
// and right of it, 11 above and 12 below.
extern cVec2 InputString_Pos;
// The mouse button was down when the box opened.
extern bool InputString_InitIgnore;
// A press began inside the box.
extern bool InputString_DragIgnore;
// The input was accepted.
extern bool InputString_Enter;
// The open box; null when none.
extern cInputStringBox *InputString_rWnd;
// Called before each pass of the box's loop (tests answer through it); null: nothing.
extern void (*InputString_OnPass)();

// The mouse rule, run when the box opens and at every mouse event: with the button up both
// ignore flags clear; with it down, a press that began before the box or inside it is
// ignored (inside sets DragIgnore), any other press accepts. x, y: top-left window pixels.
void InputString_Timer(bool ButtonDown, float x, float y);
// Return and keypad Enter accept, Escape cancels, Backspace removes the last character;
// other keys are left to the text field. True when the key was one of those.
bool InputString_KeyHandler(const SDL_Event &Event);
// The button's command 'Butt' accepts; other commands are left alone.
void InputString_CommandHandler(uint32_t Command);

// The body of cIO::InputString: x and y as there. False, Text unchanged, without a window.
bool cInputString_Run(int x, int y, cStr *Text);
// Box rectangle around the anchor, and the button and field inside it (top-left pixels).
cRect cInputString_BoxRect();
cRect cInputString_ButtonRect();
cRect cInputString_FieldRect();

} // namespace comms
