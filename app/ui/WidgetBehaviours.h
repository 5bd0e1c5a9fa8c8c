// Interactive behaviours of widgets (moving, resizing, pop-ups, clicks) and their services
// from the layers above.
#pragma once

struct WidgetBehaviourHooks {
    // Drops the pen's pending rectangle selection unless its selection mode keeps it.
    // Default: nothing.
    static void (*DropRectSelection)();
    // Saves the options file (window records included). Default: nothing.
    static void (*SaveOptions)();
    // Turns the bottom hint bar off in the options. Default: nothing.
    static void (*DisableBottomHints)();
    // A modal message box with Text, an empty title and one "Ok" button. Default: nothing.
    static void (*ShowMessage)(const char *Text);
};

class BaseWidget;
// Nothing to do: widgets are not pushed out of dead zones.
void PushOutFromDeadZone(BaseWidget *Widget);
// The close box of the bottom hint bar: closes the bar for good and says how to get it back.
bool CloseHintView();
