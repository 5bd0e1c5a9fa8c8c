// comms::cWidget: the interface of everything that draws itself in the window or takes
// input: the viewer, the gizmos, the engine's windows and controls, the application's
// interface widgets. A widget holds no data of its own; the widget host (comms::cWidgets,
// one layer up) owns every widget handed to it, routes the frame's input to it, asks it
// whether it is under the mouse, draws it and deletes it through the virtual destructor.
//
// Input handlers answer true when they consume the event; the first true ends its routing.
// The capture helpers reach the host through cWidget_Host, which the host fills when it is
// linked in; without a host no widget is ever captured.
//
// Main thread only.
#pragma once

#include "comms/platform/cInput.h"

namespace comms {

class cStr;
class cTheme;

class cWidget {
public:
    virtual ~cWidget() = default;
    // Code: an input code (keys, mouse buttons 93..97 with the wheel steps, gamepad).
    virtual bool OnButtonDown(int Code);
    virtual bool OnButtonUp(int Code);
    // The new position and delta are read from cInput. Base: consumed while captured.
    virtual bool OnMouseMove();
    // A character, or an input code when IsCode. Base: consumed while captured.
    virtual bool OnChar(int Code, bool IsCode);
    virtual void OnRender();
    // Polled once per frame; true has the host delete the widget.
    virtual bool IsDead();
    // Asked once per frame of every widget, topmost first; Found tells whether a widget
    // above (or the captured one) is already hot. Answers whether the mouse is over this one.
    virtual bool IsHot(bool Found);
    // Asked of the hot widget only: writes a cursor kind and answers true to have it shown.
    virtual bool OnSetCursor(cInput::Cursor::Enum *Cursor);
    // Asked of the hot widget only: writes the tooltip text, and may write the theme that
    // draws it; true when there is a tooltip to show.
    virtual bool OnSetToolTip(cStr *Text, const cTheme **Theme);
    // Called after the host raised the widget to the top of its layer.
    virtual void OnBringToFront();

    // Whether this widget holds the input capture.
    bool IsCaptured() const;
    // Takes the capture unless some widget holds it; nothing for a widget in no layer.
    void SetCapture() const;
    // Gives the capture up when this widget holds it; another widget's capture stays.
    void ReleaseCapture() const;
};

// The host's side of the capture helpers. Defaults: nothing is captured.
struct cWidget_Host {
    static bool (*IsCaptured)(const cWidget *Widget);
    // Whether any widget holds the capture.
    static bool (*IsAnyCaptured)();
    static void (*SetCapture)(const cWidget *Widget);
    static void (*ReleaseCapture)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

} // namespace comms
