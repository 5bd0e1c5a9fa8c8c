// Interactive behaviours of widgets (moving, resizing, pins and close boxes, pop-ups, clicks)
// and their services from the layers above.
#pragma once

#include <cstdint>

struct WidgetBehaviourHooks {
    // Drops the pen's pending rectangle selection unless its selection mode keeps it.
    // Default: nothing.
    static void (*DropRectSelection)();
    // Saves the options file (window records included). Default: nothing.
    static void (*SaveOptions)();
    // The bottom hint bar option, and turning it off. Defaults: a flag of this process, on
    // until turned off.
    static bool (*ShowBottomHints)();
    static void (*DisableBottomHints)();
    // A modal message box with Text, an empty title and one "Ok" button. Default: nothing.
    static void (*ShowMessage)(const char *Text);
    // The text colour of caption bars (pins and close icons). Default 0xFFFFFFFF.
    static uint32_t (*HeadersFontColor)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

// Width in pixels of the resizing edges.
extern int ReszBorder;

class BaseWidget;
// Nothing to do: widgets are not pushed out of dead zones.
void PushOutFromDeadZone(BaseWidget *Widget);
// The close box of the bottom hint bar: closes the bar for good and says how to get it back.
bool CloseHintView();
// Restores the position, pop-up and pin state from the window record of the widget's name,
// the size too when the record says so ("EnableSize") or, with ResizableToo, when the widget
// is resizable. Nothing for an unnamed widget or one without a record.
void RestoreWindowState(BaseWidget *Widget, bool ResizableToo);
