/*
 * Edits one line of text in a small box over the window and blocks the caller until the edit ends.
 * cInputString_Run polls SDL itself: text, keys and the left button go to the handlers here, which
 * change s_Field or set s_Ends, and most other events go on to the program. After each batch it
 * renders a frame, in which cInputStringBox draws s_Field. The state is global, so only one edit
 * can run at a time. Accepting copies s_Field to the caller's text; Escape or a quit request
 * leaves that text alone.
 */
#include "comms/dialogs/cInputString.h"

#include "comms/core/cIO.h"
#include "comms/dialogs/DialogDrawing.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cInput.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "comms/render/cWidget.h"
#include "comms/widgets/cWidgets.h"

#include <SDL.h>

#include <algorithm>

namespace comms {

// The point the box is laid around, in top-left window pixels.
cVec2 InputString_Pos(0.0f, 0.0f);
// Set while the press that may have opened the box could still be held; cleared once the button is
// seen up.
bool InputString_InitIgnore = false;
// Set once a held button has been inside the box, so dragging out of it does not end the edit.
bool InputString_DragIgnore = false;
bool InputString_Enter = false;
cInputStringBox *InputString_rWnd = nullptr;
void (*InputString_OnPass)() = nullptr;

namespace {

// The loop ends at the next check; accepting sets InputString_Enter first.
bool s_Ends = false;
// The working copy being edited; the caller's string is written only after an accept.
cStr s_Field;

void Accept() {
    InputString_Enter = true;
    s_Ends = true;
}

// Removes a whole UTF-8 character: the loop passes its continuation bytes and the cut takes the
// lead byte. An empty text stays empty.
void RemoveLastCharacter(cStr *Text) {
    int n = Text->Length();
    while (n > 0 && (Text->ToCharPtr()[n - 1] & 0xC0) == 0x80) {
        n--;
    }
    cStr Kept;
    Kept.Append(Text->ToCharPtr(), 0, std::max(0, n - 1));
    *Text = Kept;
}

} // namespace

// Drawn on the top layer, holding the capture, so nothing below takes input meanwhile.
class cInputStringBox : public cWidget {
public:
    void OnRender() override {
        typedef DialogDrawing D;
        const cRect b = cInputString_BoxRect(), f = cInputString_FieldRect();
        cRender::FillRectangleSolid(b, D::Face);
        cRender::DrawRectangle(b, D::Edge);
        cRender::FillRectangleSolid(f, D::Field);
        cRender::DrawRectangle(f, D::Edge);
        const int Font = D::Font();
        // The end of a long text stays in sight.
        const float Width = cRender::MeasureStringCells(Font, s_Field.ToCharPtr()).GetWidth();
        // Short text starts 3 pixels in. The field is 96 wide, so a text of 120 starts at f.Left -
        // 27 and ends 3 pixels before the right edge; the clip rectangle hides the rest.
        const float x = std::min(f.Left + 3, f.Right - 3 - Width);
        cRender::PushClipRect();
        cRender::SetClipRect(cRect(f.Left + 1, f.Top + 1, f.Right - 1, f.Bottom - 1));
        cRender::DrawString(Font, s_Field.ToCharPtr(), x, (f.Top + f.Bottom) / 2, cRender::TextFlags::AlignCenterY,
                            D::Ink);
        cRender::PopClipRect();
        D::DrawButton(cInputString_ButtonRect(), "ok", false, D::Ink);
    }
    // cInputString_Run handles the input from SDL directly; these methods only swallow what
    // arrives through the widget layer.
    bool OnButtonDown(int) override { return true; }
    bool OnButtonUp(int) override { return true; }
    bool OnMouseMove() override { return true; }
    bool OnChar(int, bool) override { return true; }
    bool IsHot(bool) override { return true; }
};

// 144 by 23 pixels: a position of (200, 100) gives 128 to 272 across and 89 to 112 down.
cRect cInputString_BoxRect() {
    const cVec2 &a = InputString_Pos;
    return cRect(a.x - 72, a.y - 11, a.x + 72, a.y + 12);
}

cRect cInputString_ButtonRect() {
    const cRect b = cInputString_BoxRect();
    return cRect(b.Left + 111, b.Top + 1, b.Left + 143, b.Top + 21);
}

cRect cInputString_FieldRect() {
    const cRect b = cInputString_BoxRect();
    return cRect(b.Left + 4, b.Top + 3, b.Left + 100, b.Top + 19);
}

// Called for left presses and releases and for mouse motion. A release clears both flags; a button
// held outside the box accepts the edit unless one of them is set.
void InputString_Timer(bool ButtonDown, float x, float y) {
    if (!ButtonDown) {
        InputString_InitIgnore = false;
        InputString_DragIgnore = false;
        return;
    }
    // Without this, the click that opened the box would close it again at once, as it usually lies
    // outside.
    if (InputString_InitIgnore) {
        return;
    }
    if (DialogDrawing::Inside(cInputString_BoxRect(), x, y)) {
        InputString_DragIgnore = true;
    } else if (!InputString_DragIgnore) {
        Accept();
    }
}

// Handles only the editing keys; characters arrive separately as SDL_TEXTINPUT. Escape ends the
// edit without setting InputString_Enter, which makes it a cancel.
bool InputString_KeyHandler(const SDL_Event &Event) {
    switch (Event.key.keysym.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: Accept(); return true;
    case SDL_SCANCODE_ESCAPE: s_Ends = true; return true;
    case SDL_SCANCODE_BACKSPACE: RemoveLastCharacter(&s_Field); return true;
    default: return false;
    }
}

void InputString_CommandHandler(uint32_t Command) {
    if (Command == 0x42757474u) { // 'Butt'
        Accept();
    }
}

bool cInputString_Run(int x, int y, cStr *Text) {
    SDL_Window *Wnd = cMacMain_GetWindowRef();
    // A call during a running edit is refused, because both would share the same globals.
    if (Wnd == nullptr || Text == nullptr || InputString_rWnd != nullptr) {
        return false;
    }
    int w = 0, h = 0;
    if (const cViewer *v = cRender::s_Viewer) {
        w = (int)v->m_State.Viewport.GetWidth();
        h = (int)v->m_State.Viewport.GetHeight();
    } else {
        cMacMain_Services::GetContentSize(&w, &h);
    }
    // y comes in counted from the bottom: with h 600, a y of 580 becomes 20.
    InputString_Pos = cVec2((float)std::min(x, w - 50), (float)(h - y));
    InputString_DragIgnore = false;
    InputString_Enter = false;
    InputString_InitIgnore = true;
    s_Ends = false;
    s_Field = *Text;

    cInputStringBox Box;
    const int ID = cWidgets::AddWidget(&Box, 4);
    if (ID == -1) {
        return false;
    }
    InputString_rWnd = &Box;
    cWidgets::ReleaseCapture();
    cWidgets::SetCapture(ID);
    cInput::SetCursor(cInput::Cursor::Arrow);
    // Remembered so that text input is switched off afterwards only if it was off before.
    const bool TextInputWasOn = SDL_IsTextInputActive() == SDL_TRUE;
    SDL_StartTextInput();
    const cRect f = cInputString_FieldRect();
    SDL_Rect Area = {(int)f.Left, (int)f.Top, (int)f.GetWidth(), (int)f.GetHeight()};
    // Tells the input method where the text is, so its candidate window can appear beside the
    // field.
    SDL_SetTextInputRect(&Area);

    int MouseX = 0, MouseY = 0;
    SDL_GetMouseState(&MouseX, &MouseY);
    bool Down = (cInput_Platform::GetMouseButtons() & 1u) != 0;
    // Feeds in the current button state: if the button is already up, InputString_InitIgnore
    // clears now and the first click outside counts.
    InputString_Timer(Down, (float)MouseX, (float)MouseY);
    // The press outside the box that ends the edit, handed on to what it was aimed at.
    SDL_Event Replay{};
    bool HasReplay = false;
    while (!s_Ends && !cMacMain_QuitRequested()) {
        if (InputString_OnPass != nullptr) {
            InputString_OnPass();
        }
        SDL_Event e;
        // Stops polling as soon as the edit ends, so later events stay queued for the program.
        while (!s_Ends && SDL_PollEvent(&e)) {
            switch (e.type) {
            case SDL_TEXTINPUT: s_Field.Append(e.text.text); break;
            case SDL_KEYDOWN: InputString_KeyHandler(e); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    Down = e.type == SDL_MOUSEBUTTONDOWN;
                    if (Down && DialogDrawing::Inside(cInputString_ButtonRect(), (float)e.button.x, (float)e.button.y)) {
                        InputString_CommandHandler(0x42757474u);
                    }
                    // Taken after the ok button was handled, so a press on ok, which has already
                    // set s_Ends, is not replayed; only a press that InputString_Timer accepts is.
                    const bool Open = !s_Ends;
                    InputString_Timer(Down, (float)e.button.x, (float)e.button.y);
                    if (Open && s_Ends && Down) {
                        Replay = e;
                        HasReplay = true;
                    }
                }
                break;
            case SDL_MOUSEMOTION:
                Down = (e.motion.state & SDL_BUTTON_LMASK) != 0;
                InputString_Timer(Down, (float)e.motion.x, (float)e.motion.y);
                break;
            case SDL_KEYUP:
            case SDL_TEXTEDITING:
            case SDL_MOUSEWHEEL: break;
            // Window and quit events still have to reach the program while this loop has the
            // queue.
            default: cMacMain_DispatchEvent(e); break;
            }
        }
        if (!s_Ends) {
            cMacMain_OnRender(nullptr, nullptr);
        }
    }

    if (!TextInputWasOn) {
        SDL_StopTextInput();
    }
    Box.ReleaseCapture();
    cWidgets::FreeWidget(&Box, false);
    // Read before the globals are reset below.
    const bool Accepted = InputString_Enter;
    if (Accepted) {
        *Text = s_Field;
    }
    s_Field = cStr();
    InputString_rWnd = nullptr;
    InputString_InitIgnore = InputString_DragIgnore = InputString_Enter = false;
    InputString_Pos = cVec2(0.0f, 0.0f);
    cInput::FreeEvents();
    if (HasReplay) {
        // Back in front of the events that followed it (its release first of all): a button
        // clicked while the field was open is pressed by that one click.
        static SDL_Event Rest[256];
        // SDL_PushEvent adds at the end, so the queue is emptied first and refilled behind the
        // press: a queued release and motion become press, release, motion.
        const int n = SDL_PeepEvents(Rest, 256, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_PushEvent(&Replay);
        for (int i = 0; i < n; i++) {
            SDL_PushEvent(&Rest[i]);
        }
    }
    return Accepted;
}

} // namespace comms
